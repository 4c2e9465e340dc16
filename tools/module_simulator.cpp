// Plays a module on 127.0.0.1 for demonstrations and tests: accepts one
// connection after another and streams the demo signals as ASCII or binary
// packets, answers Modbus requests for them, or behaves badly on purpose.
//
//   module_simulator [--port N] [--mode ascii|binary|modbus|silent|close|reset]
//                    [--rate PACKETS_PER_SECOND] [--count N] [--once]
//
// --port 0 picks a free port; the port in use is printed on the first line.
// --count N ends each connection after N packets (close: end of stream;
// reset: the connection is aborted); 0 streams until the peer goes.
// --mode modbus answers every slave id with the demo signals in the
// registers that data/input_modbus.xml names (--rate and --count do not
// apply: the master sets the pace).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "modbus.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Options
{
    int port = 65100;
    std::string mode = "ascii";
    double rate = 10.0;
    long count = 0;
    bool once = false;
};

// The demo engine: smooth, slightly different curves for every signal.
struct DemoSample
{
    double temperature;  // degrees Celsius
    int rpm;
    double oilPressure;  // bar
    double speed;        // km/h
    double battery;      // volts
    const char* status;
    int alarm;
};

DemoSample SampleAt(double t)
{
    DemoSample sample;
    sample.rpm = int(3200 + 2400 * std::sin(t * 0.35) + 300 * std::sin(t * 2.1));
    sample.temperature = 82 + 14 * std::sin(t * 0.08) + 2 * std::sin(t * 0.9);
    sample.oilPressure = 2.6 + 1.6 * std::sin(t * 0.35 + 0.4);
    sample.speed = 95 + 60 * std::sin(t * 0.2);
    sample.battery = 13.4 + 0.6 * std::sin(t * 0.05);
    sample.status = sample.rpm < 1200 ? "IDLE" : "RUN";
    sample.alarm = sample.oilPressure < 1.3 ? 1 : sample.temperature > 95 ? 2 : 0;
    return sample;
}

std::string AsciiPacket(const DemoSample& sample)
{
    char text[160];
    std::snprintf(text, sizeof text, "$,%d,%d,%.2f,%.1f,%d,%s,%d,OK,#",
                  int(std::lround((sample.temperature + 40) * 10)), sample.rpm, sample.oilPressure, sample.speed,
                  int(std::lround(sample.battery * 100)), sample.status, sample.alarm);
    return text;
}

// Packs fields most significant bit first, without padding.
class BitWriter
{
public:
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
        {
            if (m_used % 8 == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1u)
                m_bytes.back() |= uint8_t(0x80u >> (m_used % 8));
            ++m_used;
        }
    }
    std::string Bytes() const { return std::string(m_bytes.begin(), m_bytes.end()); }

private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0;
};

std::string BinaryPacket(const DemoSample& sample)
{
    BitWriter bits;
    bits.Put(0xAA, 8);
    bits.Put(uint32_t(std::lround((sample.temperature + 40) * 10)) & 0xFFFu, 12);
    bits.Put(uint32_t(sample.rpm) & 0xFFFFu, 16);
    bits.Put(uint32_t(std::lround(sample.oilPressure * 10)) & 0xFFu, 8);
    bits.Put(uint32_t(std::lround(sample.speed)) & 0xFFu, 8);
    bits.Put(uint32_t(std::lround(sample.battery * 100)) & 0xFFFu, 12);
    bits.Put(uint32_t(sample.alarm), 8);
    bits.Put(uint32_t(uint8_t(sample.status[0])), 8);
    bits.Put(0x55, 8);
    return bits.Bytes();
}

// ---- Modbus mode: the library's own server side answers from a map whose
// demo registers are brought up to date before each reply.
const int MODBUS_TABLE_SIZE = 128;

void UpdateDemoRegisters(modbus_mapping_t* map, double t)
{
    const DemoSample sample = SampleAt(t);
    map->tab_input_registers[0] = uint16_t(std::lround((sample.temperature + 40) * 10));
    map->tab_input_registers[1] = uint16_t(sample.rpm);
    map->tab_input_registers[2] = uint16_t(std::lround(sample.oilPressure * 100));
    map->tab_input_registers[3] = uint16_t(std::lround(sample.speed * 10));
    map->tab_input_registers[4] = uint16_t(std::lround(sample.battery * 100));
    map->tab_registers[5] = uint16_t(sample.status[0] == 'R');
    map->tab_registers[6] = uint16_t(sample.alarm);
}

