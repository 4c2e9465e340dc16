// Contexts and their connection: what a new context refuses and holds, the
// slave address, the reasons' texts, connecting, and which diagnostics are
// written without the debug flag.

#include "ModbusTestPeers.h"
#include "StderrCapture.h"
#include "modbus-private.h"
#include "modbus.h"
#include "quorvel.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace
{
// Formats a reason as its number followed by its text, so that a failed expectation shows both,
// e.g. "112345690 (Invalid CRC)" for EMBBADCRC.
std::string Reason(int reason)
{
    return std::to_string(reason) + " (" + modbus_strerror(reason) + ")";
}

// Start-up function that ignores its arguments and always returns 10091; the test expects exactly
// that number in the line written to stderr.
int FailingStartup(uint16_t, uint16_t*)
{
    return 10091;
}

// Binding to port zero on loopback lets the system pick a free port. The port is read back and the
// socket closed, which leaves a port that has nothing listening on it.
int UnusedPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int port = LocalPortOf(s);
    close(s);
    return port;
}
}

TEST(ModbusContext, NewTcpRefusesEmptyAndOverlongAddressesAlways)
{
    struct Row
    {
        const char* ip;
        const char* line;
    };
    // An empty line means the context must be made and must hold the address unchanged; any other
    // line means NULL with EINVAL. The 15-character address is the longest accepted, and one
    // character more is refused.
    const Row rows[] = {
        {"", "The IP string is empty\n"},
        {nullptr, "The IP string is empty\n"},
        {"192.168.100.1001", "The IP string has been truncated\n"},  // 16 characters
        {"255.255.255.255", ""},                                     // 15 fit
    };
    for (const Row& row : rows)
    {
        StderrCapture capture;
        errno = 0;
        modbus_t* ctx = modbus_new_tcp(row.ip, 502);
        const std::string written = capture.Finish();
        // A null address cannot be streamed into the failure message, so "(null)" labels that row.
        const char* shown = row.ip ? row.ip : "(null)";
        EXPECT_EQ(written, row.line) << shown;
        if (row.line[0] == '\0')
        {
            ASSERT_NE(ctx, nullptr) << shown;
            EXPECT_STREQ(static_cast<modbus_tcp_t*>(ctx->backend_data)->ip, row.ip);
        }
        else
        {
            EXPECT_EQ(ctx, nullptr) << shown;
            EXPECT_EQ(errno, EINVAL) << shown;
        }
        modbus_free(ctx);
    }
}

TEST(ModbusContext, NewTcpPiRefusesEmptyAndOverlongNamesAlways)
{
    const std::string longestNode(1024, 'n');
    const std::string longestService(31, '5');
    struct Row
    {
        std::string node;
        std::string service;
        const char* line;
    };
    // A 1024-character node and a 31-character service are the longest accepted together. One
    // character more of either is refused, as is an empty one, and each refusal writes its own
    // line even though debug is off.
    const Row rows[] = {
        {"", "502", "The node string is empty\n"},
        {longestNode + "n", "502", "The node string has been truncated\n"},
        {"localhost", "", "The service string is empty\n"},
        {"localhost", longestService + "5", "The service string has been truncated\n"},
        {longestNode, longestService, ""},
    };
    for (const Row& row : rows)
    {
        StderrCapture capture;
        errno = 0;
        modbus_t* ctx = modbus_new_tcp_pi(row.node.c_str(), row.service.c_str());
        EXPECT_EQ(capture.Finish(), row.line) << row.node.size() << "-character node, service " << row.service;
        // A context exists exactly when no line is expected.
        EXPECT_EQ(ctx == nullptr, row.line[0] != '\0');
        if (ctx == nullptr)
        {
            EXPECT_EQ(errno, EINVAL);
        }
        modbus_free(ctx);
    }
}

TEST(ModbusContext, NewContextHoldsItsDefaults)
{
    // The port lies beyond 16 bits, yet a context is still expected; only its defaults are checked
    // here.
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0x1F000 + 502);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->slave, 255);
    EXPECT_EQ(modbus_get_socket(ctx), -1);
    EXPECT_EQ(ctx->debug, 0);
    EXPECT_EQ(ctx->error_recovery, MODBUS_ERROR_RECOVERY_NONE);
    EXPECT_EQ(ctx->backend, &modbus_tcp_backend);
    // One byte: the slave address that opens each RTU frame carried over TCP.
    EXPECT_EQ(modbus_get_header_length(ctx), 1);
    // Both times are first set to {9, 9}, so a getter that wrote nothing would fail the checks.
    timeval timeout = {9, 9};
    modbus_get_response_timeout(ctx, &timeout);
    EXPECT_EQ(timeout.tv_sec, 0);
    EXPECT_EQ(timeout.tv_usec, 500000);
    timeout = {9, 9};
    modbus_get_byte_timeout(ctx, &timeout);
    EXPECT_EQ(timeout.tv_sec, 0);
    EXPECT_EQ(timeout.tv_usec, 500000);
    // 0x106 is 262, and keeping its low 8 bits gives 0x06, which is LINK (2) plus PROTOCOL (4).
    EXPECT_EQ(modbus_set_error_recovery(ctx, 0x106), 0);
    EXPECT_EQ(ctx->error_recovery, 6) << "only the low 8 bits are kept";
    modbus_free(ctx);
}

