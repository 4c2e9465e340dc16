// The server side: replies built from a register map, exception replies,
// receiving requests, accepting, and the map itself. Requests and replies
// travel over a socket pair, so each reply is seen byte for byte.

#include "ModbusTestPeers.h"
#include "modbus.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <thread>

namespace
{
// Formats an error number with the library's text for it, so that a failed check shows both the
// code and its meaning.
std::string Reason(int reason)
{
    return std::to_string(reason) + " (" + modbus_strerror(reason) + ")";
}

// Holding registers 0..299 exist, so 0x102 and 299 are valid addresses and 300 (0x012C) is the
// first one out of range in the tests below.
const int REGISTERS = 300;  // more than one request may read

class ServerReply : public ::testing::Test
{
protected:
    // The context's socket is end 0 of the pair. What modbus_reply sends arrives at end 1, where
    // the test reads it, and bytes the test sends on end 1 are what modbus_receive reads. The TCP
    // address given here is never connected to.
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pair), 0);
        m_ctx = modbus_new_tcp("127.0.0.1", 502);
        modbus_set_socket(m_ctx, m_pair[0]);
        m_map = modbus_mapping_new(20, 20, REGISTERS, 20);
        ASSERT_NE(m_map, nullptr);
        for (int i = 0; i < 20; ++i)
        {
            // Coils are 1 at indexes divisible by 3, inputs are 1 at odd indexes, input registers
            // hold 0x1000 plus their index, and each holding register holds its own address. For
            // example, register 0x102 reads back as 0x0102.
            m_map->tab_bits[i] = uint8_t(i % 3 == 0);
            m_map->tab_input_bits[i] = uint8_t(i % 2);
            m_map->tab_input_registers[i] = uint16_t(0x1000 + i);
        }
        for (int i = 0; i < REGISTERS; ++i)
            m_map->tab_registers[i] = uint16_t(i);
    }

    void TearDown() override
    {
        // modbus_close closes end 0 through the context, so only end 1 is closed directly.
        modbus_close(m_ctx);
        modbus_free(m_ctx);
        close(m_pair[1]);
        modbus_mapping_free(m_map);
    }

    // Answers the request (its CRC added here) and returns what went out.
    Bytes Reply(const Bytes& request)
    {
        // m_result keeps modbus_reply's return value so that a test can compare it with the size
        // of the reply.
        const Bytes framed = WithCrc(request);
        m_result = modbus_reply(m_ctx, framed.data(), int(framed.size()), m_map);
        return Sent();
    }

    // Collects everything readable on end 1 until 50 ms pass with nothing new. Each call drains
    // the socket, so the next reply starts clean, and an empty result means nothing was sent in
    // that time.
    Bytes Sent()
    {
        Bytes sent;
        uint8_t chunk[512];
        while (WaitReadable(m_pair[1], 50))
        {
            const ssize_t count = recv(m_pair[1], chunk, sizeof chunk, 0);
            // Zero means the peer closed the connection and a negative count means an error;
            // either one ends the collection.
            if (count <= 0)
                break;
            sent.insert(sent.end(), chunk, chunk + count);
        }
        return sent;
    }

    int m_pair[2] = {-1, -1};
    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_map = nullptr;
    int m_result = 0;
};
}

