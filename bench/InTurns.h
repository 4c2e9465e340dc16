#ifndef VELQUIN_INTURNS_H
#define VELQUIN_INTURNS_H

#include <benchmark/benchmark.h>

#include <ctime>

// A figure and its baseline measured in turns inside one benchmark: every
// iteration runs a batch of the baseline and then a batch of the figure, each
// timed on this thread's processor clock. Whatever else the machine does at
// that moment (another build sharing the core's caches, a slower clock) then
// weighs on both sides alike, where two benchmarks run one after the other
// each see a different moment. A batch should take well over the clock's own
// cost (a system call): a few tens of microseconds at least.
//
// Counters: "ratio", the figure's processor time per call over the
// baseline's; "figure_us" and "baseline_us", each per call.
inline double ThreadCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <typename Figure, typename Baseline>
void MeasureInTurns(benchmark::State& state, int figureCalls, Figure figure, int baselineCalls, Baseline baseline)
{
    double figureSeconds = 0, baselineSeconds = 0;
    for (auto _ : state)
    {
        const double started = ThreadCpuSeconds();
        for (int call = 0; call < baselineCalls; ++call)
            baseline();
        const double between = ThreadCpuSeconds();
        for (int call = 0; call < figureCalls; ++call)
            figure();
        const double ended = ThreadCpuSeconds();
        baselineSeconds += between - started;
        figureSeconds += ended - between;
    }
    const double iterations = double(state.iterations());
    if (iterations <= 0 || figureCalls <= 0 || baselineCalls <= 0)
        return;
    const double figurePerCall = figureSeconds / iterations / figureCalls;
    const double baselinePerCall = baselineSeconds / iterations / baselineCalls;
    state.counters["figure_us"] = figurePerCall * 1e6;
    state.counters["baseline_us"] = baselinePerCall * 1e6;
    state.counters["ratio"] = baselinePerCall > 0 ? figurePerCall / baselinePerCall : 0;
}

#endif
