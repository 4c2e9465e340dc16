#include "ChartTrace.h"
#include "DrawingRecorder.h"

#include <wx/dcgraph.h>
#include <wx/graphics.h>

#ifdef __WXGTK3__
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace
{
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

// A step's coverage larger than this is not kept: its stroke costs little
// next to the pixels it covers. All kept coverages together stay within the
// byte bound; past it they are rasterised afresh.
const int MOST_COVERAGE_PIXELS = 4096;
const size_t MOST_COVERAGE_BYTES = 2 * 1024 * 1024;

// The pixels of a context's drawing, where cairo would stroke straight into
// them: a picture in memory, drawn on without any clip, transformation or
// blending mode of its own, and a coverage rasterised the usual way.
struct PlainPixels
{
    cairo_surface_t* surface = NULL;
    unsigned char* data = NULL;
    int width = 0;
    int height = 0;
    int stride = 0;
};

bool PlainPixelsOf(cairo_t* cairo, PlainPixels& pixels)
{
    cairo_surface_t* target = cairo_get_group_target(cairo);
    if (target == NULL || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)
        return false;
    double offsetX, offsetY;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    cairo_matrix_t matrix;
    cairo_get_matrix(cairo, &matrix);
    if (offsetX != 0 || offsetY != 0 || matrix.xx != 1 || matrix.yx != 0 || matrix.xy != 0 || matrix.yy != 1 ||
        matrix.x0 != 0 || matrix.y0 != 0)
        return false;
    if (cairo_get_operator(cairo) != CAIRO_OPERATOR_OVER)
        return false;
    const cairo_antialias_t antialias = cairo_get_antialias(cairo);
    if (antialias != CAIRO_ANTIALIAS_DEFAULT && antialias != CAIRO_ANTIALIAS_GRAY)
        return false;
    pixels.width = cairo_image_surface_get_width(target);
    pixels.height = cairo_image_surface_get_height(target);
    // No clip narrower than the picture: cairo then composites as it does
    // without one.
    double left, top, right, bottom;
    cairo_clip_extents(cairo, &left, &top, &right, &bottom);
    if (left > 0 || top > 0 || right < pixels.width || bottom < pixels.height)
        return false;
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cairo);
    bool unclipped = clip->status == CAIRO_STATUS_CLIP_NOT_REPRESENTABLE;
    if (clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles == 1)
    {
        const cairo_rectangle_t& only = clip->rectangles[0];
        unclipped = only.x <= 0 && only.y <= 0 && only.x + only.width >= pixels.width &&
                    only.y + only.height >= pixels.height;
    }
    cairo_rectangle_list_destroy(clip);
    if (!unclipped)
        return false;
    cairo_surface_flush(target);
    pixels.surface = target;
    pixels.data = cairo_image_surface_get_data(target);
    pixels.stride = cairo_image_surface_get_stride(target);
    return pixels.data != NULL;
}

