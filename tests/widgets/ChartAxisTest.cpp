// The chart's axes are drawn from what they keep (measured texts, pictures of
// their labels): every axis a chart can show must come out with exactly the
// pixels of the plot library's own drawing, on a memory picture and in the
// plot's real window, and an axis whose range did not change measures nothing.

#include "ChartAxis.h"
#include "ChartTrace.h"
#include "LivePanelTestSupport.h"
#include "PrivateDisplay.h"
#include "WindowPixels.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// Both the memory pictures and the plot windows use this size, so pictures from either source can
// be compared pixel for pixel.
const wxSize PLOT_SIZE(550, 300);

// A named series of samples; times and values are paired by index.
struct Data
{
    const char* what;
    std::vector<double> times;
    std::vector<double> values;
};

// Time i is spacing times i. For example, the coolant series has 1000 samples 1/60 s apart and
// ends at 999/60, about 16.65 s.
Data Sampled(const char* what, size_t count, double spacing, const std::function<double(size_t)>& value)
{
    Data data{what, {}, {}};
    for (size_t i = 0; i < count; ++i)
    {
        data.times.push_back(spacing * double(i));
        data.values.push_back(value(i));
    }
    return data;
}

// These ranges stress the axis labels in different ways. They cover values on both sides of zero,
// a flat range, values in the millions over times up to 11880 s, values below 0.005, and a single
// point.
std::vector<Data> Ranges()
{
    return {
        // The demo's coolant over a quarter of a minute.
        Sampled("the demo's coolant", 1000, 1.0 / 60, [](size_t i) { return 1220 + 100 * std::sin(0.01 * double(i)); }),
        Sampled("a range across zero", 200, 0.05, [](size_t i) { return -40 + 0.7 * double(i); }),
        Sampled("one steady value", 300, 0.017, [](size_t) { return 85.5; }),
        Sampled("large values over hours", 100, 120, [](size_t i) { return 1.5e6 + 1e4 * double(i % 7); }),
        Sampled("tiny values", 50, 0.001, [](size_t i) { return 1e-4 * double(i); }),
        Sampled("a single sample", 1, 1, [](size_t) { return 3; }),
    };
}

// When set is false, the test leaves the plot's colours as they are. background is the colour each
// memory picture is cleared to.
struct Theme
{
    const char* what;
    bool set;
    wxColour background, drawing;
};

const Theme THEMES[] = {
    {"the chart's start (the library's own axis pen)", false, *wxBLACK, *wxWHITE},
    {"the dark theme", true, *wxBLACK, *wxWHITE},
    {"the light theme", true, *wxWHITE, *wxBLACK},
};

// Counts the pixels whose red, green or blue differ and stores the first one, in row order, in
// firstAt; firstAt is left untouched when no pixel differs. If the pictures differ in size, every
// pixel of the first picture counts as different and firstAt is not set.
int DifferingPixels(const wxImage& first, const wxImage& second, wxPoint& firstAt)
{
    if (first.GetSize() != second.GetSize())
        return first.GetWidth() * first.GetHeight();
    int count = 0;
    for (int y = 0; y < first.GetHeight(); ++y)
        for (int x = 0; x < first.GetWidth(); ++x)
            if (first.GetRed(x, y) != second.GetRed(x, y) || first.GetGreen(x, y) != second.GetGreen(x, y) ||
                first.GetBlue(x, y) != second.GetBlue(x, y))
            {
                if (count++ == 0)
                    firstAt = wxPoint(x, y);
            }
    return count;
}

// The two axes drawn into a memory picture over the plot's background, as
// the plot's own paint draws them.
wxImage Drawn(mpLayer& axisX, mpLayer& axisY, mpWindow& plot, const wxColour& background)
{
    wxBitmap bitmap(PLOT_SIZE, 24);
    {
        // The DC lives in an inner scope so the bitmap is deselected from the memory DC before
        // ConvertToImage uses it.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(background));
        dc.Clear();
        // Labels take the plot's foreground colour, which the themes switch.
        dc.SetTextForeground(plot.GetForegroundColour());
        axisX.Plot(dc, plot);
        axisY.Plot(dc, plot);
    }
    return bitmap.ConvertToImage();
}

// The chart's plot as GenericWidget::CreateChart makes it, with either the
// library's layers or the chart's own.
struct Plot
{
    // Points to the window and to the layers added to it, so the test steps can change them later.
    mpWindow* window = NULL;
    mpScaleX* axisX = NULL;
    mpScaleY* axisY = NULL;
    mpFXYVector* curve = NULL;
};

