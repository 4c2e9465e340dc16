#ifndef VELQUIN_RATIOREPORTER_H
#define VELQUIN_RATIOREPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console table, keeping each benchmark's time per iteration so that a
// program can print the ratios against its baselines after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // How many times longer the first took than the second; 0 when either
    // did not run.
    double Ratio(const std::string& slow, const std::string& fast) const
    {
        const auto a = times.find(slow), b = times.find(fast);
        return a != times.end() && b != times.end() && b->second > 0 ? a->second / b->second : 0.0;
    }

    std::map<std::string, double> times;
};

#endif