// Table-driven: each request gets its exact reply, or an exception (function plus 0x80, code 1 for
// an unknown function, 2 for an address out of the map, 3 for a bad value). For 10 coils, coils 0,
// 3 and 6 set bits 0, 3 and 6 of the first byte (0x49), and coil 9 sets bit 1 of the second
// (0x02). Function 23 writes before it reads, so register 0 comes back as 0xBEEF.
TEST_F(ServerReply, AnswersEachFunctionFromTheMap)
{
    struct Row
    {
        const char* request;
        Bytes bytes;
        Bytes reply;
    };
    const Row rows[] = {
        // Coils 0..9 are 1 where the index divides by 3: 1001001001.
        {"read 10 coils", {1, 1, 0, 0, 0, 10}, {1, 1, 2, 0x49, 0x02}},
        {"read 3 inputs from 1", {1, 2, 0, 1, 0, 3}, {1, 2, 1, 0x05}},
        {"read 2 holding from 0x102", {9, 3, 1, 2, 0, 2}, {9, 3, 4, 0x01, 0x02, 0x01, 0x03}},
        {"read 1 input register 19", {1, 4, 0, 19, 0, 1}, {1, 4, 2, 0x10, 0x13}},
        {"write coil 4 on", {1, 5, 0, 4, 0xFF, 0}, {1, 5, 0, 4, 0xFF, 0}},
        {"write register 7", {1, 6, 0, 7, 0xAB, 0xCD}, {1, 6, 0, 7, 0xAB, 0xCD}},
        {"write 10 coils from 8", {1, 15, 0, 8, 0, 10, 2, 0xFF, 0x03}, {1, 15, 0, 8, 0, 10}},
        {"write 2 registers from 5", {1, 16, 0, 5, 0, 2, 4, 0, 1, 0, 2}, {1, 16, 0, 5, 0, 2}},
        {"write 1 at 0, read 2 from 0", {1, 23, 0, 0, 0, 2, 0, 0, 0, 1, 2, 0xBE, 0xEF}, {1, 23, 4, 0xBE, 0xEF, 0, 1}},
        {"report slave id", {1, 17}, {1, 17, 10, 180, 0xFF, 'L', 'M', 'B', '3', '.', '0', '.', '3'}},
        {"unknown function 0x41", {1, 0x41}, {1, 0xC1, 1}},
        {"read coils 19..20", {1, 1, 0, 19, 0, 2}, {1, 0x81, 2}},
        {"read input register 20", {1, 4, 0, 20, 0, 1}, {1, 0x84, 2}},
        {"write coil 20", {1, 5, 0, 20, 0xFF, 0}, {1, 0x85, 2}},
        {"write coil with value 0x1234", {1, 5, 0, 1, 0x12, 0x34}, {1, 0x85, 3}},
        {"write register 300", {1, 6, 0x01, 0x2C, 0, 1}, {1, 0x86, 2}},
        {"write coils 19..20", {1, 15, 0, 19, 0, 2, 1, 3}, {1, 0x8F, 2}},
        {"write registers 299..300", {1, 16, 0x01, 0x2B, 0, 2, 4, 0, 1, 0, 2}, {1, 0x90, 2}},
        {"write 1 at 300, read 1", {1, 23, 0, 0, 0, 1, 0x01, 0x2C, 0, 1, 2, 0, 1}, {1, 0x97, 2}},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(Hex(Reply(row.bytes)), Hex(WithCrc(row.reply))) << row.request;
        // A successful reply returns the number of bytes sent, which is the reply plus its two CRC
        // bytes.
        EXPECT_EQ(m_result, int(row.reply.size()) + 2) << row.request << ": " << Reason(errno);
    }
}

TEST_F(ServerReply, WritesChangeTheMap)
{
    Reply({1, 5, 0, 4, 0xFF, 0});
    Reply({1, 6, 0, 7, 0xAB, 0xCD});
    // Byte 0xF0 covers coils 10..17 and sets 14..17; byte 0x01 covers 18..19 and sets only 18.
    // This gives the ten-coil pattern checked below.
    Reply({1, 15, 0, 10, 0, 10, 2, 0xF0, 0x01});
    Reply({1, 16, 0, 20, 0, 2, 4, 0x12, 0x34, 0x56, 0x78});
    Reply({1, 23, 0, 0, 0, 1, 0, 30, 0, 1, 2, 0xBE, 0xEF});
    EXPECT_EQ(m_map->tab_bits[4], 1);
    EXPECT_EQ(m_map->tab_registers[7], 0xABCD);
    const uint8_t coils[10] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(Bytes(m_map->tab_bits + 10, m_map->tab_bits + 20), Bytes(coils, coils + 10));
    EXPECT_EQ(m_map->tab_registers[20], 0x1234);
    EXPECT_EQ(m_map->tab_registers[21], 0x5678);
    EXPECT_EQ(m_map->tab_registers[30], 0xBEEF);
}

// The limits are those of Modbus: 125 registers or 2000 coils read, 123 registers written, and 121
// registers written in a write-read. Byte counts must also match the quantity: 2 registers need 4
// bytes, and 9 coils need 2 bytes.
TEST_F(ServerReply, CountsThatWouldNotFitAReplyAreRefusedAsIllegalValues)
{
    // The map has room for all of these: only the count is wrong, and a
    // reply to it would not fit a frame (or the data does not match it).
    struct Row
    {
        const char* request;
        Bytes bytes;
        int function;
    };
    const Row rows[] = {
        {"read 126 registers", {1, 3, 0, 0, 0, 126}, 3},
        {"read 2001 coils", {1, 1, 0, 0, 0x07, 0xD1}, 1},
        {"write 124 registers", {1, 16, 0, 0, 0, 124, 248}, 16},
        {"write 2 registers with 3 bytes", {1, 16, 0, 0, 0, 2, 3, 0, 1, 0}, 16},
        {"write 9 coils with 1 byte", {1, 15, 0, 0, 0, 9, 1, 0xFF}, 15},
        {"write-read 126", {1, 23, 0, 0, 0, 126, 0, 0, 0, 1, 2, 0, 1}, 23},
        {"write-read, write 122", {1, 23, 0, 0, 0, 1, 0, 0, 0, 122, 244}, 23},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(Hex(Reply(row.bytes)),
                  Hex(WithCrc({1, uint8_t(row.function + 0x80), MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE})))
            << row.request;
    }
    // Register 0 starts at 0, and several refused rows would have written 1 there, so any partial
    // write would show.
    EXPECT_EQ(m_map->tab_registers[0], 0) << "a refused write must change nothing";
}

