#ifndef VELQUIN_CHARTAXISDRAWING_H
#define VELQUIN_CHARTAXISDRAWING_H

#include "DrawingRecorder.h"
#include "TextExtentCache.h"
#include "TextPictures.h"

#include <functional>

// How a chart axis is drawn: the plot library's own scale decides its line,
// ticks, labels and name as it always does, on a recorder; the recorder
// measures each label through what it kept of the texts it has measured
// before, and the axis is then played on the plot's context, each label
// from its kept picture. A frame whose range and labels are those of the
// frame before thus draws its axes from what was kept, measuring nothing
// and laying out no text; the pixels are those of the library's drawing.
// Whatever the recorder does not keep, or a context that does not draw
// like its pictures, is drawn the library's own way.
class ChartAxisDrawing
{
public:
    // draw: the library's drawing of the axis on the context it is given.
    void Plot(wxDC& dc, const std::function<void(wxDC&)>& draw);

    // Whether the last Plot played a recording, and whether that recording
    // drew the same as the one before it.
    bool LastPlotPlayed() const { return m_lastPlotPlayed; }
    bool LastPlotRepeated() const { return m_lastPlotRepeated; }
    // The texts measured so far and kept.
    size_t MeasuredTexts() const { return m_extents.Count(); }

private:
    void Play(wxDC& dc, const DrawingRecorder& recording);

    // The recording of this plot and of the one before.
    DrawingRecorder m_recorders[2];
    int m_current = 0;
    TextExtentCache m_extents;
    TextPictures m_pictures;
    bool m_lastPlotPlayed = false;
    bool m_lastPlotRepeated = false;
};

#endif
