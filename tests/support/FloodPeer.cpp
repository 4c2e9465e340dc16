#include "FloodPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <chrono>
#include <stdexcept>

namespace
{
// The last stretch before a send's moment is waited out on the clock: a
// sleep can end a tenth of a millisecond late on a virtual machine (an idle
// processor is woken by its host) and later on a busy one, twice the gap
// between two packets at 20,000 packets/s. At 5,000 packets/s and above the
// sender thus never sleeps: it holds a processor, as a module's own does.
const std::chrono::microseconds SPIN_BEFORE_SEND(500);

long long EpochNs(const std::chrono::steady_clock::time_point& moment)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}

FloodPeer::FloodPeer(std::function<std::string(long)> makePacket, long count, double rate, bool keepSent)
    : m_makePacket(std::move(makePacket)), m_count(count), m_rate(rate), m_keepSent(keepSent), m_listener(-1),
      m_port(0), m_released(false), m_stopping(false), m_done(false), m_packetsSent(0), m_packetsBunched(0),
      m_packetsLate(0), m_priorityTaken(false), m_senderId(0), m_bytesSent(0),
      m_stalledSinceMs(0), m_cpuSeconds(0)
{
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 4) != 0)
        throw std::runtime_error("flood peer: cannot listen");
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&FloodPeer::Serve, this);
}

FloodPeer::~FloodPeer()
{
    Stop();
    close(m_listener);
}

bool FloodPeer::TakePriority()
{
    // The highest weight an ordinary thread can have, rather than a
    // real-time class: a sender that spins would be held for a twentieth of
    // every second by the system's cap on real-time threads, and catch up in
    // a burst after each.
    for (int tries = 0; tries < 1000 && m_senderId.load() == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const pid_t sender = m_senderId.load();
    m_priorityTaken = sender > 0 && setpriority(PRIO_PROCESS, id_t(sender), -20) == 0;
    return m_priorityTaken;
}

void FloodPeer::KeepSendTimes(std::size_t most)
{
    m_sendTimes.beganNs.assign(most, -1);
    m_sendTimes.returnedNs.assign(most, -1);
}

void FloodPeer::WaitUntil(const std::chrono::steady_clock::time_point& moment) const
{
    const auto wakeAt = moment - SPIN_BEFORE_SEND;
    const long long wakeNs = EpochNs(wakeAt);
    if (std::chrono::steady_clock::now() < wakeAt)
    {
        // steady_clock is CLOCK_MONOTONIC here; an absolute deadline keeps
        // one late wake-up from pushing every later packet back.
        timespec until = {};
        until.tv_sec = time_t(wakeNs / 1000000000);
        until.tv_nsec = long(wakeNs % 1000000000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR && !m_stopping)
        {
        }
    }
    while (std::chrono::steady_clock::now() < moment && !m_stopping)
    {
    }
}

void FloodPeer::Stop()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::string FloodPeer::Sent() const
{
    std::lock_guard<std::mutex> hold(m_sentLock);
    return m_sent;
}

long FloodPeer::StalledForMs() const
{
    const long long since = m_stalledSinceMs;
    return since == 0 ? 0 : long(NowMs() - since);
}

void FloodPeer::Serve()
{
    m_senderId = pid_t(syscall(SYS_gettid));
    int connection = -1;
    while (!m_stopping && connection < 0)
    {
        pollfd waiting = {m_listener, POLLIN, 0};
        if (poll(&waiting, 1, 20) > 0)
            connection = accept(m_listener, NULL, NULL);
    }
    while (!m_stopping && !m_released)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // Little room on our side, so that a reader that stops reading holds
    // the sender back soon.
    const int sendRoom = 64 * 1024;
    if (connection >= 0)
        setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &sendRoom, sizeof sendRoom);
    // Each send goes out at once, as a module sends each packet as it is
    // made: the system's own joining of small sends while an earlier one is
    // unacknowledged would otherwise merge packets before the reader sees
    // them.
    const int noDelay = 1;
    if (connection >= 0)
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

    // An ordinary thread's sleeps end up to 50 us late on purpose, to be
    // woken together with others: far too coarse for this pace.
    if (m_rate > 0)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    const auto start = std::chrono::steady_clock::now();
    auto lastSendBegan = start;
    long n = 0;
    while (connection >= 0 && !m_stopping && (m_count == 0 || n < m_count))
    {
        // At a set rate every packet is a send of its own, at its own moment
        // counted from the start (never from the send before, so that one
        // late send does not shift the rest); as fast as possible, packets
        // go out in blocks, as the connection would join them anyway.
        std::string block;
        long packets = 0;
        const long first = n;
        const auto moment =
            start + std::chrono::nanoseconds(static_cast<long long>(double(n) * 1e9 / (m_rate > 0 ? m_rate : 1)));
        if (m_rate > 0)
            WaitUntil(moment);
        do
        {
            block += m_makePacket(n);
            ++n;
            ++packets;
        } while (m_rate <= 0 && block.size() < 8192 && (m_count == 0 || n < m_count));

        const auto sendBegan = std::chrono::steady_clock::now();
        size_t written = 0;
        while (written < block.size() && !m_stopping)
        {
            const ssize_t result =
                send(connection, block.data() + written, block.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (result > 0)
            {
                written += size_t(result);
                m_stalledSinceMs = 0;
                continue;
            }
            if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            {
                m_stopping = true;
                break;
            }
            // The connection takes nothing more for now: the other side is
            // not reading. Wait for room without losing sight of Stop.
            long long expected = 0;
            m_stalledSinceMs.compare_exchange_strong(expected, NowMs());
            pollfd room = {connection, POLLOUT, 0};
            poll(&room, 1, 20);
        }
        const auto sentAt = std::chrono::steady_clock::now();
        if (m_keepSent)
        {
            std::lock_guard<std::mutex> hold(m_sentLock);
            m_sent.append(block, 0, written);
        }
        m_bytesSent += (long long)written;
        if (written == block.size())
            m_packetsSent += packets;
        if (m_rate > 0)
        {
            if (n > 1 && sendBegan - lastSendBegan < std::chrono::microseconds(BUNCHED_US))
                ++m_packetsBunched;
            if (sendBegan - moment > std::chrono::microseconds(LATE_US))
                ++m_packetsLate;
            if (written == block.size() && std::size_t(first) < m_sendTimes.beganNs.size())
            {
                m_sendTimes.beganNs[std::size_t(first)] = EpochNs(sendBegan);
                m_sendTimes.returnedNs[std::size_t(first)] = EpochNs(sentAt);
            }
        }
        lastSendBegan = sendBegan;
    }
    timespec used = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    m_cpuSeconds = double(used.tv_sec) + used.tv_nsec / 1e9;
    m_done = true;
    // Hold the connection open until Stop: closing it would end the stream.
    while (!m_stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (connection >= 0)
        close(connection);
}
