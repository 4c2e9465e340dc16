#ifndef VELQUIN_FLOODPEER_H
#define VELQUIN_FLOODPEER_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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

    // Packets sent at a set rate less than BUNCHED_US after the send before
    // them: the sender was held up by the machine and catches up. No reader
    // can be expected to receive such packets one by one.
    long PacketsSentBunched() const { return m_packetsBunched; }
    static constexpr int BUNCHED_US = 20;

    // Processor time the sender has used, once it has stopped sending.
    double CpuSeconds() const { return m_cpuSeconds; }

private:
    void Serve();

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
    std::atomic<long long> m_bytesSent;
    std::atomic<long long> m_stalledSinceMs;  // 0 while bytes go out
    std::atomic<double> m_cpuSeconds;
    mutable std::mutex m_sentLock;
    std::string m_sent;
    std::thread m_thread;
};

#endif
