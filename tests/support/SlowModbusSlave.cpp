/*
 * Serves one loopback connection at a time on a thread started by the constructor. Each 8-byte
 * request is answered by ReplyTo at once, but the reply is queued with a due time, taken from the
 * behaviour's delay and order, and goes out only when due and after every reply queued before it.
 * The counters are atomics and the reply times sit under m_lock, so a test thread may read them
 * while replies go out.
 */
#include "SlowModbusSlave.h"
#include "RtuPeer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>

namespace
{
// Every request of a master that reads registers is eight bytes long.
const size_t REQUEST_LENGTH = 8;
// How often a thread that waits looks whether it is wanted any more.
const int LOOK_MS = 20;
}

SlowModbusSlave::SlowModbusSlave(Behaviour behaviour) : m_behaviour(std::move(behaviour))
{
    // A missing delay becomes zero, so the serving loop may call it without a check.
    if (!m_behaviour.delay)
        m_behaviour.delay = [](int) { return std::chrono::milliseconds(0); };
    m_listener = ListenOnLoopback(&m_port);
    if (m_listener >= 0)
        m_thread = std::thread([this] { Serve(); });
}

SlowModbusSlave::~SlowModbusSlave()
{
    // Set before the join so that the serving loop, which checks it each round, ends and the join
    // can return.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(m_listener);
}

void SlowModbusSlave::Freeze()
{
    m_frozen = true;
}

std::vector<SlowModbusSlave::Clock::time_point> SlowModbusSlave::ReplyTimes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_replyTimes;
}

void SlowModbusSlave::Serve()
{
    ServeOneAfterAnother(m_listener, m_stopping, [this](int connection) { ServeConnection(connection); });
}

void SlowModbusSlave::ServeConnection(int connection)
{
    std::vector<uint8_t> received;
    std::deque<Pending> pending;
    // Replies go in the order of their requests: none before the one ahead.
    Clock::time_point lastDue = Clock::time_point::min();
    int counted = 0;
    while (!m_stopping)
    {
        if (m_frozen)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(LOOK_MS));
            continue;
        }
        const Clock::time_point now = Clock::now();
        // Sends each reply whose time has come, front first. An empty reply, from a silent
        // request, is dropped with no send and no recorded time. A short or failed send ends the
        // connection.
        while (!pending.empty() && pending.front().due <= now && !m_frozen)
        {
            const std::vector<uint8_t>& reply = pending.front().reply;
            if (!reply.empty())
            {
                if (send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) != ssize_t(reply.size()))
                    return;
                std::lock_guard<std::mutex> hold(m_lock);
                m_replyTimes.push_back(Clock::now());
            }
            pending.pop_front();
        }

        int waitMs = LOOK_MS;
        if (!pending.empty())
        {
            // Waits until the front reply is due, but at most LOOK_MS. Rounding up keeps the poll
            // from waking just before that time: 7.2 ms left waits 8 ms, and an overdue reply
            // waits 0.
            const auto untilDue =
                std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now()).count();
            waitMs = int(std::max<long long>(0, std::min<long long>(untilDue, LOOK_MS)));
        }
        pollfd watched = {connection, POLLIN, 0};
        // Checked after the poll too, so that a freeze which came during it reads nothing.
        if (poll(&watched, 1, waitMs) <= 0 || m_frozen)
            continue;
        uint8_t chunk[512];
        const ssize_t count = recv(connection, chunk, sizeof chunk, 0);
        if (count <= 0)
            return;
        received.insert(received.end(), chunk, chunk + count);
        // Takes every whole request gathered so far; a partial one waits for more bytes. With a
        // 100 ms delay, requests at 0 and 10 ms are due at 100 and 200 ms one at a time, but at
        // 100 and 110 ms each after its own.
        while (received.size() >= REQUEST_LENGTH)
        {
            const Clock::time_point came = Clock::now();
            const std::chrono::milliseconds delay = m_behaviour.delay(counted++);
            Clock::time_point due;
            if (m_behaviour.order == Order::OneAtATime)
                due = std::max(came, lastDue) + delay;
            else
                due = std::max(came + delay, lastDue);
            lastDue = due;
            pending.push_back({due, ReplyTo(received.data())});
            ++m_requests;
            // Bytes 4 and 5 hold the register count, big-endian.
            if ((received[4] << 8 | received[5]) > 1)
                ++m_wideRequests;
            received.erase(received.begin(), received.begin() + REQUEST_LENGTH);
        }
    }
}

std::vector<uint8_t> SlowModbusSlave::ReplyTo(const uint8_t* request) const
{
    const int slave = request[0];
    const int function = request[1];
    const int address = request[2] << 8 | request[3];
    const int count = request[4] << 8 | request[5];
    std::vector<uint8_t> reply;
    // An unknown slave, or any silent address in the range, gets nothing, and this wins over a
    // refusal.
    if (m_behaviour.slaves.count(slave) == 0)
        return reply;
    for (int a = address; a < address + count; ++a)
    {
        if (m_behaviour.silentAddresses.count(a) != 0)
            return reply;
    }
    reply.push_back(uint8_t(slave));
    // A Modbus exception sets the function's top bit and carries code 1 for a function other than
    // 3 or 4, else code 2.
    bool refused = function != 3 && function != 4;
    for (int a = address; a < address + count; ++a)
        refused = refused || m_behaviour.refusedAddresses.count(a) != 0;
    if (refused)
    {
        reply.push_back(uint8_t(function | 0x80));
        reply.push_back(function != 3 && function != 4 ? 1 : 2);
    }
    else
    {
        reply.push_back(uint8_t(function));
        reply.push_back(uint8_t(2 * count));
        for (int a = address; a < address + count; ++a)
        {
            const uint16_t value = RegisterValue(slave, function, a);
            reply.push_back(uint8_t(value >> 8));
            reply.push_back(uint8_t(value & 0xFF));
        }
    }
    AppendRtuCrc(reply);
    return reply;
}
