#ifndef VELQUIN_MODBUSFAULTPEER_H
#define VELQUIN_MODBUSFAULTPEER_H

#include <atomic>
#include <cstdint>
#include <thread>

// A Modbus slave on 127.0.0.1 that answers register reads (RTU frames over
// TCP) wrongly on purpose: from another slave address, with another
// function, with a broken checksum, or not at all. Register N holds
// 1000 + 10 * N in every slave and table.
class ModbusFaultPeer
{
public:
    enum class Fault
    {
        None,           // a correct reply
        WrongSlave,     // the reply names the next slave address
        WrongFunction,  // a read of holding registers answered as input registers and back
        BadCrc,         // the reply's checksum bytes inverted
        Silent          // the request is read and never answered
    };

    explicit ModbusFaultPeer(Fault fault);
    ~ModbusFaultPeer();

    int Port() const { return m_port; }
    // Requests read so far, on every connection.
    int Requests() const { return m_requests; }

    static uint16_t RegisterValue(uint16_t address) { return uint16_t(1000 + 10 * address); }

private:
    void Serve();
    void Answer(int connection, const uint8_t* request);

    Fault m_fault;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

#endif
