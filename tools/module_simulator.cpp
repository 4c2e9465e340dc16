// Plays a module on 127.0.0.1 for demonstrations and tests: accepts one
// connection after another and streams the demo signals as ASCII or binary
// packets, answers Modbus requests for them, or behaves badly on purpose.
//
//   module_simulator [--port N] [--mode ascii|binary|modbus|silent|close|reset|command]
//                    [--rate PACKETS_PER_SECOND] [--count N] [--once]
//                    [--can V,V,...] [--block TYPE=HEX] [--omit TYPE]
//                    [--fault silent|bad-crc|bytewise]
//
// --port 0 picks a free port; the port in use is printed on the first line.
// --count N ends each connection after N packets (close: end of stream;
// reset: the connection is aborted); 0 streams until the peer goes.
// --mode modbus answers every slave id with the demo signals in the
// registers that data/input_modbus.xml names (--rate and --count do not
// apply: the master sets the pace).
//
// --mode command answers the module's command protocol instead of streaming,
// at most --rate replies a second: reads get the requested datablocks, writes
// are kept (a later read returns them) and every request is printed as one
// line:
//   request counter=C dest=D action=A blocks=TYPE/COUNT/START:HEX,...
// --can sets the fourteen values of the CAN block (signed, decimal); without
// it they follow the demo signals. --block sets a block's whole content,
// --omit leaves a block out of every reply, --fault stays silent, corrupts
// every reply's CRC or sends replies one byte at a time.

#include "quorvel_message.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// What the command mode answers with and how it misbehaves.
struct CommandModule
{
    bool canGiven = false;
    int32_t canValues[14] = {};
    std::map<int, std::vector<uint8_t>> blocks;  // whole content per type
    std::set<int> omitted;
    std::string fault = "none";
};

struct Options
{
    int port = 65100;
    std::string mode = "ascii";
    double rate = 10.0;
    long count = 0;
    bool once = false;
    CommandModule command;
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

// ---- Command mode -------------------------------------------------------

// The demo signals as the CAN block carries them, in the order of the CAN
// input description (raw values before its formulas).
void DemoCanValues(double t, int32_t values[14])
{
    const DemoSample sample = SampleAt(t);
    values[0] = int32_t(std::lround((sample.temperature + 40) * 10));
    values[1] = sample.rpm;
    values[2] = int32_t(std::lround(sample.oilPressure * 100));
    values[3] = int32_t(std::lround(sample.speed * 10));
    values[4] = int32_t(std::lround(sample.battery * 100));
    values[5] = sample.rpm < 1200 ? 0 : 1;
    values[6] = sample.alarm;
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* bytes)
{
    if (text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2)
    {
        char* end = NULL;
        const std::string pair = text.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0')
            return false;
        bytes->push_back(uint8_t(value));
    }
    return true;
}

size_t BlockBytes(int type)
{
    return size_t(datablock_types[type].elementSize) * datablock_types[type].maxCount;
}

bool KnownType(long type)
{
    return type >= 0 && type < QUORVEL_DATABLOCK_TYPE_COUNT;
}

bool ParseCommandOption(int argc, char** argv, int* index, CommandModule* module)
{
    const std::string name = argv[*index];
    if (*index + 1 >= argc)
        return false;
    const std::string value = argv[++*index];
    if (name == "--can")
    {
        size_t position = 0;
        for (int32_t& element : module->canValues)
        {
            if (position >= value.size())
                break;
            element = int32_t(std::strtol(value.c_str() + position, NULL, 10));
            const size_t comma = value.find(',', position);
            position = comma == std::string::npos ? value.size() : comma + 1;
        }
        module->canGiven = true;
        return true;
    }
    if (name == "--block")
    {
        const size_t equals = value.find('=');
        const long type = std::strtol(value.substr(0, equals).c_str(), NULL, 10);
        std::vector<uint8_t> content;
        if (equals == std::string::npos || !KnownType(type) || !ParseHexBytes(value.substr(equals + 1), &content) ||
            content.size() != BlockBytes(int(type)))
            return false;
        module->blocks[int(type)] = content;
        return true;
    }
    if (name == "--omit")
    {
        const long type = std::strtol(value.c_str(), NULL, 10);
        module->omitted.insert(int(type));
        return KnownType(type);
    }
    if (name == "--fault")
    {
        module->fault = value;
        return value == "silent" || value == "bad-crc" || value == "bytewise";
    }
    return false;
}

std::vector<uint8_t> TextBytes(const char* text, size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < size && text[i] != '\0'; ++i)
        bytes[i] = uint8_t(text[i]);
    return bytes;
}

