// The master's requests against two real servers on 127.0.0.1 (the library's
// own server side and the independent pymodbus slave), and its checks of
// faulty replies from a scripted slave.

#include "ModbusTestPeers.h"
#include "modbus-private.h"
#include "PymodbusSlave.h"
#include "modbus.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The same tables on both servers, for slave 1.
const std::vector<int> COILS = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1};
const std::vector<int> DISCRETE_INPUTS = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1};
const std::vector<int> HOLDING = {0x1234, 0xFFFF, 0x0000, 0x8001, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::vector<int> INPUT = {100, 200, 0xFFFF, 0xABCD, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const int TABLE_SIZE = 16;

std::string JsonList(const std::vector<int>& values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text + "]";
}

std::string Reason(int reason)
{
    return std::to_string(reason) + " (" + modbus_strerror(reason) + ")";
}

std::vector<int> Slice(const std::vector<int>& table, int from, int count)
{
    return std::vector<int>(table.begin() + from, table.begin() + from + count);
}

enum class Server
{
    Library,
    Pymodbus
};

std::string ServerName(const ::testing::TestParamInfo<Server>& info)
{
    return info.param == Server::Library ? "LibraryServer" : "PymodbusSlave";
}

class MasterAgainstServer : public ::testing::TestWithParam<Server>
{
protected:
    void SetUp() override
    {
        int port = 0;
        if (GetParam() == Server::Library)
        {
            m_library.reset(new LibraryServer(TABLE_SIZE, TABLE_SIZE, TABLE_SIZE, TABLE_SIZE, [](modbus_mapping_t* map) {
                for (int i = 0; i < TABLE_SIZE; ++i)
                {
                    map->tab_bits[i] = uint8_t(COILS[i]);
                    map->tab_input_bits[i] = uint8_t(DISCRETE_INPUTS[i]);
                    map->tab_registers[i] = uint16_t(HOLDING[i]);
                    map->tab_input_registers[i] = uint16_t(INPUT[i]);
                }
            }));
            port = m_library->Port();
        }
        else
        {
            m_pymodbus.reset(new PymodbusSlave("{\"1\": {\"co\": " + JsonList(COILS) + ", \"di\": " +
                                               JsonList(DISCRETE_INPUTS) + ", \"hr\": " + JsonList(HOLDING) +
                                               ", \"ir\": " + JsonList(INPUT) + "}}"));
            ASSERT_TRUE(m_pymodbus->Running()) << "the pymodbus slave did not start (its errors are above)";
            port = m_pymodbus->Port();
        }
        m_ctx = modbus_new_tcp("127.0.0.1", port);
        ASSERT_NE(m_ctx, nullptr);
        ASSERT_EQ(modbus_set_slave(m_ctx, 1), 0);
        ASSERT_EQ(modbus_connect(m_ctx), 0) << Reason(errno);
    }

    void TearDown() override
    {
        modbus_close(m_ctx);
        modbus_free(m_ctx);
    }

    std::vector<int> ReadBits(int function, int addr, int nb)
    {
        std::vector<uint8_t> bits(size_t(nb), 0xEE);
        const int result = function == 1 ? modbus_read_bits(m_ctx, addr, nb, bits.data())
                                         : modbus_read_input_bits(m_ctx, addr, nb, bits.data());
        EXPECT_EQ(result, nb) << "function " << function << ": " << Reason(errno);
        return std::vector<int>(bits.begin(), bits.end());
    }

    std::vector<int> ReadRegisters(int function, int addr, int nb)
    {
        std::vector<uint16_t> registers(size_t(nb), 0xEEEE);
        const int result = function == 3 ? modbus_read_registers(m_ctx, addr, nb, registers.data())
                                         : modbus_read_input_registers(m_ctx, addr, nb, registers.data());
        EXPECT_EQ(result, nb) << "function " << function << ": " << Reason(errno);
        return std::vector<int>(registers.begin(), registers.end());
    }

    std::unique_ptr<LibraryServer> m_library;
    std::unique_ptr<PymodbusSlave> m_pymodbus;
    modbus_t* m_ctx = nullptr;
};
}

TEST_P(MasterAgainstServer, ReadsEveryTableWithItsValues)
{
    struct Row
    {
        int function;
        int addr;
        int nb;
        const std::vector<int>& table;
    };
    const Row rows[] = {
        {1, 0, 16, COILS},           {1, 3, 10, COILS},    {1, 15, 1, COILS},
        {2, 0, 16, DISCRETE_INPUTS}, {2, 5, 11, DISCRETE_INPUTS},
        {3, 0, 16, HOLDING},         {3, 1, 1, HOLDING},   // 0xFFFF comes back as 65535
        {4, 0, 16, INPUT},           {4, 2, 3, INPUT},
    };
    for (const Row& row : rows)
    {
        const std::vector<int> read =
            row.function <= 2 ? ReadBits(row.function, row.addr, row.nb) : ReadRegisters(row.function, row.addr, row.nb);
        EXPECT_EQ(read, Slice(row.table, row.addr, row.nb))
            << "function " << row.function << " from " << row.addr << ", " << row.nb << " values";
    }
}

TEST_P(MasterAgainstServer, WritesAreStoredAndReadBack)
{
    EXPECT_EQ(modbus_write_bit(m_ctx, 1, 1), 1) << Reason(errno);
    EXPECT_EQ(modbus_write_bit(m_ctx, 0, 0), 1) << Reason(errno);
    EXPECT_EQ(ReadBits(1, 0, 2), (std::vector<int>{0, 1}));

    EXPECT_EQ(modbus_write_register(m_ctx, 4, 0xBEEF), 1) << Reason(errno);
    EXPECT_EQ(ReadRegisters(3, 4, 1), (std::vector<int>{0xBEEF}));

    // Any non-zero byte is a set bit.
    const uint8_t pattern[] = {1, 7, 0, 1, 0, 1, 1, 1, 0, 1};
    EXPECT_EQ(modbus_write_bits(m_ctx, 5, 10, pattern), 10) << Reason(errno);
    EXPECT_EQ(ReadBits(1, 5, 10), (std::vector<int>{1, 1, 0, 1, 0, 1, 1, 1, 0, 1}));

    const uint16_t values[] = {0x0102, 0xFFFE, 7};
    EXPECT_EQ(modbus_write_registers(m_ctx, 9, 3, values), 3) << Reason(errno);
    EXPECT_EQ(ReadRegisters(3, 9, 3), (std::vector<int>{0x0102, 0xFFFE, 7}));

    // The writes are stored before the reads are taken; register 11 holds
    // the 7 written above.
    const uint16_t written[] = {0xAAAA, 0x5555};
    uint16_t read[3] = {0, 0, 0};
    EXPECT_EQ(modbus_write_and_read_registers(m_ctx, 12, 2, written, 11, 3, read), 3) << Reason(errno);
    EXPECT_EQ((std::vector<int>(read, read + 3)), (std::vector<int>{7, 0xAAAA, 0x5555}));
}

TEST_P(MasterAgainstServer, OutOfRangeAddressesAreRefusedWithTheSlavesCode)
{
    struct Row
    {
        const char* request;
        std::function<int(modbus_t*)> call;
    };
    uint8_t bits[4];
    uint16_t registers[4];
    const uint16_t values[4] = {1, 2, 3, 4};
    const Row rows[] = {
        {"read coils 15..16", [&](modbus_t* ctx) { return modbus_read_bits(ctx, 15, 2, bits); }},
        {"read discrete input 16", [&](modbus_t* ctx) { return modbus_read_input_bits(ctx, 16, 1, bits); }},
        {"read holding 15..16", [&](modbus_t* ctx) { return modbus_read_registers(ctx, 15, 2, registers); }},
        {"read input register 16", [&](modbus_t* ctx) { return modbus_read_input_registers(ctx, 16, 1, registers); }},
        {"write coil 16", [&](modbus_t* ctx) { return modbus_write_bit(ctx, 16, 1); }},
        {"write register 16", [&](modbus_t* ctx) { return modbus_write_register(ctx, 16, 1); }},
        {"write coils 14..16", [&](modbus_t* ctx) { return modbus_write_bits(ctx, 14, 3, bits); }},
        {"write registers 15..16", [&](modbus_t* ctx) { return modbus_write_registers(ctx, 15, 2, values); }},
        {"write 0, read 15..16",
         [&](modbus_t* ctx) { return modbus_write_and_read_registers(ctx, 0, 1, values, 15, 2, registers); }},
        {"write 15..16, read 0",
         [&](modbus_t* ctx) { return modbus_write_and_read_registers(ctx, 15, 2, values, 0, 1, registers); }},
    };
    for (const Row& row : rows)
    {
        errno = 0;
        EXPECT_EQ(row.call(m_ctx), -1) << row.request;
        EXPECT_EQ(errno, MODBUS_ENOBASE + MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS)
            << row.request << ": " << Reason(errno);
    }
    EXPECT_EQ(ReadRegisters(3, 0, 1), (std::vector<int>{HOLDING[0]})) << "the link stays usable after exceptions";
}

TEST_P(MasterAgainstServer, RequestsOverTheirLimitSendNothing)
{
    struct Row
    {
        const char* request;
        std::function<int(modbus_t*)> call;
        int reason;  // EMBMDATA: refused here; otherwise the slave's answer
    };
    std::vector<uint8_t> bits(2100, 0);
    std::vector<uint16_t> registers(200, 0);
    const int illegalAddress = MODBUS_ENOBASE + MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    const Row rows[] = {
        {"read 2001 coils", [&](modbus_t* ctx) { return modbus_read_bits(ctx, 0, 2001, bits.data()); }, EMBMDATA},
        {"read 2001 inputs", [&](modbus_t* ctx) { return modbus_read_input_bits(ctx, 0, 2001, bits.data()); },
         EMBMDATA},
        {"read 126 holding", [&](modbus_t* ctx) { return modbus_read_registers(ctx, 0, 126, registers.data()); },
         EMBMDATA},
        {"read 126 input",
         [&](modbus_t* ctx) { return modbus_read_input_registers(ctx, 0, 126, registers.data()); }, EMBMDATA},
        {"write 1969 coils", [&](modbus_t* ctx) { return modbus_write_bits(ctx, 0, 1969, bits.data()); }, EMBMDATA},
        {"write 124 registers", [&](modbus_t* ctx) { return modbus_write_registers(ctx, 0, 124, registers.data()); },
         EMBMDATA},
        {"write 122 and read 1",
         [&](modbus_t* ctx) {
             return modbus_write_and_read_registers(ctx, 0, 122, registers.data(), 0, 1, registers.data());
         },
         EMBMDATA},
        {"write 1 and read 126",
         [&](modbus_t* ctx) {
             return modbus_write_and_read_registers(ctx, 0, 1, registers.data(), 0, 126, registers.data());
         },
         EMBMDATA},
        // At the limit the request goes out; the slave's tables are smaller.
        {"read 2000 coils", [&](modbus_t* ctx) { return modbus_read_bits(ctx, 0, 2000, bits.data()); },
         illegalAddress},
        {"read 125 holding", [&](modbus_t* ctx) { return modbus_read_registers(ctx, 0, 125, registers.data()); },
         illegalAddress},
        {"write 123 registers", [&](modbus_t* ctx) { return modbus_write_registers(ctx, 0, 123, registers.data()); },
         illegalAddress},
    };
    int sent = 0;
    for (const Row& row : rows)
    {
        errno = 0;
        EXPECT_EQ(row.call(m_ctx), -1) << row.request;
        EXPECT_EQ(errno, row.reason) << row.request << ": " << Reason(errno);
        sent += row.reason != EMBMDATA;
    }
    // A refused request that had gone out would have left its answer to be
    // taken as the answer to this one.
    EXPECT_EQ(ReadRegisters(3, 0, 1), (std::vector<int>{HOLDING[0]}));
    if (m_library)
    {
        EXPECT_EQ(m_library->RequestsSeen(), sent + 1);
    }
}

TEST_P(MasterAgainstServer, ReportSlaveIdCopiesNoMoreThanAsked)
{
    uint8_t id[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const int count = modbus_report_slave_id(m_ctx, 2, id);
    EXPECT_GT(count, 2) << Reason(errno);
    EXPECT_NE(id[0] + id[1], 2 * 0xEE);
    EXPECT_EQ(id[2], 0xEE) << "copied beyond the bound given";
    EXPECT_EQ(id[3], 0xEE);
}

TEST_P(MasterAgainstServer, RawRequestGoesOutWithItsCrcAndItsReplyIsReceived)
{
    const uint8_t raw[] = {1, MODBUS_FC_READ_HOLDING_REGISTERS, 0, 0, 0, 2};
    ASSERT_EQ(modbus_send_raw_request(m_ctx, raw, sizeof raw), 8) << Reason(errno);
    uint8_t reply[MODBUS_MAX_ADU_LENGTH];
    const int length = modbus_receive_confirmation(m_ctx, reply);
    ASSERT_EQ(length, 9) << Reason(errno);
    EXPECT_EQ(Hex(Bytes(reply, reply + length)), Hex(WithCrc({1, 3, 4, 0x12, 0x34, 0xFF, 0xFF})));
}

INSTANTIATE_TEST_SUITE_P(BothServers, MasterAgainstServer, ::testing::Values(Server::Library, Server::Pymodbus),
                         ServerName);

namespace
{
timeval Milliseconds(int milliseconds)
{
    return {milliseconds / 1000, (milliseconds % 1000) * 1000};
}

long long MillisecondsOf(const timeval& time)
{
    return (long long)time.tv_sec * 1000 + time.tv_usec / 1000;
}

// A context connected to a scripted slave, with slave 1 set, and both its
// time-outs when given.
struct ScriptedLink
{
    explicit ScriptedLink(std::vector<Bytes> replies) : slave(std::move(replies)) { Connect(0); }
    ScriptedLink(std::vector<PiecedReply> replies, int timeoutMs) : slave(std::move(replies)) { Connect(timeoutMs); }
    void Connect(int timeoutMs)
    {
        ctx = modbus_new_tcp("127.0.0.1", slave.Port());
        if (timeoutMs > 0)
        {
            const timeval timeout = Milliseconds(timeoutMs);
            modbus_set_response_timeout(ctx, &timeout);
            modbus_set_byte_timeout(ctx, &timeout);
        }
        modbus_set_slave(ctx, 1);
        connected = modbus_connect(ctx) == 0;
    }
    ~ScriptedLink()
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }

    ScriptedSlave slave;
    modbus_t* ctx = nullptr;
    bool connected = false;
};

const Bytes READ_ONE_HOLDING = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};

Bytes Corrupted(Bytes frame, size_t at)
{
    frame[at] ^= 0x01;
    return frame;
}
}

