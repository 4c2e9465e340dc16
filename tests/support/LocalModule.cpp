#include "LocalModule.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace
{
int ListenOnLoopback(int backlog, int* port, int wantedPort = 0)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        throw std::runtime_error("socket");
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(wantedPort));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, backlog) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return listener;
}

bool WaitReadable(int fd, int timeoutMs)
{
    pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}
}

LocalModule::LocalModule(Script script, int port)
    : m_script(std::move(script)), m_listener(-1), m_port(0), m_stopping(false), m_releases(0), m_accepted(0),
      m_peerEnded(0)
{
    // The listener exists before the thread starts, so Port is valid once the constructor returns.
    m_listener = ListenOnLoopback(16, &m_port, port);
    m_thread = std::thread(&LocalModule::Serve, this);
}

LocalModule::~LocalModule()
{
    m_stopping = true;
    m_thread.join();
    close(m_listener);
}

void LocalModule::Serve()
{
    while (!m_stopping)
    {
        // Short waits let the loop see m_stopping within about 20 ms.
        if (!WaitReadable(m_listener, 20))
            continue;
        int connection = accept(m_listener, NULL, NULL);
        if (connection < 0)
            continue;
        ++m_accepted;
        // Each write leaves at once, as a module sends what it has made:
        // the system would otherwise hold small writes back and join them.
        const int noDelay = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        // m_releases is never reset, so after the first Release later connections are not held.
        while (m_script.holdUntilReleased && m_releases == 0 && !m_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int sent = 0;
        for (const std::string& chunk : m_script.chunks)
        {
            // Chunk i (from 0) goes out once m_releases exceeds i; with holdUntilReleased set as
            // well, the first Release frees both the connection and chunk 0.
            while (m_script.chunkByChunk && m_releases <= sent && !m_stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (m_stopping)
                break;
            ++sent;
            if (send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0)
                break;
            const std::vector<int>& pauses = m_script.pausesMs;
            // sent now counts from 1: with pausesMs {10, 50} and four chunks the pauses are 10,
            // 50, 50, 50.
            const int pauseMs =
                pauses.empty() ? m_script.pauseMs : pauses[std::min(size_t(sent - 1), pauses.size() - 1)];
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        // Half-closes: the peer reads end of stream while this side keeps reading.
        if (m_script.ending == Ending::EndAndWait)
            shutdown(connection, SHUT_WR);
        if (m_script.ending == Ending::StaySilent || m_script.ending == Ending::EndAndWait)
        {
            // Hold the connection until the peer goes or the test ends.
            char sink[256];
            while (!m_stopping)
            {
                if (!WaitReadable(connection, 20))
                    continue;
                const ssize_t received = recv(connection, sink, sizeof sink, 0);
                // A receive of 0 bytes means the peer ended its side; either ending stops on that
                // or on a receive error.
                if (received == 0 && m_script.ending == Ending::EndAndWait)
                    ++m_peerEnded;
                if (received <= 0)
                    break;
            }
        }
        else if (m_script.ending == Ending::Reset)
        {
            // A zero linger makes the close below abort the connection with a reset instead of a
            // normal end.
            linger abort = {1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        close(connection);
    }
}

int LocalModule::UnusedPort()
{
    // Binds a free port and closes it at once, so nothing listens there afterwards.
    int port = 0;
    int listener = ListenOnLoopback(1, &port);
    close(listener);
    return port;
}

UnansweredPort::UnansweredPort()
    : m_listener(-1), m_port(0)
{
    m_listener = ListenOnLoopback(0, &m_port);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(m_port));
    // Fill the accept queue; once it is full the kernel drops further
    // connection requests, and the connector waits for its time-out.
    for (int i = 0; i < 4; ++i)
    {
        int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_fillers.push_back(filler);
    }
    // Gives the fillers' non-blocking connects time to reach the queue before the test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

UnansweredPort::~UnansweredPort()
{
    for (int filler : m_fillers)
        close(filler);
    close(m_listener);
}