// A module as it leaves the factory, unless the command line says otherwise.
std::map<int, std::vector<uint8_t>> FactorySettings()
{
    std::map<int, std::vector<uint8_t>> blocks;
    blocks[DATABLOCK_MACADDRESS] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    blocks[DATABLOCK_NWTYPE] = {1};
    blocks[DATABLOCK_SECURITY] = {0};
    blocks[DATABLOCK_IP] = {192, 168, 100, 10};
    blocks[DATABLOCK_NETMASK] = {255, 255, 255, 0};
    blocks[DATABLOCK_GW] = {192, 168, 100, 1};
    blocks[DATABLOCK_SSID] = TextBytes("Velquin", 32);
    blocks[DATABLOCK_BAUDRATE] = {0x00, 0x01, 0xC2, 0x00};
    blocks[DATABLOCK_PARITY] = {0};
    blocks[DATABLOCK_STOPBITS] = {1};
    blocks[DATABLOCK_ALIAS] = TextBytes("Module", 32);
    std::vector<uint8_t> info = TextBytes("Module", 32);
    info.push_back(1);
    const std::vector<uint8_t> name = TextBytes("Velquin module", 32);
    info.insert(info.end(), name.begin(), name.end());
    info.push_back(0x01);
    info.push_back(0x02);
    blocks[DATABLOCK_INFO] = info;
    return blocks;
}

// CRC-16 with the module protocol's polynomial, bit by bit: the simulator
// checks the program's frames with a computation of its own.
uint16_t FrameCrc(const uint8_t* bytes, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? uint16_t((crc >> 1) ^ 0xA001u) : uint16_t(crc >> 1);
    }
    return crc;
}

