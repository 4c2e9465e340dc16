// The one-shot configuration commands against the module simulator over
// loopback: what each sends, what each fills in, and what each refuses.

#include "QuorvelTestFrames.h"
#include "SimulatorProcess.h"
#include "quorvel_commands.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Two lower-case hex digits per byte with no separators, so {0x0a, 0xff} gives "0aff", the form
// payloads take in the simulator's lines.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Two digits plus the NUL that snprintf writes.
    char pair[3];
    for (uint8_t byte : bytes)
    {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// Text blocks travel as 32 bytes; the expected line for "Pump" shows the text followed by zero
// bytes up to that length.
std::string TextHex(const std::string& text)
{
    return Hex(PaddedText(text, 32));
}

// The record is zeroed first, so fields not set here and the tails of the strings are 0. The fixed
// addresses show up in the expected lines as 0a000005, ffffff00 and 0a000001.
QUORVEL_NETWORK_CONFIG Network(uint8_t nwtype, uint8_t security, const char* ssid, const char* pwd)
{
    QUORVEL_NETWORK_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.nwtype = nwtype;
    config.security = security;
    const uint8_t ip[4] = {10, 0, 0, 5};
    const uint8_t netmask[4] = {255, 255, 255, 0};
    const uint8_t gw[4] = {10, 0, 0, 1};
    std::memcpy(config.ip, ip, 4);
    std::memcpy(config.netmask, netmask, 4);
    std::memcpy(config.gw, gw, 4);
    // Copying at most size-1 bytes leaves the last byte as the 0 from memset, so a long name is
    // cut and still terminated.
    std::strncpy(config.ssid, ssid, sizeof config.ssid - 1);
    std::strncpy(config.pwd, pwd, sizeof config.pwd - 1);
    return config;
}

// A listening socket that never accepts: it tells whether anybody came.
class WatchedPort
{
public:
    // Binding port 0 lets the system pick a free port, which getsockname then reads back.
    WatchedPort()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        quorvel_make_address(&address, "127.0.0.1", 0);
        socklen_t size = sizeof address;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Connections complete into the backlog without an accept, so a client's connect succeeds
        // and then hears nothing back.
        listen(m_listener, 4);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~WatchedPort() { close(m_listener); }

    uint16_t Port() const { return m_port; }
    // A zero timeout makes this a plain check. A listening socket is readable while a connection
    // waits in its backlog, and since none is ever accepted, the answer stays true after the first
    // visit.
    bool Visited() const
    {
        pollfd watched = {m_listener, POLLIN, 0};
        return poll(&watched, 1, 0) > 0;
    }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
};

class QuorvelCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared so that a code left over from an earlier test cannot satisfy an expectation. The
        // one-second receive timeout keeps tests against a silent module short.
        quorvel_set_error(0);
        quorvel_set_recv_timeout(1);
    }

    // Puts back the 10-second value the socket wrappers start with.
    void TearDown() override { quorvel_set_recv_timeout(10); }

    static uint16_t PortOf(const SimulatorProcess& simulator)
    {
        // A port of 0 means the simulator did not start. EXPECT rather than ASSERT lets the test
        // go on and fail on the command itself.
        EXPECT_NE(simulator.Port(), 0) << "the simulator did not start";
        return uint16_t(simulator.Port());
    }
};

// The line the simulator logs for a network read: action 0, each block number with an empty
// payload, in the order the command asks for them.
const char* const NetworkReadLine =
    "request counter=1 dest=0 action=0 blocks=2/1/0:,5/1/0:,14/1/0:,15/1/0:,16/1/0:,10/1/0:,6/1/0:,9/1/0:";
}