TEST(MasterRequest, ReadOfOneHoldingRegisterIsByteExact)
{
    ScriptedLink link({WithCrc({1, 3, 2, 0x12, 0x34})});
    ASSERT_TRUE(link.connected) << Reason(errno);
    uint16_t value = 0;
    EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, &value), 1) << Reason(errno);
    EXPECT_EQ(value, 0x1234);
    const std::vector<Bytes> requests = link.slave.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Hex(requests[0]), Hex(READ_ONE_HOLDING));
}

TEST(MasterRequest, FaultyRepliesFailWithTheirReason)
{
    struct Row
    {
        const char* fault;
        Bytes reply;
        int reason;
    };
    const Row rows[] = {
        {"from another slave", WithCrc({2, 3, 2, 0, 5}), EMBBADDATA},
        {"for another function", WithCrc({1, 4, 2, 0, 5}), EMBBADDATA},
        {"with two registers", WithCrc({1, 3, 4, 0, 5, 0, 6}), EMBBADDATA},
        {"with a corrupted CRC", Corrupted(WithCrc({1, 3, 2, 0, 5}), 6), EMBBADCRC},
        {"with a corrupted value", Corrupted(WithCrc({1, 3, 2, 0, 5}), 4), EMBBADCRC},
        {"exception: illegal data address", WithCrc({1, 0x83, 2}),
         MODBUS_ENOBASE + MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS},
        {"exception: target failed to respond", WithCrc({1, 0x83, 11}),
         MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_TARGET},
        {"exception code 12", WithCrc({1, 0x83, 12}), EMBBADEXC},
        {"exception for another function", WithCrc({1, 0x84, 2}), EMBBADDATA},
    };
    for (const Row& row : rows)
    {
        ScriptedLink link({row.reply});
        ASSERT_TRUE(link.connected) << Reason(errno);
        uint16_t value = 0xEEEE;
        errno = 0;
        EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, &value), -1) << "a reply " << row.fault;
        EXPECT_EQ(errno, row.reason) << "a reply " << row.fault << ": " << Reason(errno);
        EXPECT_EQ(value, 0xEEEE) << "a reply " << row.fault << " must not reach the caller";
    }
}