// Function 7 is neither answered nor given an exception reply: the call fails with ENOPROTOOPT and
// the socket stays silent.
TEST_F(ServerReply, ExceptionStatusIsNotAnswered)
{
    EXPECT_TRUE(Reply({1, 7}).empty());
    EXPECT_EQ(m_result, -1);
    EXPECT_EQ(errno, ENOPROTOOPT);
}

// Exception codes above 11 fail with EINVAL and send nothing. Code 11 sends slave 5, function 3
// with 0x80 set and the code, which is 5 bytes with the CRC.
TEST_F(ServerReply, ExplicitExceptionTakesCodesUpToEleven)
{
    const Bytes request = WithCrc({5, 3, 0, 0, 0, 1});
    EXPECT_EQ(modbus_reply_exception(m_ctx, request.data(), 12), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(modbus_reply_exception(m_ctx, request.data(), MODBUS_EXCEPTION_GATEWAY_TARGET), 5);
    EXPECT_EQ(Hex(Sent()), Hex(WithCrc({5, 0x83, 11})));
}

TEST_F(ServerReply, ReceivesARequestArrivingInPieces)
{
    const Bytes request = WithCrc({1, 16, 0, 5, 0, 3, 6, 0, 1, 0, 2, 0, 3});
    // One byte every 3 ms, so modbus_receive has to put the whole 15-byte frame together from many
    // reads.
    std::thread writer([&] {
        for (uint8_t byte : request)
        {
            send(m_pair[1], &byte, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    uint8_t received[MODBUS_MAX_ADU_LENGTH];
    const int length = modbus_receive(m_ctx, received);
    // The join comes before the ASSERT, because a failed ASSERT returns early and destroying a
    // joinable std::thread terminates the program.
    writer.join();
    ASSERT_EQ(length, int(request.size())) << Reason(errno);
    EXPECT_EQ(Hex(Bytes(received, received + length)), Hex(request));
}

TEST_F(ServerReply, RequestsArrivingTogetherAreReceivedOneByOne)
{
    // Each receive takes one request and leaves what follows it for the
    // next, which is not lost when it ends later. The end of the third
    // request comes a moment later, and with it the end of the stream, so
    // that a request lost on the way fails the test instead of leaving it
    // waiting.
    const Bytes first = WithCrc({1, 3, 0, 1, 0, 2});
    const Bytes second = WithCrc({2, 16, 0, 5, 0, 1, 2, 0xAB, 0xCD});
    const Bytes third = WithCrc({3, 6, 0, 7, 0, 9});
    Bytes together = first;
    together.insert(together.end(), second.begin(), second.end());
    // Only the first 3 bytes of the third request go with the others; its remaining bytes follow
    // later from the writer thread.
    together.insert(together.end(), third.begin(), third.begin() + 3);
    send(m_pair[1], together.data(), together.size(), MSG_NOSIGNAL);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        send(m_pair[1], third.data() + 3, third.size() - 3, MSG_NOSIGNAL);
        // Closing the write side makes a receive that waits for bytes already consumed by an
        // earlier receive fail instead of blocking.
        shutdown(m_pair[1], SHUT_WR);
    });

    uint8_t received[MODBUS_MAX_ADU_LENGTH];
    for (const Bytes* expected : {&first, &second, &third})
    {
        const int length = modbus_receive(m_ctx, received);
        // EXPECT rather than ASSERT lets every request be checked. The length test guards the byte
        // comparison against a failed receive.
        EXPECT_EQ(length, int(expected->size())) << Reason(errno);
        if (length > 0)
        {
            EXPECT_EQ(Hex(Bytes(received, received + length)), Hex(*expected));
        }
    }
    writer.join();
}

// A server that waits for its socket to be readable before each receive
// (as one serving several connections does) must find the second of two
// requests that came in one segment: a receive takes no byte past its own
// request, so the next one waits in the connection, where the wait sees it.
TEST_F(ServerReply, SecondRequestOfOneSegmentIsSeenByAWaitOnTheSocket)
{
    const Bytes first = WithCrc({1, 3, 0, 1, 0, 2});
    const Bytes second = WithCrc({1, 6, 0, 7, 0, 9});
    Bytes together = first;
    together.insert(together.end(), second.begin(), second.end());
    // One send of both frames puts them in the connection together.
    ASSERT_EQ(send(m_pair[1], together.data(), together.size(), MSG_NOSIGNAL), ssize_t(together.size()));

    uint8_t received[MODBUS_MAX_ADU_LENGTH];
    for (const Bytes* expected : {&first, &second})
    {
        // Each receive is preceded by a poll, as in a server. If the first receive had read the
        // second request into a private buffer, this wait would time out.
        ASSERT_TRUE(WaitReadable(modbus_get_socket(m_ctx), 1000))
            << "a request that came is not to be seen on the socket: it would never be answered";
        const int length = modbus_receive(m_ctx, received);
        ASSERT_EQ(length, int(expected->size())) << Reason(errno);
        EXPECT_EQ(Hex(Bytes(received, received + length)), Hex(*expected));
        // Replies go out on end 0 toward end 1, so they do not make end 0 readable again.
        EXPECT_GT(modbus_reply(m_ctx, received, length, m_map), 0) << Reason(errno);
    }
    // After both requests nothing is left to read on end 0.
    EXPECT_FALSE(WaitReadable(modbus_get_socket(m_ctx), 100)) << "more requests than were sent";
}

TEST_F(ServerReply, RequestWithABadCrcIsRefused)
{
    Bytes request = WithCrc({1, 6, 0, 7, 0, 9});
    // Flipping the top bit of the CRC's high byte makes the frame's check fail, so receive returns
    // -1 with EMBBADCRC.
    request.back() ^= 0x80;
    send(m_pair[1], request.data(), request.size(), MSG_NOSIGNAL);
    uint8_t received[MODBUS_MAX_ADU_LENGTH];
    EXPECT_EQ(modbus_receive(m_ctx, received), -1);
    EXPECT_EQ(errno, EMBBADCRC) << Reason(errno);
}

TEST(ModbusServer, FailedAcceptClosesTheListeningSocket)
{
    modbus_t* ctx = modbus_new_tcp_pi("127.0.0.1", "0");
    // Both accept functions are run with the same context and are expected to behave alike on
    // failure.
    for (const auto accept : {modbus_tcp_accept, modbus_tcp_pi_accept})
    {
        // A socket that never listened cannot accept.
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int old = listener;
        EXPECT_EQ(accept(ctx, &listener), -1);
        EXPECT_EQ(errno, EINVAL) << Reason(errno);
        // On failure the listener is set to -1 and its old descriptor is closed, which fcntl
        // confirms by failing on it.
        EXPECT_EQ(listener, -1);
        EXPECT_EQ(fcntl(old, F_GETFD), -1) << "the listening socket must be closed";
    }
    modbus_free(ctx);
}

TEST(ModbusServer, ListensAndAcceptsOnLoopback)
{
    // Port "0" lets the system choose a free port, which LocalPortOf reads back from the listening
    // socket.
    modbus_t* server = modbus_new_tcp_pi("127.0.0.1", "0");
    int listener = modbus_tcp_pi_listen(server, 1);
    ASSERT_GE(listener, 0) << Reason(errno);
    const std::string port = std::to_string(LocalPortOf(listener));
    modbus_t* master = modbus_new_tcp_pi("127.0.0.1", port.c_str());
    ASSERT_EQ(modbus_connect(master), 0) << Reason(errno);
    EXPECT_GE(modbus_tcp_pi_accept(server, &listener), 0) << Reason(errno);
    EXPECT_EQ(modbus_get_socket(server) >= 0, true);
    modbus_close(master);
    modbus_close(server);
    close(listener);
    modbus_free(master);
    modbus_free(server);

    // The context made from an address listens on every address.
    modbus_t* any = modbus_new_tcp("0.0.0.0", 0);
    listener = modbus_tcp_listen(any, 1);
    ASSERT_GE(listener, 0) << Reason(errno);
    modbus_t* local = modbus_new_tcp("127.0.0.1", LocalPortOf(listener));
    ASSERT_EQ(modbus_connect(local), 0) << Reason(errno);
    EXPECT_GE(modbus_tcp_accept(any, &listener), 0) << Reason(errno);
    modbus_close(local);
    modbus_close(any);
    close(listener);
    modbus_free(local);
    modbus_free(any);
}

TEST(ModbusServer, MappingWithNoCountHasNoTable)
{
    // A count of 0 leaves its table null, and the other tables start zeroed. The sum at index 2
    // and index 1 is 0 only if both values are 0. Freeing a null mapping must not crash.
    modbus_mapping_t* map = modbus_mapping_new(0, 3, 0, 2);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->tab_bits, nullptr);
    EXPECT_EQ(map->tab_registers, nullptr);
    ASSERT_NE(map->tab_input_bits, nullptr);
    ASSERT_NE(map->tab_input_registers, nullptr);
    EXPECT_EQ(map->nb_input_bits, 3);
    EXPECT_EQ(map->nb_input_registers, 2);
    EXPECT_EQ(map->tab_input_bits[2] + map->tab_input_registers[1], 0);
    modbus_mapping_free(map);
    modbus_mapping_free(nullptr);
}
