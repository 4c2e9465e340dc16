// The demo chart's plot as a frame repaints it, a thousand samples fitted
// into a 550 x 300 plot with both axes, drawn into a memory context: with the
// chart's own layers (ChartAxisX, ChartAxisY, ChartTrace) against the plot
// library's scales and vector layer in the same run, and the curve alone and
// the axes alone against the library's. The x range moves on a little at
// every plot, as a time-dependent chart's does at every frame.
// Needs a display (xvfb-run).

#include "ChartAxis.h"
#include "ChartTrace.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
const wxSize PLOT_SIZE(550, 300);
const size_t SAMPLES = 1000;

struct Chart
{
    mpWindow* plot = NULL;
    mpScaleX* axisX = NULL;
    mpScaleY* axisY = NULL;
    ChartAxisX* oursX = NULL;
    ChartAxisY* oursY = NULL;
    mpFXYVector* library = NULL;
    ChartTrace* ours = NULL;
};
Chart* g_chart = NULL;

// A coolant temperature that wanders, one sample per frame at 60 frames/s.
void FillSamples(mpFXYVector* layer)
{
    std::vector<double> times, values;
    for (size_t i = 0; i < SAMPLES; ++i)
    {
        times.push_back(double(i) / 60.0);
        values.push_back(80 + 6 * std::sin(0.05 * double(i)) + double((i * 7919) % 13) * 0.4);
    }
    layer->SetData(times, values);
}

// The view over the samples, moved on by a sample's time at every plot and
// back at the end of the window, as a time-dependent chart's view moves.
void MoveView(Chart& chart, long plot)
{
    const double first = double(plot % 600) / 60.0;
    chart.plot->Fit(first, first + double(SAMPLES) / 60.0, 70, 95);
}

void DrawPlot(benchmark::State& state, mpLayer* axisX, mpLayer* axisY, mpFXYVector* curve)
{
    Chart& chart = *g_chart;
    wxBitmap bitmap(PLOT_SIZE, 24);
    wxMemoryDC dc(bitmap);
    long plot = 0;
    for (auto _ : state)
    {
        MoveView(chart, plot++);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        if (axisX != NULL)
        {
            axisX->Plot(dc, *chart.plot);
            axisY->Plot(dc, *chart.plot);
        }
        if (curve != NULL)
            curve->Plot(dc, *chart.plot);
    }
    dc.SelectObject(wxNullBitmap);
}

void BM_PlotWithLibraryLayers(benchmark::State& state)
{
    DrawPlot(state, g_chart->axisX, g_chart->axisY, g_chart->library);
}
void BM_PlotWithChartLayers(benchmark::State& state)
{
    DrawPlot(state, g_chart->oursX, g_chart->oursY, g_chart->ours);
}
void BM_LibraryCurveAlone(benchmark::State& state)
{
    DrawPlot(state, NULL, NULL, g_chart->library);
}
void BM_ChartTraceAlone(benchmark::State& state)
{
    DrawPlot(state, NULL, NULL, g_chart->ours);
}
void BM_LibraryAxesAlone(benchmark::State& state)
{
    DrawPlot(state, g_chart->axisX, g_chart->axisY, NULL);
}
void BM_ChartAxesAlone(benchmark::State& state)
{
    DrawPlot(state, g_chart->oursX, g_chart->oursY, NULL);
}
}

BENCHMARK(BM_PlotWithLibraryLayers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotWithChartLayers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryCurveAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChartTraceAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryAxesAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChartAxesAlone)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
        return 1;
    }

    Chart chart;
    wxFrame* frame = new wxFrame(NULL, wxID_ANY, wxT("chart"));
    chart.plot = new mpWindow(frame, wxID_ANY, wxPoint(0, 0), PLOT_SIZE, wxSUNKEN_BORDER);
    chart.plot->SetMargins(10, 10, 50, 50);
    chart.axisX = new mpScaleX(wxT("Time [s]"), mpALIGN_BOTTOM, true, mpX_NORMAL);
    chart.axisY = new mpScaleY(wxT("Temperature [°C]"), mpALIGN_LEFT, true);
    chart.oursX = new ChartAxisX(wxString(wxT("Time [s]")), int(mpALIGN_BOTTOM), true, (unsigned int)mpX_NORMAL);
    chart.oursY = new ChartAxisY(wxString(wxT("Temperature [°C]")), int(mpALIGN_LEFT), true);
    wxFont axisFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    for (mpLayer* axis : {static_cast<mpLayer*>(chart.axisX), static_cast<mpLayer*>(chart.axisY),
                          static_cast<mpLayer*>(chart.oursX), static_cast<mpLayer*>(chart.oursY)})
    {
        axis->SetFont(axisFont);
        axis->SetDrawOutsideMargins(false);
    }
    chart.library = new mpFXYVector(wxEmptyString, 0);
    chart.ours = new ChartTrace;
    for (mpFXYVector* layer : {chart.library, static_cast<mpFXYVector*>(chart.ours)})
    {
        layer->SetContinuity(true);
        layer->SetPen(wxPen(wxColour(255, 165, 0), 2, wxPENSTYLE_SOLID));
        layer->SetDrawOutsideMargins(false);
        FillSamples(layer);
    }
    chart.plot->AddLayer(chart.axisX);
    chart.plot->AddLayer(chart.axisY);
    chart.plot->AddLayer(chart.library);
    chart.plot->Fit();
    g_chart = &chart;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("ratio plot, chart's layers : library's layers = %.3f\n",
                reporter.Ratio("BM_PlotWithChartLayers", "BM_PlotWithLibraryLayers"));
    std::printf("ratio curve alone, chart's : library's = %.3f\n",
                reporter.Ratio("BM_ChartTraceAlone", "BM_LibraryCurveAlone"));
    std::printf("ratio axes alone, chart's : library's = %.3f\n",
                reporter.Ratio("BM_ChartAxesAlone", "BM_LibraryAxesAlone"));

    delete chart.ours;
    delete chart.oursX;
    delete chart.oursY;
    frame->Destroy();
    wxEntryCleanup();
    return 0;
}