TEST(MasterRequest, SilentOrStalledSlaveTimesOutAfterHalfASecond)
{
    struct Row
    {
        const char* slave;
        Bytes reply;
    };
    const Row rows[] = {
        {"silent", {}},
        {"stopping after the byte count", {1, 3, 2}},
        {"stopping before the CRC", {1, 3, 2, 0, 5}},
    };
    for (const Row& row : rows)
    {
        ScriptedLink link({row.reply});
        ASSERT_TRUE(link.connected) << Reason(errno);
        uint16_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, &value), -1) << row.slave;
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(errno, ETIMEDOUT) << row.slave << ": " << Reason(errno);
        EXPECT_GE(waited, std::chrono::milliseconds(490)) << row.slave;
        EXPECT_LT(waited, std::chrono::seconds(5)) << row.slave;
    }
}

TEST(MasterRequest, ReplyLongerThanTheLimitFailsAfterItsHeader)
{
    // A byte count of 255 makes 260 bytes, over the 256 an RTU frame has.
    Bytes reply = {1, 3, 0xFF};
    reply.resize(3 + 255, 0x42);
    reply = WithCrc(reply);
    ScriptedLink link({reply, WithCrc({1, 3, 2, 0, 7})});
    ASSERT_TRUE(link.connected) << Reason(errno);
    uint16_t values[125];
    EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, values), -1);
    EXPECT_EQ(errno, EMBBADDATA) << Reason(errno);
    // Whatever of the refused reply was left unread is dropped before the
    // next request, whose reply is then its own.
    EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, values), 1) << Reason(errno);
    EXPECT_EQ(values[0], 7);
}