// cairo's blend of an opaque colour (with its full alpha byte) into a pixel
// through a partial coverage, two bytes of the pixel at a time, with its own
// rounding: the arithmetic of its span renderer for an opaque colour.
inline uint32_t MultiplyPair(uint32_t pair, uint8_t coverage)
{
    const uint32_t product = (pair & 0xff00ff) * coverage + 0x7f007f;
    return ((product + ((product >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
}

inline uint32_t AddPair(uint32_t first, uint32_t second)
{
    uint32_t sum = first + second;
    sum |= 0x10000100 - ((sum >> 8) & 0xff00ff);
    return sum & 0xff00ff;
}

inline uint32_t BlendOpaque(uint32_t colour, uint8_t coverage, uint32_t pixel)
{
    const uint8_t uncovered = uint8_t(255 - coverage);
    return AddPair(MultiplyPair(colour, coverage), MultiplyPair(pixel, uncovered)) |
           AddPair(MultiplyPair(colour >> 8, coverage), MultiplyPair(pixel >> 8, uncovered)) << 8;
}
#endif
}

#ifdef __WXGTK3__
// What cairo covers of each pixel when it strokes a line with round ends
// from (0, 0) to a step (dx, dy), rasterised by cairo itself into an alpha
// picture, kept per step for one pen width and one way of rasterising.
class ChartTrace::StrokeCoverages
{
public:
    struct Coverage
    {
        // The first pixel kept, from the line's start, and the size kept.
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        std::vector<uint8_t> alpha;
        // Of each row, the first covered pixel and the one after the last.
        std::vector<std::pair<int, int>> covered;
    };

    void Use(double width, cairo_antialias_t antialias, double tolerance)
    {
        if (width == m_width && antialias == m_antialias && tolerance == m_tolerance)
            return;
        m_kept.clear();
        m_bytes = 0;
        m_width = width;
        m_antialias = antialias;
        m_tolerance = tolerance;
    }

    // NULL when the step's coverage is too large to keep.
    const Coverage* Of(int dx, int dy)
    {
        const std::pair<int, int> step(dx, dy);
        std::map<std::pair<int, int>, Coverage>::const_iterator known = m_kept.find(step);
        if (known != m_kept.end())
            return &known->second;
        const int reach = int(std::ceil(m_width / 2)) + 1;
        const long long width = (long long)std::abs(dx) + 2 * reach + 1;
        const long long height = (long long)std::abs(dy) + 2 * reach + 1;
        if (width * height > MOST_COVERAGE_PIXELS)
            return NULL;
        if (m_bytes + size_t(width * height) > MOST_COVERAGE_BYTES)
        {
            m_kept.clear();
            m_bytes = 0;
        }
        Coverage coverage;
        if (!Rasterise(dx, dy, reach, int(width), int(height), coverage))
            return NULL;
        m_bytes += coverage.alpha.size();
        return &m_kept.emplace(step, std::move(coverage)).first->second;
    }

private:
    bool Rasterise(int dx, int dy, int reach, int width, int height, Coverage& coverage) const
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* cairo = cairo_create(surface);
        const int startX = reach + (dx < 0 ? -dx : 0);
        const int startY = reach + (dy < 0 ? -dy : 0);
        cairo_set_antialias(cairo, m_antialias);
        cairo_set_tolerance(cairo, m_tolerance);
        cairo_set_line_width(cairo, m_width);
        cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
        cairo_set_source_rgba(cairo, 0, 0, 0, 1);
        cairo_move_to(cairo, startX, startY);
        cairo_line_to(cairo, startX + dx, startY + dy);
        cairo_stroke(cairo);
        cairo_destroy(cairo);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const bool made = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && data != NULL;
        if (made)
        {
            coverage.left = -startX;
            coverage.top = -startY;
            coverage.width = width;
            coverage.height = height;
            coverage.alpha.resize(size_t(width) * height);
            coverage.covered.assign(size_t(height), std::make_pair(0, 0));
            for (int y = 0; y < height; ++y)
            {
                const unsigned char* row = data + size_t(y) * stride;
                std::memcpy(&coverage.alpha[size_t(y) * width], row, size_t(width));
                int first = 0;
                while (first < width && row[first] == 0)
                    ++first;
                int end = width;
                while (end > first && row[end - 1] == 0)
                    --end;
                coverage.covered[size_t(y)] = std::make_pair(first, end);
            }
        }
        cairo_surface_destroy(surface);
        return made;
    }

    double m_width = 0;
    cairo_antialias_t m_antialias = CAIRO_ANTIALIAS_DEFAULT;
    double m_tolerance = 0;
    std::map<std::pair<int, int>, Coverage> m_kept;
    size_t m_bytes = 0;
};
#else
class ChartTrace::StrokeCoverages
{
};
#endif

ChartTrace::ChartTrace()
    : mpFXYVector(wxEmptyString, 0)
{
}

ChartTrace::~ChartTrace() = default;

void ChartTrace::Plot(wxDC& dc, mpWindow& w)
{
    m_lastPlotStroked = false;
    m_lastPlotBlended = false;
#ifdef __WXGTK3__
    wxGraphicsContext* context = dc.GetGraphicsContext();
    cairo_t* cairo = context != NULL ? static_cast<cairo_t*>(context->GetNativeContext()) : NULL;
    if (cairo != NULL && DrawingRecorder::PlainContext(dc))
    {
        if (!m_recorder)
            m_recorder.reset(new DrawingRecorder);
        DrawingRecorder& recording = *m_recorder;
        recording.Start(dc, m_extents);
        mpFXYVector::Plot(recording, w);
        // Lines alone, each of a pen the strokes below repeat.
        bool repeatable = !recording.Other();
        for (const DrawingRecorder::Step& step : recording.Steps())
            if (step.kind != DrawingRecorder::LINE || !StrokesLikeTheToolkit(recording.Pen(step)))
            {
                repeatable = false;
                break;
            }
        if (repeatable)
        {
            cairo_save(cairo);
            cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
            cairo_set_dash(cairo, NULL, 0, 0);
            if (!m_coverages)
                m_coverages.reset(new StrokeCoverages);
            PlainPixels pixels;
            const bool plain = PlainPixelsOf(cairo, pixels);
            // What was blended since cairo last drew, to be told to cairo.
            wxRect blended;
            auto handBackToCairo = [&pixels, &blended] {
                if (blended.IsEmpty())
                    return;
                cairo_surface_mark_dirty_rectangle(pixels.surface, blended.x, blended.y, blended.width,
                                                   blended.height);
                blended = wxRect();
            };
            wxPen applied;
            bool opaque = false;
            uint32_t colourPixel = 0;
            const std::vector<DrawingRecorder::Step>& lines = recording.Steps();
            for (size_t i = 0; i < lines.size(); ++i)
            {
                const wxPen& pen = recording.Pen(lines[i]);
                if (i == 0 || pen != applied)
                {
                    const wxColour colour = pen.GetColour();
                    cairo_set_source_rgba(cairo, colour.Red() / 255.0, colour.Green() / 255.0,
                                          colour.Blue() / 255.0, colour.Alpha() / 255.0);
                    cairo_set_line_width(cairo, pen.GetWidth());
                    applied = pen;
                    opaque = colour.Alpha() == 255;
                    colourPixel = 0xff000000u | uint32_t(colour.Red()) << 16 | uint32_t(colour.Green()) << 8 |
                                  uint32_t(colour.Blue());
                    if (plain)
                        m_coverages->Use(pen.GetWidth(), cairo_get_antialias(cairo), cairo_get_tolerance(cairo));
                }
                const DrawingRecorder::Step& line = lines[i];
                dc.CalcBoundingBox(line.x1, line.y1);
                dc.CalcBoundingBox(line.x2, line.y2);
                const StrokeCoverages::Coverage* coverage =
                    plain && opaque ? m_coverages->Of(line.x2 - line.x1, line.y2 - line.y1) : NULL;
                if (coverage == NULL)
                {
                    handBackToCairo();
                    cairo_move_to(cairo, line.x1, line.y1);
                    cairo_line_to(cairo, line.x2, line.y2);
                    cairo_stroke(cairo);
                    if (plain)
                        cairo_surface_flush(pixels.surface);
                    continue;
                }
                const wxRect area = wxRect(line.x1 + coverage->left, line.y1 + coverage->top, coverage->width,
                                           coverage->height)
                                        .Intersect(wxRect(0, 0, pixels.width, pixels.height));
                if (area.IsEmpty())
                    continue;
                // Coverage column c lands on picture column originX + c.
                const int originX = line.x1 + coverage->left;
                for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
                {
                    const size_t row = size_t(y - line.y1 - coverage->top);
                    const int first = std::max(coverage->covered[row].first, area.x - originX);
                    const int end = std::min(coverage->covered[row].second, area.GetRight() + 1 - originX);
                    const uint8_t* alpha = &coverage->alpha[row * coverage->width];
                    uint32_t* pixelRow = reinterpret_cast<uint32_t*>(pixels.data + size_t(y) * pixels.stride);
                    // Full coverage gives the colour itself, none the pixel as it was.
                    for (int c = first; c < end; ++c)
                    {
                        uint32_t& pixel = pixelRow[originX + c];
                        pixel = BlendOpaque(colourPixel, alpha[c], pixel);
                    }
                }
                blended = blended.IsEmpty() ? area : blended.Union(area);
                m_lastPlotBlended = true;
            }
            handBackToCairo();
            cairo_restore(cairo);
            dc.SetPen(recording.GetPen());
            m_lastPlotStroked = true;
            return;
        }
    }
#endif
    mpFXYVector::Plot(dc, w);
}