TEST(ModbusContext, SlaveAddressTakesOnlyZeroTo255)
{
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 502);
    ASSERT_NE(ctx, nullptr);
    struct Row
    {
        int slave;
        int result;
        int kept;
    };
    // Rows run in order, and each failed set must leave the previous address: 256 and -1 keep 17,
    // and 1000 keeps the 255 set just before it. 0 and 255, the ends of the range, are taken.
    const Row rows[] = {{17, 0, 17}, {256, -1, 17}, {-1, -1, 17}, {0, 0, 0}, {255, 0, 255}, {1000, -1, 255}};
    for (const Row& row : rows)
    {
        errno = 0;
        EXPECT_EQ(modbus_set_slave(ctx, row.slave), row.result) << row.slave;
        EXPECT_EQ(ctx->slave, row.kept) << "after setting " << row.slave;
        if (row.result == -1)
        {
            EXPECT_EQ(errno, EINVAL);
        }
    }
    modbus_free(ctx);
}

TEST(ModbusContext, ReasonsHaveTheirTexts)
{
    struct Row
    {
        int reason;
        std::string text;
    };
    // Codes 1 to 8, 10 and 11 are exception codes with texts, and 12 to 14 and 16 are the
    // library's own reasons. 9 and 15 must read as strerror gives them, as must a system error
    // such as ETIMEDOUT.
    const Row rows[] = {
        {MODBUS_ENOBASE + 1, "Illegal function"},
        {MODBUS_ENOBASE + 2, "Illegal data address"},
        {MODBUS_ENOBASE + 3, "Illegal data value"},
        {MODBUS_ENOBASE + 4, "Slave device or server failure"},
        {MODBUS_ENOBASE + 5, "Acknowledge"},
        {MODBUS_ENOBASE + 6, "Slave device or server is busy"},
        {MODBUS_ENOBASE + 7, "Negative acknowledge"},
        {MODBUS_ENOBASE + 8, "Memory parity error"},
        {MODBUS_ENOBASE + 9, strerror(MODBUS_ENOBASE + 9)},
        {MODBUS_ENOBASE + 10, "Gateway path unavailable"},
        {MODBUS_ENOBASE + 11, "Target device failed to respond"},
        {MODBUS_ENOBASE + 12, "Invalid CRC"},
        {MODBUS_ENOBASE + 13, "Invalid data"},
        {MODBUS_ENOBASE + 14, "Invalid exception code"},
        {MODBUS_ENOBASE + 15, strerror(MODBUS_ENOBASE + 15)},
        {MODBUS_ENOBASE + 16, "Too many data"},
        {ETIMEDOUT, strerror(ETIMEDOUT)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(modbus_strerror(row.reason), row.text) << "base + " << row.reason - MODBUS_ENOBASE;
}

TEST(ModbusContext, ConnectionRefusedFailsWithTheSystemsReason)
{
    // Nothing listens on the port, so the connect is refused and errno must carry the system's
    // ECONNREFUSED rather than a library reason.
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", UnusedPort());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(modbus_connect(ctx), -1);
    EXPECT_EQ(errno, ECONNREFUSED) << Reason(errno);
    EXPECT_EQ(modbus_get_socket(ctx), -1) << "the failed socket must not stay";
    modbus_free(ctx);
}

TEST(ModbusContext, ConnectionHasNoSendDelay)
{
    LibraryServer server(1, 1, 1, 1);
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", server.Port());
    ASSERT_EQ(modbus_connect(ctx), 0) << Reason(errno);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    // TCP_NODELAY must be set on the connected socket, so that short request frames leave at once
    // instead of being held to merge with later data.
    ASSERT_EQ(getsockopt(modbus_get_socket(ctx), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    modbus_close(ctx);
    EXPECT_EQ(modbus_get_socket(ctx), -1);
    modbus_free(ctx);
}

TEST(ModbusContext, FailedSocketLayerStartIsWrittenEvenWithoutDebug)
{
    LibraryServer server(1, 1, 1, 1);
    struct Row
    {
        const char* what;
        std::function<int()> call;
    };
    modbus_t* tcp = modbus_new_tcp("127.0.0.1", server.Port());
    modbus_t* pi = modbus_new_tcp_pi("127.0.0.1", std::to_string(server.Port()).c_str());
    // The lambdas capture the contexts by reference and run only inside the loop, after the
    // failing start-up function has been installed.
    const Row rows[] = {
        {"connect", [&] { return modbus_connect(tcp); }},
        {"connect by name", [&] { return modbus_connect(pi); }},
        {"listen", [&] { return modbus_tcp_listen(tcp, 1); }},
        {"listen by name", [&] { return modbus_tcp_pi_listen(pi, 1); }},
    };
    // From here on, every connect and listen must fail with EIO and write the start-up's return
    // value to stderr even though debug is off.
    quorvel_set_startup_function(FailingStartup);
    for (const Row& row : rows)
    {
        StderrCapture capture;
        errno = 0;
        EXPECT_EQ(row.call(), -1) << row.what;
        EXPECT_EQ(errno, EIO) << row.what << ": " << Reason(errno);
        EXPECT_EQ(capture.Finish(), "WSAStartup() returned error code 10091\n") << row.what;
    }
    // Passing nullptr puts the platform's start-up back, which the connect after the loop checks.
    quorvel_set_startup_function(nullptr);
    EXPECT_EQ(modbus_connect(tcp), 0) << "the platform's start-up is back: " << Reason(errno);
    modbus_close(tcp);
    modbus_free(tcp);
    modbus_free(pi);
}

TEST(ModbusContext, DiagnosticsAreWrittenOnlyInDebug)
{
    // A reply from another slave, once without and once with the flag.
    const Bytes reply = WithCrc({2, 3, 2, 0, 5});
    // The slave sends a reply from slave 2 while the master asks slave 1, so the read fails
    // whether or not debug is set; only what gets written differs.
    for (const int debug : {0, 1})
    {
        ScriptedSlave slave({reply});
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", slave.Port());
        modbus_set_slave(ctx, 1);
        modbus_set_debug(ctx, debug);
        ASSERT_EQ(modbus_connect(ctx), 0) << Reason(errno);
        uint16_t value = 0;
        ::testing::internal::CaptureStdout();
        StderrCapture errors;
        EXPECT_EQ(modbus_read_registers(ctx, 0, 1, &value), -1);
        // Flushing stdout before the capture ends keeps buffered output from being missed.
        std::fflush(stdout);
        const std::string output = ::testing::internal::GetCapturedStdout();
        const std::string errorOutput = errors.Finish();
        if (debug)
        {
            // The request appears as [..] bytes (slave 1, function 3, address 0, count 1, then the
            // CRC) and the reply as <..> bytes (slave 2, function 3, byte count 2, value 5, then
            // the CRC).
            EXPECT_EQ(output, "[01][03][00][00][00][01][84][0A]\nWaiting for a confirmation...\n<02><03><02><00><05>"
                              "<3C><47>\n");
            // The checked value puts the slave in the high byte and the function in the low one:
            // 0x203 is slave 2 with function 3, against the 0x103 expected.
            EXPECT_EQ(errorOutput, "Invalid TID received 0x203 (not 0x103)\n");
        }
        else
        {
            EXPECT_EQ(output, "");
            EXPECT_EQ(errorOutput, "");
        }
        modbus_close(ctx);
        modbus_free(ctx);
    }
}

TEST(ModbusContext, OnlyTheInputRegisterLimitIsWrittenWithoutDebug)
{
    // No connection is made, because each request over its limit is refused with EMBMDATA before
    // anything is sent.
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 502);
    uint16_t registers[130];
    uint8_t bits[2100] = {};
    struct Row
    {
        const char* what;
        std::function<int()> call;
        const char* line;
    };
    // Each count is one above its limit: 126 > 125 registers, 2001 > 2000 coils read, 1969 > 1968
    // coils written. Only the input-register read writes its line without debug.
    const Row rows[] = {
        {"input registers", [&] { return modbus_read_input_registers(ctx, 0, 126, registers); },
         "ERROR Too many input registers requested (126 > 125)\n"},
        {"holding registers", [&] { return modbus_read_registers(ctx, 0, 126, registers); }, ""},
        {"coils", [&] { return modbus_read_bits(ctx, 0, 2001, bits); }, ""},
        {"written coils", [&] { return modbus_write_bits(ctx, 0, 1969, bits); }, ""},
    };
    for (const Row& row : rows)
    {
        StderrCapture capture;
        EXPECT_EQ(row.call(), -1) << row.what;
        EXPECT_EQ(errno, EMBMDATA) << row.what;
        EXPECT_EQ(capture.Finish(), row.line) << row.what;
    }
    // With debug on, a register write over its limit of 123 writes its line as well.
    modbus_set_debug(ctx, 1);
    StderrCapture capture;
    modbus_write_registers(ctx, 0, 124, registers);
    EXPECT_EQ(capture.Finish(), "ERROR Trying to write to too many registers (124 > 123)\n");
    modbus_free(ctx);
}
