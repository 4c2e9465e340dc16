#ifndef VELQUIN_LINKENDING_H
#define VELQUIN_LINKENDING_H

#include <chrono>

// How a reader tells a link that has ended from one that is only quiet or
// slow. A stream module may say nothing for as long as it likes, and a
// failed poll may be no more than one slave that does not answer: neither
// is a loss. A connection the module closed or reset is, at once; so is a
// module that vanished without a word (found by the system's keep-alive
// probes on a stream), and a Modbus link whose requests have waited
// REPLY_SILENCE_LIMIT without any reply.
//
// An instance watches one Modbus link for that silence.
class LinkEnding
{
public:
    // Keep-alive on a stream socket: the first probe after KEEPALIVE_IDLE_S
    // of silence, then one every KEEPALIVE_INTERVAL_S, and the connection is
    // given up when none is answered for KEEPALIVE_LIMIT_MS (the last probe
    // unanswered, or data we sent still unacknowledged). A module that is
    // quiet but there answers every probe from its own TCP stack, and is
    // never given up. A vanished one is found about 30 s after the last
    // thing it sent.
    static const int KEEPALIVE_IDLE_S = 10;
    static const int KEEPALIVE_INTERVAL_S = 5;
    static const int KEEPALIVE_PROBES = 4;
    static const int KEEPALIVE_LIMIT_MS = 30000;

    // Asks the system to probe the connection of this socket while it is
    // idle. False when the system refused a setting (the link then works
    // as before, only a vanished module goes unnoticed).
    static bool WatchForVanishedPeer(int socket);

    // Whether a failed send or receive with this error number means that
    // the connection itself is gone (closed, reset, given up), as opposed to
    // one exchange that went wrong on a connection still there.
    static bool ConnectionGone(int error);

    // Modbus: the longest that requests may wait for replies without any
    // reply coming (a time-out is no reply; a refusal by the slave, a reply
    // the master rejects, or a late reply to an earlier request is one)
    // before the link counts as lost. Only time in which a request waits
    // counts: not the reader's own pauses, nor its wait for the panel.
    static const std::chrono::milliseconds REPLY_SILENCE_LIMIT;

    // Watches one Modbus link, with the silence that ends it.
    explicit LinkEnding(std::chrono::nanoseconds silenceLimit = REPLY_SILENCE_LIMIT);

    // Notes the outcome of one read: 0 when it succeeded, else its error
    // number; and how long requests have now waited without a reply (the
    // master's own count). True when the link is now to be taken as lost:
    // the connection is gone, or the silence has reached the limit.
    bool ReadEnded(int error, std::chrono::nanoseconds silence) const;

private:
    std::chrono::nanoseconds m_silenceLimit;
};

#endif
