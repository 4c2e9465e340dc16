#include "StderrCapture.h"
#include "quorvel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

bool IsOpen(int handle)
{
    // F_GETFD succeeds only on a valid descriptor, so any failure counts as not open.
    return fcntl(handle, F_GETFD) != -1;
}

bool IsClosed(int handle)
{
    // IsClosed is stricter than !IsOpen: only an EBADF failure counts, so another fcntl error is
    // not taken as proof that the library closed the handle.
    errno = 0;
    return fcntl(handle, F_GETFD) == -1 && errno == EBADF;
}

bool IsBlocking(int handle)
{
    const int flags = fcntl(handle, F_GETFL);
    // A failed F_GETFL (-1) counts as not blocking, so a closed handle never passes this check.
    return flags != -1 && (flags & O_NONBLOCK) == 0;
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address;
    // Addresses go through the library's own builder, so every connect in these tests uses the
    // path callers use.
    quorvel_make_address(&address, "127.0.0.1", port);
    return address;
}

// A listening TCP socket on 127.0.0.1 with a port of the system's choosing.
class LocalListener
{
public:
    // The backlog sets how many finished connections may wait for Accept; the time-out test passes
    // 0 to fill the queue quickly.
    explicit LocalListener(int backlog = 8)
    {
        m_handle = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t size = sizeof address;
        // Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. If
        // any step fails, the test is marked failed but construction goes on.
        if (m_handle < 0 || bind(m_handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(m_handle, backlog) != 0
            || getsockname(m_handle, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "could not set up a listening socket: " << std::strerror(errno);
        // sin_port is in network order, so ntohs turns it into the number Loopback expects.
        m_port = ntohs(address.sin_port);
    }

    ~LocalListener()
    {
        // m_handle stays negative only when socket() failed, and then nothing needs closing.
        if (m_handle >= 0)
            close(m_handle);
    }

    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    uint16_t Port() const { return m_port; }

    // Takes the next queued connection, waiting at most a second for it.
    int Accept() const
    {
        pollfd watched{m_handle, POLLIN, 0};
        // Any result but exactly one ready descriptor (0 on time-out, -1 on error) returns -1
        // without calling accept, so Accept never blocks a test past one second.
        if (poll(&watched, 1, 1000) != 1)
            return -1;
        return accept(m_handle, nullptr, nullptr);
    }

private:
    int m_handle = -1;
    uint16_t m_port = 0;
};

// Every test runs with 1 s time-outs and a clean last error, and gives the
// defaults back afterwards.
class QuorvelSocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from error 0, so a code seen afterwards was recorded by that test.
        quorvel_set_error(0);
        quorvel_set_connect_timeout(1);
        quorvel_set_recv_timeout(1);
    }

    void TearDown() override
    {
        // Library receives close the socket on end, reset or time-out, so only handles still open
        // are closed here; the -1 that Track may hold fails IsOpen and is skipped.
        for (int handle : m_handles)
            if (IsOpen(handle))
                close(handle);
        quorvel_set_connect_timeout(5);
        quorvel_set_recv_timeout(10);
        // Passing nullptr selects the default start-up, as the last test shows.
        quorvel_set_startup_function(nullptr);
    }

    int Track(int handle)
    {
        // Track hands the handle back unchanged, so it can wrap a creation call in one expression.
        m_handles.push_back(handle);
        return handle;
    }

    int NewTcpSocket() { return Track(quorvel_socket(AF_INET, SOCK_STREAM, 0)); }

    // A client connected through the library to the listener.
    int ConnectedClient(const LocalListener& listener)
    {
        const int client = NewTcpSocket();
        const sockaddr_in address = Loopback(listener.Port());
        // EXPECT rather than ASSERT lets the helper return the handle even after a failed connect;
        // the message shows the library's error text.
        EXPECT_EQ(quorvel_connect_timeout(client, &address), 1) << quorvel_strerror(quorvel_get_error());
        return client;
    }

    std::vector<int> m_handles;
};

std::string LastErrorText()
{
    return quorvel_strerror(quorvel_get_error());
}

} // namespace

TEST_F(QuorvelSocket, ConnectToListeningServerReturnsOneInBlockingMode)
{
    LocalListener listener;
    const int client = ConnectedClient(listener);
    // A result of 1 means connected, and the socket must then be in blocking mode again.
    EXPECT_TRUE(IsBlocking(client)) << "the socket must be switched back to blocking after the connect";
    EXPECT_EQ(quorvel_get_error(), 0) << "a success must record nothing";
}

