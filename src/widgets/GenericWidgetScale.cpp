/*
 * Lays out a widget's dynamic scale, circular or linear, as tick and number positions through
 * WidgetMath, and draws them on the panel. A scale can be drawn in one of two ways.
 * BackgroundWithScale can bake it into a copy of the background picture, kept in a ScaleComposite
 * cache keyed on the settings, the picture and the label font. Otherwise DrawDynamicScale draws it
 * at paint time, unless the drawing cache's scaleDrawnWithBackground holds the very context being
 * painted. ScaleArea gives the panel rectangle that every mark covers.
 */
#include "GenericWidget.h"
#include "GenericWidgetCache.h"
#include "GenericWidgetMath.h"
#include "WidgetType.h"

#include <wx/dcmemory.h>

using namespace WidgetMath;

namespace
{
// Each widget type has a single l_type, so LayoutScales fills at most one of these two layouts.
struct WidgetScales
{
    ScaleLayout circular;
    ScaleLayout linear;

    // True when there is no mark to draw; callers then draw nothing and build no composite.
    bool IsEmpty() const
    {
        return circular.ticks.empty() && circular.numbers.empty() && linear.ticks.empty() && linear.numbers.empty();
    }
};

// Gives empty layouts when either sensibility is not above zero, NaN included, because the
// comparisons are negated.
WidgetScales LayoutScales(const GenericWidget& widget)
{
    WidgetScales scales;
    const WidgetType& type = *widget.m_type;
    if (!(widget.m_sensibility > 0) || !(widget.m_textSensibility > 0))
        return scales;

    if (type.l_type == wxT("circular") && type.l_radius > 0)
    {
        CircularScaleInput in;
        in.widgetX = widget.m_x;
        in.widgetY = widget.m_y;
        // Without a valid picture the size is 0, so the centre fractions put the circle's centre
        // at the widget's own position.
        in.backgroundWidth = widget.m_bgImage.IsOk() ? widget.m_bgImage.GetWidth() : 0;
        in.backgroundHeight = widget.m_bgImage.IsOk() ? widget.m_bgImage.GetHeight() : 0;
        in.centreX = type.scaleCentreX;
        in.centreY = type.scaleCentreY;
        in.radius = type.l_radius;
        in.scale = widget.m_graphicalScale;
        in.minAngle = type.minAngle;
        in.maxAngle = type.maxAngle;
        in.tickStep = widget.m_tickStep;
        in.labelStep = widget.m_labelStep;
        in.sensibility = widget.m_sensibility;
        in.textSensibility = widget.m_textSensibility;
        in.lower = widget.m_lower;
        in.lineColour = widget.m_lineColour;
        in.redZones = widget.m_redZones;
        scales.circular = CircularScale(in);
    }

    // Any negative coordinate in the type leaves out the linear scale.
    if (type.l_type == wxT("linear") && type.l_x >= 0 && type.l_y1 >= 0 && type.l_y2 >= 0)
    {
        LinearScaleInput in;
        in.widgetX = widget.m_x;
        in.widgetY = widget.m_y;
        in.x = type.l_x;
        in.y1 = type.l_y1;
        in.y2 = type.l_y2;
        in.scale = widget.m_graphicalScale;
        in.tickStep = widget.m_tickStep;
        in.labelStep = widget.m_labelStep;
        in.sensibility = widget.m_sensibility;
        in.textSensibility = widget.m_textSensibility;
        in.higher = widget.m_higher;
        in.lineColour = widget.m_lineColour;
        scales.linear = LinearScale(in);
    }
    return scales;
}

// Where the scale is drawn on the panel, what it need not draw: the numbers
// come from kept pictures, and what lies wholly outside the context's
// clipping box is left out, which leaves every pixel as drawing it would.
struct ScaleShortcuts
{
    // When set, numbers are drawn from these kept text pictures instead of with DrawText.
    TextPictures* numbers = NULL;
    bool clipped = false;
    wxRect clip;
    // With no clipping box nothing counts as outside, so every mark is drawn.
    bool Outside(const wxRect& area) const { return clipped && !clip.Intersects(area); }
};

// Room for the widest pen and softened edges around a tick.
const int TICK_MARGIN = 3;

void DrawNumbers(wxDC& dc, const ScaleLayout& layout, const wxColour& colour, const wxFont& font,
                 const wxPoint& shift, const ScaleShortcuts& shortcuts)
{
    if (layout.numbers.empty())
        return;
    // The kept pictures are used only when DrawsLikeItsPictures accepts the context; the clip box
    // is passed on only when there is one.
    if (shortcuts.numbers != NULL && DrawsLikeItsPictures(dc))
    {
        for (const ScaleNumber& number : layout.numbers)
            shortcuts.numbers->Draw(dc, wxString::Format(wxT("%d"), number.value), font, colour,
                                    number.topLeft + shift, shortcuts.clipped ? &shortcuts.clip : NULL);
        return;
    }
    dc.SetTextForeground(colour);
    dc.SetFont(font);
    for (const ScaleNumber& number : layout.numbers)
        dc.DrawText(wxString::Format(wxT("%d"), number.value), number.topLeft + shift);
}

// shift moves panel coordinates to those of the context drawn on.
void DrawScales(wxDC& dc, const WidgetScales& scales, const wxColour& lineColour, const wxFont& font,
                const wxPoint& shift, const ScaleShortcuts& shortcuts = ScaleShortcuts())
{
    // Each circular tick: a wider back line first, then the front line.
    wxPen back(wxColour(150, 150, 150), 2, wxPENSTYLE_SOLID);
    wxPen front(lineColour, 1, wxPENSTYLE_SOLID);
    // The back pen is 2 or 3 pixels wide and the front pen 1 or 2, so the back colour shows as a
    // border around each tick.
    for (const ScaleTick& tick : scales.circular.ticks)
    {
        // The box spans both ends of the tick and is grown by TICK_MARGIN, so a tick whose pen
        // edge just touches the clip is still drawn.
        if (shortcuts.Outside(wxRect(tick.outer + shift, tick.inner + shift).Inflate(TICK_MARGIN)))
            continue;
        back.SetColour(tick.backColour);
        back.SetWidth(tick.major ? 3 : 2);
        dc.SetPen(back);
        dc.DrawLine(tick.outer + shift, tick.inner + shift);
        front.SetColour(tick.frontColour);
        front.SetWidth(tick.major ? 2 : 1);
        dc.SetPen(front);
        dc.DrawLine(tick.outer + shift, tick.inner + shift);
    }
    DrawNumbers(dc, scales.circular, lineColour, font, shift, shortcuts);

    wxPen pen(lineColour, 1, wxPENSTYLE_SOLID);
    for (const ScaleTick& tick : scales.linear.ticks)
    {
        if (shortcuts.Outside(wxRect(tick.outer + shift, tick.inner + shift).Inflate(TICK_MARGIN)))
            continue;
        pen.SetWidth(tick.major ? 2 : 1);
        dc.SetPen(pen);
        dc.DrawLine(tick.outer + shift, tick.inner + shift);
    }
    DrawNumbers(dc, scales.linear, lineColour, font, shift, shortcuts);
}

// Whether every tick and number, with room for pen widths and glyph edges,
// lies on the area.
bool LiesWithin(const WidgetScales& scales, const wxRect& area, const wxFont& font)
{
    // Half the widest pen, rounded up, and a little more for softened edges.
    const int margin = 3;
    // Shrunk by the margin so that a mark drawn right at the picture's edge cannot lose its pen
    // width or glyph edges in the composite.
    wxRect inner = area;
    inner.Deflate(margin);
    const ScaleLayout* layouts[] = {&scales.circular, &scales.linear};
    // A small scratch bitmap only gives the memory context that measures the numbers in the label
    // font.
    wxBitmap scratch(8, 8, 24);
    wxMemoryDC measure(scratch);
    measure.SetFont(font);
    for (const ScaleLayout* layout : layouts)
    {
        for (const ScaleTick& tick : layout->ticks)
        {
            if (!inner.Contains(tick.outer) || !inner.Contains(tick.inner))
                return false;
        }
        for (const ScaleNumber& number : layout->numbers)
        {
            wxSize extent = measure.GetTextExtent(wxString::Format(wxT("%d"), number.value));
            wxRect box(number.topLeft, extent);
            if (!inner.Contains(box))
                return false;
        }
    }
    measure.SelectObject(wxNullBitmap);
    return true;
}

// These settings, together with the picture and the font, are what the composite cache compares to
// decide whether a stored composite still applies.
ScaleComposite::Settings SettingsOf(const GenericWidget& widget)
{
    ScaleComposite::Settings settings;
    settings.x = widget.m_x;
    settings.y = widget.m_y;
    settings.graphicalScale = widget.m_graphicalScale;
    settings.tickStep = widget.m_tickStep;
    settings.labelStep = widget.m_labelStep;
    settings.lower = widget.m_lower;
    settings.higher = widget.m_higher;
    settings.sensibility = widget.m_sensibility;
    settings.textSensibility = widget.m_textSensibility;
    settings.lineColour = widget.m_lineColour;
    settings.redZones = widget.m_redZones;
    return settings;
}
}

