#ifndef VELQUIN_CHARTTRACE_H
#define VELQUIN_CHARTTRACE_H

#include "common.h"

#include <wxMathPlot/mathplot.h>

#include <memory>
#include <vector>

// The chart's curve: the plot library's own vector layer, which decides
// every line of the curve as it always does, with the lines stroked straight
// on the drawing context's cairo context rather than one toolkit call each.
// A time-dependent chart repaints its thousand samples every frame, and the
// toolkit's work around each short line cost a quarter of drawing it. The
// strokes are the same, one by one and in the same order, so the curve has
// the very same pixels; whatever else the library draws for the layer, or a
// pen or context the strokes cannot be repeated on, is drawn the library's
// own way.
class ChartTrace : public mpFXYVector
{
public:
    ChartTrace();
    ~ChartTrace() override;

    void Plot(wxDC& dc, mpWindow& w) override;

    // Whether the last Plot stroked the lines itself.
    bool LastPlotStroked() const { return m_lastPlotStroked; }

    class LineRecorder;

private:
    std::unique_ptr<LineRecorder> m_recorder;
    bool m_lastPlotStroked = false;
};

#endif
