// The chart's curve strokes its lines itself, or blends them through the
// coverages of strokes it keeps: every curve a chart can hold must come out
// with exactly the pixels of the plot library's own drawing.

#include "ChartTrace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
const wxSize PLOT_SIZE(550, 300);

// A named series sampled every 0.017 s, with times and values paired by index.
struct Curve
{
    const char* what;
    std::vector<double> times;
    std::vector<double> values;
    // A view fixed on part of the curve (the rest lies beyond the margins);
    // otherwise the view fits the whole curve, as the chart does.
    bool partView;
};

// partView marks a curve whose view is fixed on part of the data instead of fitted to all of it.
Curve Sampled(const char* what, size_t count, const std::function<double(size_t)>& value, bool partView = false)
{
    Curve curve{what, {}, {}, partView};
    for (size_t i = 0; i < count; ++i)
    {
        curve.times.push_back(0.017 * double(i));
        curve.values.push_back(value(i));
    }
    return curve;
}

// Each curve covers an edge case: dense noise, a flat line, a single step, samples alternating
// between two limits, too few points for a line, a NaN gap, and a partial view. The far jumps are
// 0, 1000 or 2000 at every tenth sample, with values 0 to 3 in between.
std::vector<Curve> Curves()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        Sampled("a thousand samples of a noisy signal", 1000,
                [](size_t i) { return 80 + 6 * std::sin(0.05 * double(i)) + double((i * 7919) % 13) * 0.4; }),
        Sampled("a steady value", 1000, [](size_t) { return 85.5; }),
        Sampled("a step from zero", 1000, [](size_t i) { return i < 40 ? 0.0 : 85.4; }),
        Sampled("fast swings between the limits", 1000, [](size_t i) { return i % 2 ? 100.0 : -40.0; }),
        Sampled("two samples", 2, [](size_t i) { return double(i) * 3; }),
        Sampled("one sample", 1, [](size_t) { return 12.0; }),
        Sampled("a value that is not a number", 300, [nan](size_t i) { return i == 150 ? nan : double(i % 50); }),
        Sampled("a view on part of the curve", 1000, [](size_t i) { return 50 + 60 * std::sin(0.02 * double(i)); },
                true),
        // Steps too large to keep their coverage, between small ones.
        Sampled("a few far jumps", 40, [](size_t i) { return i % 10 == 0 ? 1000.0 * double(i % 3) : double(i % 4); }),
    };
}

// Clears a picture of the given depth to the background colour, then lets the layer draw itself
// into it. A depth of 32 gives the picture an alpha channel.
wxImage Drawn(mpFXYVector& layer, mpWindow& plot, const wxColour& background, int depth)
{
    wxBitmap bitmap(PLOT_SIZE, depth);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(background));
        dc.Clear();
        layer.Plot(dc, plot);
    }
    return bitmap.ConvertToImage();
}

// Counts the differing pixels over the first picture's area and stores the first one in firstAt.
// Both pictures here have the size PLOT_SIZE.
int DifferingPixels(const wxImage& first, const wxImage& second, wxPoint& firstAt)
{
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
}

TEST(ChartTrace, EveryCurveHasThePixelsOfThePlotLibrarysOwnDrawing)
{
    wxFrame* frame = new wxFrame(NULL, wxID_ANY, wxT("chart"));
    mpWindow* plot = new mpWindow(frame, wxID_ANY, wxPoint(0, 0), PLOT_SIZE, wxSUNKEN_BORDER);
    plot->SetMargins(10, 10, 50, 50);
    // Only the library's layer is added to the plot, so Fit works from its data. The chart's trace
    // gets the same data and draws against the same view without being added.
    mpFXYVector* library = new mpFXYVector(wxEmptyString, 0);
    plot->AddLayer(library);
    ChartTrace ours;

    // stroked: the lines are stroked by the curve itself; blended: through
    // kept coverages, which only an opaque colour allows.
    const struct
    {
        const char* what;
        wxPen pen;
        wxColour background;
        int depth;
        bool stroked;
        bool blended;
    } pens[] = {
        {"the demo's orange on the dark theme", wxPen(wxColour(255, 165, 0), 2, wxPENSTYLE_SOLID), *wxBLACK, 24, true,
         true},
        {"a blue on the light theme", wxPen(wxColour(20, 60, 200), 2, wxPENSTYLE_SOLID), *wxWHITE, 24, true, true},
        {"a wide pen on a picture with transparency", wxPen(wxColour(90, 200, 120), 4, wxPENSTYLE_SOLID),
         wxColour(40, 40, 40), 32, true, true},
        {"a half transparent pen", wxPen(wxColour(200, 30, 30, 128), 2, wxPENSTYLE_SOLID), *wxWHITE, 24, true, false},
        // Pens the toolkit strokes in other ways are left to the library.
        {"a thin pen", wxPen(wxColour(255, 165, 0), 1, wxPENSTYLE_SOLID), *wxBLACK, 24, false, false},
        {"a dashed pen", wxPen(wxColour(255, 165, 0), 2, wxPENSTYLE_SHORT_DASH), *wxBLACK, 24, false, false},
        // A template may give a chart no line colour.
        {"a pen without a colour", wxPen(wxColour(), 2, wxPENSTYLE_SOLID), *wxBLACK, 24, false, false},
    };
    for (const Curve& curve : Curves())
    {
        // Both layers get the same settings and samples for each curve.
        for (mpFXYVector* layer : {library, static_cast<mpFXYVector*>(&ours)})
        {
            layer->SetContinuity(true);
            layer->SetDrawOutsideMargins(false);
            layer->SetData(curve.times, curve.values);
        }
        plot->Fit();
        if (curve.partView)
            plot->Fit(3, 9, 20, 80);
        for (const auto& row : pens)
        {
            SCOPED_TRACE(testing::Message() << curve.what << ", " << row.what);
            library->SetPen(row.pen);
            ours.SetPen(row.pen);
            const wxImage expected = Drawn(*library, *plot, row.background, row.depth);
            const wxImage shown = Drawn(ours, *plot, row.background, row.depth);
            wxPoint at;
            EXPECT_EQ(DifferingPixels(shown, expected, at), 0)
                << "the curve differs from the library's, first at (" << at.x << ", " << at.y << ")";
            // The stroke and blend flags are only checked when a line is drawn, which needs at
            // least two samples.
            if (curve.times.size() > 1)
            {
                EXPECT_EQ(ours.LastPlotStroked(), row.stroked) << "the lines were not stroked the expected way";
                EXPECT_EQ(ours.LastPlotBlended(), row.blended) << "the lines were not blended the expected way";
                // Builds a picture of plain background. The library's curve must differ from it in
                // more than 100 pixels, so that two empty pictures cannot pass as equal. A pen
                // without a valid colour is exempt from this check.
                wxImage empty(PLOT_SIZE);
                empty.SetRGB(wxRect(PLOT_SIZE), row.background.Red(), row.background.Green(), row.background.Blue());
                if (row.pen.GetColour().IsOk())
                {
                    EXPECT_GT(DifferingPixels(expected, empty, at), 100)
                        << "the library drew no curve to compare with";
                }
            }
        }
    }
    frame->Destroy();
}