namespace
{
Bytes OneRegisterReply(uint16_t value)
{
    return WithCrc({1, 3, 2, uint8_t(value >> 8), uint8_t(value & 0xFF)});
}
}

TEST(MasterRequest, AfterAnOutOfStepReplyEveryReadGetsItsOwnValueOrNone)
{
    // Request k is answered with the value 100 + k; the first answer is the
    // faulty one.
    const Bytes first = OneRegisterReply(101);
    Bytes glued = first;
    const Bytes extra = OneRegisterReply(999);
    glued.insert(glued.end(), extra.begin(), extra.end());
    struct Row
    {
        const char* fault;
        PiecedReply firstReply;
        int firstReason;
        int byteTimeoutMs;  // the response time-out is half a second
        int answerMs;       // how long the slave takes for every later reply
        int reads;
    };
    const Row rows[] = {
        {"a reply after the response time-out", {{700, first}}, ETIMEDOUT, 500, 0, 5},
        {"a reply with a second one glued behind it", {{0, glued}}, EMBBADDATA, 500, 0, 5},
        {"a reply that stalls after its byte count",
         {{0, Bytes(first.begin(), first.begin() + 3)}, {700, Bytes(first.begin() + 3, first.end())}}, ETIMEDOUT, 500,
         0, 5},
        // A byte time-out shorter than the slave takes to answer: nothing
        // that follows a reply within the byte time-out tells that the link
        // is back in step.
        {"a late reply from a slave slower than the byte time-out", {{700, first}}, ETIMEDOUT, 100, 300, 7},
        {"a stalled reply from a slave slower than the byte time-out",
         {{0, Bytes(first.begin(), first.begin() + 3)}, {700, Bytes(first.begin() + 3, first.end())}}, ETIMEDOUT, 100,
         300, 7},
    };
    for (const Row& row : rows)
    {
        std::vector<PiecedReply> script = {row.firstReply};
        for (int k = 2; k <= row.reads; ++k)
            script.push_back({{row.answerMs, OneRegisterReply(uint16_t(100 + k))}});
        ScriptedSlave slave(script);
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", slave.Port());
        modbus_set_slave(ctx, 1);
        const timeval byteTimeout = {0, row.byteTimeoutMs * 1000};
        modbus_set_byte_timeout(ctx, &byteTimeout);
        ASSERT_EQ(modbus_connect(ctx), 0) << Reason(errno);

        std::vector<int> results, values, reasons;
        std::string reads;
        for (int k = 1; k <= row.reads; ++k)
        {
            uint16_t value = 0;
            errno = 0;
            results.push_back(modbus_read_registers(ctx, k, 1, &value));
            values.push_back(value);
            reasons.push_back(errno);
            reads += results.back() == 1 ? std::to_string(value) + " " : "failed(" + Reason(errno) + ") ";
        }
        SCOPED_TRACE(std::string(row.fault) + ", reads: " + reads);
        EXPECT_EQ(results[0], -1);
        EXPECT_EQ(reasons[0], row.firstReason) << Reason(reasons[0]);
        for (int k = 2; k <= row.reads; ++k)
        {
            if (results[k - 1] == 1)
            {
                EXPECT_EQ(values[k - 1], 100 + k) << "read " << k << " took another request's reply";
            }
        }
        // The link comes back in step: a late reply may still cost a read
        // or two on a busy machine, but not the last two.
        EXPECT_EQ(results[row.reads - 2], 1) << "the link did not come back in step";
        EXPECT_EQ(results[row.reads - 1], 1) << "the link did not come back in step";
        modbus_close(ctx);
        modbus_free(ctx);
    }
}

