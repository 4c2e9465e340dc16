/*
 * Implements the recorder as a graphics-context drawing implementation whose drawing calls store
 * steps instead of painting. Start binds it to a target context, clears the previous recording and
 * copies the target's pen, brush, font and colours, so the recorded looks begin as the target's.
 * Lines, texts and clips become Step entries whose look index points into the pen or text-look
 * vectors. Every other drawing call or mapping change only sets m_other. The outer DrawingRecorder
 * methods reach the Impl through Recording() and read or compare those vectors.
 */
#include "DrawingRecorder.h"
#include "TextExtentCache.h"

#include <wx/dcgraph.h>
#include <wx/graphics.h>

// Derives from the graphics-context implementation so the base class keeps the current pen,
// colours and clip state, while the overrides below replace painting with recording.
class DrawingRecorder::Impl : public wxGCDCImpl
{
public:
    Impl(wxDC* owner, wxGraphicsContext* measuring)
        : wxGCDCImpl(owner, measuring)
    {
    }

    // Must run before any drawing. It resets all three vectors and the flag, and its SetPen call
    // leaves m_pens holding at least one pen, which DoDrawLine relies on for its look index.
    void Start(wxDC& target, TextExtentCache& extents)
    {
        m_target = &target;
        m_extents = &extents;
        m_steps.clear();
        m_pens.clear();
        m_texts.clear();
        m_other = false;
        // The size is copied once, so DoGetSize answers the target's size as it was at Start for
        // the whole recording.
        m_size = target.GetSize();
        SetPen(target.GetPen());
        SetBrush(target.GetBrush());
        SetFont(target.GetFont());
        SetTextForeground(target.GetTextForeground());
        SetTextBackground(target.GetTextBackground());
        SetBackgroundMode(target.GetBackgroundMode());
    }

    std::vector<Step> m_steps;
    std::vector<wxPen> m_pens;
    std::vector<TextLook> m_texts;
    bool m_other = false;

    void SetPen(const wxPen& pen) override
    {
        wxGCDCImpl::SetPen(pen);
        // A pen is pushed only when it differs from the last one, so a run of lines with one pen
        // shares one entry: setting pens A, A, B, A gives the entries A, B, A.
        if (m_pens.empty() || !(m_pens.back() == pen))
            m_pens.push_back(pen);
    }
    void SetFont(const wxFont& font) override
    {
        // Only the context's record of it: the recorder measures nothing itself.
        m_font = font;
    }

    void DoDrawLine(wxCoord x1, wxCoord y1, wxCoord x2, wxCoord y2) override
    {
        Step step;
        step.kind = LINE;
        step.x1 = x1;
        step.y1 = y1;
        step.x2 = x2;
        step.y2 = y2;
        // Indexes the pen current at the call, which is always the last entry of m_pens.
        step.look = m_pens.size() - 1;
        m_steps.push_back(step);
    }
    void DoDrawText(const wxString& text, wxCoord x, wxCoord y) override { AddText(TEXT, text, x, y, 0); }
    void DoDrawRotatedText(const wxString& text, wxCoord x, wxCoord y, double angle) override
    {
        AddText(ROTATED_TEXT, text, x, y, angle);
    }
    void DoSetClippingRegion(wxCoord x, wxCoord y, wxCoord width, wxCoord height) override
    {
        // The base call keeps the context's own clip state in step with the recorded clip.
        wxDCImpl::DoSetClippingRegion(x, y, width, height);
        Step step;
        step.kind = CLIP;
        step.x1 = x;
        step.y1 = y;
        // A clip step uses x2 and y2 for its width and height, not for a second corner.
        step.x2 = width;
        step.y2 = height;
        m_steps.push_back(step);
    }
    void DestroyClippingRegion() override
    {
        wxDCImpl::DestroyClippingRegion();
        Step step;
        step.kind = UNCLIP;
        m_steps.push_back(step);
    }