std::string Hex(const uint8_t* bytes, size_t length)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < length; ++i)
    {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

struct Request
{
    uint16_t counter;
    uint8_t dest;
    uint16_t action;
    std::vector<uint8_t> data;
};

// Takes the first whole, valid frame out of the received bytes; bytes that
// cannot start one are dropped.
bool TakeFrame(std::string* received, Request* request)
{
    for (;;)
    {
        const size_t start = received->find("ST");
        if (start == std::string::npos)
        {
            received->erase(0, received->empty() ? 0 : received->size() - 1);
            return false;
        }
        received->erase(0, start);
        if (received->size() < 9)
            return false;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(received->data());
        const size_t dataLength = size_t(bytes[5] << 8 | bytes[6]);
        if (received->size() < dataLength + 13)
            return false;
        const uint16_t crc = uint16_t(bytes[9 + dataLength] << 8 | bytes[10 + dataLength]);
        if (crc != FrameCrc(bytes, 9 + dataLength) || bytes[11 + dataLength] != 'E' || bytes[12 + dataLength] != 'N')
        {
            std::printf("frame error\n");
            std::fflush(stdout);
            received->erase(0, 1);
            continue;
        }
        request->counter = uint16_t(bytes[2] << 8 | bytes[3]);
        request->dest = bytes[4];
        request->action = uint16_t(bytes[7] << 8 | bytes[8]);
        request->data.assign(bytes + 9, bytes + 9 + dataLength);
        received->erase(0, dataLength + 13);
        return true;
    }
}

std::vector<uint8_t> Frame(const Request& request, const std::vector<uint8_t>& data, bool corruptCrc)
{
    std::vector<uint8_t> frame = {'S', 'T', uint8_t(request.counter >> 8), uint8_t(request.counter), request.dest,
                                  uint8_t(data.size() >> 8), uint8_t(data.size()), uint8_t(request.action >> 8),
                                  uint8_t(request.action)};
    frame.insert(frame.end(), data.begin(), data.end());
    uint16_t crc = FrameCrc(frame.data(), frame.size());
    if (corruptCrc)
        crc ^= 0x00FF;
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(uint8_t(crc));
    frame.push_back('E');
    frame.push_back('N');
    return frame;
}

class CommandResponder
{
public:
    explicit CommandResponder(const CommandModule& module)
        : m_module(module), m_blocks(FactorySettings()), m_started(std::chrono::steady_clock::now())
    {
        for (const auto& preset : module.blocks)
            m_blocks[preset.first] = preset.second;
    }

    // Applies or answers one request and prints it; returns the reply's data,
    // or false when the request wants no reply.
    bool Handle(const Request& request, std::vector<uint8_t>* reply)
    {
        // Only a read names its blocks without values.
        const bool write = request.action != ACTION_READ;
        std::string line = "request counter=" + std::to_string(request.counter) +
                           " dest=" + std::to_string(request.dest) + " action=" + std::to_string(request.action) +
                           " blocks=";
        size_t position = 0;
        bool first = true;
        while (position + 4 <= request.data.size())
        {
            const uint8_t count = request.data[position];
            const int type = request.data[position + 1] << 8 | request.data[position + 2];
            const uint8_t start = request.data[position + 3];
            position += 4;
            if (!KnownType(type))
                break;
            const size_t size = datablock_types[type].elementSize;
            const size_t valueBytes = write ? count * size : 0;
            if (position + valueBytes > request.data.size())
                break;
            line += (first ? "" : ",") + std::to_string(type) + "/" + std::to_string(count) + "/" +
                    std::to_string(start) + ":" + Hex(request.data.data() + position, valueBytes);
            first = false;
            if (write)
                Store(type, start * size, request.data.data() + position, valueBytes);
            else
                Append(type, count, start, reply);
            position += valueBytes;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return request.action != ACTION_NO_REPLY;
    }

private:
    std::vector<uint8_t>& Content(int type)
    {
        std::vector<uint8_t>& content = m_blocks[type];
        content.resize(BlockBytes(type), 0);
        return content;
    }

    void Store(int type, size_t offset, const uint8_t* values, size_t length)
    {
        std::vector<uint8_t>& content = Content(type);
        for (size_t i = 0; i < length && offset + i < content.size(); ++i)
            content[offset + i] = values[i];
    }

    void Append(int type, uint8_t count, uint8_t start, std::vector<uint8_t>* reply)
    {
        if (m_module.omitted.count(type) != 0)
            return;
        if (type == DATABLOCK_CANBUS)
            FillCanBlock();
        const std::vector<uint8_t>& content = Content(type);
        const size_t size = datablock_types[type].elementSize;
        reply->push_back(count);
        reply->push_back(uint8_t(type >> 8));
        reply->push_back(uint8_t(type));
        reply->push_back(start);
        for (size_t i = start * size; i < (size_t(start) + count) * size; ++i)
            reply->push_back(i < content.size() ? content[i] : 0);
    }

    void FillCanBlock()
    {
        int32_t values[14] = {};
        if (m_module.canGiven)
            std::memcpy(values, m_module.canValues, sizeof values);
        else
            DemoCanValues(std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count(), values);
        std::vector<uint8_t>& content = Content(DATABLOCK_CANBUS);
        for (int i = 0; i < 14; ++i)
            for (int b = 0; b < 4; ++b)
                content[size_t(i * 4 + b)] = uint8_t(uint32_t(values[i]) >> (24 - 8 * b));
    }

    const CommandModule& m_module;
    std::map<int, std::vector<uint8_t>> m_blocks;
    std::chrono::steady_clock::time_point m_started;
};

void SendReply(int connection, const std::vector<uint8_t>& frame, bool bytewise)
{
    if (!bytewise)
    {
        send(connection, frame.data(), frame.size(), MSG_NOSIGNAL);
        return;
    }
    // Every byte its own segment, so the peer's receives see them one by one.
    int yes = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    for (uint8_t byte : frame)
    {
        if (send(connection, &byte, 1, MSG_NOSIGNAL) < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ServeCommands(int connection, const Options& options)
{
    const CommandModule& module = options.command;
    // One module for the whole run: what one connection writes, the next reads.
    static CommandResponder responder(module);
    // A module takes its time to answer: no more than --rate replies a second.
    const auto replyInterval = std::chrono::duration<double>(1.0 / options.rate);
    auto nextReply = std::chrono::steady_clock::now();
    std::string received;
    char chunk[4096];
    for (;;)
    {
        const ssize_t count = recv(connection, chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        received.append(chunk, size_t(count));
        Request request;
        while (TakeFrame(&received, &request))
        {
            std::vector<uint8_t> reply;
            if (!responder.Handle(request, &reply) || module.fault == "silent")
                continue;
            std::this_thread::sleep_until(nextReply);
            nextReply = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(replyInterval);
            SendReply(connection, Frame(request, reply, module.fault == "bad-crc"), module.fault == "bytewise");
        }
    }
    close(connection);
}

// ---- Options and the accept loop -----------------------------------------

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
        else if (!ParseCommandOption(argc, argv, &i, &options->command))
            return false;
    }
    const bool knownMode = options->mode == "ascii" || options->mode == "binary" || options->mode == "silent" ||
                           options->mode == "close" || options->mode == "reset" || options->mode == "modbus" ||
                           options->mode == "command";
    return knownMode && options->rate > 0 && options->port >= 0 && options->port <= 65535;
}

// Serves one connection; returns when it has ended.
void Serve(int connection, const Options& options)
{
    if (options.mode == "command")
    {
        ServeCommands(connection, options);
        return;
    }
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
                     "usage: %s [--port N] [--mode ascii|binary|modbus|silent|close|reset|command] [--rate N] "
                     "[--count N] [--once] [--can V,V,...] [--block TYPE=HEX] [--omit TYPE] "
                     "[--fault silent|bad-crc|bytewise]\n",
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
