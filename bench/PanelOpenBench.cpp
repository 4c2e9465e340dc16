// How long a panel takes to open with 10, 100 and 1,000 widgets: the live
// panel (connected to a silent module on 127.0.0.1, the start page's way)
// and the layout editor (File > Open Editor), each until its first paint
// has been handled, against a bare panel of the same template without
// widgets opened the same way in the same run, in turns. The widgets are
// the demo layout's ten, repeated on a grid that keeps them all on the
// panel, one chart among every ten; one more case opens the live panel of
// 1,000 with value displays in the charts' places, to tell what the charts
// (a plot window and four buttons each) cost.
//
// Counters of each case:
//   open_ms           wall time from the command to the first paint handled
//   cpu_ms            processor time of the program and the display server
//                     in that time
//   bare_open_ms, bare_cpu_ms  the same for the bare panel
//   ratio             cpu_ms / bare_cpu_ms
//   windows           the panel's child windows once open
//
// Run under a display: xvfb-run -a build/bench/PanelOpenBench

#include "FloodPeer.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "PanelBenchMain.h"
#include "SessionClocks.h"

#include <benchmark/benchmark.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const char BARE_TEMPLATE[] = "bare.xml";
// A first paint that has not come within this time counts as a failed open.
const int PAINT_DEADLINE_MS = 60000;

std::string TemplateName(int widgets, bool charts)
{
    return "grid-" + std::to_string(widgets) + (charts ? "" : "-without-charts") + ".xml";
}

// The demo template's widget elements, as the build lays them out.
std::vector<std::string> DemoWidgets(const std::string& demo)
{
    std::vector<std::string> widgets;
    const std::regex element("<widget [^]*?</widget>");
    for (std::sregex_iterator it(demo.begin(), demo.end(), element), end; it != end; ++it)
        widgets.push_back(it->str());
    return widgets;
}

std::string SetAttribute(std::string widget, const std::string& name, long value)
{
    const std::regex attribute(" " + name + "=\"-?[0-9]+\"");
    return std::regex_replace(widget, attribute, " " + name + "=\"" + std::to_string(value) + "\"",
                              std::regex_constants::format_first_only);
}

long AttributeOf(const std::string& widget, const std::string& name)
{
    std::smatch found;
    const std::regex attribute(" " + name + "=\"(-?[0-9]+)\"");
    return std::regex_search(widget, found, attribute) ? std::atol(found[1].str().c_str()) : 0;
}

// The demo's template with its widget list replaced by `count` widgets: copy
// k of the demo's widgets moved by a step of the grid, every widget with an
// id of its own; without charts, value displays stand in for them.
void WriteGridTemplate(const std::string& demo, const std::vector<std::string>& widgets, int count, bool charts,
                       const std::string& path)
{
    const std::size_t listBegins = demo.find("<widgetList>") + std::string("<widgetList>").size();
    const std::size_t listEnds = demo.find("</widgetList>");
    std::ostringstream list;
    for (int i = 0; i < count; ++i)
    {
        const std::string& widget = widgets[std::size_t(i) % widgets.size()];
        const int copy = i / int(widgets.size());
        std::string placed = SetAttribute(widget, "id", i);
        placed = SetAttribute(placed, "x", AttributeOf(widget, "x") + (copy % 10) * 7);
        placed = SetAttribute(placed, "y", AttributeOf(widget, "y") + (copy / 10) * 7);
        if (!charts)
            placed = std::regex_replace(placed, std::regex("type=\"Line Chart\""), "type=\"Value Display\"");
        list << placed << "\n";
    }
    std::ofstream(path) << demo.substr(0, listBegins) << "\n" << list.str() << demo.substr(listEnds);
}

std::string PrepareWorkDir(const char* program)
{
    const fs::path dataDir = fs::absolute(fs::path(program)).parent_path().parent_path();
    char pattern[] = "/tmp/velquin-open-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == NULL || !fs::exists(dataDir / "types.dat") || !fs::exists(dataDir / "config.xml"))
    {
        std::fprintf(stderr, "no working directory, or no run-time data next to %s\n", program);
        std::exit(1);
    }
    const std::string workDir = made;
    for (const char* name : {"types.dat", "config.xml", "input_ascii.xml", "input_binary.xml", "input_canbus.xml",
                             "input_modbus.xml"})
        fs::copy(dataDir / name, fs::path(workDir) / name);
    fs::copy(dataDir / "icons", fs::path(workDir) / "icons", fs::copy_options::recursive);
    fs::current_path(workDir);

    std::ifstream demoFile("config.xml");
    const std::string demo((std::istreambuf_iterator<char>(demoFile)), std::istreambuf_iterator<char>());
    const std::vector<std::string> widgets = DemoWidgets(demo);
    if (widgets.empty())
    {
        std::fprintf(stderr, "the demo template holds no widget\n");
        std::exit(1);
    }
    WriteGridTemplate(demo, widgets, 0, true, BARE_TEMPLATE);
    for (int count : {10, 100, 1000})
        WriteGridTemplate(demo, widgets, count, true, TemplateName(count, true));
    WriteGridTemplate(demo, widgets, 1000, false, TemplateName(1000, false));
    std::ofstream("config.ini") << "skipQuestion=true\nautoload=" << BARE_TEMPLATE << "\n";
    return workDir;
}