namespace
{
std::vector<PiecedReply> AtOnce(const std::vector<Bytes>& replies)
{
    std::vector<PiecedReply> script;
    for (const Bytes& reply : replies)
        script.push_back({{0, reply}});
    return script;
}
}

// After a read has failed, its reply may still come, and RTU frames carry
// no transaction id. A reply that could be that late one (the same slave,
// function and length) is never taken for a later read; a read whose reply
// has another slave or length takes its own at once. A reply told apart
// settles every request before it: slaves answer in order.
TEST(MasterRequest, AReplyThatCouldBeAnEarlierRequestsIsNeverTaken)
{
    const int TIMEOUT_MS = 600;
    struct Row
    {
        const char* failed;
        int failedSlave;
        int failedCount;
        bool confusable;
    };
    const Row rows[] = {
        {"a read of another slave", 9, 1, false},
        {"a read of more registers", 1, 2, false},
        {"a read of the same slave and length", 1, 1, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.failed);
        // The failed read gets no reply at all; the two after it, theirs at once.
        ScriptedLink link(AtOnce({{}, OneRegisterReply(7), WithCrc({1, 3, 4, 0, 8, 0, 9})}), TIMEOUT_MS);
        ASSERT_TRUE(link.connected) << Reason(errno);
        uint16_t values[2] = {};
        modbus_set_slave(link.ctx, row.failedSlave);
        ASSERT_EQ(modbus_read_registers(link.ctx, 0, row.failedCount, values), -1);
        ASSERT_EQ(errno, ETIMEDOUT) << Reason(errno);

        modbus_set_slave(link.ctx, 1);
        EXPECT_EQ(modbus_reply_owed(link.ctx, MODBUS_FC_READ_HOLDING_REGISTERS, 1), row.confusable ? 1 : 0);
        auto start = std::chrono::steady_clock::now();
        const int result = modbus_read_registers(link.ctx, 0, 1, values);
        if (row.confusable)
        {
            EXPECT_EQ(result, -1) << "a reply that may be the failed read's was taken: " << values[0];
            EXPECT_EQ(values[0], 0);
            // Two registers: a reply of another length, its own.
            EXPECT_EQ(modbus_reply_owed(link.ctx, MODBUS_FC_READ_HOLDING_REGISTERS, 2), 0);
            start = std::chrono::steady_clock::now();
            EXPECT_EQ(modbus_read_registers(link.ctx, 0, 2, values), 2) << Reason(errno);
            EXPECT_EQ(values[0], 8);
            EXPECT_EQ(values[1], 9);
        }
        else
        {
            EXPECT_EQ(result, 1) << Reason(errno);
            EXPECT_EQ(values[0], 7);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(TIMEOUT_MS / 2))
            << "the read waited for nothing";
        EXPECT_EQ(modbus_reply_owed(link.ctx, MODBUS_FC_READ_HOLDING_REGISTERS, 1), 0)
            << "a reply told apart leaves the requests before it owed";
    }
}

