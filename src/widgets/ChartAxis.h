#ifndef VELQUIN_CHARTAXIS_H
#define VELQUIN_CHARTAXIS_H

#include "ChartAxisDrawing.h"

#include <wxMathPlot/mathplot.h>

// One of the chart's axes (Scale: the plot library's mpScaleX or mpScaleY),
// drawn through a ChartAxisDrawing from what it keeps.
template <class Scale>
class ChartAxis : public Scale
{
public:
    template <typename... Arguments>
    explicit ChartAxis(Arguments... arguments)
        : Scale(arguments...)
    {
    }

    void Plot(wxDC& dc, mpWindow& w) override
    {
        m_drawing.Plot(dc, [this, &w](wxDC& target) { Scale::Plot(target, w); });
    }

    const ChartAxisDrawing& Drawing() const { return m_drawing; }

private:
    ChartAxisDrawing m_drawing;
};

typedef ChartAxis<mpScaleX> ChartAxisX;
typedef ChartAxis<mpScaleY> ChartAxisY;

#endif