int ServeModbus(const Options& options)
{
    const std::string service = std::to_string(options.port);
    modbus_t* context = modbus_new_tcp_pi("127.0.0.1", service.c_str());
    modbus_mapping_t* map =
        modbus_mapping_new(MODBUS_TABLE_SIZE, MODBUS_TABLE_SIZE, MODBUS_TABLE_SIZE, MODBUS_TABLE_SIZE);
    int listener = context != NULL && map != NULL ? modbus_tcp_pi_listen(context, 4) : -1;
    if (listener == -1)
    {
        std::fprintf(stderr, "module_simulator: cannot listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    while (modbus_tcp_pi_accept(context, &listener) != -1)
    {
        uint8_t request[MODBUS_MAX_ADU_LENGTH];
        for (;;)
        {
            const int received = modbus_receive(context, request);
            // A request with a bad CRC is skipped; anything else that fails
            // leaves the framing unknown, and the connection ends.
            if (received == -1 && errno == EMBBADCRC)
                continue;
            if (received == -1)
                break;
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            UpdateDemoRegisters(map, elapsed.count());
            if (modbus_reply(context, request, received, map) == -1 && errno != ENOPROTOOPT)
                break;
        }
        modbus_close(context);
        if (options.once)
            break;
    }
    if (listener != -1)
        close(listener);
    modbus_mapping_free(map);
    modbus_free(context);
    return 0;
}

bool ParseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        const bool hasValue = i + 1 < argc;
        if (name == "--port" && hasValue)
            options->port = std::atoi(argv[++i]);
        else if (name == "--mode" && hasValue)
            options->mode = argv[++i];
        else if (name == "--rate" && hasValue)
            options->rate = std::atof(argv[++i]);
        else if (name == "--count" && hasValue)
            options->count = std::atol(argv[++i]);
        else if (name == "--once")
            options->once = true;
        else
            return false;
    }
    const bool knownMode = options->mode == "ascii" || options->mode == "binary" || options->mode == "silent" ||
                           options->mode == "close" || options->mode == "reset" || options->mode == "modbus";
    return knownMode && options->rate > 0 && options->port >= 0 && options->port <= 65535;
}

// Serves one connection; returns when it has ended.
void Serve(int connection, const Options& options)
{
    const bool streams = options.mode == "ascii" || options.mode == "binary";
    const int pauseMs = int(1000.0 / options.rate);
    long sent = 0;
    double t = 0;
    for (;;)
    {
        // Leave as soon as the peer closes, whatever the mode.
        pollfd peer = {connection, POLLIN, 0};
        if (poll(&peer, 1, pauseMs) > 0)
        {
            char sink[256];
            if (recv(connection, sink, sizeof sink, 0) <= 0)
                break;
        }
        if (options.mode == "silent")
            continue;
        if ((options.mode == "close" || options.mode == "reset") && sent >= options.count)
        {
            if (options.mode == "reset")
            {
                linger abort = {1, 0};
                setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            break;
        }
        const DemoSample sample = SampleAt(t);
        const std::string packet = options.mode == "binary" ? BinaryPacket(sample) : AsciiPacket(sample);
        if (send(connection, packet.data(), packet.size(), MSG_NOSIGNAL) < 0)
            break;
        ++sent;
        t += 1.0 / options.rate;
        if (streams && options.count > 0 && sent >= options.count)
            break;
    }
    close(connection);
}
}

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options))
    {
        std::fprintf(stderr,
                     "usage: %s [--port N] [--mode ascii|binary|modbus|silent|close|reset] [--rate N] [--count N] "
                     "[--once]\n",
                     argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (options.mode == "modbus")
        return ServeModbus(options);

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(options.port));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0)
    {
        std::perror("module_simulator: cannot listen");
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    for (;;)
    {
        int connection = accept(listener, NULL, NULL);
        if (connection < 0)
            continue;
        Serve(connection, options);
        if (options.once)
            break;
    }
    close(listener);
    return 0;
}
