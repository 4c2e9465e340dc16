#include "ChartTrace.h"

#include <wx/dcgraph.h>
#include <wx/graphics.h>

#ifdef __WXGTK3__
#include <cairo.h>
#endif

namespace
{
struct Line
{
    wxCoord x1, y1, x2, y2;
};

// A context that draws nothing: it keeps the lines the library asks for and
// notes any other drawing, which only the library's own way can repeat.
class RecordingImpl : public wxGCDCImpl
{
public:
    RecordingImpl(wxDC* owner, wxGraphicsContext* measuring)
        : wxGCDCImpl(owner, measuring)
    {
    }

    void Start(const wxSize& size)
    {
        lines.clear();
        pens.clear();
        other = false;
        area = size;
    }

    std::vector<Line> lines;
    // The pen of each line.
    std::vector<wxPen> pens;
    bool other = false;
    wxSize area;

    void SetPen(const wxPen& pen) override
    {
        wxGCDCImpl::SetPen(pen);
        current = pen;
    }
    void DoDrawLine(wxCoord x1, wxCoord y1, wxCoord x2, wxCoord y2) override
    {
        lines.push_back({x1, y1, x2, y2});
        pens.push_back(current);
    }
    void DoGetSize(int* width, int* height) const override
    {
        if (width != NULL)
            *width = area.GetWidth();
        if (height != NULL)
            *height = area.GetHeight();
    }

    void Clear() override { other = true; }
    bool DoFloodFill(wxCoord, wxCoord, const wxColour&, wxFloodFillStyle) override { return other = true; }
    void DoGradientFillLinear(const wxRect&, const wxColour&, const wxColour&, wxDirection) override { other = true; }
    void DoGradientFillConcentric(const wxRect&, const wxColour&, const wxColour&, const wxPoint&) override
    {
        other = true;
    }
    void DoDrawPoint(wxCoord, wxCoord) override { other = true; }
#if wxUSE_SPLINES
    void DoDrawSpline(const wxPointList*) override { other = true; }
#endif
    void DoDrawArc(wxCoord, wxCoord, wxCoord, wxCoord, wxCoord, wxCoord) override { other = true; }
    void DoDrawCheckMark(wxCoord, wxCoord, wxCoord, wxCoord) override { other = true; }
    void DoDrawEllipticArc(wxCoord, wxCoord, wxCoord, wxCoord, double, double) override { other = true; }
    void DoDrawRectangle(wxCoord, wxCoord, wxCoord, wxCoord) override { other = true; }
    void DoDrawRoundedRectangle(wxCoord, wxCoord, wxCoord, wxCoord, double) override { other = true; }
    void DoDrawEllipse(wxCoord, wxCoord, wxCoord, wxCoord) override { other = true; }
    void DoCrossHair(wxCoord, wxCoord) override { other = true; }
    void DoDrawIcon(const wxIcon&, wxCoord, wxCoord) override { other = true; }
    void DoDrawBitmap(const wxBitmap&, wxCoord, wxCoord, bool) override { other = true; }
    void DoDrawText(const wxString&, wxCoord, wxCoord) override { other = true; }
    void DoDrawRotatedText(const wxString&, wxCoord, wxCoord, double) override { other = true; }
    bool DoBlit(wxCoord, wxCoord, wxCoord, wxCoord, wxDC*, wxCoord, wxCoord, wxRasterOperationMode, bool, wxCoord,
                wxCoord) override
    {
        return other = true;
    }
    bool DoStretchBlit(wxCoord, wxCoord, wxCoord, wxCoord, wxDC*, wxCoord, wxCoord, wxCoord, wxCoord,
                       wxRasterOperationMode, bool, wxCoord, wxCoord) override
    {
        return other = true;
    }
    void DoDrawLines(int, const wxPoint[], wxCoord, wxCoord) override { other = true; }
    void DoDrawPolygon(int, const wxPoint[], wxCoord, wxCoord, wxPolygonFillMode) override { other = true; }
    void DoDrawPolyPolygon(int, const int[], const wxPoint[], wxCoord, wxCoord, wxPolygonFillMode) override
    {
        other = true;
    }
    void DoSetDeviceClippingRegion(const wxRegion&) override { other = true; }
    void DoSetClippingRegion(wxCoord, wxCoord, wxCoord, wxCoord) override { other = true; }

private:
    wxPen current;
};

#ifdef __WXGTK3__
// Whether a line of this pen is stroked by the toolkit exactly as the
// strokes below repeat it: a colour of its own, solid, round ends and joins,
// and an even width, which the toolkit strokes without shifting it by half a
// pixel.
bool StrokesLikeTheToolkit(const wxPen& pen)
{
    return pen.IsOk() && pen.GetColour().IsOk() && pen.GetStyle() == wxPENSTYLE_SOLID && pen.GetCap() == wxCAP_ROUND &&
           pen.GetJoin() == wxJOIN_ROUND && pen.GetWidth() > 0 && pen.GetWidth() % 2 == 0;
}

// Whether the context maps the library's coordinates one to one.
bool PlainContext(const wxDC& dc)
{
    double userX, userY, logicalX, logicalY;
    dc.GetUserScale(&userX, &userY);
    dc.GetLogicalScale(&logicalX, &logicalY);
    return dc.GetLogicalFunction() == wxCOPY && userX == 1 && userY == 1 && logicalX == 1 && logicalY == 1 &&
           dc.GetLogicalOrigin() == wxPoint(0, 0) && dc.GetDeviceOrigin() == wxPoint(0, 0);
}
#endif
}