    void DoGetTextExtent(const wxString& text, wxCoord* width, wxCoord* height, wxCoord* descent,
                         wxCoord* externalLeading, const wxFont* font) const override
    {
        // Before Start there is no target, so text is measured on the measuring context the
        // constructor created.
        if (m_target == NULL || m_extents == NULL)
        {
            wxGCDCImpl::DoGetTextExtent(text, width, height, descent, externalLeading, font);
            return;
        }
        const TextExtentCache::Extent& extent =
            m_extents->TextExtent(*m_target, text, font != NULL && font->IsOk() ? *font : m_font);
        if (width != NULL)
            *width = extent.width;
        if (height != NULL)
            *height = extent.height;
        if (descent != NULL)
            *descent = extent.descent;
        if (externalLeading != NULL)
            *externalLeading = extent.leading;
    }
    void DoGetSize(int* width, int* height) const override
    {
        if (width != NULL)
            *width = m_size.GetWidth();
        if (height != NULL)
            *height = m_size.GetHeight();
    }
    // Reports the target's resolution, so code that sizes things by PPI computes the same sizes as
    // it would on the target.
    wxSize GetPPI() const override { return m_target != NULL ? m_target->GetPPI() : wxGCDCImpl::GetPPI(); }

    // Everything else a context can be asked to draw or to change in the
    // way it draws.
    void Clear() override { m_other = true; }
    // Returning the assignment reports the fill as done (true), while the flag tells the caller
    // the recording cannot be replayed.
    bool DoFloodFill(wxCoord, wxCoord, const wxColour&, wxFloodFillStyle) override { return m_other = true; }
    void DoGradientFillLinear(const wxRect&, const wxColour&, const wxColour&, wxDirection) override
    {
        m_other = true;
    }
    void DoGradientFillConcentric(const wxRect&, const wxColour&, const wxColour&, const wxPoint&) override
    {
        m_other = true;
    }
    void DoDrawPoint(wxCoord, wxCoord) override { m_other = true; }
#if wxUSE_SPLINES
    void DoDrawSpline(const wxPointList*) override { m_other = true; }
#endif
    void DoDrawArc(wxCoord, wxCoord, wxCoord, wxCoord, wxCoord, wxCoord) override { m_other = true; }
    void DoDrawCheckMark(wxCoord, wxCoord, wxCoord, wxCoord) override { m_other = true; }
    void DoDrawEllipticArc(wxCoord, wxCoord, wxCoord, wxCoord, double, double) override { m_other = true; }
    void DoDrawRectangle(wxCoord, wxCoord, wxCoord, wxCoord) override { m_other = true; }
    void DoDrawRoundedRectangle(wxCoord, wxCoord, wxCoord, wxCoord, double) override { m_other = true; }
    void DoDrawEllipse(wxCoord, wxCoord, wxCoord, wxCoord) override { m_other = true; }
    void DoCrossHair(wxCoord, wxCoord) override { m_other = true; }
    void DoDrawIcon(const wxIcon&, wxCoord, wxCoord) override { m_other = true; }
    void DoDrawBitmap(const wxBitmap&, wxCoord, wxCoord, bool) override { m_other = true; }
    bool DoBlit(wxCoord, wxCoord, wxCoord, wxCoord, wxDC*, wxCoord, wxCoord, wxRasterOperationMode, bool, wxCoord,
                wxCoord) override
    {
        return m_other = true;
    }
    bool DoStretchBlit(wxCoord, wxCoord, wxCoord, wxCoord, wxDC*, wxCoord, wxCoord, wxCoord, wxCoord,
                       wxRasterOperationMode, bool, wxCoord, wxCoord) override
    {
        return m_other = true;
    }
    void DoDrawLines(int, const wxPoint[], wxCoord, wxCoord) override { m_other = true; }
    void DoDrawPolygon(int, const wxPoint[], wxCoord, wxCoord, wxPolygonFillMode) override { m_other = true; }
    void DoDrawPolyPolygon(int, const int[], const wxPoint[], wxCoord, wxCoord, wxPolygonFillMode) override
    {
        m_other = true;
    }
    void DoSetDeviceClippingRegion(const wxRegion&) override { m_other = true; }
    // Copying is the mode a replay assumes, so only another raster mode marks the recording.
    void SetLogicalFunction(wxRasterOperationMode function) override
    {
        wxGCDCImpl::SetLogicalFunction(function);
        if (function != wxCOPY)
            m_other = true;
    }
    void SetUserScale(double, double) override { m_other = true; }
    void SetLogicalScale(double, double) override { m_other = true; }
    void SetLogicalOrigin(wxCoord, wxCoord) override { m_other = true; }
    void SetDeviceOrigin(wxCoord, wxCoord) override { m_other = true; }
    void SetAxisOrientation(bool, bool) override { m_other = true; }
    void SetMapMode(wxMappingMode) override { m_other = true; }
    bool SetTransformMatrix(const wxAffineMatrix2D&) override { return m_other = true; }

private:
    // Snapshots the current font, colours and background mode with the text, so later changes to
    // them do not alter a recorded text.
    void AddText(StepKind kind, const wxString& text, wxCoord x, wxCoord y, double angle)
    {
        TextLook look;
        look.text = text;
        look.font = m_font;
        look.foreground = m_textForegroundColour;
        look.background = m_textBackgroundColour;
        look.backgroundMode = m_backgroundMode;
        m_texts.push_back(look);
        Step step;
        step.kind = kind;
        step.x1 = x;
        step.y1 = y;
        step.angle = angle;
        step.look = m_texts.size() - 1;
        m_steps.push_back(step);
    }

