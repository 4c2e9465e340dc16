// The demo layout's share of a processor core while the module simulator
// streams its demo packets at 100 packets/s, with and without the layout's
// chart, in turns with a bare frame that only repaints: a plain panel in a
// frame of the program's size, asked to repaint 100 times a second, which
// is what the toolkit and the display server cost any window that shows
// something new at that pace.
//
// Each session opens its panel afresh the way the start page does, lets it
// run for a moment and then measures it for a few seconds: the process's
// processor time (the module is a process of its own) over the wall time.
// The chart's window is filled to its thousand samples before, as after the
// first quarter of a minute of a real session.
//
// Counters of BM_DemoShareInTurns (medians over the rounds):
//   bare_share_pct, demo_share_pct, chart_free_share_pct
//                          processor time over wall time, in percent
//   demo_ratio, chart_free_ratio
//                          the layout's share over the bare frame's
//   *_paints_per_s         paints of the measured window
//   *_xserver_share_pct    the display server's share, where it can be read
// BM_OneSession/layout:N runs one session of one kind alone (0 bare frame,
// 1 demo, 2 demo without chart), for a profiler.
//
// Run under a display: xvfb-run -a build/bench/DemoCoreShareBench

#include "GenericWidget.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "PanelBenchMain.h"
#include "SessionClocks.h"
#include "SimulatorProcess.h"

#include <benchmark/benchmark.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const int WARM_UP_MS = 1500;
const int MEASURED_MS = 4000;
const int ROUNDS = 2;
const int PACKETS_PER_SECOND = 100;
const char CHART_FREE_LAYOUT[] = "demo-without-chart.xml";

std::string g_workDir;

enum Kind
{
    BARE_FRAME,
    DEMO,
    DEMO_WITHOUT_CHART,
    KINDS
};

void PrepareWorkDir(const char* program)
{
    const fs::path dataDir = fs::absolute(fs::path(program)).parent_path().parent_path();
    char pattern[] = "/tmp/velquin-share-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == NULL || !fs::exists(dataDir / "types.dat") || !fs::exists(dataDir / "config.xml"))
    {
        std::fprintf(stderr, "no working directory, or no run-time data next to %s\n", program);
        std::exit(1);
    }
    g_workDir = made;
    for (const char* name :
         {"types.dat", "config.xml", "input_ascii.xml", "input_binary.xml", "input_canbus.xml", "input_modbus.xml"})
        fs::copy(dataDir / name, fs::path(g_workDir) / name);
    fs::copy(dataDir / "icons", fs::path(g_workDir) / "icons", fs::copy_options::recursive);
    fs::current_path(g_workDir);

    // The demo with its chart's widget element left out.
    std::ifstream demo("config.xml");
    std::stringstream text;
    text << demo.rdbuf();
    std::string layout = text.str();
    const size_t chart = layout.find("type=\"Line Chart\"");
    const size_t begin = chart == std::string::npos ? chart : layout.rfind("<widget ", chart);
    const size_t end = chart == std::string::npos ? chart : layout.find("</widget>", chart);
    if (begin == std::string::npos || end == std::string::npos)
    {
        std::fprintf(stderr, "the demo layout has no chart to leave out\n");
        std::exit(1);
    }
    layout.erase(begin, end + std::strlen("</widget>") - begin);
    std::ofstream(CHART_FREE_LAYOUT) << layout;
    std::ofstream("config.ini") << "skipQuestion=true\n";
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Share
{
    double cpuPct = 0;
    double xserverPct = -1;
    double paintsPerSecond = 0;
};

// Runs the event loop for the measured time, counting the window's paints.
Share Measure(wxWindow* painted)
{
    long paints = 0;
    auto count = [&paints](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    };
    painted->Bind(wxEVT_PAINT, count);
    const double cpuBefore = ProcessCpuSeconds();
    const double serverBefore = DisplayServerCpuSeconds();
    const double wallBefore = WallSeconds();
    RunEventLoop(MEASURED_MS);
    const double wall = WallSeconds() - wallBefore;
    Share share;
    share.cpuPct = (ProcessCpuSeconds() - cpuBefore) / wall * 100;
    if (serverBefore >= 0)
        share.xserverPct = (DisplayServerCpuSeconds() - serverBefore) / wall * 100;
    share.paintsPerSecond = double(paints) / wall;
    painted->Unbind(wxEVT_PAINT, count);
    return share;
}

Share BareFrameSession()
{
    MainWindow* main = MainWindow::GetInstance();
    wxFrame* frame = new wxFrame(NULL, wxID_ANY, wxT("Bare"), main->m_frame->GetPosition(), main->m_frame->GetSize());
    wxPanel* panel = new wxPanel(frame);
    panel->Bind(wxEVT_PAINT, [panel](wxPaintEvent&) { wxPaintDC dc(panel); });
    frame->Show();
    frame->Raise();
    wxTimer repaint;
    repaint.Bind(wxEVT_TIMER, [panel](wxTimerEvent&) { panel->Refresh(); });
    repaint.Start(1000 / PACKETS_PER_SECOND);
    RunEventLoop(WARM_UP_MS);
    const Share share = Measure(panel);
    repaint.Stop();
    frame->Destroy();
    RunEventLoop(100);
    return share;
}

// A chart that has been running for a while holds its thousand samples.
void FillCharts(KorvoPanel* panel)
{
    const int samples = 999;
    const double spacing = 1.0 / 60;
    for (GenericWidget* widget : panel->m_widgets)
    {
        if (widget->m_plot == NULL || widget->m_chartMode == CHART_NONE)
            continue;
        widget->m_chartTimes.clear();
        widget->m_chartValues.clear();
        for (int i = 0; i < samples; ++i)
        {
            const double t = i * spacing;
            // The simulator's coolant temperature, as it sends it.
            const double celsius = 82 + 14 * std::sin(t * 0.08) + 2 * std::sin(t * 0.9);
            widget->m_chartTimes.push_back(std::floor(t * 1000) / 1000);
            widget->m_chartValues.push_back(std::lround((celsius + 40) * 10));
        }
        widget->m_chartStart.tv_sec -= long(samples * spacing) + 1;
        widget->m_plotBehind = true;
    }
}

Share PanelSession(const wxString& layout, std::string& error)
{
    MainWindow* main = MainWindow::GetInstance();
    main->WriteSetting(wxT("autoload"), layout);
    SimulatorProcess module({"--rate", std::to_string(PACKETS_PER_SECOND)});
    if (module.Port() == 0)
    {
        error = "the module simulator did not start";
        return Share();
    }
    main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), module.Port()), false);
    KorvoPanel* panel = main->m_panel;
    if (panel == NULL)
    {
        error = "the live panel did not open";
        return Share();
    }
    FillCharts(panel);
    main->m_frame->Raise();
    RunEventLoop(WARM_UP_MS);
    const Share share = Measure(panel);
    main->OnHome();
    RunEventLoop(100);
    return share;
}

