/*
 * Turns a widget's state into pixels, either directly through the Draw* methods or in two steps:
 * the Take* methods record what a paint would show in a WidgetLook, and the *Of methods draw from
 * that record. A look splits into a settled part, which changes only with the widget's settings,
 * and a changing part, whose rectangles give the area to repaint. Comparing a fresh look, or the
 * inputs it was taken from, with an earlier one tells whether the widget must be painted again.
 * Pictures, the needle's rotation and text stamps are reused from the widget's DrawingCache
 * between paints.
 */
#include "GenericWidget.h"
#include "GenericWidgetCache.h"
#include "GenericWidgetMath.h"
#include "WidgetType.h"

#include <wx/dcmemory.h>
#include <wx/rawbmp.h>

#include <cmath>

using namespace WidgetMath;

// Draws through the kept picture only once this text, font and colour repeat, or at once when
// keepAtOnce is set. Otherwise, and on an empty text or a context that would not draw like the
// pictures, the context draws the text itself.
void TextStamp::Draw(wxDC& dc, const wxString& text, const wxFont& font, const wxColour& colour, const wxPoint& at,
                     bool keepAtOnce)
{
    // Set before any branch, because each fallback to DrawText relies on the context carrying this
    // font and colour.
    dc.SetFont(font);
    dc.SetTextForeground(colour);
    bool same = m_drawn && text == m_text && font.IsSameAs(m_font) && colour == m_colour;
    if (!same)
    {
        m_drawn = true;
        m_text = text;
        m_font = font;
        m_colour = colour;
        // A changed text drops the old picture, so a stale stamp can never be drawn for it.
        m_picture = wxBitmap();
    }
    if ((!same && !keepAtOnce) || text.IsEmpty() || !DrawsLikeItsPictures(dc))
    {
        dc.DrawText(text, at);
        return;
    }
    if (!m_picture.IsOk())
    {
        m_margin = Margin(font);
        m_picture = TextPictures::Make(text, font, colour);
        // A picture that cannot be made stays invalid, so the next paint tries again while this
        // one draws the text directly.
        if (!m_picture.IsOk())
        {
            dc.DrawText(text, at);
            return;
        }
    }
    // The picture has the margin around the glyphs, so it is placed that far up and left of the
    // text's position.
    dc.DrawBitmap(m_picture, at.x - m_margin, at.y - m_margin, true);
}

void GenericWidget::DrawBackground(wxDC& dc)
{
    DrawingCache& cache = *m_drawingCache;
    // Cleared first, even when no background is drawn, so the scale is never skipped because of an
    // earlier paint on a context at the same address.
    cache.scaleDrawnWithBackground = NULL;
    wxPoint at;
    if (!m_bgImage.IsOk() || !PartPosition(m_x, m_y, 0, 0, at))
        return;
    // The dynamic scale comes next in every paint; when it can be had with
    // the picture, it is.
    const wxBitmap* withScale = DrawsLikeItsPictures(dc) ? BackgroundWithScale(*this, cache.scale) : NULL;
    if (withScale != NULL)
    {
        // The background and composite are drawn without a mask.
        dc.DrawBitmap(*withScale, m_x, m_y, false);
        cache.scaleDrawnWithBackground = &dc;
        return;
    }
    dc.DrawBitmap(cache.background.Get(m_bgImage), m_x, m_y, false);
}

void GenericWidget::LimitValueToScale()
{
    // The value is clamped whenever a needle picture exists or both sensibilities are positive;
    // AppendChartPoint relies on this clamp having happened.
    if ((m_sensibility > 0 && m_textSensibility > 0) || m_needleImage.IsOk())
        m_value = ClampValue(m_value, m_scaleFactor, m_offsetFactor, m_lower, m_higher);
}

