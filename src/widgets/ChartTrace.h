#ifndef VELQUIN_CHARTTRACE_H
#define VELQUIN_CHARTTRACE_H

#include "common.h"
#include "TextExtentCache.h"

#include <wxMathPlot/mathplot.h>

#include <memory>
#include <vector>

class DrawingRecorder;

// The chart's curve: the plot library's own vector layer, which decides
// every line of the curve as it always does, with the lines stroked straight
// on the drawing context's cairo context rather than one toolkit call each.
// A time-dependent chart repaints its thousand samples every frame, and the
// toolkit's work around each short line cost a quarter of drawing it. The
// strokes are the same, one by one and in the same order, so the curve has
// the very same pixels; whatever else the library draws for the layer, or a
// pen or context the strokes cannot be repeated on, is drawn the library's
// own way.
//
// A stroke of a short line costs far more than the few pixels it covers:
// cairo builds the pen's round ends, turns the line into a polygon and
// rasterises it, every time. Lines with whole-pixel ends that differ by the
// same step cover their pixels alike wherever they lie, so on a plain
// off-screen picture the coverage of each step is rasterised once, by cairo,
// and kept; each line then blends the pen's colour into the picture through
// it with cairo's own arithmetic for an opaque colour: the pixels of the
// stroke, without its work.
class ChartTrace : public mpFXYVector
{
public:
    ChartTrace();
    ~ChartTrace() override;

    void Plot(wxDC& dc, mpWindow& w) override;

    // Whether the last Plot stroked the lines itself, and whether it blended
    // them through kept coverages.
    bool LastPlotStroked() const { return m_lastPlotStroked; }
    bool LastPlotBlended() const { return m_lastPlotBlended; }

    class StrokeCoverages;

private:
    std::unique_ptr<DrawingRecorder> m_recorder;
    TextExtentCache m_extents;
    std::unique_ptr<StrokeCoverages> m_coverages;
    bool m_lastPlotStroked = false;
    bool m_lastPlotBlended = false;
};

#endif
