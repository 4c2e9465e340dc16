// Drawing a layout of twenty mixed widgets (needle gauges with a circular
// scale, bars with a linear scale, lamps, value displays) into an 800 x 600
// memory context, against drawing only their background pictures in the same
// run. Needs a display (xvfb-run).

#include "GenericWidget.h"
#include "InTurns.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "WidgetType.h"

#include <benchmark/benchmark.h>
#include <wx/dcmemory.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
// A picture with a diagonal shade so that nothing about it is uniform.
wxImage ShadedPicture(int width, int height, unsigned char red, unsigned char green, unsigned char blue)
{
    // Every pixel gets (x + y) % 64 added to each channel and clamped at 255, so the shade repeats
    // every 64 pixels along the diagonal; for example red 30 at x = 10, y = 70 gives 30 + 80 % 64
    // = 46.
    wxImage picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            int shade = (x + y) % 64;
            picture.SetRGB(x, y, static_cast<unsigned char>(std::min(255, red + shade)),
                           static_cast<unsigned char>(std::min(255, green + shade)),
                           static_cast<unsigned char>(std::min(255, blue + shade)));
        }
    return picture;
}

wxImage NeedlePicture(int length, int thickness)
{
    // A solid red bar whose first four columns are half transparent (alpha 120) and the rest
    // opaque; InitAlpha has to come before SetAlpha, since the alpha channel does not exist until
    // then.
    wxImage picture(length, thickness);
    picture.SetRGB(wxRect(0, 0, length, thickness), 230, 30, 30);
    picture.InitAlpha();
    for (int y = 0; y < thickness; ++y)
        for (int x = 0; x < length; ++x)
            picture.SetAlpha(x, y, static_cast<unsigned char>(x < 4 ? 120 : 255));
    return picture;
}

// Shared by every benchmark through g_layout: the types are owned here by unique_ptr, while the
// widgets are raw pointers that main deletes after the runs. All benchmarks draw into the same
// 24-bit 800 x 600 target, and frame advances on every SetValues call for the whole run.
struct Layout
{
    std::vector<std::unique_ptr<WidgetType>> types;
    std::vector<GenericWidget*> widgets;
    WidgetType* gauge = NULL;
    WidgetType* bar = NULL;
    WidgetType* lamp = NULL;
    WidgetType* display = NULL;
    KorvoPanel* panel = NULL;
    wxBitmap target{800, 600, 24};
    long frame = 0;

    // The returned pointer stays valid while the Layout lives, because the vector holds
    // unique_ptrs and growing it moves the pointers, not the types; every type puts its label at
    // (5, 5).
    WidgetType* AddType()
    {
        types.emplace_back(new WidgetType(wxT("bench"), 0, 100));
        WidgetType* type = types.back().get();
        type->labelX = 5;
        type->labelY = 5;
        return type;
    }

    // Builds four types and then twenty widgets: 6 gauges, 5 bars, 5 lamps and 4 displays. The id
    // keeps counting through all four loops, so the widgets get 0 to 19 once each. Gauges sit in
    // columns 160 apart; gauge 4 lands at (10 + 1 * 160, 10 + 1 * 160) = (170, 170). Bar 3 lands
    // at (500, 240). Gauges cycle i % 4 as red zones (0, 1, 2, 3, 0, 1), and lamps alternate
    // ledType i % 2.
    void Build()
    {
        gauge = AddType();
        gauge->background = ShadedPicture(150, 150, 30, 30, 40);
        gauge->needle = NeedlePicture(60, 6);
        gauge->needleX = 15;
        gauge->needleY = 72;
        gauge->minAngle = -45;
        gauge->maxAngle = 225;
        gauge->pivotX = 1.0f;
        gauge->pivotY = 0.5f;
        gauge->displayX = 50;
        gauge->displayY = 110;
        gauge->alertOn = ShadedPicture(12, 12, 0, 200, 0);
        gauge->alertOff = ShadedPicture(12, 12, 60, 0, 0);
        gauge->alertX = 130;
        gauge->alertY = 8;
        gauge->l_type = wxT("circular");
        gauge->l_radius = 70;
        gauge->scaleCentreX = 0.5f;
        gauge->scaleCentreY = 0.5f;

        bar = AddType();
        bar->background = ShadedPicture(80, 220, 20, 20, 60);
        bar->barImage = ShadedPicture(16, 10, 0, 120, 200);
        bar->barX = 50;
        bar->barY = 200;
        bar->l_type = wxT("linear");
        bar->l_x = 5;
        bar->l_y1 = 20;
        bar->l_y2 = 200;
        bar->displayX = 5;
        bar->displayY = 200;

        lamp = AddType();
        lamp->background = ShadedPicture(60, 60, 50, 50, 50);
        lamp->alertOn = ShadedPicture(24, 24, 0, 220, 0);
        lamp->alertOff = ShadedPicture(24, 24, 80, 0, 0);
        lamp->alertX = 18;
        lamp->alertY = 18;

        display = AddType();
        display->background = ShadedPicture(160, 50, 10, 40, 10);
        display->displayX = 10;
        display->displayY = 20;

        const wxColour scaleColour(240, 240, 200);
        int id = 0;
        for (int i = 0; i < 6; ++i, ++id)
            AddWidget(gauge, 10 + (i % 3) * 160, 10 + (i / 3) * 160, id, wxT("Gauge"), wxT("rpm"), 5, 20, scaleColour,
                      i % 4, 1);
        for (int i = 0; i < 5; ++i, ++id)
            AddWidget(bar, 500 + (i % 3) * 95, 10 + (i / 3) * 230, id, wxT("Bar"), wxT("%"), 10, 20, scaleColour, 0, 1);
        for (int i = 0; i < 5; ++i, ++id)
            AddWidget(lamp, 10 + i * 70, 340, id, wxT("Lamp"), wxEmptyString, -1, -1, scaleColour, 0, i % 2);
        for (int i = 0; i < 4; ++i, ++id)
            AddWidget(display, 10 + (i % 2) * 170, 420 + (i / 2) * 60, id, wxT("Value"), wxT("V"), -1, -1, scaleColour,
                      0, 1);
    }