void GenericWidget::TakeIndicator(WidgetLook& look)
{
    const WidgetType& type = *m_type;

    LimitValueToScale();

    // Every indicator field of the look is reset, so a look reused from an earlier paint shows no
    // needle or bar unless this paint finds one.
    look.needle = wxBitmap();
    look.needleAngle = 0;
    look.needleArea = wxRect();
    if (m_needleX >= 0 && m_needleY >= 0 && m_needleImage.IsOk())
    {
        float degrees = NeedleAngle(m_value, m_scaleFactor, m_offsetFactor, m_lower, m_higher, type.minAngle,
                                    type.maxAngle);
        // The degrees are negated and turned into radians, for example 90 degrees gives about
        // -1.5708.
        float radians = static_cast<float>(-degrees * M_PI / 180);
        // A value that gives no angle (NaN, or a scale range of nothing)
        // would make the rotation meaningless: the needle is left out.
        if (std::isfinite(radians))
        {
            // The pivot is the type's fraction of the needle picture; a 40 by 200 needle with
            // fractions 0.5 and 0.9 turns about (20, 180).
            wxPoint pivot(TruncToInt(m_needleImage.GetWidth() * type.pivotX),
                          TruncToInt(m_needleImage.GetHeight() * type.pivotY));
            RotatedNeedle& needle = m_drawingCache->needle;
            if (!needle.Matches(m_needleImage, radians, pivot))
            {
                wxPoint offset;
                wxImage rotated = m_needleImage.Rotate(radians, pivot, true, &offset);
                // The rotation is stored with the radians actually used, so the next paint at the
                // same value matches and skips Rotate.
                needle.Store(m_needleImage, radians, pivot, rotated, offset);
            }
            wxPoint at;
            // Rotate reports how far the rotated picture's corner moved; adding that offset to the
            // needle position keeps the pivot in place.
            if (PartPosition(m_x, m_y, PinnedSum(m_needleX, needle.Offset().x), PinnedSum(m_needleY, needle.Offset().y),
                             at))
            {
                look.needle = needle.Bitmap();
                look.needleAngle = radians;
                look.needleArea = wxRect(at, look.needle.GetSize());
            }
        }
    }

    look.bar = wxRect();
    if (type.barX >= 0 && type.barY >= 0)
    {
        // A bar filled with a colour only has no picture to take its width from.
        int width = type.barImage.IsOk() ? type.barImage.GetWidth() : COLOUR_BAR_WIDTH;
        // The bar's width comes from its picture, or COLOUR_BAR_WIDTH when it is filled with a
        // colour.
        BarGeometry bar = ComputeBar(m_value, m_scaleFactor, m_offsetFactor, m_lower, m_higher, type.l_y1, type.l_y2,
                                     type.barX, type.barY, width, m_graphicalScale, m_x, m_y);
        // A value below the range gives a negative height: that rectangle
        // reaches down from the base, as the context would draw it.
        if (bar.filled.width > 0 && bar.filled.height > 0)
            look.bar = bar.filled;
    }
}

void GenericWidget::DrawIndicatorOf(wxDC& dc, const WidgetLook& look)
{
    if (!look.needleArea.IsEmpty())
        dc.DrawBitmap(look.needle, look.needleArea.GetPosition(), true);

    const WidgetType& type = *m_type;
    if (type.barX >= 0 && type.barY >= 0)
    {
        wxBrush brush;
        // The brush is tiled from the cached bitmap of the widget's bar picture; without one the
        // type's colour is parsed, and a colour that does not parse leaves the brush invalid so no
        // bar is drawn.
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
        // A transparent pen keeps the rectangle's outline from adding pixels outside the bar.
        dc.SetPen(*wxTRANSPARENT_PEN);
        if (brush.IsOk() && !look.bar.IsEmpty())
        {
            dc.SetBrush(brush);
            dc.DrawRectangle(look.bar);
        }
    }
}

void GenericWidget::DrawIndicator(wxDC& dc)
{
    WidgetLook look;
    TakeIndicator(look);
    DrawIndicatorOf(dc, look);
}