TEST_F(QuorvelCommands, SetNetworkConfigSendsItsBlocksInOrder)
{
    struct Row
    {
        const char* what;
        QUORVEL_NETWORK_CONFIG config;
        std::string blocks;
    };
    // Block 5 takes its value from both fields: own network with security gives 02, own network
    // open gives 00, and station gives 01. The gateway goes out as zeros for an own network, the
    // password goes out empty when security is 0, and each write ends with block 24 carrying 01.
    const Row rows[] = {
        {"own network, secured: type 2, no gateway, the password",
         Network(0, 3, "Field", "secret"),
         "5/1/0:02,14/1/0:0a000005,15/1/0:ffffff00,16/1/0:00000000,10/1/0:" + TextHex("Field") +
             ",9/1/0:" + TextHex("secret") + ",6/1/0:03,24/1/0:01"},
        {"station, open: type 1, the gateway, no password",
         Network(1, 0, "Plant", "ignored"),
         "5/1/0:01,14/1/0:0a000005,15/1/0:ffffff00,16/1/0:0a000001,10/1/0:" + TextHex("Plant") +
             ",9/1/0:" + TextHex("") + ",6/1/0:00,24/1/0:01"},
        {"own network, open: type 0", Network(0, 0, "", ""),
         "5/1/0:00,14/1/0:0a000005,15/1/0:ffffff00,16/1/0:00000000,10/1/0:" + TextHex("") + ",9/1/0:" + TextHex("") +
             ",6/1/0:00,24/1/0:01"},
    };
    // One simulator serves every row, and each row reads its own line. Every expected line shows
    // counter=1, so each command starts counting afresh.
    SimulatorProcess simulator({"--mode", "command"});
    for (const Row& row : rows)
    {
        EXPECT_TRUE(quorvel_set_network_config("127.0.0.1", PortOf(simulator), &row.config)) << row.what;
        EXPECT_EQ(simulator.NextLine(), "request counter=1 dest=0 action=1 blocks=" + row.blocks) << row.what;
    }
}

TEST_F(QuorvelCommands, LongTextsAreCutToThirtyTwoCharacters)
{
    SimulatorProcess simulator({"--mode", "command"});
    // Forty characters, of which only the first 32 are sent.
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    ASSERT_TRUE(quorvel_set_alias("127.0.0.1", PortOf(simulator), forty.c_str()));
    EXPECT_EQ(simulator.NextLine(),
              "request counter=1 dest=0 action=1 blocks=39/1/0:" + TextHex(forty.substr(0, 32)) + ",24/1/0:04");

    ASSERT_TRUE(quorvel_set_alias("127.0.0.1", PortOf(simulator), "Pump"));
    // "Pump" is 50756d70, and 56 zero digits make up the other 28 bytes of the 32. The alias write
    // ends with block 24 carrying 04.
    EXPECT_EQ(simulator.NextLine(), "request counter=1 dest=0 action=1 blocks=39/1/0:50756d70" + std::string(56, '0') +
                                        ",24/1/0:04");

    // A field filled to its last byte, without a terminating NUL.
    QUORVEL_NETWORK_CONFIG full = Network(1, 1, "", "");
    // Every byte of both fields, the last one included, is non-zero, yet exactly 32 bytes must go
    // out.
    std::memset(full.ssid, 's', sizeof full.ssid);
    std::memset(full.pwd, 'p', sizeof full.pwd);
    ASSERT_TRUE(quorvel_set_network_config("127.0.0.1", PortOf(simulator), &full));
    const std::string line = simulator.NextLine();
    // The comma after the 64 digits shows the block stops at 32 bytes.
    EXPECT_NE(line.find("10/1/0:" + Hex(std::vector<uint8_t>(32, 's')) + ","), std::string::npos) << line;
    EXPECT_NE(line.find("9/1/0:" + Hex(std::vector<uint8_t>(32, 'p')) + ","), std::string::npos) << line;
}

