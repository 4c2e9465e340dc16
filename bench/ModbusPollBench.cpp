// One Modbus poll cycle of twenty registers (what the reader thread does per
// report: set the slave, read one register, twenty times) against the
// library's own server on 127.0.0.1, beside a raw round trip of the same
// request and reply bytes over a plain loopback TCP pair served by a thread
// the same way.
//
// The two are also measured interleaved, a cycle and twenty round trips in
// every iteration, so that a busy machine's changing load weighs on both
// alike. What is compared there is the processor time of the whole process,
// both ends of each link included (the server's side costs as much as the
// master's), which a busy machine's waits for a core do not inflate as they
// do the elapsed time; the median of nine such measurements is the figure
// printed at the end (goal: at most 1.3). The elapsed time's ratio is kept
// beside it.

#include "RatioReporter.h"
#include "modbus.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
const int REGISTERS_PER_CYCLE = 20;

// The request for holding register 0 of slave 1, and its reply (0x1234).
const uint8_t REQUEST[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
const uint8_t REPLY[] = {0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33};

bool ReceiveAll(int s, uint8_t* bytes, size_t count)
{
    size_t received = 0;
    while (received < count)
    {
        const ssize_t chunk = recv(s, bytes + received, count - received, 0);
        if (chunk <= 0)
            return false;
        received += size_t(chunk);
    }
    return true;
}

void NoDelay(int s)
{
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The baseline: the request and reply bytes over a plain loopback pair,
// answered by a thread of its own.
class RawPeer
{
public:
    RawPeer()
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            std::perror("raw peer");
            std::exit(1);
        }
        m_server = std::thread([listener] {
            const int connection = accept(listener, NULL, NULL);
            close(listener);
            NoDelay(connection);
            uint8_t request[sizeof REQUEST];
            while (ReceiveAll(connection, request, sizeof request))
                send(connection, REPLY, sizeof REPLY, MSG_NOSIGNAL);
            close(connection);
        });
        m_client = socket(AF_INET, SOCK_STREAM, 0);
        NoDelay(m_client);
        if (connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        {
            std::perror("raw peer");
            std::exit(1);
        }
    }

    ~RawPeer()
    {
        shutdown(m_client, SHUT_RDWR);
        close(m_client);
        m_server.join();
    }

    bool RoundTrip()
    {
        uint8_t reply[sizeof REPLY];
        send(m_client, REQUEST, sizeof REQUEST, MSG_NOSIGNAL);
        return ReceiveAll(m_client, reply, sizeof reply);
    }

private:
    int m_client = -1;
    std::thread m_server;
};

// The library's server side answering a master, each in its own thread.
class LibraryPeer
{
public:
    LibraryPeer()
    {
        m_map = modbus_mapping_new(0, 0, REGISTERS_PER_CYCLE, REGISTERS_PER_CYCLE);
        for (int i = 0; i < REGISTERS_PER_CYCLE; ++i)
            m_map->tab_registers[i] = uint16_t(0x1234 + i);
        m_server = modbus_new_tcp_pi("127.0.0.1", "0");
        m_listener = modbus_tcp_pi_listen(m_server, 1);
        sockaddr_in bound = {};
        socklen_t length = sizeof bound;
        if (m_listener == -1 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        {
            std::fprintf(stderr, "library server: %s\n", modbus_strerror(errno));
            std::exit(1);
        }
        m_thread = std::thread([this] {
            if (modbus_tcp_pi_accept(m_server, &m_listener) == -1)
                return;
            uint8_t request[MODBUS_MAX_ADU_LENGTH];
            int received;
            while ((received = modbus_receive(m_server, request)) != -1)
                modbus_reply(m_server, request, received, m_map);
            modbus_close(m_server);
        });
        m_master = modbus_new_tcp("127.0.0.1", ntohs(bound.sin_port));
        if (modbus_connect(m_master) == -1)
        {
            std::fprintf(stderr, "master: %s\n", modbus_strerror(errno));
            std::exit(1);
        }
    }

    ~LibraryPeer()
    {
        modbus_close(m_master);
        modbus_free(m_master);
        m_thread.join();
        if (m_listener != -1)
            close(m_listener);
        modbus_free(m_server);
        modbus_mapping_free(m_map);
    }

    bool PollCycle()
    {
        bool allRead = true;
        for (int i = 0; i < REGISTERS_PER_CYCLE; ++i)
        {
            uint16_t value = 0;
            modbus_set_slave(m_master, 1);
            allRead = modbus_read_registers(m_master, i, 1, &value) == 1 && allRead;
            benchmark::DoNotOptimize(value);
        }
        return allRead;
    }

private:
    modbus_mapping_t* m_map = nullptr;
    modbus_t* m_server = nullptr;
    modbus_t* m_master = nullptr;
    int m_listener = -1;
    std::thread m_thread;
};

void RawRoundTrip(benchmark::State& state)
{
    RawPeer peer;
    for (auto _ : state)
    {
        if (!peer.RoundTrip())
            state.SkipWithError("the raw peer went away");
    }
}
BENCHMARK(RawRoundTrip)->UseRealTime();

void ModbusPollCycle(benchmark::State& state)
{
    LibraryPeer peer;
    for (auto _ : state)
    {
        if (!peer.PollCycle())
            state.SkipWithError("a read failed");
    }
}
BENCHMARK(ModbusPollCycle)->UseRealTime();

// Processor time of every thread of the process, in nanoseconds.
int64_t ProcessCpuNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void CycleAgainstTwentyRoundTrips(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    RawPeer raw;
    LibraryPeer library;
    Clock::duration rawTime{};
    Clock::duration cycleTime{};
    int64_t rawCpu = 0;
    int64_t cycleCpu = 0;
    for (auto _ : state)
    {
        const int64_t startCpu = ProcessCpuNanoseconds();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < REGISTERS_PER_CYCLE; ++i)
            raw.RoundTrip();
        const Clock::time_point middle = Clock::now();
        const int64_t middleCpu = ProcessCpuNanoseconds();
        if (!library.PollCycle())
            state.SkipWithError("a read failed");
        const int64_t endCpu = ProcessCpuNanoseconds();
        const Clock::time_point end = Clock::now();
        rawTime += middle - start;
        cycleTime += end - middle;
        rawCpu += middleCpu - startCpu;
        cycleCpu += endCpu - middleCpu;
    }
    state.counters["ratio"] = rawCpu > 0 ? double(cycleCpu) / double(rawCpu) : 0;
    state.counters["wall_ratio"] = rawTime.count() > 0 ? double(cycleTime.count()) / double(rawTime.count()) : 0;
}
BENCHMARK(CycleAgainstTwentyRoundTrips)->UseRealTime()->Repetitions(9);

// Also keeps the ratio of each measured repetition of the interleaved runs
// (the runs that only size the iteration count are not reported) to print
// their median at the end.
class InterleavedRatioReporter : public RatioReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end())
                ratios.push_back(ratio->second.value);
            const auto wallRatio = run.counters.find("wall_ratio");
            if (wallRatio != run.counters.end())
                wallRatios.push_back(wallRatio->second.value);
        }
        RatioReporter::ReportRuns(runs);
    }

    std::vector<double> ratios;
    std::vector<double> wallRatios;
};
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    InterleavedRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double separate = reporter.Ratio("ModbusPollCycle/real_time", "RawRoundTrip/real_time");
    if (separate > 0)
        std::printf("poll cycle / (%d x raw round trip), separate runs: %.2fx\n", REGISTERS_PER_CYCLE,
                    separate / REGISTERS_PER_CYCLE);
    const struct
    {
        const char* what;
        std::vector<double>& ratios;
    } interleaved[] = {{"processor time", reporter.ratios}, {"elapsed time", reporter.wallRatios}};
    for (const auto& figure : interleaved)
    {
        std::vector<double>& ratios = figure.ratios;
        if (ratios.empty())
            continue;
        std::sort(ratios.begin(), ratios.end());
        std::printf("poll cycle / (%d x raw round trip), interleaved, %s, median of %zu: %.2fx (%.2f to %.2f; goal: "
                    "at most 1.3x)\n",
                    REGISTERS_PER_CYCLE, figure.what, ratios.size(), ratios[ratios.size() / 2], ratios.front(),
                    ratios.back());
    }
    benchmark::Shutdown();
    return 0;
}
