/*
 * Draws a widget's dynamic scale, either as ticks around a circle or along a vertical line, with
 * numbers beside them. The scale type's text chooses which branch runs, so at most one runs per
 * paint. Each branch copies the type's geometry and the widget's steps, range and colours into an
 * input struct. WidgetMath computes the tick end points and number positions from it, and this
 * file only strokes and writes them.
 */
#include "GenericWidget.h"
#include "GenericWidgetMath.h"
#include "WidgetType.h"

using namespace WidgetMath;

namespace
{
// Each number is written as an integer with its top-left corner at the computed point, in the
// given colour and font.
void DrawNumbers(wxDC& dc, const ScaleLayout& layout, const wxColour& colour, const wxFont& font)
{
    dc.SetTextForeground(colour);
    dc.SetFont(font);
    for (const ScaleNumber& number : layout.numbers)
        dc.DrawText(wxString::Format(wxT("%d"), number.value), number.topLeft);
}
}

void GenericWidget::DrawDynamicScale(wxDC& dc)
{
    const WidgetType& type = *m_type;
    // Both sensibilities must be positive; zero, a negative value or NaN leaves the widget without
    // a scale.
    if (!(m_sensibility > 0) || !(m_textSensibility > 0))
        return;

    // A circular scale also needs a positive radius. The background size is passed as 0x0 when
    // there is no picture.
    if (type.l_type == wxT("circular") && type.l_radius > 0)
    {
        CircularScaleInput in;
        in.widgetX = m_x;
        in.widgetY = m_y;
        in.backgroundWidth = m_bgImage.IsOk() ? m_bgImage.GetWidth() : 0;
        in.backgroundHeight = m_bgImage.IsOk() ? m_bgImage.GetHeight() : 0;
        in.centreX = type.scaleCentreX;
        in.centreY = type.scaleCentreY;
        in.radius = type.l_radius;
        in.scale = m_graphicalScale;
        in.minAngle = type.minAngle;
        in.maxAngle = type.maxAngle;
        in.tickStep = m_tickStep;
        in.labelStep = m_labelStep;
        in.sensibility = m_sensibility;
        in.textSensibility = m_textSensibility;
        in.lower = m_lower;
        in.lineColour = m_lineColour;
        in.redZones = m_redZones;
        ScaleLayout layout = CircularScale(in);

        wxPen back(wxColour(150, 150, 150), 2, wxPENSTYLE_SOLID);
        wxPen front(m_lineColour, 1, wxPENSTYLE_SOLID);
        // Each tick is stroked twice on the same line: first with a wider back pen in the tick's
        // back colour, then with a pen one pixel narrower in its front colour. This leaves a rim
        // around the front stroke. Major ticks are 3 and 2 pixels wide, minor ticks 2 and 1.
        for (const ScaleTick& tick : layout.ticks)
        {
            back.SetColour(tick.backColour);
            back.SetWidth(tick.major ? 3 : 2);
            dc.SetPen(back);
            dc.DrawLine(tick.outer, tick.inner);
            front.SetColour(tick.frontColour);
            front.SetWidth(tick.major ? 2 : 1);
            dc.SetPen(front);
            dc.DrawLine(tick.outer, tick.inner);
        }
        DrawNumbers(dc, layout, m_lineColour, m_labelFont);
    }

    // A linear scale needs a non-negative x and both y ends.
    if (type.l_type == wxT("linear") && type.l_x >= 0 && type.l_y1 >= 0 && type.l_y2 >= 0)
    {
        LinearScaleInput in;
        in.widgetX = m_x;
        in.widgetY = m_y;
        in.x = type.l_x;
        in.y1 = type.l_y1;
        in.y2 = type.l_y2;
        in.scale = m_graphicalScale;
        in.tickStep = m_tickStep;
        in.labelStep = m_labelStep;
        in.sensibility = m_sensibility;
        in.textSensibility = m_textSensibility;
        in.higher = m_higher;
        in.lineColour = m_lineColour;
        ScaleLayout layout = LinearScale(in);

        wxPen pen(m_lineColour, 1, wxPENSTYLE_SOLID);
        // A single pen per tick: major ticks 2 pixels wide, minor ticks 1.
        for (const ScaleTick& tick : layout.ticks)
        {
            pen.SetWidth(tick.major ? 2 : 1);
            dc.SetPen(pen);
            dc.DrawLine(tick.outer, tick.inner);
        }
        DrawNumbers(dc, layout, m_lineColour, m_labelFont);
    }
}
