#include "LinkEnding.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

const std::chrono::milliseconds LinkEnding::REPLY_SILENCE_LIMIT(5000);

bool LinkEnding::WatchForVanishedPeer(int socket)
{
    const int on = 1;
    const int idle = KEEPALIVE_IDLE_S;
    const int interval = KEEPALIVE_INTERVAL_S;
    const int probes = KEEPALIVE_PROBES;
    // The time limit decides when probes that go unanswered end the
    // connection, whatever the count; it also ends one whose data stays
    // unacknowledged that long (a command sent to a module that has gone).
    const unsigned int limit = KEEPALIVE_LIMIT_MS;
    bool set = setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    set = setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && set;
    set = setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && set;
    set = setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 && set;
    set = setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof limit) == 0 && set;
    return set;
}

bool LinkEnding::ConnectionGone(int error)
{
    switch (error)
    {
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case EPIPE:
    case ENOTCONN:
    case ESHUTDOWN:
    case EBADF:
    case ENETRESET:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return true;
    default:
        // A time-out of one exchange says nothing of the connection yet:
        // the reader's own rules (the Modbus silence, the command library's
        // closing of the socket) decide when waiting has lasted too long.
        return false;
    }
}

LinkEnding::LinkEnding(std::chrono::nanoseconds silenceLimit) : m_silenceLimit(silenceLimit)
{
}

bool LinkEnding::ReadEnded(int error, std::chrono::nanoseconds silence) const
{
    if (error != 0 && ConnectionGone(error))
        return true;
    // The master counts only time spent waiting, and starts again from
    // nothing at any reply, whatever the value: a slave that refused the
    // read, or answered in a way the master would not take, is there.
    return silence >= m_silenceLimit;
}
