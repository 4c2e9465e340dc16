// One request and its reply over a real loopback connection to the module
// simulator.

#include "QuorvelTestFrames.h"
#include "SimulatorProcess.h"
#include "quorvel_message.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
class QuorvelExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        quorvel_set_error(0);
        // A one-second receive time-out keeps the silent and bad-CRC cases short. TearDown
        // restores the 10 seconds used as the default elsewhere.
        quorvel_set_recv_timeout(1);
    }

    void TearDown() override
    {
        // Only a positive handle is closed, because -1 marks a socket that was already closed here
        // or dropped by the tracked call.
        if (m_socket > 0)
            close(m_socket);
        quorvel_set_recv_timeout(10);
    }

    // A socket connected to the simulator.
    void Connect(const SimulatorProcess& simulator)
    {
        ASSERT_NE(simulator.Port(), 0) << "the simulator did not start";
        m_socket = quorvel_socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        quorvel_make_address(&address, "127.0.0.1", uint16_t(simulator.Port()));
        // The connect helper returns 1 on success. On failure, the last error's text is shown.
        ASSERT_EQ(quorvel_connect_timeout(m_socket, &address), 1) << quorvel_strerror(quorvel_get_error());
    }

    void BuildCanbusRequest()
    {
        quorvel_msg_init(m_message.get(), 1, 0, ACTION_READ);
        // A read of all 14 CAN elements gives no values, so only the block head goes into the
        // data.
        ASSERT_TRUE(quorvel_msg_add_datablock(m_message.get(), DATABLOCK_CANBUS, 14, 0, nullptr));
        quorvel_msg_finalize(m_message.get());
    }

    MessagePtr m_message = NewMessage();
    int m_socket = -1;
};
}

TEST_F(QuorvelExchange, ReplyArrivesInTheSameRecordWholeOrByteByByte)
{
    for (bool bytewise : {false, true})
    {
        // The simulator answers with these three CAN values as four big-endian bytes each: 10 is
        // 0000000A, -2 is FFFFFFFE and 65536 is 00010000, which are the bytes checked below. The
        // bytewise fault has it deliver the reply a byte at a time.
        std::vector<std::string> options = {"--mode", "command", "--can", "10,-2,65536"};
        if (bytewise)
        {
            options.push_back("--fault");
            options.push_back("bytewise");
        }
        SimulatorProcess simulator(options);
        Connect(simulator);
        BuildCanbusRequest();

        // The reply is parsed into the same record that held the request.
        ASSERT_TRUE(quorvel_msg_transact(m_message.get(), m_socket)) << quorvel_strerror(quorvel_get_error());
        // The simulator reports the request it read, and the blocks field reads type 43, count 14,
        // start 0.
        EXPECT_EQ(simulator.NextLine(), "request counter=1 dest=0 action=0 blocks=43/14/0:");
        EXPECT_TRUE(quorvel_msg_is_complete(m_message.get()));
        uint8_t values[12] = {};
        ASSERT_TRUE(quorvel_msg_get_datablock(m_message.get(), DATABLOCK_CANBUS, 3, 0, values));
        EXPECT_EQ(std::vector<uint8_t>(values, values + 12), Bytes("0000000A FFFFFFFE 00010000"))
            << (bytewise ? "byte by byte" : "whole");
        // Each pass starts its own simulator, so the socket is closed and forgotten before the
        // next pass.
        close(m_socket);
        m_socket = -1;
    }
}

TEST_F(QuorvelExchange, NoReplyActionReturnsOnceSentAndLeavesTheRecordAsBuilt)
{
    SimulatorProcess simulator({"--mode", "command"});
    Connect(simulator);
    quorvel_msg_init(m_message.get(), 5, 0, ACTION_NO_REPLY);
    const uint8_t save = 4;
    ASSERT_TRUE(quorvel_msg_add_datablock(m_message.get(), DATABLOCK_SAVE, 1, 0, &save));
    quorvel_msg_finalize(m_message.get());
    const std::vector<uint8_t> before = Serialized(*m_message);

    // With a no-reply action the call returns once the frame is written. The record's serialized
    // form is taken beforehand so it can be compared afterwards.
    ASSERT_TRUE(quorvel_msg_transact(m_message.get(), m_socket));
    EXPECT_EQ(Serialized(*m_message), before);
    EXPECT_EQ(simulator.NextLine(), "request counter=5 dest=0 action=4 blocks=24/1/0:04") << "the request was sent";
}