// Builds the same window either way. When ours is true, the chart's own curve and axis layers
// replace the library's, so any pixel difference comes from the layers alone. Layers are added
// axes first, then the curve.
Plot MakePlot(wxWindow* parent, const wxPoint& at, bool ours)
{
    Plot plot;
    plot.window = new mpWindow(parent, wxID_ANY, at, PLOT_SIZE, wxSUNKEN_BORDER);
    // With the paint background style the window's pixels come from its paint alone, with no
    // separate background erase.
    plot.window->SetBackgroundStyle(wxBG_STYLE_PAINT);
    plot.window->SetColourTheme(*wxBLACK, *wxWHITE, wxColour(96, 96, 96));
    plot.curve = ours ? new ChartTrace : new mpFXYVector(wxEmptyString, 0);
    plot.curve->SetContinuity(true);
    plot.curve->SetPen(wxPen(wxColour(255, 165, 0), 2, wxPENSTYLE_SOLID));
    plot.curve->SetDrawOutsideMargins(false);
    wxFont font(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    plot.axisX = ours ? new ChartAxisX(wxString(wxT("Time [s]")), int(mpALIGN_BOTTOM), true, (unsigned int)mpX_NORMAL)
                      : new mpScaleX(wxT("Time [s]"), mpALIGN_BOTTOM, true, mpX_NORMAL);
    plot.axisY = ours ? new ChartAxisY(wxString(wxT("Temperature [°C]")), int(mpALIGN_LEFT), true)
                      : new mpScaleY(wxT("Temperature [°C]"), mpALIGN_LEFT, true);
    for (mpLayer* axis : {static_cast<mpLayer*>(plot.axisX), static_cast<mpLayer*>(plot.axisY)})
    {
        axis->SetFont(font);
        axis->SetDrawOutsideMargins(false);
    }
    plot.window->SetMargins(10, 10, 50, 50);
    plot.window->AddLayer(plot.axisX);
    plot.window->AddLayer(plot.axisY);
    plot.window->AddLayer(plot.curve);
    plot.window->EnableDoubleBuffer(true);
    plot.window->EnableMousePanZoom(false);
    plot.window->Fit();
    return plot;
}
}

