/*
 * Runs a Modbus peer on a loopback port chosen by the kernel, with one thread that takes
 * connections one at a time, reads fixed 8-byte requests and answers each with a register-read
 * reply bent by the chosen fault. The constructor starts the thread only when bind, listen and
 * getsockname all succeed; otherwise Port stays 0 and nothing serves. Both the accept loop and
 * ReadAll wake every 100 ms to check the stop flag, so the destructor's join returns soon after it
 * sets that flag, and only then is the listener closed.
 */
#include "ModbusFaultPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace
{
// CRC-16 of Modbus RTU, reflected polynomial 0xA001, start 0xFFFF; our own
// bitwise form, independent of the program's table-driven one.
uint16_t Crc16(const uint8_t* bytes, size_t count)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// Polls in 100 ms steps so that a stop is seen even while the other side sends nothing. A poll
// timeout or error just retries. It returns false when the other side closes, recv fails, or
// stopping begins before all count bytes have come.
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

ModbusFaultPeer::ModbusFaultPeer(Fault fault)
    : m_fault(fault)
{
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 4) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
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
    // One connection after the other, as a module takes them.
    while (!m_stopping)
    {
        pollfd waiting = {m_listener, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0)
            continue;
        const int connection = accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        uint8_t request[8];
        // Each request is taken as exactly 8 bytes: slave, function, first register and count are
        // used, and the last two checksum bytes are never read or checked. A failed or short read
        // ends this connection, and the loop goes back to accepting the next one.
        while (ReadAll(connection, request, sizeof request, m_stopping))
        {
            ++m_requests;
            Answer(connection, request);
        }
        close(connection);
    }
}

void ModbusFaultPeer::Answer(int connection, const uint8_t* request)
{
    if (m_fault == Fault::Silent)
        return;
    const uint8_t function = request[1];
    const uint16_t first = uint16_t(request[2] << 8 | request[3]);
    const uint16_t count = uint16_t(request[4] << 8 | request[5]);
    std::vector<uint8_t> reply;
    reply.push_back(m_fault == Fault::WrongSlave ? uint8_t(request[0] + 1) : request[0]);
    reply.push_back(m_fault == Fault::WrongFunction ? uint8_t(function == 3 ? 4 : 3) : function);
    // Byte count of the data, e.g. count 3 gives 6 here and six data bytes below; only the low
    // byte of twice the count is sent.
    reply.push_back(uint8_t(2 * count));
    for (uint16_t i = 0; i < count; ++i)
    {
        const uint16_t value = RegisterValue(uint16_t(first + i));
        reply.push_back(uint8_t(value >> 8));
        reply.push_back(uint8_t(value & 0xFF));
    }
    uint16_t crc = Crc16(reply.data(), reply.size());
    if (m_fault == Fault::BadCrc)
        crc = uint16_t(~crc);
    // The checksum goes low byte first, as RTU frames carry it. For BadCrc it is inverted after
    // computing, so the slave, function and data stay correct.
    reply.push_back(uint8_t(crc & 0xFF));
    reply.push_back(uint8_t(crc >> 8));
    if (send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
        return;
}