class ChartTrace::LineRecorder : public wxDC
{
public:
    explicit LineRecorder(wxGraphicsContext* measuring)
        : wxDC(new RecordingImpl(this, measuring))
    {
    }
    RecordingImpl& Recording() { return *static_cast<RecordingImpl*>(GetImpl()); }
};

ChartTrace::ChartTrace()
    : mpFXYVector(wxEmptyString, 0)
{
}

ChartTrace::~ChartTrace() = default;

void ChartTrace::Plot(wxDC& dc, mpWindow& w)
{
    m_lastPlotStroked = false;
#ifdef __WXGTK3__
    wxGraphicsContext* context = dc.GetGraphicsContext();
    cairo_t* cairo = context != NULL ? static_cast<cairo_t*>(context->GetNativeContext()) : NULL;
    if (cairo != NULL && PlainContext(dc))
    {
        if (!m_recorder)
            m_recorder.reset(new LineRecorder(wxGraphicsRenderer::GetDefaultRenderer()->CreateMeasuringContext()));
        RecordingImpl& recording = m_recorder->Recording();
        recording.Start(dc.GetSize());
        m_recorder->SetFont(dc.GetFont());
        mpFXYVector::Plot(*m_recorder, w);
        bool repeatable = !recording.other;
        for (size_t i = 0; repeatable && i < recording.pens.size(); ++i)
            repeatable = StrokesLikeTheToolkit(recording.pens[i]);
        if (repeatable)
        {
            cairo_save(cairo);
            cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
            cairo_set_dash(cairo, NULL, 0, 0);
            wxPen applied;
            for (size_t i = 0; i < recording.lines.size(); ++i)
            {
                const wxPen& pen = recording.pens[i];
                if (i == 0 || pen != applied)
                {
                    const wxColour colour = pen.GetColour();
                    cairo_set_source_rgba(cairo, colour.Red() / 255.0, colour.Green() / 255.0,
                                          colour.Blue() / 255.0, colour.Alpha() / 255.0);
                    cairo_set_line_width(cairo, pen.GetWidth());
                    applied = pen;
                }
                const Line& line = recording.lines[i];
                cairo_move_to(cairo, line.x1, line.y1);
                cairo_line_to(cairo, line.x2, line.y2);
                cairo_stroke(cairo);
                dc.CalcBoundingBox(line.x1, line.y1);
                dc.CalcBoundingBox(line.x2, line.y2);
            }
            cairo_restore(cairo);
            if (!recording.pens.empty())
                dc.SetPen(recording.pens.back());
            m_lastPlotStroked = true;
            return;
        }
    }
#endif
    mpFXYVector::Plot(dc, w);
}