// How long requests have waited without any reply: only the waits count,
// not the caller's time between reads, and any reply ends the silence, a
// refusal too. A wait ends when the silence reaches its limit, whatever is
// left of the response time-out.
TEST(MasterRequest, SilenceCountsOnlyTheWaitsAndAnyReplyEndsIt)
{
    // Nothing for the first two reads, a refusal for the third, nothing
    // for the fourth.
    ScriptedLink link(AtOnce({{}, {}, WithCrc({1, 0x84, 2}), {}}), 300);
    ASSERT_TRUE(link.connected) << Reason(errno);
    uint16_t value = 0;
    timeval silence = {};
    modbus_get_silence(link.ctx, &silence);
    EXPECT_EQ(MillisecondsOf(silence), 0);

    EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, &value), -1);
    modbus_get_silence(link.ctx, &silence);
    EXPECT_GE(MillisecondsOf(silence), 295);
    EXPECT_LT(MillisecondsOf(silence), 450);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    modbus_set_slave(link.ctx, 2);
    EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, &value), -1);
    modbus_get_silence(link.ctx, &silence);
    EXPECT_GE(MillisecondsOf(silence), 595) << "the time between the reads is no silence";
    EXPECT_LT(MillisecondsOf(silence), 800) << "the time between the reads is no silence";

    modbus_set_slave(link.ctx, 1);
    EXPECT_EQ(modbus_read_input_registers(link.ctx, 0, 1, &value), -1);
    EXPECT_EQ(errno, MODBUS_ENOBASE + MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS) << Reason(errno);
    modbus_get_silence(link.ctx, &silence);
    EXPECT_LT(MillisecondsOf(silence), 50) << "a refusal is a reply";

    const timeval limit = Milliseconds(200);
    const timeval longWait = Milliseconds(2000);
    modbus_set_silence_limit(link.ctx, &limit);
    modbus_set_response_timeout(link.ctx, &longWait);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(modbus_read_input_registers(link.ctx, 1, 1, &value), -1);
    EXPECT_EQ(errno, ETIMEDOUT) << Reason(errno);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(195));
    EXPECT_LT(waited, std::chrono::milliseconds(1000)) << "the wait outlasted the silence limit";
    modbus_get_silence(link.ctx, &silence);
    EXPECT_GE(MillisecondsOf(silence), 200);
}