TEST(ChartAxis, EveryAxisHasThePixelsOfThePlotLibrarysOwnDrawing)
{
    wxFrame* frame = new wxFrame(NULL, wxID_ANY, wxT("axes"));
    // All four axes sit in one plot, so the library's axes and the chart's axes see the same view
    // and scale. Drawn calls each layer's Plot directly, so only the pair passed to it appears in
    // a picture.
    mpWindow* plot = new mpWindow(frame, wxID_ANY, wxPoint(0, 0), PLOT_SIZE, wxSUNKEN_BORDER);
    plot->SetMargins(10, 10, 50, 50);
    wxFont font(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    mpScaleX* libraryX = new mpScaleX(wxT("Time [s]"), mpALIGN_BOTTOM, true, mpX_NORMAL);
    mpScaleY* libraryY = new mpScaleY(wxT("Temperature [°C]"), mpALIGN_LEFT, true);
    ChartAxisX* oursX = new ChartAxisX(wxString(wxT("Time [s]")), int(mpALIGN_BOTTOM), true, (unsigned int)mpX_NORMAL);
    ChartAxisY* oursY = new ChartAxisY(wxString(wxT("Temperature [°C]")), int(mpALIGN_LEFT), true);
    const std::vector<mpLayer*> axes = {libraryX, libraryY, oursX, oursY};
    for (mpLayer* axis : axes)
    {
        axis->SetFont(font);
        axis->SetDrawOutsideMargins(false);
        plot->AddLayer(axis);
    }
    mpFXYVector* data = new mpFXYVector(wxEmptyString, 0);
    plot->AddLayer(data);

    for (const Data& range : Ranges())
    {
        // Each range is loaded and the view is fitted to it before any drawing.
        data->SetData(range.times, range.values);
        plot->Fit();
        for (const Theme& theme : THEMES)
        {
            if (theme.set)
                plot->SetColourTheme(theme.background, theme.drawing, wxColour(96, 96, 96));
            for (bool ticks : {true, false})
            {
                // When ticks is true the axes draw tick marks; when it is false they draw grid
                // lines, so each setting is compared in both modes.
                SCOPED_TRACE(testing::Message() << range.what << ", " << theme.what << (ticks ? ", ticks" : ", grid"));
                libraryX->SetTicks(ticks);
                libraryY->SetTicks(ticks);
                oursX->SetTicks(ticks);
                oursY->SetTicks(ticks);
                // The library's axes, drawn on the same plot with the same theme and tick setting,
                // give the expected picture.
                const wxImage expected = Drawn(*libraryX, *libraryY, *plot, theme.background);
                const wxImage shown = Drawn(*oursX, *oursY, *plot, theme.background);
                wxPoint at;
                EXPECT_EQ(DifferingPixels(shown, expected, at), 0)
                    << "the axes differ from the library's, first at (" << at.x << ", " << at.y << ")";
                // The first drawing for each setting must report LastPlotPlayed. The second
                // drawing, with nothing changed, must report LastPlotRepeated and measure no new
                // text.
                EXPECT_TRUE(oursX->Drawing().LastPlotPlayed() && oursY->Drawing().LastPlotPlayed())
                    << "the axes were drawn the library's way";

                // The same range once more: drawn from what was kept.
                const size_t measuredX = oursX->Drawing().MeasuredTexts();
                const size_t measuredY = oursY->Drawing().MeasuredTexts();
                // Drawing the unchanged plot a second time must give the same pixels while the
                // counts of measured texts stay where they were.
                const wxImage again = Drawn(*oursX, *oursY, *plot, theme.background);
                EXPECT_EQ(DifferingPixels(again, expected, at), 0)
                    << "the axes drawn again differ from the library's, first at (" << at.x << ", " << at.y << ")";
                EXPECT_TRUE(oursX->Drawing().LastPlotRepeated() && oursY->Drawing().LastPlotRepeated());
                EXPECT_EQ(oursX->Drawing().MeasuredTexts(), measuredX) << "the x axis measured its labels again";
                EXPECT_EQ(oursY->Drawing().MeasuredTexts(), measuredY) << "the y axis measured its labels again";
            }
        }
    }
    // Destroying the frame also destroys the plot window inside it.
    frame->Destroy();
}

// The plot's own window, painted by the toolkit with its own background
// style and double buffer, shows with the chart's axes and curve exactly what
// it shows with the library's, through theme and grid switches and new data.
TEST(ChartAxis, PlotWindowShowsThePixelsOfTheLibrarysOwnLayers)
{
    // Reading screen pixels needs a display where no other window covers the plots. When the test
    // is not on one, it reruns itself by name on a private display and only checks that run's exit
    // code; inside that run, the body below executes.
    if (!OnPrivateDisplay())
    {
        EXPECT_EQ(RunOnPrivateDisplay("ChartAxis.PlotWindowShowsThePixelsOfTheLibrarysOwnLayers"), 0)
            << "the test failed on its own display (above)";
        return;
    }
    wxFrame* frame = new wxFrame(NULL, wxID_ANY, wxT("plots"), wxPoint(0, 0), wxSize(1000, 700));
    const Plot library = MakePlot(frame, wxPoint(0, 0), false);
    // The second plot starts 320 px down, below the first plot's 300 px, so neither window covers
    // the other when the pixels are read back.
    const Plot ours = MakePlot(frame, wxPoint(0, 320), true);
    frame->Show();
    frame->Raise();

    // The paint counters show when each window has actually repainted after a change.
    PaintCounter libraryPaints(library.window);
    PaintCounter ourPaints(ours.window);
    const Data coolant = Ranges()[0];
    const Data acrossZero = Ranges()[1];
    // Each step changes both plots the same way: new data, the light theme, the grid, other data,
    // and finally the dark theme with ticks again.
    const struct
    {
        const char* what;
        std::function<void(const Plot&)> change;
    } steps[] = {
        {"the first samples", [&](const Plot& plot) { plot.curve->SetData(coolant.times, coolant.values); }},
        {"the light theme",
         [&](const Plot& plot) { plot.window->SetColourTheme(*wxWHITE, *wxBLACK, wxColour(96, 96, 96)); }},
        {"the grid",
         [&](const Plot& plot) {
             plot.axisX->SetTicks(false);
             plot.axisY->SetTicks(false);
         }},
        {"other samples", [&](const Plot& plot) { plot.curve->SetData(acrossZero.times, acrossZero.values); }},
        {"the dark theme with ticks",
         [&](const Plot& plot) {
             plot.window->SetColourTheme(*wxBLACK, *wxWHITE, wxColour(96, 96, 96));
             plot.axisX->SetTicks(true);
             plot.axisY->SetTicks(true);
         }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        const int libraryBefore = libraryPaints.paints;
        const int oursBefore = ourPaints.paints;
        for (const Plot* plot : {&library, &ours})
        {
            step.change(*plot);
            // Refits the view to the changed data and asks for a repaint of the whole window.
            plot->window->Fit();
            plot->window->UpdateAll();
        }
        // Waits up to 5 s until both windows have painted at least once since the change.
        ASSERT_TRUE(PumpEventsUntil(
            [&] { return libraryPaints.paints > libraryBefore && ourPaints.paints > oursBefore; }, 5000))
            << "the plots were not painted";
        // Then waits until the chart's plot has gone 150 ms without a paint, so the pixels read
        // back come from its last paint.
        PumpUntilNoPaintFor(ourPaints, 150, 5000);
        wxPoint at;
        // The library's window is read back as the expected picture.
        EXPECT_EQ(DifferingPixels(WindowPixels(ours.window), WindowPixels(library.window), at), 0)
            << "the chart's plot differs from the library's, first at (" << at.x << ", " << at.y << ")";
    }
    frame->Destroy();
}
