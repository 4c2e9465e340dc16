#include "GenericWidget.h"
#include "GenericWidgetCache.h"
#include "GenericWidgetMath.h"
#include "WidgetType.h"

#include <wx/dcmemory.h>
#include <wx/rawbmp.h>

#include <cmath>

using namespace WidgetMath;

void TextStamp::Draw(wxDC& dc, const wxString& text, const wxFont& font, const wxColour& colour, const wxPoint& at,
                     bool keepAtOnce)
{
    dc.SetFont(font);
    dc.SetTextForeground(colour);
    bool same = m_drawn && text == m_text && font.IsSameAs(m_font) && colour == m_colour;
    if (!same)
    {
        m_drawn = true;
        m_text = text;
        m_font = font;
        m_colour = colour;
        m_picture = wxBitmap();
    }
    if ((!same && !keepAtOnce) || text.IsEmpty() || !DrawsLikeItsPictures(dc))
    {
        dc.DrawText(text, at);
        return;
    }
    if (!m_picture.IsOk())
    {
        // Room around the text for glyph parts that reach past its extent.
        m_margin = 4 + font.GetPointSize() / 4;
        wxBitmap scratch(8, 8, 24);
        wxMemoryDC measure(scratch);
        measure.SetFont(font);
        wxSize extent = measure.GetMultiLineTextExtent(text);
        measure.SelectObject(wxNullBitmap);

        wxBitmap picture(extent.x + 2 * m_margin, extent.y + 2 * m_margin, 32);
        picture.UseAlpha();
        {
            wxAlphaPixelData pixels(picture);
            if (!pixels)
            {
                dc.DrawText(text, at);
                return;
            }
            wxAlphaPixelData::Iterator row(pixels);
            for (int y = 0; y < pixels.GetHeight(); ++y, row.OffsetY(pixels, 1))
            {
                wxAlphaPixelData::Iterator pixel = row;
                for (int x = 0; x < pixels.GetWidth(); ++x, ++pixel)
                {
                    pixel.Red() = 0;
                    pixel.Green() = 0;
                    pixel.Blue() = 0;
                    pixel.Alpha() = 0;
                }
            }
        }
        wxMemoryDC render(picture);
        render.SetFont(font);
        render.SetTextForeground(colour);
        render.DrawText(text, m_margin, m_margin);
        render.SelectObject(wxNullBitmap);
        m_picture = picture;
    }
    dc.DrawBitmap(m_picture, at.x - m_margin, at.y - m_margin, true);
}