// A slave's replies teach the master how slow it is, late ones too; told
// to follow, the master then waits for that slave as much longer, and a late
// reply that comes during a wait lengthens that wait at once. A slave that
// answers one request at a time begins the next when it has answered the
// one before: a wait starts again at each reply.
TEST(MasterRequest, AWaitFollowsTheSlowestReplyOfItsSlave)
{
    struct Row
    {
        double follow;
        bool thirdRead;
    };
    const Row rows[] = {{1.5, true}, {0, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE("follow " + std::to_string(row.follow));
        // The first reply comes 250 ms after its request, the next ones
        // 250 ms after the reply before; each read asks for another count,
        // so that every reply is told apart.
        std::vector<PiecedReply> script = {{{250, OneRegisterReply(1)}},
                                           {{250, WithCrc({1, 3, 4, 0, 2, 0, 2})}},
                                           {{250, WithCrc({1, 3, 6, 0, 3, 0, 3, 0, 3})}}};
        ScriptedLink link(script, 100);
        ASSERT_TRUE(link.connected) << Reason(errno);
        modbus_set_response_timeout_follow(link.ctx, row.follow);
        uint16_t values[3] = {};
        EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, values), -1) << "100 ms is not enough for the first";
        EXPECT_EQ(modbus_read_registers(link.ctx, 0, 2, values), -1) << "100 ms is not enough for the second";
        timeval slowest = {};
        modbus_get_slowest_reply(link.ctx, 1, &slowest);
        EXPECT_EQ(MillisecondsOf(slowest), 0) << "nothing has come yet";

        // Sent at 200 ms, waiting until 300 ms: the first reply comes at
        // 250 ms, the second at 500 ms, this one's at 750 ms.
        const auto start = std::chrono::steady_clock::now();
        const int third = modbus_read_registers(link.ctx, 0, 3, values);
        const auto took = std::chrono::steady_clock::now() - start;
        modbus_get_slowest_reply(link.ctx, 1, &slowest);
        EXPECT_GE(MillisecondsOf(slowest), 245) << "the late reply's time";
        EXPECT_LT(MillisecondsOf(slowest), 1000);
        if (row.thirdRead)
        {
            EXPECT_EQ(third, 3) << Reason(errno);
            EXPECT_EQ(values[0], 3);
            EXPECT_GE(took, std::chrono::milliseconds(450));
        }
        else
        {
            EXPECT_EQ(third, -1) << "waited beyond the response time-out after the last reply";
            EXPECT_LT(took, std::chrono::milliseconds(450));
        }
        EXPECT_EQ(modbus_get_slowest_reply(link.ctx, 256, &slowest), -1);
        EXPECT_EQ(modbus_get_slowest_reply(link.ctx, 2, &slowest), 0);
        EXPECT_EQ(MillisecondsOf(slowest), 0) << "another slave has not answered";
    }
}

// A slave is given no more requests to queue than it may hold: the wait
// takes the replies as they come and ends once fewer are owed, or fails
// after a read's wait with as many still owed, sending nothing.
TEST(MasterRequest, AwaitingASlaveTakesItsRepliesAndSendsNothing)
{
    std::vector<PiecedReply> script = {{{600, OneRegisterReply(1)}}, {{0, OneRegisterReply(2)}}};
    ScriptedLink link(script, 200);
    ASSERT_TRUE(link.connected) << Reason(errno);
    uint16_t value = 0;
    EXPECT_EQ(modbus_await_slave(link.ctx, 1), 0) << "nothing is owed yet";
    EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, &value), -1);
    EXPECT_EQ(modbus_await_slave(link.ctx, 2), 0) << "one owed is fewer than two";
    EXPECT_EQ(modbus_await_slave(link.ctx, 1), -1);
    EXPECT_EQ(errno, ETIMEDOUT) << Reason(errno);
    EXPECT_EQ(link.slave.Requests().size(), 1u) << "a request went out";
    modbus_set_slave(link.ctx, 2);
    EXPECT_EQ(modbus_await_slave(link.ctx, 1), 0) << "slave 2 is owed nothing";
    modbus_set_slave(link.ctx, 1);
    const timeval longer = Milliseconds(1000);
    modbus_set_response_timeout(link.ctx, &longer);
    EXPECT_EQ(modbus_await_slave(link.ctx, 1), 0) << Reason(errno);
    EXPECT_EQ(modbus_reply_owed(link.ctx, MODBUS_FC_READ_HOLDING_REGISTERS, 1), 0);
    EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, &value), 1) << Reason(errno);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(modbus_await_slave(link.ctx, 0), -1);
    EXPECT_EQ(errno, EINVAL);
}

