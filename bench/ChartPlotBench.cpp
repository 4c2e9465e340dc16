// The demo chart's plot as a frame repaints it, a thousand samples fitted
// into a 550 x 300 plot with both axes, drawn into a memory context: with the
// chart's own curve (ChartTrace) against the plot library's vector layer in
// the same run, and the curve alone against the library's curve alone.
// Needs a display (xvfb-run).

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

void DrawPlot(benchmark::State& state, mpFXYVector* curve, bool withAxes)
{
    Chart& chart = *g_chart;
    wxBitmap bitmap(PLOT_SIZE, 24);
    wxMemoryDC dc(bitmap);
    for (auto _ : state)
    {
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        if (withAxes)
        {
            chart.axisX->Plot(dc, *chart.plot);
            chart.axisY->Plot(dc, *chart.plot);
        }
        curve->Plot(dc, *chart.plot);
    }
    dc.SelectObject(wxNullBitmap);
}

void BM_PlotWithLibraryCurve(benchmark::State& state)
{
    DrawPlot(state, g_chart->library, true);
}
void BM_PlotWithChartTrace(benchmark::State& state)
{
    DrawPlot(state, g_chart->ours, true);
}
void BM_LibraryCurveAlone(benchmark::State& state)
{
    DrawPlot(state, g_chart->library, false);
}
void BM_ChartTraceAlone(benchmark::State& state)
{
    DrawPlot(state, g_chart->ours, false);
}
}

BENCHMARK(BM_PlotWithLibraryCurve)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotWithChartTrace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryCurveAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChartTraceAlone)->Unit(benchmark::kMicrosecond);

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
    std::printf("ratio plot, chart's curve : library's curve = %.3f\n",
                reporter.Ratio("BM_PlotWithChartTrace", "BM_PlotWithLibraryCurve"));
    std::printf("ratio curve alone, chart's : library's = %.3f\n",
                reporter.Ratio("BM_ChartTraceAlone", "BM_LibraryCurveAlone"));

    delete chart.ours;
    frame->Destroy();
    wxEntryCleanup();
    return 0;
}
