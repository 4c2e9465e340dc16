// Start-up to first paint: the time from starting a process until its
// window has been painted for the first time, for the program's start page
// and for a live panel connected to the module simulator, against a bare
// toolkit frame with one panel started the same way in the same run.
//
// Each measurement starts this program again as a child in a fresh working
// directory (the run-time data the build lays out); the child tells the
// parent through a pipe when the watched window's first paint has been
// handled. The time of each case is the wall time; its counter cpu_ms is the
// child's own processor time per start-up, which the machine's other work
// hardly changes. Needs a display: xvfb-run -a build/bench/StartupBench

#include "KorvoConf.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "StartPanel.h"
#include "RatioReporter.h"
#include "SimulatorProcess.h"

#include <wx/frame.h>
#include <wx/panel.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
const char CHILD_FLAG[] = "--startup-child=";
const char* const RUNTIME_DATA[] = {"types.dat",        "input_ascii.xml",  "input_binary.xml", "input_canbus.xml",
                                    "input_modbus.xml", "config.xml",       "icons"};

// ---- The child: one start-up, then a byte on the pipe ----------------------

int g_reportFd = -1;

void ReportFirstPaint()
{
    if (g_reportFd < 0)
        return;
    const char done = '!';
    if (write(g_reportFd, &done, 1) != 1)
        std::perror("report");
    close(g_reportFd);
    g_reportFd = -1;
}

// Sees every event before it is handled: once the watched window's first
// paint event has been handled (the call queued behind it runs), report.
template <class Base>
class WatchingApp : public Base
{
public:
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_PAINT && !m_seen && m_watched != NULL &&
            event.GetEventObject() == m_watched())
        {
            m_seen = true;
            this->CallAfter([] { ReportFirstPaint(); });
        }
        return Base::FilterEvent(event);
    }

protected:
    wxWindow* (*m_watched)() = NULL;
    bool m_seen = false;
};

class BareFrameApp : public WatchingApp<wxApp>
{
public:
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(NULL, wxID_ANY, wxT("Bare"), wxDefaultPosition, wxSize(800, 600));
        s_panel = new wxPanel(frame);
        s_panel->SetBackgroundColour(*wxWHITE);
        m_watched = [] { return s_panel; };
        frame->Show();
        return true;
    }

private:
    static wxWindow* s_panel;
};
wxWindow* BareFrameApp::s_panel = NULL;

class ProgramApp : public WatchingApp<KorvoConf>
{
public:
    explicit ProgramApp(const std::string& livePort)
        : m_livePort(livePort)
    {
    }

    bool OnInit() override
    {
        if (m_livePort.empty())
            m_watched = [] { return static_cast<wxWindow*>(MainWindow::GetInstance()->m_startPanel); };
        else
            m_watched = [] { return static_cast<wxWindow*>(MainWindow::GetInstance()->m_panel); };
        if (!KorvoConf::OnInit())
            return false;
        // The start page's Connect does the same.
        if (!m_livePort.empty())
            MainWindow::GetInstance()->OpenPanel(wxT("127.0.0.1"), wxString(m_livePort), false);
        return true;
    }

private:
    std::string m_livePort;
};

int RunChild(const std::string& kind, int argc, char** argv)
{
    const char* fd = std::getenv("VELQUIN_STARTUP_FD");
    g_reportFd = fd != NULL ? std::atoi(fd) : -1;
    if (kind == "bare")
        wxApp::SetInstance(new BareFrameApp);
    else if (kind == "start")
        wxApp::SetInstance(new ProgramApp(std::string()));
    else if (kind.rfind("live:", 0) == 0)
        wxApp::SetInstance(new ProgramApp(kind.substr(5)));
    else
        return 2;
    return wxEntry(argc, argv);
}

// ---- The parent: time each start-up ---------------------------------------

std::string g_self;
std::string g_workDir;

bool PrepareWorkDir()
{
    char pattern[] = "/tmp/velquin-startup-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == NULL)
        return false;
    g_workDir = made;
    const fs::path build = fs::path(g_self).parent_path().parent_path();
    std::error_code failed;
    for (const char* name : RUNTIME_DATA)
        fs::copy(build / name, fs::path(g_workDir) / name, fs::copy_options::recursive, failed);
    std::ofstream(g_workDir + "/config.ini") << "skipQuestion=true\n";
    return fs::exists(fs::path(g_workDir) / "types.dat");
}

struct StartTimes
{
    double wallSeconds = -1;  // negative when the child sent no report within 30 s
    double cpuSeconds = 0;    // the child's processor time, up to just after its report
};