void GenericWidget::TakeLamp(WidgetLook& look)
{
    // The injected clock, when set, replaces the system time for blinking.
    time_t now = m_blinkClock ? m_blinkClock() : std::time(NULL);
    if (m_firstDraw)
    {
        m_lastToggle = now;
        m_firstDraw = false;
    }
    look.lamp = LAMP_NONE;
    look.lampArea = wxRect();
    if (!m_alertOnImage.IsOk() || !m_alertOffImage.IsOk())
        return;

    bool alarm = IsAlarm(EngineeringValue(m_value, m_scaleFactor, m_offsetFactor), m_minAlert, m_maxAlert);
    // alarmHeld marks a lamp still showing an alarm that NoteAlarm recorded but the current value
    // no longer raises.
    look.alarmHeld = !alarm && m_alarmUnshown;
    alarm = alarm || m_alarmUnshown;
    LampPicture picture = ChooseLampPicture(alarm, m_ledType, now, m_lastToggle, m_blinkOn);
    wxPoint at;
    if (!PartPosition(m_x, m_y, m_alertX, m_alertY, at))
        return;
    look.lamp = picture;
    // The area follows the chosen picture, since lit and dark pictures may differ in size.
    if (picture == LAMP_LIT)
        look.lampArea = wxRect(at, m_alertOnImage.GetSize());
    else if (picture == LAMP_DARK)
        look.lampArea = wxRect(at, m_alertOffImage.GetSize());
}

void GenericWidget::DrawLampOf(wxDC& dc, const WidgetLook& look)
{
    if (look.lamp == LAMP_LIT)
        dc.DrawBitmap(m_drawingCache->alertOn.Get(m_alertOnImage), look.lampArea.GetPosition(), true);
    else if (look.lamp == LAMP_DARK)
        dc.DrawBitmap(m_drawingCache->alertOff.Get(m_alertOffImage), look.lampArea.GetPosition(), true);
}

void GenericWidget::DrawAlert(wxDC& dc)
{
    WidgetLook look;
    TakeLamp(look);
    DrawLampOf(dc, look);
    // Clears the pending alarm only after the lamp has been drawn with it.
    AlarmShown();
}

void GenericWidget::NoteAlarm()
{
    // Records an alarm seen between frames, so that TakeLamp shows it at least once even if the
    // value leaves the alert range before the next paint.
    if (m_alertOnImage.IsOk() && m_alertOffImage.IsOk() &&
        IsAlarm(EngineeringValue(m_value, m_scaleFactor, m_offsetFactor), m_minAlert, m_maxAlert))
        m_alarmUnshown = true;
}

void GenericWidget::AlarmShown()
{
    m_alarmUnshown = false;
}

void GenericWidget::TakeValueText(WidgetLook& look)
{
    wxPoint at;
    look.valueShown = m_type->displayX >= 0 && m_type->displayY >= 0 && PartPosition(m_x, m_y, m_displayX, m_displayY, at);
    look.valueText = wxString();
    look.valueAt = at;
    look.valueArea = wxRect();
    if (look.valueShown)
    {
        // The engineering value is formed in double from the clamped raw value.
        double engineering = static_cast<double>(m_value) * m_scaleFactor + m_offsetFactor;
        look.valueText = FormatValueText(m_textValue, engineering, m_unit);
    }
}

void GenericWidget::DrawValueTextOf(wxDC& dc, const WidgetLook& look)
{
    if (!look.valueShown)
        return;
    // Laying a text out costs more than the rest of a widget: where a frame
    // draws only part of the panel, a text wholly outside it is left out.
    wxRect clip;
    // An empty area, as DrawDisplay passes, skips this test and always draws; GetClippingBox
    // returning false also lets the text through.
    if (!look.valueArea.IsEmpty() && dc.GetClippingBox(clip) && !clip.Intersects(look.valueArea))
        return;
    // keepAtOnce is false: a value text becomes a stamp only once it repeats.
    m_drawingCache->valueText.Draw(dc, look.valueText, m_valueFont, wxColour(80, 80, 80), look.valueAt, false);
}

void GenericWidget::DrawLabel(wxDC& dc)
{
    wxPoint at;
    if (!m_label.IsEmpty() && PartPosition(m_x, m_y, m_type->labelX, m_type->labelY, at))
    {
        // The label keeps the type's offset and its size at every graphical scale.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // keepAtOnce is true, since a label rarely changes.
        m_drawingCache->label.Draw(dc, m_label, m_labelFont, wxColour(255, 255, 255), at, true);
    }
}