TEST_F(QuorvelExchange, SocketOfZeroOrBelowFailsWithoutSending)
{
    BuildCanbusRequest();
    // Handles 0 and -1 are both refused before anything is sent.
    EXPECT_FALSE(quorvel_msg_transact(m_message.get(), 0));
    EXPECT_FALSE(quorvel_msg_transact(m_message.get(), -1));
    int gone = -1;
    EXPECT_FALSE(quorvel_msg_transact_tracked(m_message.get(), &gone));
    EXPECT_EQ(quorvel_get_error(), 0) << "nothing was tried, so nothing was recorded";
}

TEST_F(QuorvelExchange, UnusableReplyTimesOutAndTheTrackedHandleIsForgotten)
{
    for (const char* fault : {"silent", "bad-crc"})
    {
        SimulatorProcess simulator({"--mode", "command", "--fault", fault});
        Connect(simulator);
        BuildCanbusRequest();
        // The number is kept here because the tracked call overwrites m_socket with -1.
        const int handle = m_socket;

        EXPECT_FALSE(quorvel_msg_transact_tracked(m_message.get(), &m_socket)) << fault;
        EXPECT_EQ(quorvel_get_error(), QUORVEL_ERR_RECV_TIMEOUT) << fault;
        EXPECT_EQ(m_socket, -1) << fault << ": the library closed the socket, so the number must be dropped";
        // errno is cleared so that EBADF below can only come from this fcntl call on the closed
        // handle.
        errno = 0;
        EXPECT_EQ(fcntl(handle, F_GETFD), -1) << fault << ": the socket is closed";
        EXPECT_EQ(errno, EBADF);
        EXPECT_FALSE(quorvel_msg_is_complete(m_message.get()));
    }
}

TEST_F(QuorvelExchange, PeerThatEndsTheStreamEndsTheExchange)
{
    SimulatorProcess simulator({"--mode", "close", "--count", "0", "--rate", "0.5"});
    Connect(simulator);
    BuildCanbusRequest();
    // The peer closes without a usable reply, so the tracked call fails and drops the handle.
    EXPECT_FALSE(quorvel_msg_transact_tracked(m_message.get(), &m_socket));
    EXPECT_EQ(m_socket, -1);
}

namespace
{
// A connection to 127.0.0.1 whose peer has reset it: the peer accepted,
// then closed with no lingering, which sends a reset instead of an end of
// stream. Returns the socket once the reset has arrived, or -1.
int ConnectionResetByPeer()
{
    // Binding to port 0 lets the system pick a free loopback port, which getsockname then writes
    // back into address for the connect.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        close(listener);
        return -1;
    }
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int accepted = connected ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    if (accepted == -1)
    {
        close(client);
        return -1;
    }
    // A linger time of zero makes close send a reset rather than an end of stream.
    const linger abortive = {1, 0};
    setsockopt(accepted, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close(accepted);
    pollfd watched = {client, POLLIN, 0};
    // The reset makes the client readable. Waiting up to five seconds for it ensures the later
    // send meets a reset rather than a still-open connection.
    if (poll(&watched, 1, 5000) != 1)
    {
        close(client);
        return -1;
    }
    return client;
}
}

TEST_F(QuorvelExchange, FailedSendKeepsTheSocketLayersReason)
{
    struct Row
    {
        const char* connection;
        int socket;
        int reason;
    };
    // Each row's socket is made while the array is built, in row order. Sending on a socket reset
    // by its peer gives ECONNRESET, and sending on one that was never connected gives EPIPE.
    const Row rows[] = {
        {"reset by the peer", ConnectionResetByPeer(), ECONNRESET},
        {"never connected", quorvel_socket(AF_INET, SOCK_STREAM, 0), EPIPE},
    };
    for (const Row& row : rows)
    {
        ASSERT_GT(row.socket, 0) << row.connection;
        BuildCanbusRequest();
        // The code is cleared per row so the one checked is the one this send recorded.
        quorvel_set_error(0);
        EXPECT_FALSE(quorvel_msg_transact(m_message.get(), row.socket)) << row.connection;
        EXPECT_EQ(quorvel_get_error(), row.reason) << row.connection << ": " << quorvel_strerror(quorvel_get_error());
        EXPECT_STREQ(quorvel_strerror(quorvel_get_error()), strerror(row.reason)) << row.connection;
        close(row.socket);
    }
}