struct Opening
{
    double wallMs = 0;
    double cpuMs = 0;
    std::size_t widgets = 0;
    std::size_t windows = 0;
    bool painted = false;
};

double CpuNow()
{
    const double server = DisplayServerCpuSeconds();
    return ProcessCpuSeconds() + (server > 0 ? server : 0);
}

// Opens the template as the user does and waits until the panel's first
// paint has been handled; then goes Home.
Opening Open(const std::string& templatePath, bool editor)
{
    MainWindow* main = MainWindow::GetInstance();
    main->WriteSetting(wxT("autoload"), wxString::FromUTF8(templatePath.c_str()));
    // Nothing of the panel before (its closing, its repaints) is counted.
    RunEventLoop(50);

    Opening opened;
    FloodPeer silentModule([](long) { return std::string(); }, 0, 1.0, false);
    // Shared with the calls the paints queue, which may outlive this call.
    const auto painted = std::make_shared<bool>(false);
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = CpuNow();
    if (editor)
    {
        wxCommandEvent openEditor(wxEVT_MENU, wxID_EDIT);
        main->m_frame->GetEventHandler()->ProcessEvent(openEditor);
    }
    else
        main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), silentModule.Port()), false);
    KorvoPanel* panel = main->m_panel;
    if (panel != NULL)
    {
        // Bound after the panel's own handler, so run before it: the paint
        // is over when the call queued here runs.
        panel->Bind(wxEVT_PAINT, [painted, panel](wxPaintEvent& event) {
            panel->CallAfter([painted] { *painted = true; });
            event.Skip();
        });
        const auto deadline = started + std::chrono::milliseconds(PAINT_DEADLINE_MS);
        while (!*painted && std::chrono::steady_clock::now() < deadline)
            RunEventLoop(1);
    }
    opened.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    opened.cpuMs = (CpuNow() - cpuStarted) * 1000.0;
    opened.painted = *painted;
    if (panel != NULL)
    {
        opened.widgets = panel->m_widgets.size();
        opened.windows = panel->GetChildren().GetCount();
    }
    wxCommandEvent home(wxEVT_MENU, wxID_NEW);
    main->m_frame->GetEventHandler()->ProcessEvent(home);
    RunEventLoop(50);
    silentModule.Stop();
    return opened;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Arguments: editor (0 live, 1 editor), widget count, charts (0: value
// displays in their places).
void BM_PanelOpen(benchmark::State& state)
{
    const bool editor = state.range(0) != 0;
    const int widgets = int(state.range(1));
    const bool charts = state.range(2) != 0;
    std::vector<double> wall, cpu, bareWall, bareCpu;
    std::size_t windows = 0;
    for (auto _ : state)
    {
        const Opening bare = Open(BARE_TEMPLATE, editor);
        const Opening full = Open(TemplateName(widgets, charts), editor);
        if (!bare.painted || !full.painted || full.widgets != std::size_t(widgets))
        {
            state.SkipWithError("a panel did not open with its widgets, or was never painted");
            return;
        }
        bareWall.push_back(bare.wallMs);
        bareCpu.push_back(bare.cpuMs);
        wall.push_back(full.wallMs);
        cpu.push_back(full.cpuMs);
        windows = full.windows;
    }
    state.counters["open_ms"] = Median(wall);
    state.counters["cpu_ms"] = Median(cpu);
    state.counters["bare_open_ms"] = Median(bareWall);
    state.counters["bare_cpu_ms"] = Median(bareCpu);
    state.counters["ratio"] = Median(bareCpu) > 0 ? Median(cpu) / Median(bareCpu) : 0;
    state.counters["windows"] = double(windows);
}
BENCHMARK(BM_PanelOpen)
    ->ArgNames({"editor", "widgets", "charts"})
    ->ArgsProduct({{0, 1}, {10, 100, 1000}, {1}})
    ->Args({0, 1000, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
}

int main(int argc, char** argv)
{
    return RunPanelBenchmarks(argc, argv, PrepareWorkDir);
}
