#ifndef VELQUIN_RTUPEER_H
#define VELQUIN_RTUPEER_H

// What the test's Modbus slaves share: the CRC-16 of RTU frames, in our own
// bitwise form (reflected polynomial 0xA001, start 0xFFFF), independent of
// the program's table-driven one; and a listening socket on 127.0.0.1 whose
// connections are served one after the other, as a module takes them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

inline uint16_t RtuCrc16(const uint8_t* bytes, size_t count)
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

// Appends the frame's CRC, low byte first.
inline void AppendRtuCrc(std::vector<uint8_t>& frame)
{
    const uint16_t crc = RtuCrc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
}

// A socket listening on a free port of 127.0.0.1, and the port in *port;
// -1 when none could be made.
inline int ListenOnLoopback(int* port)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        if (listener >= 0)
            close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

// Serves the listener's connections one after the other until `stopping`,
// closing each once `serve` returns.
inline void ServeOneAfterAnother(int listener, const std::atomic<bool>& stopping, const std::function<void(int)>& serve)
{
    while (!stopping)
    {
        pollfd waiting = {listener, POLLIN, 0};
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection);
        close(connection);
    }
}

#endif
