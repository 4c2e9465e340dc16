#ifndef VELQUIN_FLOODPEER_H
#define VELQUIN_FLOODPEER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

// A module on 127.0.0.1 that streams numbered packets to the first peer that
// connects: at a set rate, or as fast as the connection takes them. It holds
// its packets back until Release, so that they reach a panel that is ready,
// and keeps every byte it sent for the test to compare.
class FloodPeer
{
public:
    // makePacket(n) gives the bytes of packet n (counting from 0). count 0
    // streams until Stop; rate 0 sends as fast as the connection allows.
    // keepSent false keeps nothing of what was sent (Sent is then empty).
    FloodPeer(std::function<std::string(long)> makePacket, long count, double rate, bool keepSent = true);
    ~FloodPeer();

    int Port() const { return m_port; }
    void Release() { m_released = true; }

    // The sender comes first among the machine's ordinary threads where the
    // system allows it, so that a busy machine cannot hold its paced sends up
    // and make it catch up in bursts. It is the instrument, not the program
    // under test: its sends must leave at the pace asked for. False where the
    // system refuses (the sender then paces as well as an ordinary thread can).
    bool TakePriority();
    bool HasPriority() const { return m_priorityTaken; }

    // Before Release: keep, for each of the first `most` paced packets, when
    // the send that carried it began and when it returned (steady clock,
    // nanoseconds since its epoch): on this machine's loopback the packet
    // reaches the other side's socket in between. Read once Done or
    // stopped; -1 marks a packet not sent.
    void KeepSendTimes(std::size_t most);
    struct SendTimes
    {
        std::vector<long long> beganNs;
        std::vector<long long> returnedNs;
    };
    const SendTimes& SendTimesNs() const { return m_sendTimes; }
    // Ends the stream (the connection is closed) and waits for the sender.
    void Stop();

    long PacketsSent() const { return m_packetsSent; }
    long long BytesSent() const { return m_bytesSent; }
    bool Done() const { return m_done; }
    // Everything sent so far, in order.
    std::string Sent() const;

    // How long the sender has been unable to hand the connection any byte,
    // in milliseconds: the peer on the other side is not reading.
    long StalledForMs() const;

    // Packets whose send began, at a set rate, less than BUNCHED_US after
    // the send before them: the sender was held up by the machine and catches up. No reader
    // can be expected to receive such packets one by one.
    long PacketsSentBunched() const { return m_packetsBunched; }
    static constexpr int BUNCHED_US = 20;

    // Packets at a set rate whose send began more than LATE_US after the
    // moment the pace gave them.
    long PacketsSentLate() const { return m_packetsLate; }
    static constexpr int LATE_US = 20;

    // Processor time the sender has used, once it has stopped sending.
    double CpuSeconds() const { return m_cpuSeconds; }

private:
    void Serve();
    // Waits until the moment given, to within a few microseconds.
    void WaitUntil(const std::chrono::steady_clock::time_point& moment) const;

    std::function<std::string(long)> m_makePacket;
    long m_count;
    double m_rate;
    bool m_keepSent;
    int m_listener;
    int m_port;
    std::atomic<bool> m_released;
    std::atomic<bool> m_stopping;
    std::atomic<bool> m_done;
    std::atomic<long> m_packetsSent;
    std::atomic<long> m_packetsBunched;
    std::atomic<long> m_packetsLate;
    std::atomic<bool> m_priorityTaken;
    std::atomic<pid_t> m_senderId;  // the sender thread's system id, once it runs
    SendTimes m_sendTimes;  // sized before Release, written by the sender only
    std::atomic<long long> m_bytesSent;
    std::atomic<long long> m_stalledSinceMs;  // 0 while bytes go out
    std::atomic<double> m_cpuSeconds;
    mutable std::mutex m_sentLock;
    std::string m_sent;
    std::thread m_thread;
};

#endif