// A master keeps the requests whose replies may still come within a bound:
// one that owes as many as it can keep sends no more until a reply settles
// some, and its read fails after the wait, unsent.
TEST(MasterRequest, AMasterOwedAllTheRepliesItCanKeepSendsNoMore)
{
    ScriptedLink link(AtOnce({}), 20);
    ASSERT_TRUE(link.connected) << Reason(errno);
    uint16_t value = 0;
    int sent = 0;
    for (int read = 0; read < 40; ++read)
    {
        EXPECT_EQ(modbus_read_registers(link.ctx, read, 1, &value), -1);
        EXPECT_EQ(errno, ETIMEDOUT) << Reason(errno);
        const auto start = std::chrono::steady_clock::now();
        while (link.slave.Requests().size() < size_t(read + 1) &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sent = int(link.slave.Requests().size());
    }
    EXPECT_EQ(sent, MODBUS_OWED_REPLIES) << "requests sent with every reply owed, or held back with room";
}

TEST(MasterRequest, ReplyWhoseByteCountCannotAnswerFailsWhenTheCountArrives)
{
    // A one-register read wants a byte count of 2. These slaves announce
    // another count and then trickle a byte every quarter second, which
    // would hold the read for seconds if it waited for their last byte.
    for (uint8_t count : {uint8_t(250), uint8_t(4)})
    {
        PiecedReply trickle = {{0, {1, 3, count}}};
        for (int i = 0; i < 10; ++i)
            trickle.push_back({250, {0x42}});
        ScriptedSlave slave(std::vector<PiecedReply>{trickle});
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", slave.Port());
        modbus_set_slave(ctx, 1);
        ASSERT_EQ(modbus_connect(ctx), 0) << Reason(errno);
        uint16_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(modbus_read_registers(ctx, 0, 1, &value), -1) << "count " << int(count);
        EXPECT_EQ(errno, EMBBADDATA) << "count " << int(count) << ": " << Reason(errno);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "count " << int(count);
        modbus_close(ctx);
        modbus_free(ctx);
    }
}

TEST(MasterRequest, EachReadWaitsTheResponseTimeOutSetForIt)
{
    // One connection to a slave that never answers; the receive time-out
    // changes between reads and must be the one waited each time, on the
    // library's own blocking socket and on a non-blocking one handed over.
    ScriptedSlave slave(std::vector<Bytes>{});
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", slave.Port());
    modbus_set_slave(ctx, 1);
    ASSERT_EQ(modbus_connect(ctx), 0) << Reason(errno);
    struct Row
    {
        int timeoutMs;
        bool nonBlocking;
    };
    const Row rows[] = {{200, false}, {900, false}, {0, false}, {300, false}, {600, true}, {200, true}};
    for (const Row& row : rows)
    {
        if (row.nonBlocking)
        {
            const int s = modbus_get_socket(ctx);
            fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
            modbus_set_socket(ctx, s);
        }
        const timeval timeout = {row.timeoutMs / 1000, (row.timeoutMs % 1000) * 1000};
        modbus_set_response_timeout(ctx, &timeout);
        uint16_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(modbus_read_registers(ctx, 0, 1, &value), -1);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(errno, ETIMEDOUT) << Reason(errno);
        EXPECT_GE(waited, std::chrono::milliseconds(row.timeoutMs) - std::chrono::milliseconds(5))
            << row.timeoutMs << " ms" << (row.nonBlocking ? ", non-blocking" : "");
        EXPECT_LT(waited, std::chrono::milliseconds(row.timeoutMs + 400))
            << row.timeoutMs << " ms" << (row.nonBlocking ? ", non-blocking" : "");
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

TEST(MasterRequest, WhatFollowsAFailedReplyIsDiscardedWithOrWithoutProtocolRecovery)
{
    // The bad reply comes with a stale, well-formed one glued behind it.
    Bytes first = Corrupted(WithCrc({1, 3, 2, 0, 5}), 6);
    const Bytes stale = WithCrc({1, 3, 2, 0, 9});
    first.insert(first.end(), stale.begin(), stale.end());
    struct Row
    {
        int recovery;
        int secondValue;
    };
    // The stale reply would be 9; whatever follows a failed reply is dropped
    // either way, recovery or not.
    const Row rows[] = {
        {MODBUS_ERROR_RECOVERY_PROTOCOL, 7},
        {MODBUS_ERROR_RECOVERY_NONE, 7},
    };
    for (const Row& row : rows)
    {
        ScriptedLink link({first, WithCrc({1, 3, 2, 0, 7})});
        ASSERT_TRUE(link.connected) << Reason(errno);
        modbus_set_error_recovery(link.ctx, row.recovery);
        uint16_t value = 0;
        EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, &value), -1);
        EXPECT_EQ(errno, EMBBADCRC) << Reason(errno);
        EXPECT_EQ(modbus_read_registers(link.ctx, 0, 1, &value), 1) << Reason(errno);
        EXPECT_EQ(value, row.secondValue) << "recovery flags " << row.recovery;
    }
}