// Returns NULL whenever there is no valid composite to use: for an invalid picture, a transparent
// picture, an empty scale, or marks that reach past the picture.
const wxBitmap* BackgroundWithScale(const GenericWidget& widget, ScaleComposite& cache)
{
    const wxImage& background = widget.m_bgImage;
    // Under a picture with transparent parts the panel shows through, which
    // the composite cannot know.
    if (!background.IsOk() || background.HasAlpha() || background.HasMask())
        return NULL;
    ScaleComposite::Settings settings = SettingsOf(widget);
    // A match returns whatever was stored, including the fact that no composite could be made.
    if (cache.Matches(settings, background, widget.m_labelFont))
        return cache.Composite().IsOk() ? &cache.Composite() : NULL;

    wxBitmap composite;
    WidgetScales scales = LayoutScales(widget);
    // The area is the picture placed at the widget's panel position. The shift below moves panel
    // coordinates onto the bitmap: with the widget at (100, 50), a tick at (120, 80) lands at (20,
    // 30).
    wxRect area(widget.m_x, widget.m_y, background.GetWidth(), background.GetHeight());
    if (!scales.IsEmpty() && LiesWithin(scales, area, widget.m_labelFont))
    {
        composite = wxBitmap(background);
        wxMemoryDC dc(composite);
        DrawScales(dc, scales, widget.m_lineColour, widget.m_labelFont, wxPoint(-widget.m_x, -widget.m_y));
        dc.SelectObject(wxNullBitmap);
    }
    // The result is stored even when it is invalid, so a scale that did not fit is not laid out
    // again until the settings, the picture or the font change.
    cache.Store(settings, background, widget.m_labelFont, composite);
    return cache.Composite().IsOk() ? &cache.Composite() : NULL;
}

