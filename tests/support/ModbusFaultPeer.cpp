#include "ModbusFaultPeer.h"
#include "RtuPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace
{
// Polls in 100 ms steps so a stop is seen; false when the peer closes, a receive fails or stopping
// comes before count bytes have arrived.
bool ReadAll(int connection, uint8_t* bytes, size_t count, const std::atomic<bool>& stopping)
{
    size_t got = 0;
    while (got < count && !stopping)
    {
        pollfd watched = {connection, POLLIN, 0};
        if (poll(&watched, 1, 100) <= 0)
            continue;
        const ssize_t n = recv(connection, bytes + got, count - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return got == count;
}
}

ModbusFaultPeer::ModbusFaultPeer(Fault fault, int replyDelayMs)
    : m_fault(fault),
      m_replyDelayMs(replyDelayMs)
{
    // No thread starts when the listener cannot open, and the destructor then neither joins nor
    // closes.
    m_listener = ListenOnLoopback(&m_port);
    if (m_listener >= 0)
        m_thread = std::thread([this] { Serve(); });
}

ModbusFaultPeer::~ModbusFaultPeer()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(m_listener);
}

void ModbusFaultPeer::Serve()
{
    ServeOneAfterAnother(m_listener, m_stopping, [this](int connection) {
        uint8_t request[8];
        bool first = true;
        // A request is slave, function, address, count and two checksum bytes; Answer reads only
        // the first six, so the request's checksum is never checked.
        while (ReadAll(connection, request, sizeof request, m_stopping))
        {
            ++m_requests;
            if (!Answer(connection, request, first))
                break;
            first = false;
        }
    });
}

void ModbusFaultPeer::Pause(int milliseconds) const
{
    // Sleeps in 10 ms steps, so 25 ms waits 30 ms, and returns early on stop.
    for (int waited = 0; waited < milliseconds && !m_stopping; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool ModbusFaultPeer::SendSlowly(int connection, const std::vector<uint8_t>& bytes, int gapMs) const
{
    for (uint8_t byte : bytes)
    {
        Pause(gapMs);
        if (m_stopping || send(connection, &byte, 1, MSG_NOSIGNAL) < 0)
            return false;
    }
    return true;
}

bool ModbusFaultPeer::Answer(int connection, const uint8_t* request, bool first)
{
    // Requests are still read and counted but never answered.
    if (m_fault == Fault::Silent)
        return true;
    Pause(m_replyDelayMs);
    const uint8_t function = request[1];
    const uint16_t address = uint16_t(request[2] << 8 | request[3]);
    const uint16_t count = uint16_t(request[4] << 8 | request[5]);
    auto reply = [&](uint16_t fixedValue) {
        std::vector<uint8_t> bytes;
        bytes.push_back(m_fault == Fault::WrongSlave ? uint8_t(request[0] + 1) : request[0]);
        bytes.push_back(m_fault == Fault::WrongFunction ? uint8_t(function == 3 ? 4 : 3) : function);
        // Two bytes per register: two registers make a frame of 3 + 4 + 2 = 9 bytes, values high
        // byte first and checksum low byte first.
        bytes.push_back(uint8_t(2 * count));
        for (uint16_t i = 0; i < count; ++i)
        {
            // A fixedValue of 0 selects the register values.
            const uint16_t value = fixedValue != 0 ? fixedValue : RegisterValue(uint16_t(address + i));
            bytes.push_back(uint8_t(value >> 8));
            bytes.push_back(uint8_t(value & 0xFF));
        }
        uint16_t crc = RtuCrc16(bytes.data(), bytes.size());
        if (m_fault == Fault::BadCrc)
            crc = uint16_t(~crc);
        bytes.push_back(uint8_t(crc & 0xFF));
        bytes.push_back(uint8_t(crc >> 8));
        return bytes;
    };
    std::vector<uint8_t> bytes = reply(0);

    switch (m_fault)
    {
    case Fault::LateOnce:
        if (first)
            Pause(700);
        break;
    case Fault::ExtraOnce:
        if (first)
        {
            // On the first reply only, a whole second frame holding EXTRA_VALUE follows in the
            // same send.
            const std::vector<uint8_t> extra = reply(EXTRA_VALUE);
            bytes.insert(bytes.end(), extra.begin(), extra.end());
        }
        break;
    case Fault::StallOnce:
        if (first)
        {
            // Slave, function and byte count, then nothing for a while.
            if (send(connection, bytes.data(), 3, MSG_NOSIGNAL) < 0)
                return false;
            bytes.erase(bytes.begin(), bytes.begin() + 3);
            Pause(700);
        }
        break;
    case Fault::TrickleLong:
    {
        // Announces 250 data bytes and sends 255 bytes of filler with no valid checksum, one byte
        // per 300 ms, about 76 s in all; the final send below is skipped.
        std::vector<uint8_t> announced = {request[0], function, 250};
        announced.resize(3 + 250 + 2, 0x42);
        return SendSlowly(connection, announced, 300);
    }
    case Fault::TrickleSlow:
        // A correct frame at one byte per 400 ms: 9 bytes take 3.6 s.
        return SendSlowly(connection, bytes, 400);
    default:
        break;
    }
    if (m_stopping || send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
        return false;
    // HangUp sends a correct reply, then ends this connection's request loop.
    return m_fault != Fault::HangUp;
}
