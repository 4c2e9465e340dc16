/*
 * Paints one widget's layers from its member state. DrawBackground draws the background picture,
 * or a prebuilt picture that already includes the scale. DrawIndicator draws the rotated needle
 * and the fill bar. DrawAlert draws the blinking lamp, DrawDisplay the value text and label, and
 * DrawSelection the edit-mode outline. Converted bitmaps and the last needle rotation are kept in
 * m_drawingCache, so a repeat paint with unchanged pictures and angle does no conversion or
 * rotation.
 */
#include "GenericWidget.h"
#include "GenericWidgetCache.h"
#include "GenericWidgetMath.h"
#include "WidgetType.h"

#include <cmath>

using namespace WidgetMath;

void GenericWidget::DrawBackground(wxDC& dc)
{
    DrawingCache& cache = *m_drawingCache;
    // Cleared on every paint, so a device context from an earlier paint is never taken as already
    // carrying the scale.
    cache.scaleDrawnWithBackground = NULL;
    if (!m_bgImage.IsOk())
        return;
    // The dynamic scale comes next in every paint; when it can be had with
    // the picture, it is.
    const wxBitmap* withScale = BackgroundWithScale(*this, cache.scale);
    // When a combined background-and-scale bitmap is available, it is drawn and the context is
    // recorded. Otherwise the plain cached background is drawn.
    if (withScale != NULL)
    {
        dc.DrawBitmap(*withScale, m_x, m_y, false);
        cache.scaleDrawnWithBackground = &dc;
        return;
    }
    dc.DrawBitmap(cache.background.Get(m_bgImage), m_x, m_y, false);
}

void GenericWidget::DrawIndicator(wxDC& dc)
{
    const WidgetType& type = *m_type;

    // The value is clamped only when a dynamic scale (both sensibilities positive) or a needle
    // exists. A NaN sensibility fails the > 0 test.
    if ((m_sensibility > 0 && m_textSensibility > 0) || m_needleImage.IsOk())
        m_value = ClampValue(m_value, m_scaleFactor, m_offsetFactor, m_lower, m_higher);

    // A needle needs both offsets non-negative; the constructor's -1 leaves it undrawn.
    if (m_needleX >= 0 && m_needleY >= 0 && m_needleImage.IsOk())
    {
        float degrees = NeedleAngle(m_value, m_scaleFactor, m_offsetFactor, m_lower, m_higher, type.minAngle,
                                    type.maxAngle);
        // Degrees become negated radians: 90 degrees gives about -1.5708.
        float radians = static_cast<float>(-degrees * M_PI / 180);
        // A value that gives no angle (NaN, or a scale range of nothing)
        // would make the rotation meaningless: the needle is left out.
        if (std::isfinite(radians))
        {
            // The pivot is the type's pivot fractions scaled by the needle's size: a 40-pixel-wide
            // needle with pivotX 0.5 pivots at x 20.
            wxPoint pivot(TruncToInt(m_needleImage.GetWidth() * type.pivotX),
                          TruncToInt(m_needleImage.GetHeight() * type.pivotY));
            RotatedNeedle& needle = m_drawingCache->needle;
            // Rotation runs only when the picture, angle or pivot differ from the stored ones. The
            // offset that Rotate reports is how far the rotated image's origin moved, and it is
            // added when drawing so the pivot stays in place.
            if (!needle.Matches(m_needleImage, radians, pivot))
            {
                wxPoint offset;
                wxImage rotated = m_needleImage.Rotate(radians, pivot, true, &offset);
                needle.Store(m_needleImage, radians, pivot, rotated, offset);
            }
            dc.DrawBitmap(needle.Bitmap(), m_x + m_needleX + needle.Offset().x, m_y + m_needleY + needle.Offset().y,
                          true);
        }
    }

    // A bar is drawn only when the type gives it a non-negative position.
    if (type.barX >= 0 && type.barY >= 0)
    {
        // A bar filled with a colour only has no picture to take its width from.
        int width = type.barImage.IsOk() ? type.barImage.GetWidth() : COLOUR_BAR_WIDTH;
        BarGeometry bar = ComputeBar(m_value, m_scaleFactor, m_offsetFactor, m_lower, m_higher, type.l_y1, type.l_y2,
                                     type.barX, type.barY, width, m_graphicalScale, m_x, m_y);
        wxBrush brush;
        if (m_barImage.IsOk())
        {
            // The bar is painted with the widget's own bar picture as a pattern. Without one, it
            // uses the type's colour text.
            brush = wxBrush(m_drawingCache->barPattern.Get(m_barImage));
        }
        else
        {
            wxColour colour;
            // If the colour text cannot be parsed, the brush stays invalid and no bar is drawn.
            if (colour.Set(type.barColour))
                brush = wxBrush(colour, wxBRUSHSTYLE_SOLID);
        }
        dc.SetPen(*wxTRANSPARENT_PEN);
        // The transparent pen leaves the bar without an outline. An empty or inverted rectangle is
        // skipped.
        if (brush.IsOk() && bar.rect.width > 0 && bar.rect.height > 0)
        {
            dc.SetBrush(brush);
            dc.DrawRectangle(bar.rect);
        }
    }
}

