#ifndef MODBUS_TEST_PEERS_H
#define MODBUS_TEST_PEERS_H

// Peers on 127.0.0.1 for the library's tests: the library's own server side
// answering from a register map, and a scripted slave that answers each
// request with bytes the test chooses (faulty ones included).

#include "modbus.h"
#include "quorvel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Bytes written as a list of numbers, for frames.
using Bytes = std::vector<uint8_t>;

// The frame with its CRC-16 appended, low byte first.
inline Bytes WithCrc(Bytes frame)
{
    const uint16_t crc = quorvel_crc16(frame.data(), uint16_t(frame.size()));
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

inline std::string Hex(const Bytes& bytes)
{
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes)
    {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    return text;
}

inline bool WaitReadable(int fd, int timeoutMs)
{
    pollfd watched = {fd, POLLIN, 0};
    return poll(&watched, 1, timeoutMs) > 0;
}

inline int LocalPortOf(int s)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// The library's server side on a free port of 127.0.0.1, answering every
// slave id from one map in a thread of its own, one connection after the
// other.
class LibraryServer
{
public:
    // fill sets the map's values before the server starts.
    LibraryServer(int bits, int inputBits, int registers, int inputRegisters,
                  const std::function<void(modbus_mapping_t*)>& fill = nullptr)
    {
        m_map = modbus_mapping_new(bits, inputBits, registers, inputRegisters);
        m_context = modbus_new_tcp_pi("127.0.0.1", "0");
        m_listener = modbus_tcp_pi_listen(m_context, 4);
        if (m_map == nullptr || m_listener == -1)
            throw std::runtime_error("the library's server cannot listen");
        m_port = LocalPortOf(m_listener);
        if (fill)
            fill(m_map);
        m_thread = std::thread(&LibraryServer::Serve, this);
    }

    ~LibraryServer()
    {
        m_stopping = true;
        m_thread.join();
        modbus_close(m_context);
        if (m_listener != -1)
            close(m_listener);
        modbus_free(m_context);
        modbus_mapping_free(m_map);
    }

    int Port() const { return m_port; }
    int RequestsSeen() const { return m_requests; }

    // Looks at the map while no request is being answered.
    void Inspect(const std::function<void(const modbus_mapping_t*)>& look)
    {
        std::lock_guard<std::mutex> hold(m_mapLock);
        look(m_map);
    }

private:
    void Serve()
    {
        while (!m_stopping)
        {
            if (!WaitReadable(m_listener, 20))
                continue;
            if (modbus_tcp_pi_accept(m_context, &m_listener) == -1)
                return;
            while (!m_stopping)
            {
                if (!WaitReadable(modbus_get_socket(m_context), 20))
                    continue;
                uint8_t request[MODBUS_MAX_ADU_LENGTH];
                const int length = modbus_receive(m_context, request);
                if (length == -1)
                    break;
                ++m_requests;
                std::lock_guard<std::mutex> hold(m_mapLock);
                modbus_reply(m_context, request, length, m_map);
            }
            modbus_close(m_context);
        }
    }

    modbus_t* m_context = nullptr;
    modbus_mapping_t* m_map = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mapLock;
    std::thread m_thread;
};

// Part of a scripted reply: bytes sent after a pause.
struct ReplyPiece
{
    int pauseMs;
    Bytes bytes;
};
using PiecedReply = std::vector<ReplyPiece>;

// A slave on 127.0.0.1 that answers the requests of one connection, in
// order, with the replies it was given (an empty reply answers nothing) and
// keeps every request it received. After the script it stays silent.
class ScriptedSlave
{
public:
    explicit ScriptedSlave(const std::vector<Bytes>& replies)
        : ScriptedSlave(std::vector<PiecedReply>(replies.size()))
    {
        for (size_t i = 0; i < replies.size(); ++i)
            m_replies[i].push_back({0, replies[i]});
    }

    // Each reply in pieces, each piece sent after its pause.
    explicit ScriptedSlave(std::vector<PiecedReply> replies) : m_replies(std::move(replies))
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 4) != 0)
            throw std::runtime_error("the scripted slave cannot listen");
        m_port = LocalPortOf(m_listener);
        m_thread = std::thread(&ScriptedSlave::Serve, this);
    }

    ~ScriptedSlave()
    {
        m_stopping = true;
        m_thread.join();
        close(m_listener);
    }

    int Port() const { return m_port; }

    std::vector<Bytes> Requests()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests;
    }

private:
    void Serve()
    {
        while (!m_stopping && !WaitReadable(m_listener, 20))
        {
        }
        if (m_stopping)
            return;
        const int connection = accept(m_listener, nullptr, nullptr);
        size_t next = 0;
        while (!m_stopping)
        {
            if (!WaitReadable(connection, 20))
                continue;
            uint8_t chunk[512];
            const ssize_t count = recv(connection, chunk, sizeof chunk, 0);
            if (count <= 0)
                break;
            // A slow slave finds the next request queued behind the one it
            // is answering: each request gets its own reply, however the
            // connection bunched them.
            m_received.insert(m_received.end(), chunk, chunk + count);
            for (size_t length = RequestLength(m_received); length > 0; length = RequestLength(m_received))
            {
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_requests.emplace_back(m_received.begin(), m_received.begin() + long(length));
                }
                m_received.erase(m_received.begin(), m_received.begin() + long(length));
                if (next < m_replies.size())
                {
                    for (const ReplyPiece& piece : m_replies[next])
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
                        if (!piece.bytes.empty())
                            send(connection, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
                    }
                    ++next;
                }
            }
        }
        close(connection);
    }

    // The length of the request at the front of what has come: the fixed
    // eight bytes of a read or a single write, a multiple write by its byte
    // count; 0 while it is not whole. A function of any other length takes
    // whatever has come as one request.
    static size_t RequestLength(const Bytes& received)
    {
        if (received.size() < 2)
            return 0;
        size_t length = received.size();
        switch (received[1])
        {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            length = 8;
            break;
        case 15:
        case 16:
            if (received.size() < 7)
                return 0;
            length = 9 + size_t(received[6]);
            break;
        default:
            break;
        }
        return received.size() >= length ? length : 0;
    }

    std::vector<PiecedReply> m_replies;
    Bytes m_received;  // what has come of requests not yet answered
    std::vector<Bytes> m_requests;
    std::mutex m_lock;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

#endif