void GenericWidget::DrawDisplay(wxDC& dc)
{
    WidgetLook look;
    TakeValueText(look);
    DrawValueTextOf(dc, look);
    DrawLabel(dc);
}

void GenericWidget::DrawSelection(wxDC& dc)
{
    wxPoint at;
    if (!m_editMode || !PartPosition(m_x, m_y, 0, 0, at))
        return;
    dc.SetPen(*wxWHITE_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // Without a background picture the frame has no size.
    int width = m_bgImage.IsOk() ? m_bgImage.GetWidth() : 0;
    int height = m_bgImage.IsOk() ? m_bgImage.GetHeight() : 0;
    dc.DrawRectangle(at.x, at.y, width, height);
}

void GenericWidget::TakeSettledPart(WidgetLook& look) const
{
    // Copies only settings that change through editing, so SettledAs can compare them with a look
    // taken earlier.
    look.type = m_type;
    look.x = m_x;
    look.y = m_y;
    look.background = m_bgImage;
    look.needlePicture = m_needleImage;
    look.alertOn = m_alertOnImage;
    look.alertOff = m_alertOffImage;
    look.barPicture = m_barImage;
    look.needleX = m_needleX;
    look.needleY = m_needleY;
    look.alertX = m_alertX;
    look.alertY = m_alertY;
    look.displayX = m_displayX;
    look.displayY = m_displayY;
    look.graphicalScale = m_graphicalScale;
    look.tickStep = m_tickStep;
    look.labelStep = m_labelStep;
    look.lower = m_lower;
    look.higher = m_higher;
    look.sensibility = m_sensibility;
    look.textSensibility = m_textSensibility;
    look.lineColour = m_lineColour;
    look.redZones = m_redZones;
    look.valueFont = m_valueFont;
    look.labelFont = m_labelFont;
    look.label = m_label;
    look.editMode = m_editMode;
}

WidgetLook GenericWidget::TakeLook(wxDC& measure)
{
    WidgetLook look;
    TakeSettledPart(look);
    TakeIndicator(look);
    TakeLamp(look);
    TakeValueText(look);
    look.value = m_value;
    look.textValue = m_textValue;
    look.unit = m_unit;
    look.scaleFactor = m_scaleFactor;
    look.offsetFactor = m_offsetFactor;
    look.minAlert = m_minAlert;
    look.maxAlert = m_maxAlert;
    look.ledType = m_ledType;
    if (look.valueShown)
    {
        // The extent is measured on the given context, and the area is grown by the stamp margin
        // so it covers the picture TextStamp draws offset by that margin.
        const wxSize extent = m_drawingCache->valueExtents.MultiLineExtent(measure, look.valueText, m_valueFont);
        const int margin = TextStamp::Margin(m_valueFont);
        look.valueArea = wxRect(look.valueAt, extent).Inflate(margin);
    }
    return look;
}

void GenericWidget::DrawLook(wxDC& dc, const WidgetLook& look)
{
    // The order matters: DrawBackground must come first, because it decides whether
    // DrawDynamicScale draws anything, and each later part is drawn over the earlier ones.
    DrawBackground(dc);
    DrawDynamicScale(dc);
    DrawIndicatorOf(dc, look);
    DrawLampOf(dc, look);
    DrawValueTextOf(dc, look);
    DrawLabel(dc);
    DrawSelection(dc);
}


wxRect GenericWidget::LampArea() const
{
    wxPoint at;
    if (!m_alertOnImage.IsOk() || !m_alertOffImage.IsOk() || !PartPosition(m_x, m_y, m_alertX, m_alertY, at))
        return wxRect();
    // Both lamp pictures are joined so the area covers either state of a blinking lamp.
    return wxRect(at, m_alertOnImage.GetSize()).Union(wxRect(at, m_alertOffImage.GetSize()));
}

bool GenericWidget::LampMayBlink() const
{
    // A blinking lamp in alarm changes with the clock alone.
    return m_alertOnImage.IsOk() && m_alertOffImage.IsOk() && m_ledType != 1 &&
           IsAlarm(EngineeringValue(m_value, m_scaleFactor, m_offsetFactor), m_minAlert, m_maxAlert);
}

namespace
{
// Settings read from a template may be NaN: the same NaN is the same setting.
bool SameSetting(float first, float second)
{
    // NaN never equals itself, so without this check a NaN setting would make every look seem
    // changed and the widget repaint on every frame.
    return first == second || (std::isnan(first) && std::isnan(second));
}
}

bool GenericWidget::InputsDifferFrom(const WidgetLook& look) const
{
    // An alarm waiting for its frame, and a lamp that showed one the value
    // no longer raises, change the lamp.
    return m_alarmUnshown || look.alarmHeld || !SameSetting(m_value, look.value) || m_textValue != look.textValue || m_unit != look.unit ||
           !SameSetting(m_scaleFactor, look.scaleFactor) || !SameSetting(m_offsetFactor, look.offsetFactor) ||
           !SameSetting(m_minAlert, look.minAlert) || !SameSetting(m_maxAlert, look.maxAlert) ||
           m_ledType != look.ledType;
}

bool WidgetLook::SameSettledPart(const WidgetLook& other) const
{
    return type == other.type && x == other.x && y == other.y && background.IsSameAs(other.background) &&
           needlePicture.IsSameAs(other.needlePicture) && alertOn.IsSameAs(other.alertOn) &&
           alertOff.IsSameAs(other.alertOff) && barPicture.IsSameAs(other.barPicture) && needleX == other.needleX &&
           needleY == other.needleY && alertX == other.alertX && alertY == other.alertY &&
           displayX == other.displayX && displayY == other.displayY &&
           SameSetting(graphicalScale, other.graphicalScale) && SameSetting(tickStep, other.tickStep) &&
           SameSetting(labelStep, other.labelStep) && SameSetting(lower, other.lower) &&
           SameSetting(higher, other.higher) && SameSetting(sensibility, other.sensibility) &&
           SameSetting(textSensibility, other.textSensibility) && lineColour == other.lineColour &&
           redZones == other.redZones && valueFont.IsSameAs(other.valueFont) &&
           labelFont.IsSameAs(other.labelFont) && label == other.label && editMode == other.editMode;
}

bool WidgetLook::SameChangingPart(const WidgetLook& other) const
{
    // The angle counts only when a needle is shown; valueArea is left out, being derived from the
    // text, its position and the settled font.
    return needleArea == other.needleArea && (needleArea.IsEmpty() || needleAngle == other.needleAngle) &&
           bar == other.bar && lamp == other.lamp && lampArea == other.lampArea && valueShown == other.valueShown &&
           valueText == other.valueText && valueAt == other.valueAt;
}

wxRect WidgetLook::ChangingArea() const
{
    wxRect area = needleArea;
    // Empty parts are skipped so they cannot stretch the union; a needle at (10,10,20,50) and a
    // bar at (40,30,10,20) give (10,10,40,50).
    for (const wxRect* part : {&bar, &lampArea, &valueArea})
        if (!part->IsEmpty())
            area = area.IsEmpty() ? *part : area.Union(*part);
    return area;
}

bool GenericWidget::SettledAs(const WidgetLook& look) const
{
    WidgetLook now;
    TakeSettledPart(now);
    return now.SameSettledPart(look);
}

wxRect GenericWidget::AreaOf(const WidgetLook& look, wxDC& measure) const
{
    // The full area the widget may paint: the changing parts plus background, scale and label.
    wxRect area = look.ChangingArea();
    auto add = [&area](const wxRect& part) {
        if (!part.IsEmpty())
            area = area.IsEmpty() ? part : area.Union(part);
    };
    wxPoint at;
    if (m_bgImage.IsOk() && PartPosition(m_x, m_y, 0, 0, at))
        // The selection frame lies on the picture's edge.
        add(wxRect(at, m_bgImage.GetSize()));
    add(ScaleArea(measure));
    if (!m_label.IsEmpty() && PartPosition(m_x, m_y, m_type->labelX, m_type->labelY, at))
    {
        // Leaves the label font selected on the measuring context.
        measure.SetFont(m_labelFont);
        add(wxRect(at, measure.GetMultiLineTextExtent(m_label)).Inflate(TextStamp::Margin(m_labelFont)));
    }
    return area;
}