    // Needs panel to be set before Build runs, since every widget is made on it; main sets it
    // first. The alert limits 20 and 80 fall inside the range that SetValues sweeps.
    void AddWidget(WidgetType* type, int x, int y, int id, const wxString& label, const wxString& unit,
                   float sensibility, float textSensibility, const wxColour& colour, int redZones, int ledType)
    {
        GenericWidget* widget = new GenericWidget(panel, type, x, y, id, id, label, unit, 1, 0, 1, 0, 100, sensibility,
                                                  textSensibility, colour, redZones, wxT("t"), wxT("v"), CHART_NONE);
        widget->m_minAlert = 20;
        widget->m_maxAlert = 80;
        widget->m_ledType = ledType;
        widgets.push_back(widget);
    }

    // With changing values, 50 + 45 sin(frame * 0.1 + i) stays between 5 and 95, crossing both
    // alert limits; widget i starts at phase i, so frame 0 gives widget 0 the value 50. With
    // steady values every widget holds 42. Frame advances in both cases.
    void SetValues(bool changing)
    {
        for (size_t i = 0; i < widgets.size(); ++i)
            widgets[i]->m_value =
                changing ? static_cast<float>(50 + 45 * std::sin(frame * 0.1 + static_cast<double>(i))) : 42.0f;
        ++frame;
    }
};

Layout* g_layout = NULL;

// The background is drawn first so the scale, indicator, alert, display and selection paint over
// it; each pass also appends one chart point per widget.
void DrawEveryStep(Layout& layout, wxDC& dc, bool changing)
{
    layout.SetValues(changing);
    for (GenericWidget* widget : layout.widgets)
    {
        widget->DrawBackground(dc);
        widget->DrawDynamicScale(dc);
        widget->DrawIndicator(dc);
        widget->DrawAlert(dc);
        widget->DrawDisplay(dc);
        widget->DrawSelection(dc);
        widget->AppendChartPoint(0);
    }
}

// BM_BackgroundPicturesOnly passes true so that it still updates the values and the frame as the
// full layout does; the in-turns baseline passes false.
void DrawBackgroundsOnly(Layout& layout, wxDC& dc, bool setValues)
{
    if (setValues)
        layout.SetValues(true);
    for (GenericWidget* widget : layout.widgets)
        widget->DrawBackground(dc);
}

void DrawFullLayout(benchmark::State& state, bool changing)
{
    Layout& layout = *g_layout;
    // The memory context selects the shared target for the whole run; deselecting it at the end
    // frees the bitmap so the next benchmark can select it again.
    wxMemoryDC dc(layout.target);
    for (auto _ : state)
        DrawEveryStep(layout, dc, changing);
    dc.SelectObject(wxNullBitmap);
}

void BM_BackgroundPicturesOnly(benchmark::State& state)
{
    Layout& layout = *g_layout;
    wxMemoryDC dc(layout.target);
    for (auto _ : state)
        DrawBackgroundsOnly(layout, dc, true);
    dc.SelectObject(wxNullBitmap);
}

// The figures that bench/figures.py prints: the whole layout against the
// background pictures alone, in turns. The baseline leaves the values alone,
// so that steady values stay steady.
void FullLayoutAgainstBackgrounds(benchmark::State& state, bool changing)
{
    Layout& layout = *g_layout;
    wxMemoryDC dc(layout.target);
    // Both lambdas capture the same layout and context, so the two sides draw into the same bitmap
    // with the same widgets.
    MeasureInTurns(
        state, 1, [&] { DrawEveryStep(layout, dc, changing); }, 4, [&] { DrawBackgroundsOnly(layout, dc, false); });
    dc.SelectObject(wxNullBitmap);
}