TEST_F(QuorvelCommands, RefusedInputOpensNoConnection)
{
    QUORVEL_NETWORK_CONFIG tabbed = Network(1, 1, "a\tb", "pw");
    QUORVEL_NETWORK_CONFIG highPassword = Network(1, 1, "net", "caf\xe9");
    QUORVEL_NETWORK_CONFIG delInSsid = Network(1, 1, "ok\x7f", "pw");
    // The fields run baudrate, stop bits, parity, as the write and read-back test confirms.
    const QUORVEL_UART_CONFIG parity3 = {9600, 1, 3};
    const QUORVEL_UART_CONFIG stop3 = {9600, 3, 0};
    WatchedPort port;
    struct Row
    {
        const char* what;
        bool (*command)(uint16_t port, const void* input);
        const void* input;
        int code;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer that Row holds.
    auto network = [](uint16_t p, const void* input) {
        return quorvel_set_network_config("127.0.0.1", p, static_cast<const QUORVEL_NETWORK_CONFIG*>(input));
    };
    auto uart = [](uint16_t p, const void* input) {
        return quorvel_set_uart_config("127.0.0.1", p, static_cast<const QUORVEL_UART_CONFIG*>(input));
    };
    auto alias = [](uint16_t p, const void* input) {
        return quorvel_set_alias("127.0.0.1", p, static_cast<const char*>(input));
    };
    static const QUORVEL_NETWORK_CONFIG nwtype2 = Network(2, 0, "net", "");
    static const QUORVEL_NETWORK_CONFIG security4 = Network(1, 4, "net", "pw");
    const Row rows[] = {
        {"network type 2", network, &nwtype2, QUORVEL_ERR_NETWORK_CONFIG},
        {"security 4", network, &security4, QUORVEL_ERR_NETWORK_CONFIG},
        {"tab in the SSID", network, &tabbed, QUORVEL_ERR_NETWORK_CONFIG},
        {"byte above 0x7F in the password", network, &highPassword, QUORVEL_ERR_NETWORK_CONFIG},
        {"parity 3", uart, &parity3, QUORVEL_ERR_UART_CONFIG},
        {"stop bits 3", uart, &stop3, QUORVEL_ERR_UART_CONFIG},
        {"line feed in the alias", alias, "Tank\n", QUORVEL_ERR_ALIAS},
        {"byte above 0x7F in the alias", alias, "Tank \xc3\xa9", QUORVEL_ERR_ALIAS},
    };
    for (const Row& row : rows)
    {
        quorvel_set_error(0);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(row.command(port.Port(), row.input)) << row.what;
        EXPECT_EQ(quorvel_get_error(), row.code) << row.what;
        // Any connect attempt leaves a waiting connection that is never taken, so once one row
        // connects, Visited stays true for every row after it.
        EXPECT_FALSE(port.Visited()) << row.what << ": a refused command must not connect";
        // Commands that reach the network pause at least a second, as the last test checks, so
        // this bound shows the refusal came before any connection.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500))
            << row.what << ": a refusal returns without the closing pause";
    }
    EXPECT_STREQ(quorvel_strerror(QUORVEL_ERR_NETWORK_CONFIG), "invalid Korvo Module Network configuration");
    EXPECT_STREQ(quorvel_strerror(QUORVEL_ERR_UART_CONFIG), "invalid Korvo Module UART configuration");
    EXPECT_STREQ(quorvel_strerror(QUORVEL_ERR_ALIAS), "invalid Korvo Module Alias");

    // The highest byte allowed is 0x7F: accepted.
    QUORVEL_NETWORK_CONFIG accepted = delInSsid;
    quorvel_set_error(0);
    EXPECT_FALSE(quorvel_set_network_config("127.0.0.1", port.Port(), &accepted)) << "nobody answers here";
    EXPECT_NE(quorvel_get_error(), QUORVEL_ERR_NETWORK_CONFIG);
    EXPECT_TRUE(port.Visited());
}

TEST_F(QuorvelCommands, GetNetworkConfigFillsTheRecord)
{
    // The module reports network type 2 and texts of the full 32 bytes.
    SimulatorProcess simulator({"--mode", "command", "--block", "5=02", "--block", "6=02", "--block",
                                "10=" + Hex(std::vector<uint8_t>(32, 'n')), "--block", "9=" + TextHex("hunter22"),
                                "--block", "2=0a0b0c0d0e0f"});
    QUORVEL_NETWORK_CONFIG config;
    // The 0xEE fill exposes any field the command leaves unwritten.
    std::memset(&config, 0xEE, sizeof config);
    ASSERT_TRUE(quorvel_get_network_config("127.0.0.1", PortOf(simulator), &config))
        << quorvel_strerror(quorvel_get_error());
    EXPECT_EQ(simulator.NextLine(), NetworkReadLine);

    // Block 5 was given as 02.
    EXPECT_EQ(config.nwtype, 0) << "any type but 1 reads as 0";
    EXPECT_EQ(std::vector<uint8_t>(config.mac, config.mac + 6), Bytes("0a0b0c0d0e0f"));
    // Blocks 14 to 16 were not passed to the simulator, so these are its own values.
    EXPECT_EQ(std::vector<uint8_t>(config.ip, config.ip + 4), Bytes("c0a8640a"));
    EXPECT_EQ(std::vector<uint8_t>(config.netmask, config.netmask + 4), Bytes("ffffff00"));
    EXPECT_EQ(std::vector<uint8_t>(config.gw, config.gw + 4), Bytes("c0a86401"));
    // std::string stops at the NUL, so the read keeps all 32 bytes and terminates them.
    EXPECT_EQ(std::string(config.ssid), std::string(32, 'n')) << "32 characters and the NUL after them";
    EXPECT_EQ(config.security, 2);
    EXPECT_STREQ(config.pwd, "hunter22");
}

TEST_F(QuorvelCommands, GetNetworkConfigStopsAtTheFirstMissingBlock)
{
    // Block 16 comes fifth in the read order, after 2, 5, 14 and 15, so those are filled and the
    // rest are not.
    SimulatorProcess simulator({"--mode", "command", "--omit", "16"});
    QUORVEL_NETWORK_CONFIG config;
    std::memset(&config, 0xEE, sizeof config);
    EXPECT_FALSE(quorvel_get_network_config("127.0.0.1", PortOf(simulator), &config));
    EXPECT_EQ(quorvel_get_error(), QUORVEL_ERR_DATABLOCK_NOT_FOUND);
    EXPECT_EQ(config.nwtype, 1) << "blocks before the missing one are filled";
    EXPECT_EQ(std::vector<uint8_t>(config.netmask, config.netmask + 4), Bytes("ffffff00"));
    // Zeros rather than 0xEE show the record was cleared before the exchange.
    EXPECT_EQ(std::vector<uint8_t>(config.gw, config.gw + 4), Bytes("00000000")) << "the record was zeroed first";
    EXPECT_STREQ(config.ssid, "");
}

TEST_F(QuorvelCommands, UartConfigWrittenIsReadBack)
{
    SimulatorProcess simulator({"--mode", "command"});
    const QUORVEL_UART_CONFIG written = {921600, 2, 1};
    ASSERT_TRUE(quorvel_set_uart_config("127.0.0.1", PortOf(simulator), &written));
    EXPECT_EQ(simulator.NextLine(), "request counter=1 dest=0 action=1 blocks=35/1/0:000e1000,34/1/0:01,33/1/0:02,"
                                    "24/1/0:02");

    QUORVEL_UART_CONFIG read;
    std::memset(&read, 0xEE, sizeof read);
    ASSERT_TRUE(quorvel_get_uart_config("127.0.0.1", PortOf(simulator), &read));
    EXPECT_EQ(simulator.NextLine(), "request counter=1 dest=0 action=0 blocks=35/1/0:,34/1/0:,33/1/0:");
    EXPECT_EQ(read.baudrate, 921600u);
    EXPECT_EQ(read.parity, 1);
    EXPECT_EQ(read.stopbits, 2);
}

TEST_F(QuorvelCommands, GetModuleInfoSplitsTheInformationBlock)
{
    // Block 38 is laid out as a 32-byte alias, one info byte, a 32-byte name and a two-byte
    // number, high byte first: "beef" becomes 0xBEEF.
    const std::string block = TextHex("Boiler room") + "07" + TextHex(std::string(32, 'N')) + "beef";
    SimulatorProcess simulator({"--mode", "command", "--block", "38=" + block});
    QUORVEL_MODULE_INFO info;
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_TRUE(quorvel_get_module_info("127.0.0.1", PortOf(simulator), &info));
    EXPECT_EQ(simulator.NextLine(), "request counter=1 dest=0 action=0 blocks=38/1/0:");
    EXPECT_STREQ(info.alias, "Boiler room");
    EXPECT_EQ(info.infoByte, 7);
    EXPECT_EQ(std::string(info.name), std::string(32, 'N'));
    EXPECT_EQ(info.infoNumber, 0xBEEF);

    SimulatorProcess without({"--mode", "command", "--omit", "38"});
    EXPECT_FALSE(quorvel_get_module_info("127.0.0.1", PortOf(without), &info));
    EXPECT_EQ(quorvel_get_error(), QUORVEL_ERR_DATABLOCK_NOT_FOUND);
}

TEST_F(QuorvelCommands, FailedExchangesFailTheCommandAfterTheClosingPause)
{
    struct Row
    {
        const char* what;
        std::vector<std::string> simulator;
        int code;
    };
    // A reply with a broken CRC is not taken as an answer, so the command waits until the receive
    // timeout. A refused connect reports the plain system error number.
    const Row rows[] = {
        {"module that never answers", {"--mode", "command", "--fault", "silent"}, QUORVEL_ERR_RECV_TIMEOUT},
        {"reply with a broken CRC", {"--mode", "command", "--fault", "bad-crc"}, QUORVEL_ERR_RECV_TIMEOUT},
        {"nothing listening", {}, ECONNREFUSED},
    };
    for (const Row& row : rows)
    {
        uint16_t port = 0;
        std::unique_ptr<SimulatorProcess> simulator;
        if (row.simulator.empty())
        {
            // The listener closes when this block ends, so the port takes no connections and
            // connect is refused.
            WatchedPort closed;
            port = closed.Port();
        }
        else
        {
            simulator.reset(new SimulatorProcess(row.simulator));
            port = PortOf(*simulator);
        }
        QUORVEL_UART_CONFIG uart;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(quorvel_get_uart_config("127.0.0.1", port, &uart)) << row.what;
        EXPECT_EQ(quorvel_get_error(), row.code) << row.what;
        // A refused connect also waits the full second.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000))
            << row.what << ": every command pauses a second before it returns";
    }
}
