// What drawing a live panel's layout costs: the whole layout drawn into an
// 800 x 600 memory bitmap, as the panel composes each frame off-screen,
// with the widgets' values changing between draws. Baselines in the same
// run: the background alone (through the panel, and as one plain bitmap
// copy) and the background scaled afresh for every draw.
//
// Run under a display: xvfb-run -a build/bench/LayoutRedrawBench

#include "GenericWidget.h"
#include "InTurns.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "PanelBenchMain.h"
#include "WidgetFactory.h"
#include "WidgetType.h"

#include <benchmark/benchmark.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const wxSize PANEL_SIZE(800, 600);
const int LAYOUT_WIDGETS = 20;

// A working directory laid out like the program's: the data that the build
// placed next to the binaries, with stand-ins for pictures not made yet.
std::string g_workDir;
std::string g_skipDemo;
std::deque<WidgetType> g_madeUpTypes;

wxImage GradientPicture(int width, int height)
{
    wxImage picture(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.SetRGB(x, y, (unsigned char)(x * 255 / width), (unsigned char)(y * 255 / height),
                           (unsigned char)((x + y) % 256));
    return picture;
}

void PrepareWorkDir(const char* program)
{
    const fs::path dataDir = fs::absolute(fs::path(program)).parent_path().parent_path();
    char pattern[] = "/tmp/velquin-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == NULL)
    {
        std::perror("mkdtemp");
        std::exit(1);
    }
    g_workDir = made;
    for (const char* name : {"config.xml", "types.dat", "input_ascii.xml", "input_binary.xml", "input_canbus.xml",
                             "input_modbus.xml"})
        if (fs::exists(dataDir / name))
            fs::copy(dataDir / name, fs::path(g_workDir) / name);
    if (fs::exists(dataDir / "icons"))
        fs::copy(dataDir / "icons", fs::path(g_workDir) / "icons", fs::copy_options::recursive);
    fs::create_directories(fs::path(g_workDir) / "icons");
    fs::current_path(g_workDir);

    wxInitAllImageHandlers();
    if (!fs::exists("icons/background.jpg"))
        GradientPicture(1024, 768).SaveFile(wxT("icons/background.jpg"), wxBITMAP_TYPE_JPEG);
    if (!fs::exists("types.dat"))
        g_skipDemo = "no widget catalogue (types.dat) in the build's data";
}

KorvoPanel* MakePanel(const wxString& templatePath)
{
    KorvoPanel* panel = new KorvoPanel(wxEmptyString, wxEmptyString, templatePath, true);
    panel->SetSize(PANEL_SIZE);
    // Drawn as a live panel draws: no edit frames, and chart samples taken.
    panel->m_editorMode = false;
    for (GenericWidget* widget : panel->m_widgets)
        widget->SetEditMode(false);
    return panel;
}

void WriteTemplate(const std::string& path, const std::string& widgets)
{
    FILE* file = std::fopen(path.c_str(), "w");
    std::fprintf(file,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
                 "<background filename=\"icons/background.jpg\" type=\"1\"/><input type=\"INPUT_ASCII\"/>"
                 "<title string=\"Velquin\" image=\"\"/><widgetList>%s</widgetList></root>",
                 widgets.c_str());
    std::fclose(file);
}

// Twenty instruments in a 5 x 4 grid. With the catalogue, of its types;
// without it, of made-up types with a dial, a needle and a bar.
KorvoPanel* MakeTwentyWidgetPanel()
{
    WriteTemplate("bench-empty.xml", "");
    KorvoPanel* panel = MakePanel(wxT("bench-empty.xml"));

    WidgetFactory* catalogue = fs::exists("types.dat") ? WidgetFactory::GetInstance() : NULL;
    std::vector<WidgetType*> types;
    if (catalogue != NULL)
        for (const wxString& name : catalogue->GetTypeNames())
        {
            WidgetType* type = catalogue->GetType(name);
            if (type->chartType < 0)
                types.push_back(type);
        }
    if (types.empty())
    {
        GradientPicture(140, 140).SaveFile(wxT("icons/bench-dial.png"), wxBITMAP_TYPE_PNG);
        GradientPicture(60, 6).SaveFile(wxT("icons/bench-needle.png"), wxBITMAP_TYPE_PNG);
        g_madeUpTypes.emplace_back(wxT("Bench Dial"), 0.0f, 100.0f);
        WidgetType& dial = g_madeUpTypes.back();
        dial.background = GradientPicture(140, 140);
        dial.SetIndicator(wxT("icons/bench-needle.png"), 70, 70, -45, 225, 0.1f, 0.5f);
        dial.displayX = 50;
        dial.displayY = 100;
        dial.l_type = wxT("circular");
        dial.l_radius = 60;
        dial.scaleCentreX = 70;
        dial.scaleCentreY = 70;
        types.push_back(&dial);
    }

    for (int i = 0; i < LAYOUT_WIDGETS; ++i)
    {
        GenericWidget* widget = new GenericWidget(panel, types[i % types.size()], 10 + (i % 5) * 155,
                                                  40 + (i / 5) * 140, i, i, wxT("Signal"), wxT("unit"), 1.0f, 0.0f,
                                                  1.0f, 0.0f, 100.0f, 10.0f, 20.0f, *wxWHITE, 2, wxEmptyString,
                                                  wxEmptyString, CHART_NONE);
        widget->m_ledType = 0;
        widget->m_minAlert = 10;
        widget->m_maxAlert = 90;
        widget->SetEditMode(false);
        panel->m_widgets.push_back(widget);
    }
    return panel;
}

// One packet's worth of new values for every widget.
void FeedValues(KorvoPanel* panel, int round)
{
    for (size_t i = 0; i < panel->m_widgets.size(); ++i)
        panel->m_widgets[i]->m_value = float(50.0 + 45.0 * std::sin(0.1 * round + double(i)));
}

void RunLayout(benchmark::State& state, KorvoPanel* panel)
{
    wxBitmap bitmap(PANEL_SIZE, 24);
    wxMemoryDC dc(bitmap);
    int round = 0;
    for (auto _ : state)
    {
        FeedValues(panel, ++round);
        panel->DrawLayout(dc, 1);
    }
    dc.SelectObject(wxNullBitmap);
    state.counters["widgets"] = double(panel->m_widgets.size());
}

void BM_BackgroundBitmapCopy(benchmark::State& state)
{
    // The floor of any frame: one 800 x 600 bitmap onto the target.
    const wxBitmap background(GradientPicture(PANEL_SIZE.GetWidth(), PANEL_SIZE.GetHeight()));
    wxBitmap bitmap(PANEL_SIZE, 24);
    wxMemoryDC dc(bitmap);
    for (auto _ : state)
        dc.DrawBitmap(background, 0, 0, true);
}

// The figures that bench/figures.py prints: a layout redrawn against the
// bitmap copy, in turns, each onto a target of its own. Each batch lasts
// about a millisecond, so that neither side is measured mostly cold, just
// after the other has filled the caches with its own pictures.
void LayoutAgainstBitmapCopy(benchmark::State& state, KorvoPanel* panel, int layoutDraws)
{
    const wxBitmap background(GradientPicture(PANEL_SIZE.GetWidth(), PANEL_SIZE.GetHeight()));
    wxBitmap copyTarget(PANEL_SIZE, 24), layoutTarget(PANEL_SIZE, 24);
    wxMemoryDC copyDc(copyTarget), layoutDc(layoutTarget);
    int round = 0;
    MeasureInTurns(
        state, layoutDraws,
        [&] {
            FeedValues(panel, ++round);
            panel->DrawLayout(layoutDc, 1);
        },
        20, [&] { copyDc.DrawBitmap(background, 0, 0, true); });
    layoutDc.SelectObject(wxNullBitmap);
    copyDc.SelectObject(wxNullBitmap);
}

void BM_DemoAgainstBitmapCopy(benchmark::State& state)
{
    if (!g_skipDemo.empty())
    {
        state.SkipWithError(g_skipDemo.c_str());
        return;
    }
    KorvoPanel* panel = MakePanel(wxT("config.xml"));
    LayoutAgainstBitmapCopy(state, panel, 3);
    panel->Destroy();
}

void BM_TwentyWidgetsAgainstBitmapCopy(benchmark::State& state)
{
    KorvoPanel* panel = MakeTwentyWidgetPanel();
    LayoutAgainstBitmapCopy(state, panel, 1);
    panel->Destroy();
}

void BM_BackgroundScaledEveryDraw(benchmark::State& state)
{
    // The background as it would cost without the panel's kept bitmap: the
    // picture scaled to fill the panel and converted on every draw.
    wxImage picture;
    {
        wxLogNull quiet;
        picture.LoadFile(wxT("icons/background.jpg"), wxBITMAP_TYPE_ANY);
    }
    wxBitmap bitmap(PANEL_SIZE, 24);
    wxMemoryDC dc(bitmap);
    const float aspect = float(picture.GetWidth()) / float(picture.GetHeight());
    for (auto _ : state)
    {
        int width = PANEL_SIZE.GetWidth();
        int height = int(PANEL_SIZE.GetWidth() / aspect);
        if (height < PANEL_SIZE.GetHeight())
        {
            width = int(aspect * PANEL_SIZE.GetHeight());
            height = PANEL_SIZE.GetHeight();
        }
        dc.DrawBitmap(wxBitmap(picture.Scale(width, height)), 0, 0, true);
    }
}

void BM_LayoutWithoutWidgets(benchmark::State& state)
{
    WriteTemplate("bench-empty.xml", "");
    KorvoPanel* panel = MakePanel(wxT("bench-empty.xml"));
    RunLayout(state, panel);
    panel->Destroy();
}

void BM_LayoutDemo(benchmark::State& state)
{
    if (!g_skipDemo.empty())
    {
        state.SkipWithError(g_skipDemo.c_str());
        return;
    }
    KorvoPanel* panel = MakePanel(wxT("config.xml"));
    RunLayout(state, panel);
    panel->Destroy();
}

void BM_LayoutTwentyWidgets(benchmark::State& state)
{
    KorvoPanel* panel = MakeTwentyWidgetPanel();
    RunLayout(state, panel);
    panel->Destroy();
}

void BM_LayoutTwentyWidgetsWithGrid(benchmark::State& state)
{
    KorvoPanel* panel = MakeTwentyWidgetPanel();
    panel->m_showGrid = true;
    RunLayout(state, panel);
    panel->Destroy();
}
}

BENCHMARK(BM_BackgroundBitmapCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackgroundScaledEveryDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutWithoutWidgets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutDemo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutTwentyWidgets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutTwentyWidgetsWithGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoAgainstBitmapCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwentyWidgetsAgainstBitmapCopy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunPanelBenchmarks(argc, argv, [](const char* program) {
        PrepareWorkDir(program);
        return g_workDir;
    });
}