// From the fork until the child's report. The wall time holds whatever else
// the machine did meanwhile; the processor time is the child's own work.
StartTimes TimeOneStart(const std::string& kind)
{
    StartTimes times;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return times;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipeEnds[0]);
        if (chdir(g_workDir.c_str()) != 0)
            _exit(126);
        setenv("VELQUIN_STARTUP_FD", std::to_string(pipeEnds[1]).c_str(), 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        const std::string flag = CHILD_FLAG + kind;
        execl(g_self.c_str(), g_self.c_str(), flag.c_str(), (char*)NULL);
        _exit(127);
    }
    close(pipeEnds[1]);
    pollfd watched = {pipeEnds[0], POLLIN, 0};
    char done = 0;
    const bool reported = poll(&watched, 1, 30000) == 1 && read(pipeEnds[0], &done, 1) == 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    close(pipeEnds[0]);
    kill(child, SIGKILL);
    rusage used = {};
    wait4(child, NULL, 0, &used);
    if (!reported)
        return times;
    times.wallSeconds = seconds;
    times.cpuSeconds = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                       double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    return times;
}

void RunStarts(benchmark::State& state, const std::string& kind)
{
    double cpuSeconds = 0;
    long starts = 0;
    for (auto _ : state)
    {
        const StartTimes times = TimeOneStart(kind);
        if (times.wallSeconds < 0)
        {
            state.SkipWithError("the child reported no first paint");
            break;
        }
        state.SetIterationTime(times.wallSeconds);
        cpuSeconds += times.cpuSeconds;
        ++starts;
    }
    if (starts > 0)
        state.counters["cpu_ms"] = cpuSeconds * 1000.0 / double(starts);
}

void BM_BareFrameFirstPaint(benchmark::State& state)
{
    RunStarts(state, "bare");
}

void BM_StartPageFirstPaint(benchmark::State& state)
{
    RunStarts(state, "start");
}

void BM_LivePanelFirstPaint(benchmark::State& state)
{
    SimulatorProcess module({"--mode", "ascii", "--rate", "10"});
    if (module.Port() == 0)
    {
        state.SkipWithError("the module simulator did not start");
        return;
    }
    RunStarts(state, "live:" + std::to_string(module.Port()));
}

// The figures that bench/figures.py prints: the three start-ups in turns, so
// that each ratio compares start-ups made moments apart. Counters: each
// kind's processor time over the bare frame's, summed over the rounds.
void BM_FirstPaintsInTurns(benchmark::State& state)
{
    SimulatorProcess module({"--mode", "ascii", "--rate", "10"});
    if (module.Port() == 0)
    {
        state.SkipWithError("the module simulator did not start");
        return;
    }
    const std::string kinds[] = {"bare", "start", "live:" + std::to_string(module.Port())};
    double cpuSeconds[3] = {};
    for (auto _ : state)
    {
        double wallSeconds = 0;
        for (int kind = 0; kind < 3; ++kind)
        {
            const StartTimes times = TimeOneStart(kinds[kind]);
            if (times.wallSeconds < 0)
            {
                state.SkipWithError("the child reported no first paint");
                return;
            }
            wallSeconds += times.wallSeconds;
            cpuSeconds[kind] += times.cpuSeconds;
        }
        state.SetIterationTime(wallSeconds);
    }
    if (cpuSeconds[0] > 0)
    {
        state.counters["start_page_ratio"] = cpuSeconds[1] / cpuSeconds[0];
        state.counters["live_panel_ratio"] = cpuSeconds[2] / cpuSeconds[0];
    }
}
}

BENCHMARK(BM_BareFrameFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartPageFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePanelFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintsInTurns)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 2 && std::strncmp(argv[1], CHILD_FLAG, sizeof(CHILD_FLAG) - 1) == 0)
        return RunChild(argv[1] + sizeof(CHILD_FLAG) - 1, 1, argv);

    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0 || std::getenv("DISPLAY") == NULL)
    {
        std::fprintf(stderr, "needs a display and its own path\n");
        return 1;
    }
    g_self.assign(self, size_t(length));
    if (!PrepareWorkDir())
    {
        std::fprintf(stderr, "cannot lay out a working directory beside %s\n", g_self.c_str());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double startPage = reporter.Ratio("BM_StartPageFirstPaint/iterations:10/manual_time",
                                            "BM_BareFrameFirstPaint/iterations:10/manual_time");
    const double livePanel = reporter.Ratio("BM_LivePanelFirstPaint/iterations:10/manual_time",
                                            "BM_BareFrameFirstPaint/iterations:10/manual_time");
    if (startPage > 0)
        std::printf("start page first paint / bare frame first paint: %.2fx\n", startPage);
    if (livePanel > 0)
        std::printf("live panel first paint / bare frame first paint: %.2fx\n", livePanel);
    benchmark::Shutdown();

    std::error_code ignored;
    fs::remove_all(g_workDir, ignored);
    return 0;
}