void GenericWidget::DrawBackground(wxDC& dc)
{
    DrawingCache& cache = *m_drawingCache;
    cache.scaleDrawnWithBackground = NULL;
    wxPoint at;
    if (!m_bgImage.IsOk() || !PartPosition(m_x, m_y, 0, 0, at))
        return;
    // The dynamic scale comes next in every paint; when it can be had with
    // the picture, it is.
    const wxBitmap* withScale = DrawsLikeItsPictures(dc) ? BackgroundWithScale(*this, cache.scale) : NULL;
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

    if ((m_sensibility > 0 && m_textSensibility > 0) || m_needleImage.IsOk())
        m_value = ClampValue(m_value, m_scaleFactor, m_offsetFactor, m_lower, m_higher);

    if (m_needleX >= 0 && m_needleY >= 0 && m_needleImage.IsOk())
    {
        float degrees = NeedleAngle(m_value, m_scaleFactor, m_offsetFactor, m_lower, m_higher, type.minAngle,
                                    type.maxAngle);
        float radians = static_cast<float>(-degrees * M_PI / 180);
        // A value that gives no angle (NaN, or a scale range of nothing)
        // would make the rotation meaningless: the needle is left out.
        if (std::isfinite(radians))
        {
            wxPoint pivot(TruncToInt(m_needleImage.GetWidth() * type.pivotX),
                          TruncToInt(m_needleImage.GetHeight() * type.pivotY));
            RotatedNeedle& needle = m_drawingCache->needle;
            if (!needle.Matches(m_needleImage, radians, pivot))
            {
                wxPoint offset;
                wxImage rotated = m_needleImage.Rotate(radians, pivot, true, &offset);
                needle.Store(m_needleImage, radians, pivot, rotated, offset);
            }
            wxPoint at;
            if (PartPosition(m_x, m_y, PinnedSum(m_needleX, needle.Offset().x), PinnedSum(m_needleY, needle.Offset().y),
                             at))
                dc.DrawBitmap(needle.Bitmap(), at, true);
        }
    }

    if (type.barX >= 0 && type.barY >= 0)
    {
        // A bar filled with a colour only has no picture to take its width from.
        int width = type.barImage.IsOk() ? type.barImage.GetWidth() : COLOUR_BAR_WIDTH;
        BarGeometry bar = ComputeBar(m_value, m_scaleFactor, m_offsetFactor, m_lower, m_higher, type.l_y1, type.l_y2,
                                     type.barX, type.barY, width, m_graphicalScale, m_x, m_y);
        wxBrush brush;
        if (m_barImage.IsOk())
        {
            brush = wxBrush(m_drawingCache->barPattern.Get(m_barImage));
        }
        else
        {
            wxColour colour;
            if (colour.Set(type.barColour))
                brush = wxBrush(colour, wxBRUSHSTYLE_SOLID);
        }
        dc.SetPen(*wxTRANSPARENT_PEN);
        // A value below the range gives a negative height: that rectangle
        // reaches down from the base, as the context would draw it.
        const wxRect& filled = bar.filled;
        if (brush.IsOk() && filled.width > 0 && filled.height > 0)
        {
            dc.SetBrush(brush);
            dc.DrawRectangle(filled);
        }
    }
}

void GenericWidget::DrawAlert(wxDC& dc)
{
    time_t now = m_blinkClock ? m_blinkClock() : std::time(NULL);
    if (m_firstDraw)
    {
        m_lastToggle = now;
        m_firstDraw = false;
    }
    if (!m_alertOnImage.IsOk() || !m_alertOffImage.IsOk())
        return;

    bool alarm = IsAlarm(EngineeringValue(m_value, m_scaleFactor, m_offsetFactor), m_minAlert, m_maxAlert);
    LampPicture picture = ChooseLampPicture(alarm, m_ledType, now, m_lastToggle, m_blinkOn);
    wxPoint at;
    if (!PartPosition(m_x, m_y, m_alertX, m_alertY, at))
        return;
    if (picture == LAMP_LIT)
        dc.DrawBitmap(m_drawingCache->alertOn.Get(m_alertOnImage), at, true);
    else if (picture == LAMP_DARK)
        dc.DrawBitmap(m_drawingCache->alertOff.Get(m_alertOffImage), at, true);
}

void GenericWidget::DrawDisplay(wxDC& dc)
{
    wxPoint at;
    if (m_type->displayX >= 0 && m_type->displayY >= 0 && PartPosition(m_x, m_y, m_displayX, m_displayY, at))
    {
        double engineering = static_cast<double>(m_value) * m_scaleFactor + m_offsetFactor;
        m_drawingCache->valueText.Draw(dc, FormatValueText(m_textValue, engineering, m_unit), m_valueFont,
                                       wxColour(80, 80, 80), at, false);
    }
    if (!m_label.IsEmpty() && PartPosition(m_x, m_y, m_type->labelX, m_type->labelY, at))
    {
        // The label keeps the type's offset and its size at every graphical scale.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        m_drawingCache->label.Draw(dc, m_label, m_labelFont, wxColour(255, 255, 255), at, true);
    }
}

void GenericWidget::DrawSelection(wxDC& dc)
{
    wxPoint at;
    if (!m_editMode || !PartPosition(m_x, m_y, 0, 0, at))
        return;
    dc.SetPen(*wxWHITE_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    int width = m_bgImage.IsOk() ? m_bgImage.GetWidth() : 0;
    int height = m_bgImage.IsOk() ? m_bgImage.GetHeight() : 0;
    dc.DrawRectangle(at.x, at.y, width, height);
}
