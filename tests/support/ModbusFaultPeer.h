#ifndef VELQUIN_MODBUSFAULTPEER_H
#define VELQUIN_MODBUSFAULTPEER_H

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// A Modbus slave on 127.0.0.1 that answers register reads (RTU frames over
// TCP) wrongly on purpose: from another slave address, with another
// function, with a broken checksum, or not at all; late, over-long or
// stalling once; trickling; or it hangs up. Register N holds 1000 + 10 * N
// in every slave and table.
class ModbusFaultPeer
{
public:
    enum class Fault
    {
        None,           // a correct reply
        WrongSlave,     // the reply names the next slave address
        WrongFunction,  // a read of holding registers answered as input registers and back
        BadCrc,         // the reply's checksum bytes inverted
        Silent,         // the request is read and never answered
        // The first reply of a connection only; the others are correct.
        LateOnce,       // comes 0.7 s late, past the master's response time-out
        ExtraOnce,      // comes with a second, well-formed reply of EXTRA_VALUE glued behind it
        StallOnce,      // stops after its byte count for 0.7 s, past the byte time-out
        // Every reply.
        TrickleLong,    // announces 250 bytes, then sends one byte every 0.3 s
        TrickleSlow,    // a correct reply, one byte every 0.4 s
        HangUp          // the first request is answered, then the connection is closed
    };

    static const uint16_t EXTRA_VALUE = 4242;

    // replyDelayMs: every reply waits this long first, which paces a
    // master that polls back to back.
    explicit ModbusFaultPeer(Fault fault, int replyDelayMs = 0);
    ~ModbusFaultPeer();

    int Port() const { return m_port; }
    // Requests read so far, on every connection.
    int Requests() const { return m_requests; }

    static uint16_t RegisterValue(uint16_t address) { return uint16_t(1000 + 10 * address); }

private:
    void Serve();
    // False when the connection is to be closed.
    bool Answer(int connection, const uint8_t* request, bool first);
    // Sleeps, but no longer than the peer is wanted.
    void Pause(int milliseconds) const;
    bool SendSlowly(int connection, const std::vector<uint8_t>& bytes, int gapMs) const;

    Fault m_fault;
    int m_replyDelayMs;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

#endif