TEST_F(QuorvelSocket, RefusedConnectRecordsTheRefusalNotTheInProgressState)
{
    // A port that was just free and has nobody listening on it.
    uint16_t closedPort;
    {
        // Binding to port 0 and then closing yields a port that was free a moment ago and that
        // nobody listens on.
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t size = sizeof address;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
        closedPort = ntohs(address.sin_port);
        close(probe);
    }
    const int client = NewTcpSocket();
    const sockaddr_in address = Loopback(closedPort);
    EXPECT_EQ(quorvel_connect_timeout(client, &address), -1);
    EXPECT_EQ(quorvel_get_error(), ECONNREFUSED) << "recorded: " << LastErrorText();
    EXPECT_EQ(LastErrorText(), std::strerror(ECONNREFUSED));
    // EINPROGRESS is what a non-blocking connect first reports; the refusal must replace it in the
    // recorded error.
    EXPECT_NE(LastErrorText(), std::strerror(EINPROGRESS));
}

// A peer that accepts and resets at once may do so before the connecting
// side has looked at its connect: the connection was made all the same, and
// its end is told by the first receive, not as a failed connect. The reset
// lands in that moment only now and then, so the peer does it many times.
TEST_F(QuorvelSocket, ConnectionResetRightAfterItsAcceptIsMadeAndThenEnded)
{
    // A backlog of 64 lets many of the 300 connections queue while the peer thread lags behind.
    LocalListener listener(64);
    const int attempts = 300;
    std::thread peer([&] {
        for (int n = 0; n < attempts; ++n)
        {
            const int server = listener.Accept();
            // A second without a connection ends the peer early, so join below cannot hang.
            if (server < 0)
                return;
            // A zero linger turns close into a reset instead of an orderly end.
            const linger abort{1, 0};
            setsockopt(server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(server);
        }
    });
    int failedConnects = 0;
    std::string firstFailure;
    int endsUntold = 0;
    for (int n = 0; n < attempts; ++n)
    {
        // Clearing the error on every attempt makes firstFailure the text of that attempt's
        // failure alone.
        quorvel_set_error(0);
        const int client = quorvel_socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(client, 0);
        const sockaddr_in address = Loopback(listener.Port());
        if (quorvel_connect_timeout(client, &address) != 1)
        {
            if (failedConnects++ == 0)
                firstFailure = LastErrorText();
            // The handle is not tracked, so each path closes it here to avoid leaking 300
            // descriptors.
            close(client);
            continue;
        }
        char buffer[8];
        // 0 (the end) or -1 (the reset); either way the socket is closed.
        if (quorvel_recv(client, buffer, sizeof buffer) > 0 || !IsClosed(client))
        {
            ++endsUntold;
            // Whatever this receive left open is closed here, for the same reason.
            if (IsOpen(client))
                close(client);
        }
    }
    peer.join();
    EXPECT_EQ(failedConnects, 0) << "connections the peer had accepted were told as failed connects, the first: "
                                 << firstFailure;
    EXPECT_EQ(endsUntold, 0) << "connections whose end the first receive did not tell";
}

TEST_F(QuorvelSocket, ConnectThatNeverCompletesTimesOut)
{
    // A listener that never accepts, with its queue full: its next connection
    // request goes unanswered and the connect stays pending.
    LocalListener listener(0);
    const sockaddr_in address = Loopback(listener.Port());
    std::vector<int> fillers;
    for (int count = 0; count < 2; ++count)
    {
        const int filler = Track(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    // POLLOUT on the first filler means its connection was set up, so the queue holds it before
    // the client tries.
    pollfd firstFiller{fillers[0], POLLOUT, 0};
    ASSERT_EQ(poll(&firstFiller, 1, 1000), 1) << "the first queued connection did not complete";

    const int client = NewTcpSocket();
    // With SetUp's 1 s connect time-out, the pending connect gives up after about a second and
    // returns -1.
    EXPECT_EQ(quorvel_connect_timeout(client, &address), -1);
    EXPECT_EQ(quorvel_get_error(), QUORVEL_ERR_CONNECT_TIMEOUT) << "recorded: " << LastErrorText();
    EXPECT_EQ(LastErrorText(), "socket connection timeout");
    EXPECT_TRUE(IsBlocking(client)) << "a timed-out socket must be switched back to blocking";
}

TEST_F(QuorvelSocket, ConnectWithoutAddressFailsWithInvalidArgument)
{
    const int client = NewTcpSocket();
    // A null address fails before any network step and records EINVAL.
    EXPECT_EQ(quorvel_connect_timeout(client, nullptr), -1);
    EXPECT_EQ(quorvel_get_error(), EINVAL);
}

TEST_F(QuorvelSocket, SilentPeerMakesReceiveTimeOutAndCloseTheSocket)
{
    LocalListener listener;
    const int client = ConnectedClient(listener);
    char buffer[16];
    // The kernel completes the connection, but nothing is accepted or sent, so the 1 s receive
    // time-out expires.
    EXPECT_EQ(quorvel_recv_timeout(client, buffer, sizeof buffer), -1);
    EXPECT_EQ(quorvel_get_error(), QUORVEL_ERR_RECV_TIMEOUT) << "recorded: " << LastErrorText();
    EXPECT_EQ(LastErrorText(), "socket reciv timeout");
    EXPECT_TRUE(IsClosed(client)) << "the timed-out socket must be closed by the receive";
}

TEST_F(QuorvelSocket, ReceiveWithTimeoutDeliversDataAndZeroesTheRest)
{
    LocalListener listener;
    const int client = ConnectedClient(listener);
    const int server = Track(listener.Accept());
    ASSERT_GE(server, 0);
    // Five bytes go out, so the 16-byte buffer must hold the data and then 11 cleared bytes.
    ASSERT_EQ(send(server, "12;34", 5, 0), 5);

    char buffer[16];
    // Filling with 'z' makes visible which bytes the receive overwrote or cleared.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(quorvel_recv_timeout(client, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "12;34");
    EXPECT_EQ(std::string(buffer + 5, sizeof buffer - 5), std::string(sizeof buffer - 5, '\0'))
        << "the bytes after the data must have been cleared";
    EXPECT_TRUE(IsOpen(client)) << "a receive that got data must leave the socket open";
}

TEST_F(QuorvelSocket, EndOfStreamReturnsZeroAndClosesTheSocket)
{
    struct Row
    {
        const char* name;
        // Both receive functions share this signature, so one loop runs the same checks on each,
        // with a fresh listener per row.
        int (*receive)(int, char*, int);
    };
    for (const Row& row : {Row{"quorvel_recv", quorvel_recv}, Row{"quorvel_recv_timeout", quorvel_recv_timeout}})
    {
        LocalListener listener;
        const int client = ConnectedClient(listener);
        const int server = listener.Accept();
        ASSERT_GE(server, 0);
        // A plain close sends an orderly end, which the client's receive must report as 0.
        close(server);

        char buffer[8];
        EXPECT_EQ(row.receive(client, buffer, sizeof buffer), 0) << row.name;
        EXPECT_TRUE(IsClosed(client)) << row.name << " must close the socket at end of stream";
    }
}

TEST_F(QuorvelSocket, ResetConnectionRecordsTheSystemErrorAndClosesTheSocket)
{
    struct Row
    {
        const char* name;
        int (*receive)(int, char*, int);
    };
    for (const Row& row : {Row{"quorvel_recv", quorvel_recv}, Row{"quorvel_recv_timeout", quorvel_recv_timeout}})
    {
        quorvel_set_error(0);
        LocalListener listener;
        const int client = ConnectedClient(listener);
        const int server = listener.Accept();
        ASSERT_GE(server, 0);
        // Closing with a zero linger resets the connection instead of ending it.
        const linger abort{1, 0};
        setsockopt(server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(server);

        char buffer[8];
        EXPECT_EQ(row.receive(client, buffer, sizeof buffer), -1) << row.name;
        EXPECT_EQ(quorvel_get_error(), ECONNRESET) << row.name << " recorded: " << LastErrorText();
        EXPECT_EQ(LastErrorText(), std::strerror(ECONNRESET)) << row.name;
        EXPECT_TRUE(IsClosed(client)) << row.name << " must close the socket on error";
    }
}

TEST_F(QuorvelSocket, SendAllWithNothingToSendSendsNothing)
{
    LocalListener listener;
    const int client = ConnectedClient(listener);
    const int server = Track(listener.Accept());
    ASSERT_GE(server, 0);

    uint16_t length = 0;
    // A length of 0 must send none of the text and return 0, leaving length at 0.
    EXPECT_EQ(quorvel_send_all(client, "ignored", &length), 0);
    EXPECT_EQ(length, 0);

    // The first bytes the server sees are the ones sent next.
    uint16_t markerLength = 2;
    ASSERT_EQ(quorvel_send_all(client, "EN", &markerLength), 0);
    // A zeroed buffer gives EXPECT_STREQ a terminator after the two received bytes.
    char received[8] = {};
    EXPECT_EQ(recv(server, received, sizeof received, 0), 2);
    EXPECT_STREQ(received, "EN");
}

TEST_F(QuorvelSocket, SendAllDeliversTheLargestBufferWhole)
{
    LocalListener listener;
    const int client = ConnectedClient(listener);

    // The length is a uint16_t in and out, so 65535 is the largest buffer the call can be given.
    std::vector<char> data(65535);
    for (size_t position = 0; position < data.size(); ++position)
        data[position] = static_cast<char>(position * 7 + position / 251);

    std::string received;
    // The reader drains the data as it arrives, so send_all is not held up by full socket buffers.
    // It stops when recv returns 0 after the client's shutdown, or on error.
    std::thread reader([&listener, &received] {
        const int server = listener.Accept();
        if (server < 0)
            return;
        char chunk[4096];
        ssize_t count;
        while ((count = recv(server, chunk, sizeof chunk, 0)) > 0)
            received.append(chunk, static_cast<size_t>(count));
        close(server);
    });

    uint16_t length = static_cast<uint16_t>(data.size());
    const int result = quorvel_send_all(client, data.data(), &length);
    // Shutting down the client's side ends the stream, so the reader's loop ends and join returns.
    quorvel_shutdown(client);
    reader.join();

    EXPECT_EQ(result, 0) << LastErrorText();
    EXPECT_EQ(length, 65535);
    ASSERT_EQ(received.size(), data.size());
    // The boolean check compares all 65535 bytes without printing both strings on failure.
    EXPECT_TRUE(received == std::string(data.begin(), data.end())) << "the server received other bytes than sent";
}

TEST_F(QuorvelSocket, SendAllOnADeadConnectionFailsWithoutEndingTheProgram)
{
    // No start-up runs in this process, so SIGPIPE keeps its default action:
    // the send itself must not raise it.
    struct Row
    {
        const char* name;
        // The rows' lambdas capture nothing, so they convert to this plain function pointer.
        void (*kill)(int client, int server);
    };
    const Row rows[] = {
        {"peer reset the connection",
         [](int client, int server) {
             const linger abort{1, 0};
             setsockopt(server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
             close(server);
             // Waiting until the reset is readable on the client makes sure the send meets a
             // connection already ended.
             pollfd watched{client, POLLIN, 0};
             EXPECT_EQ(poll(&watched, 1, 1000), 1) << "the reset never reached the client";
         }},
        {"own side shut down",
         [](int client, int server) {
             EXPECT_TRUE(quorvel_shutdown(client));
             close(server);
         }},
    };
    for (const Row& row : rows)
    {
        quorvel_set_error(0);
        LocalListener listener;
        const int client = ConnectedClient(listener);
        const int server = listener.Accept();
        ASSERT_GE(server, 0);
        row.kill(client, server);

        std::vector<char> data(1000, 'x');
        uint16_t length = static_cast<uint16_t>(data.size());
        EXPECT_EQ(quorvel_send_all(client, data.data(), &length), -1) << row.name;
        // The library writes back 0 as the count of bytes sent.
        EXPECT_EQ(length, 0) << row.name << ": nothing can have gone out";
        const int code = quorvel_get_error();
        // Either code is accepted for both rows.
        EXPECT_TRUE(code == ECONNRESET || code == EPIPE) << row.name << " recorded: " << code << " " << LastErrorText();
        EXPECT_EQ(LastErrorText(), std::strerror(code)) << row.name;
    }
}

TEST_F(QuorvelSocket, ShutdownEndsABlockingReceiveInAnotherThread)
{
    LocalListener listener;
    const int client = ConnectedClient(listener);
    const int server = Track(listener.Accept());
    ASSERT_GE(server, 0);

    // The reader gets a second descriptor for the same socket, so the receive closing its handle
    // leaves the owner's handle open.
    const int readerHandle = quorvel_socket_duplicate(client);
    ASSERT_GE(readerHandle, 0) << LastErrorText();
    // -2 marks "not yet set", which differs from both 0 and -1.
    int received = -2;
    std::thread reader([readerHandle, &received] {
        char buffer[64];
        received = quorvel_recv(readerHandle, buffer, sizeof buffer);
    });
    // Give the reader the chance to block first; a shutdown that came earlier
    // ends the receive the same way.
    quorvel_sleep(50);
    // Shutting down through the owner's handle acts on the shared socket, so the receive on the
    // duplicate sees end of stream.
    EXPECT_TRUE(quorvel_shutdown(client)) << LastErrorText();
    reader.join();

    EXPECT_EQ(received, 0) << "the shut-down receive must report end of stream";
    EXPECT_TRUE(IsClosed(readerHandle)) << "the reader's handle is closed by the receive";
    EXPECT_TRUE(IsOpen(client)) << "the owner's handle must outlive the reader's";
    // quorvel_close returns 0 on success; TearDown then finds the handle closed and skips it.
    EXPECT_EQ(quorvel_close(client), 0);
}

TEST_F(QuorvelSocket, ShutdownOfUnconnectedSocketRecordsTheSystemError)
{
    const int client = NewTcpSocket();
    // A socket that never connected cannot be shut down; the system's ENOTCONN is what gets
    // recorded.
    EXPECT_FALSE(quorvel_shutdown(client));
    EXPECT_EQ(quorvel_get_error(), ENOTCONN);
    EXPECT_EQ(LastErrorText(), std::strerror(ENOTCONN));
}

TEST_F(QuorvelSocket, CallsOnAClosedHandleFailAndRecordBadDescriptor)
{
    // The handle is opened and closed at once, so its number is known to be invalid. It is not
    // tracked.
    const int handle = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(handle, 0);
    close(handle);

    struct Row
    {
        const char* name;
        bool (*failed)(int);
    };
    const Row rows[] = {
        {"quorvel_set_blocking", [](int h) { return !quorvel_set_blocking(h, false); }},
        {"quorvel_shutdown", [](int h) { return !quorvel_shutdown(h); }},
        {"quorvel_close", [](int h) { return quorvel_close(h) == -1; }},
        {"quorvel_socket_duplicate", [](int h) { return quorvel_socket_duplicate(h) == -1; }},
        {"quorvel_connect_timeout", [](int h) {
             // The port does not matter, because the failure must come from the closed handle.
             const sockaddr_in address = Loopback(9);
             return quorvel_connect_timeout(h, &address) == -1;
         }},
    };
    for (const Row& row : rows)
    {
        quorvel_set_error(0);
        EXPECT_TRUE(row.failed(handle)) << row.name << " reported success on a closed handle";
        EXPECT_EQ(quorvel_get_error(), EBADF) << row.name << " recorded: " << LastErrorText();
        EXPECT_EQ(LastErrorText(), std::strerror(EBADF)) << row.name;
    }
}

TEST_F(QuorvelSocket, FailingSocketCreationReturnsInvalidHandleWithError)
{
    // Family -1 is not a valid address family, so creation fails and records EAFNOSUPPORT.
    EXPECT_EQ(quorvel_socket(-1, SOCK_STREAM, 0), -1);
    EXPECT_EQ(quorvel_get_error(), EAFNOSUPPORT) << "recorded: " << LastErrorText();
    EXPECT_EQ(LastErrorText(), std::strerror(EAFNOSUPPORT));
}

TEST(QuorvelAddress, BuildsIPv4AddressInNetworkOrder)
{
    struct Row
    {
        const char* ip;
        uint16_t port;
        uint8_t addressBytes[4];
        uint8_t portBytes[2];
    };
    // Port bytes are high byte first: 65100 is 0xFE4C, 80 is 0x0050 and 502 is 0x01F6. An empty or
    // null IP both give 0.0.0.0.
    const Row rows[] = {
        {"", 65100, {0, 0, 0, 0}, {0xFE, 0x4C}},
        {nullptr, 80, {0, 0, 0, 0}, {0x00, 0x50}},
        {"192.168.100.10", 65100, {192, 168, 100, 10}, {0xFE, 0x4C}},
        {"127.0.0.1", 1, {127, 0, 0, 1}, {0x00, 0x01}},
        // No validation: the conversion's own answer for a non-address.
        {"not an address", 502, {0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0xF6}},
    };
    for (const Row& row : rows)
    {
        const std::string label = row.ip != nullptr ? std::string("\"") + row.ip + "\"" : "null";
        sockaddr_in address;
        // Filling with 0xAA shows any byte the builder left unwritten, sin_zero above all.
        std::memset(&address, 0xAA, sizeof address);
        quorvel_make_address(&address, row.ip, row.port);
        EXPECT_EQ(address.sin_family, AF_INET) << label;
        EXPECT_EQ(std::memcmp(&address.sin_addr, row.addressBytes, 4), 0) << label << " gave address " << std::hex
                                                                          << ntohl(address.sin_addr.s_addr);
        // The raw bytes are compared, so a port left in host order fails on a little-endian
        // machine.
        EXPECT_EQ(std::memcmp(&address.sin_port, row.portBytes, 2), 0) << label << " gave port bytes in host order";
        const uint8_t zeros[sizeof address.sin_zero] = {};
        EXPECT_EQ(std::memcmp(address.sin_zero, zeros, sizeof zeros), 0) << label << " left sin_zero dirty";
    }
}

namespace
{

// Start-up hooks are plain function pointers with no context, so each one stores the version it
// was asked for here.
uint16_t g_requestedVersion;

int RefusingStartup(uint16_t requested, uint16_t*)
{
    g_requestedVersion = requested;
    // A nonzero return is how a hook reports failure; the table expects a "dll not found" line for
    // it.
    return ENOSYS;
}

int OldVersionStartup(uint16_t requested, uint16_t* granted)
{
    g_requestedVersion = requested;
    *granted = 0x0101;
    return 0;
}

int MinorOneStartup(uint16_t requested, uint16_t* granted)
{
    g_requestedVersion = requested;
    *granted = 0x0102;
    return 0;
}

int RightVersionStartup(uint16_t requested, uint16_t* granted)
{
    g_requestedVersion = requested;
    *granted = 0x0202;
    return 0;
}

} // namespace

TEST_F(QuorvelSocket, StartupReportsEachOutcomeOnStandardError)
{
    struct Row
    {
        const char* name;
        quorvel_startup_fn startup;
        bool started;
        std::string diagnostic;
    };
    const Row rows[] = {
        {"layer missing", RefusingStartup, false, "The Winsock dll not found!\n: winsock init failure\n"},
        {"version 1.1 granted", OldVersionStartup, false,
         "The dll do not support the Winsock version 1.1!: winsock init failure\n"},
        {"version 2.1 granted", MinorOneStartup, false,
         "The dll do not support the Winsock version 2.1!: winsock init failure\n"},
        {"version 2.2 granted", RightVersionStartup, true, ""},
    };
    for (const Row& row : rows)
    {
        quorvel_set_error(0);
        g_requestedVersion = 0;
        quorvel_set_startup_function(row.startup);
        StderrCapture capture;
        const bool started = quorvel_winsock_init();
        // Capture ends before the checks, so their failure output is not mixed into the captured
        // text.
        const std::string diagnostic = capture.Finish();

        // Every row, including the failing ones, must have asked for 0x0202.
        EXPECT_EQ(g_requestedVersion, 0x0202) << row.name << ": version 2.2 must be requested";
        EXPECT_EQ(started, row.started) << row.name;
        EXPECT_EQ(diagnostic, row.diagnostic) << row.name;
        EXPECT_EQ(quorvel_get_error(), row.started ? 0 : QUORVEL_ERR_WINSOCK_INIT) << row.name;
    }
}

TEST_F(QuorvelSocket, DefaultStartupSucceedsQuietlyAndIgnoresBrokenPipes)
{
    quorvel_set_startup_function(OldVersionStartup);
    // Setting a custom hook and then nullptr shows that nullptr brings back the default, not the
    // earlier hook.
    quorvel_set_startup_function(nullptr);

    StderrCapture capture;
    EXPECT_TRUE(quorvel_winsock_init());
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(quorvel_get_error(), 0);

    struct sigaction current;
    // A null new action only reads the current SIGPIPE disposition.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN) << "writing to a dropped connection would end the program";
    EXPECT_EQ(quorvel_winsock_cleanup(), 0);
}