    wxDC* m_target = NULL;
    TextExtentCache* m_extents = NULL;
    wxSize m_size;
};

// The measuring context comes from the default renderer and serves only the fallback measurement
// before Start.
DrawingRecorder::DrawingRecorder()
    : wxDC(new Impl(this, wxGraphicsRenderer::GetDefaultRenderer()->CreateMeasuringContext()))
{
}

DrawingRecorder::Impl& DrawingRecorder::Recording() const
{
    // The cast holds because the constructor always installs an Impl; the const_cast lets the
    // const accessors read its vectors.
    return *static_cast<Impl*>(const_cast<wxDCImpl*>(GetImpl()));
}

void DrawingRecorder::Start(wxDC& target, TextExtentCache& extents)
{
    Recording().Start(target, extents);
}

const std::vector<DrawingRecorder::Step>& DrawingRecorder::Steps() const
{
    return Recording().m_steps;
}

const wxPen& DrawingRecorder::Pen(const Step& line) const
{
    return Recording().m_pens[line.look];
}

const DrawingRecorder::TextLook& DrawingRecorder::Text(const Step& text) const
{
    return Recording().m_texts[text.look];
}

bool DrawingRecorder::Other() const
{
    return Recording().m_other;
}

bool DrawingRecorder::SameDrawing(const DrawingRecorder& other) const
{
    const std::vector<Step>& mine = Steps();
    const std::vector<Step>& theirs = other.Steps();
    // A recording holding unkept drawing never equals another, even one made by the same calls,
    // since what was not kept cannot be compared.
    if (Other() || other.Other() || mine.size() != theirs.size())
        return false;
    for (size_t i = 0; i < mine.size(); ++i)
    {
        const Step& a = mine[i];
        const Step& b = theirs[i];
        if (a.kind != b.kind || a.x1 != b.x1 || a.y1 != b.y1 || a.x2 != b.x2 || a.y2 != b.y2 || a.angle != b.angle)
            return false;
        // Pens are compared by value, not by index, since each recording numbers its own pen
        // entries.
        if (a.kind == LINE && !(Pen(a) == other.Pen(b)))
            return false;
        // Clip and unclip steps need nothing beyond the coordinates already compared.
        if (a.kind == TEXT || a.kind == ROTATED_TEXT)
        {
            const TextLook& ta = Text(a);
            const TextLook& tb = other.Text(b);
            if (ta.text != tb.text || !(ta.font == tb.font) || ta.foreground != tb.foreground ||
                ta.background != tb.background || ta.backgroundMode != tb.backgroundMode)
                return false;
        }
    }
    return true;
}

bool DrawingRecorder::PlainContext(const wxDC& dc)
{
    double userX, userY, logicalX, logicalY;
    dc.GetUserScale(&userX, &userY);
    dc.GetLogicalScale(&logicalX, &logicalY);
    // Demands exact unit scales and zero origins. A user scale of 2, or a device origin of (0, 5),
    // would put recorded coordinates somewhere other than where the target draws them.
    return dc.GetLogicalFunction() == wxCOPY && userX == 1 && userY == 1 && logicalX == 1 && logicalY == 1 &&
           dc.GetLogicalOrigin() == wxPoint(0, 0) && dc.GetDeviceOrigin() == wxPoint(0, 0);
}