void BM_ValuesChangingAgainstBackgrounds(benchmark::State& state)
{
    FullLayoutAgainstBackgrounds(state, true);
}

void BM_ValuesSteadyAgainstBackgrounds(benchmark::State& state)
{
    FullLayoutAgainstBackgrounds(state, false);
}

void BM_FullLayoutValuesChangingEveryFrame(benchmark::State& state)
{
    DrawFullLayout(state, true);
}

void BM_FullLayoutSteadyValues(benchmark::State& state)
{
    DrawFullLayout(state, false);
}

// One drawing step alone, values changing every frame: where the time goes.
// The scale drawn alone is drawn on the context each time, as it is for
// widgets whose scale cannot be kept on their picture.
template <void (GenericWidget::*Step)(wxDC&)>
void BM_StepAlone(benchmark::State& state)
{
    // Each instantiation calls the one member function given as Step on every widget, after
    // changing the values as the full layout does.
    Layout& layout = *g_layout;
    wxMemoryDC dc(layout.target);
    for (auto _ : state)
    {
        layout.SetValues(true);
        for (GenericWidget* widget : layout.widgets)
            (widget->*Step)(dc);
    }
    dc.SelectObject(wxNullBitmap);
}
// Name replaces the template's spelled-out signature in the report with a readable label.
BENCHMARK_TEMPLATE(BM_StepAlone, &GenericWidget::DrawDynamicScale)->Name("BM_ScaleDrawnEachTime")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StepAlone, &GenericWidget::DrawIndicator)->Name("BM_NeedlesAndBars")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StepAlone, &GenericWidget::DrawAlert)->Name("BM_Lamps")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StepAlone, &GenericWidget::DrawDisplay)->Name("BM_ValueTextsAndLabels")->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_BackgroundPicturesOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullLayoutValuesChangingEveryFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullLayoutSteadyValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValuesChangingAgainstBackgrounds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValuesSteadyAgainstBackgrounds)->Unit(benchmark::kMicrosecond);

// The panel that the widgets' controls need, opened as the program opens an
// editor panel, in a scratch working directory with an empty layout.
std::string PrepareWorkingDirectory()
{
    // mkdtemp fills in the Xs in this local array and returns a pointer into it, so the name is
    // copied into the returned std::string before the array goes out of scope.
    char pattern[] = "/tmp/velquin-bench-XXXXXX";
    char* made = mkdtemp(pattern);
    // An empty string tells main that no directory was made or entered.
    if (made == NULL || chdir(made) != 0)
        return std::string();
    // The temporary stream is flushed and closed at the end of the statement, before the panel
    // reads the file.
    std::ofstream("config.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n <background "
                                   "filename=\"\" type=\"0\"/>\n <input type=\"INPUT_ASCII\"/>\n <title "
                                   "string=\"Bench\" image=\"\"/>\n <widgetList/>\n</root>\n";
    std::ofstream("config.ini") << "skipQuestion=true\n";
    return made;
}
}

int main(int argc, char** argv)
{
    // Initialize runs first so that it removes its own flags from argc and argv before the toolkit
    // sees them.
    benchmark::Initialize(&argc, argv);
    std::string directory = PrepareWorkingDirectory();
    if (directory.empty())
    {
        std::fprintf(stderr, "cannot make a scratch working directory\n");
        return 1;
    }
    // No box may wait for an answer while the clock runs.
    SetMessageBoxInterceptor([](const wxString& message, const wxString& caption, long) {
        // Prints the box to stderr and answers wxOK at once.
        std::fprintf(stderr, "[%s] %s\n", caption.utf8_str().data(), message.utf8_str().data());
        return int(wxOK);
    });
    // The application object has to exist before wxEntryStart, which starts the toolkit that the
    // panel and the memory contexts need.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
        return 1;
    }
    wxInitAllImageHandlers();
    MainWindow::GetInstance();

    Layout layout;
    // config.xml is the empty layout written into the current directory by
    // PrepareWorkingDirectory.
    layout.panel = new KorvoPanel(wxEmptyString, wxEmptyString, wxT("config.xml"), true);
    layout.panel->m_editorMode = false;
    layout.Build();
    // g_layout has to be set before any benchmark runs, since each one reads it.
    g_layout = &layout;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The widgets are deleted while the toolkit is still running, before wxEntryCleanup.
    for (GenericWidget* widget : layout.widgets)
        delete widget;
    std::string cleanup = "rm -rf '" + directory + "'";
    // A failed removal is reported, but the exit status stays 0.
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", directory.c_str());
    wxEntryCleanup();
    return 0;
}