void GenericWidget::DrawAlert(wxDC& dc)
{
    // A clock set in m_blinkClock replaces the system time, so blinking can be driven without
    // waiting.
    time_t now = m_blinkClock ? m_blinkClock() : std::time(NULL);
    // The first paint seeds the toggle time even when the lamp pictures are missing, so the blink
    // period starts counting from that paint.
    if (m_firstDraw)
    {
        m_lastToggle = now;
        m_firstDraw = false;
    }
    if (!m_alertOnImage.IsOk() || !m_alertOffImage.IsOk())
        return;

    bool alarm = IsAlarm(EngineeringValue(m_value, m_scaleFactor, m_offsetFactor), m_minAlert, m_maxAlert);
    LampPicture picture = ChooseLampPicture(alarm, m_ledType, now, m_lastToggle, m_blinkOn);
    int x = m_x + m_alertX;
    int y = m_y + m_alertY;
    // Any other lamp choice draws nothing on this paint.
    if (picture == LAMP_LIT)
        dc.DrawBitmap(m_drawingCache->alertOn.Get(m_alertOnImage), x, y, true);
    else if (picture == LAMP_DARK)
        dc.DrawBitmap(m_drawingCache->alertOff.Get(m_alertOffImage), x, y, true);
}

void GenericWidget::DrawDisplay(wxDC& dc)
{
    if (m_type->displayX >= 0 && m_type->displayY >= 0)
    {
        // Shown value = raw times scale plus offset, in double precision: 512 * 0.1 + (-10) gives
        // 41.2.
        double engineering = static_cast<double>(m_value) * m_scaleFactor + m_offsetFactor;
        dc.SetTextForeground(wxColour(80, 80, 80));
        dc.SetFont(m_valueFont);
        dc.DrawText(FormatValueText(m_textValue, engineering, m_unit), m_x + m_displayX, m_y + m_displayY);
    }
    if (!m_label.IsEmpty())
    {
        // The label keeps the type's offset and its size at every graphical scale.
        dc.SetTextForeground(wxColour(255, 255, 255));
        dc.SetFont(m_labelFont);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawText(m_label, m_x + m_type->labelX, m_y + m_type->labelY);
    }
}

void GenericWidget::DrawSelection(wxDC& dc)
{
    // The white outline appears only in edit mode, using the same background-sized box as
    // Contains.
    if (!m_editMode)
        return;
    dc.SetPen(*wxWHITE_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    int width = m_bgImage.IsOk() ? m_bgImage.GetWidth() : 0;
    int height = m_bgImage.IsOk() ? m_bgImage.GetHeight() : 0;
    dc.DrawRectangle(m_x, m_y, width, height);
}