void GenericWidget::DrawDynamicScale(wxDC& dc)
{
    // The pointer is read and then cleared, so it spares only this one paint of that context; the
    // next paint draws the scale again.
    bool alreadyDrawn = m_drawingCache->scaleDrawnWithBackground == &dc;
    m_drawingCache->scaleDrawnWithBackground = NULL;
    if (alreadyDrawn)
        return;
    WidgetScales scales = LayoutScales(*this);
    if (scales.IsEmpty())
        return;
    ScaleShortcuts shortcuts;
    shortcuts.numbers = &m_drawingCache->scaleNumbers;
    // The clip rectangle is used only when the context reports a clipping box.
    shortcuts.clipped = dc.GetClippingBox(shortcuts.clip);
    DrawScales(dc, scales, m_lineColour, m_labelFont, wxPoint(0, 0), shortcuts);
}

// The union of every tick, grown by TICK_MARGIN, and every number's text box, grown by the font's
// text margin. The result is empty when there are no marks. The measure context keeps the label
// font afterwards.
wxRect GenericWidget::ScaleArea(wxDC& measure) const
{
    WidgetScales scales = LayoutScales(*this);
    wxRect area;
    // The first part starts the area and each later part widens it.
    auto add = [&area](const wxRect& part) { area = area.IsEmpty() ? part : area.Union(part); };
    const int tickMargin = TICK_MARGIN;
    const int textMargin = TextStamp::Margin(m_labelFont);
    measure.SetFont(m_labelFont);
    for (const ScaleLayout* layout : {&scales.circular, &scales.linear})
    {
        for (const ScaleTick& tick : layout->ticks)
            add(wxRect(tick.outer, tick.inner).Inflate(tickMargin));
        for (const ScaleNumber& number : layout->numbers)
            add(wxRect(number.topLeft, measure.GetTextExtent(wxString::Format(wxT("%d"), number.value)))
                    .Inflate(textMargin));
    }
    return area;
}