Share Session(Kind kind, std::string& error)
{
    switch (kind)
    {
    case DEMO:
        return PanelSession(wxT("config.xml"), error);
    case DEMO_WITHOUT_CHART:
        return PanelSession(CHART_FREE_LAYOUT, error);
    default:
        return BareFrameSession();
    }
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_DemoShareInTurns(benchmark::State& state)
{
    const char* const names[KINDS] = {"bare", "demo", "chart_free"};
    for (auto _ : state)
    {
        std::vector<double> cpu[KINDS], server[KINDS], paints[KINDS], ratio[KINDS];
        for (int round = 0; round < ROUNDS; ++round)
        {
            Share shares[KINDS];
            for (int kind = 0; kind < KINDS; ++kind)
            {
                std::string error;
                shares[kind] = Session(Kind(kind), error);
                if (!error.empty())
                {
                    state.SkipWithError(error.c_str());
                    return;
                }
                cpu[kind].push_back(shares[kind].cpuPct);
                if (shares[kind].xserverPct >= 0)
                    server[kind].push_back(shares[kind].xserverPct);
                paints[kind].push_back(shares[kind].paintsPerSecond);
            }
            for (int kind = DEMO; kind < KINDS; ++kind)
                ratio[kind].push_back(shares[BARE_FRAME].cpuPct > 0 ? shares[kind].cpuPct / shares[BARE_FRAME].cpuPct
                                                                    : 0);
        }
        state.SetIterationTime(double(ROUNDS * KINDS * MEASURED_MS) / 1000);
        for (int kind = 0; kind < KINDS; ++kind)
        {
            const std::string name = names[kind];
            state.counters[name + "_share_pct"] = Median(cpu[kind]);
            state.counters[name + "_paints_per_s"] = Median(paints[kind]);
            if (!server[kind].empty())
                state.counters[name + "_xserver_share_pct"] = Median(server[kind]);
            if (kind != BARE_FRAME)
                state.counters[name + "_ratio"] = Median(ratio[kind]);
        }
    }
}

void BM_OneSession(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string error;
        const Share share = Session(Kind(state.range(0)), error);
        if (!error.empty())
        {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(double(MEASURED_MS) / 1000);
        state.counters["share_pct"] = share.cpuPct;
        state.counters["paints_per_s"] = share.paintsPerSecond;
        if (share.xserverPct >= 0)
            state.counters["xserver_share_pct"] = share.xserverPct;
    }
}
}

BENCHMARK(BM_DemoShareInTurns)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OneSession)
    ->ArgName("layout")
    ->DenseRange(BARE_FRAME, DEMO_WITHOUT_CHART)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    return RunPanelBenchmarks(argc, argv, [](const char* program) {
        PrepareWorkDir(program);
        return g_workDir;
    });
}
