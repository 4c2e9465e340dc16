#include "KorvoPanel.h"
#include "GenericWidget.h"
#include "LayoutGeometry.h"

#include <wx/dragimag.h>
#include <wx/filename.h>
#include <wx/graphics.h>
#include <wx/log.h>

#ifdef __WXGTK3__
#include <cairo.h>
#endif

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// A "Fill" picture of extreme aspect scales to something far larger than
// the panel; past these sizes only the part that shows is scaled.
const int SCALED_SIDE_LIMIT = 16384;
const long long SCALED_PIXEL_LIMIT = 16LL * 1024 * 1024;

const size_t COPY_BLOCK_SIZE = 512;

wxImage CropTo(const wxImage& picture, int width, int height)
{
    if (width == picture.GetWidth() && height == picture.GetHeight())
        return picture;
    return picture.GetSubImage(wxRect(0, 0, width, height));
}

// The picture scaled to scaledWidth x scaledHeight, keeping only its top-left
// visibleWidth x visibleHeight: the rest lies beyond the panel's edges.
wxImage ScaleVisiblePart(const wxImage& picture, int scaledWidth, int scaledHeight, int visibleWidth,
                         int visibleHeight)
{
    if (scaledWidth <= SCALED_SIDE_LIMIT && scaledHeight <= SCALED_SIDE_LIMIT &&
        (long long)scaledWidth * scaledHeight <= SCALED_PIXEL_LIMIT)
        return CropTo(picture.Scale(scaledWidth, scaledHeight, wxIMAGE_QUALITY_NORMAL), visibleWidth, visibleHeight);

    // Scaling the whole picture would need more memory than a bitmap may
    // have; cut the source down to the part that lands inside the panel
    // (plus a pixel for rounding) and scale only that.
    const int pictureWidth = picture.GetWidth();
    const int pictureHeight = picture.GetHeight();
    const int sourceWidth = std::min(
        pictureWidth, int(std::ceil(double(visibleWidth) * pictureWidth / scaledWidth)) + 1);
    const int sourceHeight = std::min(
        pictureHeight, int(std::ceil(double(visibleHeight) * pictureHeight / scaledHeight)) + 1);
    const int partWidth = std::max(1, int((long long)sourceWidth * scaledWidth / pictureWidth));
    const int partHeight = std::max(1, int((long long)sourceHeight * scaledHeight / pictureHeight));
    const wxImage part = picture.GetSubImage(wxRect(0, 0, sourceWidth, sourceHeight))
                             .Scale(partWidth, partHeight, wxIMAGE_QUALITY_NORMAL);
    return CropTo(part, std::min(visibleWidth, partWidth), std::min(visibleHeight, partHeight));
}

// The picture repeated from (0, 0) over width x height. The tiles do not
// overlap, so one picture of them all shows exactly what drawing each tile
// in turn would show, transparency included.
wxImage TilePicture(const wxImage& picture, int width, int height)
{
    const int pictureWidth = picture.GetWidth();
    const int pictureHeight = picture.GetHeight();
    wxImage tiled(width, height, false);
    const unsigned char* source = picture.GetData();
    unsigned char* target = tiled.GetData();
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* sourceRow = source + size_t(y % pictureHeight) * pictureWidth * 3;
        unsigned char* targetRow = target + size_t(y) * width * 3;
        for (int x = 0; x < width; x += pictureWidth)
            std::memcpy(targetRow + size_t(x) * 3, sourceRow, size_t(std::min(pictureWidth, width - x)) * 3);
    }
    if (picture.HasAlpha())
    {
        tiled.SetAlpha();
        const unsigned char* sourceAlpha = picture.GetAlpha();
        unsigned char* targetAlpha = tiled.GetAlpha();
        for (int y = 0; y < height; ++y)
        {
            const unsigned char* sourceRow = sourceAlpha + size_t(y % pictureHeight) * pictureWidth;
            unsigned char* targetRow = targetAlpha + size_t(y) * width;
            for (int x = 0; x < width; x += pictureWidth)
                std::memcpy(targetRow + x, sourceRow, size_t(std::min(pictureWidth, width - x)));
        }
    }
    if (picture.HasMask())
        tiled.SetMaskColour(picture.GetMaskRed(), picture.GetMaskGreen(), picture.GetMaskBlue());
    return tiled;
}

// The bitmap of a picture drawn at its own size (logo, title), remade only
// when the picture has been replaced. A wxImage shares its data between
// copies and any change to one unshares it, so holding a copy tells reliably
// whether the panel's picture is still the one converted.
template <typename Cache>
const wxBitmap& PreparePicture(Cache& cache, const wxImage& picture)
{
    if (!cache.source.IsSameAs(picture))
    {
        cache.source = picture;
        cache.bitmap = picture.IsOk() ? wxBitmap(picture) : wxNullBitmap;
    }
    return cache.bitmap;
}

// The rectangles a paint really reaches, where the drawing context can tell
// them: the toolkit's update region holds only their bounds, and a paint of
// two far corners of the window would otherwise count everything between
// them as shown.
bool ExactPaintedArea(wxDC& dc, wxRegion& area)
{
#ifdef __WXGTK3__
    wxGraphicsContext* context = dc.GetGraphicsContext();
    cairo_t* cairo = context != NULL ? static_cast<cairo_t*>(context->GetNativeContext()) : NULL;
    if (cairo == NULL)
        return false;
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cairo);
    const bool exact = clip->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; exact && i < clip->num_rectangles; ++i)
    {
        const cairo_rectangle_t& part = clip->rectangles[i];
        const int left = int(std::floor(part.x));
        const int top = int(std::floor(part.y));
        const int right = int(std::ceil(part.x + part.width));
        const int bottom = int(std::ceil(part.y + part.height));
        if (right > left && bottom > top)
            area.Union(wxRect(left, top, right - left, bottom - top));
    }
    cairo_rectangle_list_destroy(clip);
    return exact;
#else
    (void)dc;
    (void)area;
    return false;
#endif
}

bool SameFile(const wxString& first, const wxString& second)
{
    struct stat firstInfo;
    struct stat secondInfo;
    if (stat(first.fn_str(), &firstInfo) != 0 || stat(second.fn_str(), &secondInfo) != 0)
        return false;
    return firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino;
}

// Copies source to target through a temporary file beside the target, so
// that a failed read or write leaves the target as it was and the source is
// never opened for writing.
bool CopyPicture(const wxString& source, const wxString& target)
{
    FILE* input = std::fopen(source.fn_str(), "rb");
    if (input == NULL)
        return false;
    const wxString temporary = target + wxT(".part");
    FILE* output = std::fopen(temporary.fn_str(), "wb");
    if (output == NULL)
    {
        std::fclose(input);
        return false;
    }
    bool ok = true;
    char block[COPY_BLOCK_SIZE];
    size_t count;
    while ((count = std::fread(block, 1, sizeof(block), input)) > 0)
    {
        if (std::fwrite(block, 1, count, output) != count)
        {
            ok = false;
            break;
        }
    }
    if (std::ferror(input))
        ok = false;
    std::fclose(input);
    if (std::fclose(output) != 0)
        ok = false;
    if (ok && std::rename(temporary.fn_str(), target.fn_str()) != 0)
        ok = false;
    if (!ok)
        std::remove(temporary.fn_str());
    return ok;
}
}

const wxBitmap& KorvoPanel::PrepareBackground(const wxSize& panelSize)
{
    CachedPicture& cache = m_backgroundCache;
    if (cache.source.IsSameAs(m_backgroundImage) && cache.panelSize == panelSize && cache.mode == m_backgroundMode)
        return cache.bitmap;

    cache.source = m_backgroundImage;
    cache.panelSize = panelSize;
    cache.mode = m_backgroundMode;
    cache.bitmap = wxNullBitmap;
    if (!m_backgroundImage.IsOk())
        return cache.bitmap;

    const int panelWidth = panelSize.GetWidth();
    const int panelHeight = panelSize.GetHeight();
    const BackgroundPlan plan = PlanBackground(m_backgroundMode, panelWidth, panelHeight,
                                               m_backgroundImage.GetWidth(), m_backgroundImage.GetHeight());
    // Only what falls inside the panel is kept: the rest is never seen.
    const int visibleWidth = std::min(plan.width, panelWidth);
    const int visibleHeight = std::min(plan.height, panelHeight);
    if (plan.origins.empty() || panelWidth <= 0 || panelHeight <= 0)
        return cache.bitmap;

    wxImage covered;
    switch (m_backgroundMode)
    {
    case BACKGROUND_PLAIN:
        covered = CropTo(m_backgroundImage, visibleWidth, visibleHeight);
        break;
    case BACKGROUND_FILL:
    case BACKGROUND_SCALE:
        covered = ScaleVisiblePart(m_backgroundImage, plan.width, plan.height, visibleWidth, visibleHeight);
        break;
    case BACKGROUND_REPEAT:
        covered = TilePicture(m_backgroundImage, panelWidth, panelHeight);
        break;
    default:
        return cache.bitmap;
    }
    cache.bitmap = wxBitmap(covered);
    return cache.bitmap;
}

void KorvoPanel::DrawScenery(wxDC& dc, const wxSize& panelSize)
{
    const wxBitmap& background = PrepareBackground(panelSize);
    if (background.IsOk())
        dc.DrawBitmap(background, 0, 0, true);

    const wxBitmap& logo = PreparePicture(m_logoCache, m_logoImage);
    if (logo.IsOk())
        dc.DrawBitmap(logo, panelSize.GetWidth() - logo.GetWidth(), 0, true);

    const wxBitmap& title = PreparePicture(m_titleCache, m_titleImage);
    if (title.IsOk())
        dc.DrawBitmap(title, 0, 0, true);
    else
    {
        dc.SetTextForeground(wxColour(255, 255, 255));
        dc.SetFont(SharedFonts[FONT_TITLE_20_BOLD]);
        dc.DrawText(m_title, 10, 10);
    }

    if (m_showGrid)
    {
        dc.SetPen(*wxGREY_PEN);
        for (int y : GridRows(m_layoutTop, panelSize.GetHeight()))
            dc.DrawLine(0, y, panelSize.GetWidth(), y);
        for (int x : GridColumns(panelSize.GetWidth()))
            dc.DrawLine(x, m_layoutTop, x, panelSize.GetHeight());
    }
}

void KorvoPanel::DrawWidgets(wxDC& dc)
{
    for (GenericWidget* widget : m_widgets)
    {
        widget->DrawBackground(dc);
        widget->DrawDynamicScale(dc);
        widget->DrawIndicator(dc);
        widget->DrawAlert(dc);
        widget->DrawDisplay(dc);
        widget->DrawSelection(dc);
    }
}

void KorvoPanel::TakeChartSamples(int drawMode)
{
    // Until the module's first packet is shown the widgets hold no reading:
    // a sample then would plot a value the module never sent.
    if (m_shownReports == 0)
        return;
    for (GenericWidget* widget : m_widgets)
    {
        // A sample records what the widget shows: its value as the needle's
        // drawing limits it.
        if (widget->m_chartMode != CHART_NONE && widget->m_chartMode == drawMode)
            widget->LimitValueToScale();
        widget->AppendChartPoint(drawMode);
    }
}

void KorvoPanel::DrawLayout(wxDC& dc, int drawMode)
{
    if (!m_ready)
        return;
    DrawScenery(dc, GetSize());
    DrawWidgets(dc);
    TakeChartSamples(drawMode);
    for (GenericWidget* widget : m_widgets)
        widget->ShowChartSamples();
}

bool KorvoPanel::ScenerySource::operator==(const ScenerySource& other) const
{
    return panelSize == other.panelSize && background.IsSameAs(other.background) &&
           backgroundMode == other.backgroundMode && logo.IsSameAs(other.logo) && title.IsSameAs(other.title) &&
           titleText == other.titleText && grid == other.grid && layoutTop == other.layoutTop &&
           colour == other.colour;
}

KorvoPanel::ScenerySource KorvoPanel::CurrentScenery() const
{
    ScenerySource now;
    now.panelSize = GetSize();
    now.background = m_backgroundImage;
    now.backgroundMode = m_backgroundMode;
    now.logo = m_logoImage;
    now.title = m_titleImage;
    now.titleText = m_title;
    now.grid = m_showGrid;
    now.layoutTop = m_layoutTop;
    now.colour = GetBackgroundColour();
    return now;
}

bool KorvoPanel::SettledAsShown() const
{
    if (!m_frameComplete || m_shownWidgets.size() != m_widgets.size() || !(CurrentScenery() == m_shownScenery))
        return false;
    for (size_t i = 0; i < m_widgets.size(); ++i)
        if (m_shownWidgets[i].widget != m_widgets[i] || !m_widgets[i]->SettledAs(m_shownWidgets[i].look))
            return false;
    return true;
}

wxRegion KorvoPanel::LayoutRegion() const
{
    wxRegion layout(wxRect(wxPoint(0, 0), GetClientSize()));
    for (wxWindowList::compatibility_iterator node = GetChildren().GetFirst(); node; node = node->GetNext())
    {
        const wxWindow* child = node->GetData();
        if (!child->IsTopLevel() && child->IsShown())
            layout.Subtract(child->GetRect());
    }
    return layout;
}

void KorvoPanel::RefreshWithin(const wxRegion& area)
{
    m_requestedArea.Union(area);
    for (wxRegionIterator part(area); part; ++part)
        RefreshRect(part.GetRect(), false);
}

void KorvoPanel::ComposeWholeFrame(wxMemoryDC& frame, const std::vector<WidgetLook>& looks)
{
    frame.DrawBitmap(m_scenery.bitmap, 0, 0, false);
    m_shownWidgets.assign(m_widgets.size(), ShownWidget());
    for (size_t i = 0; i < m_widgets.size(); ++i)
    {
        GenericWidget* widget = m_widgets[i];
        widget->DrawLook(frame, looks[i]);
        widget->AlarmShown();
        ShownWidget& shown = m_shownWidgets[i];
        shown.widget = widget;
        shown.look = looks[i];
        shown.reach = widget->AreaOf(looks[i], frame);
    }
    DrawEditButtons(frame, wxRect(m_frameBitmap.GetSize()));
    m_frameComplete = true;
}

void KorvoPanel::ComposeChangedParts(wxMemoryDC& frame, std::vector<WidgetLook>& looks,
                                     const std::vector<int>& lookOf, const wxRegion& exposed,
                                     const wxRegion& layout, wxRegion& missed)
{
    // Each widget that looks different is composed again where it was and
    // where it is now, together with the scenery and every widget that
    // reaches there, in their order: the same pixels as composing all.
    std::vector<wxRect> changed;
    for (size_t i = 0; i < m_widgets.size(); ++i)
    {
        ShownWidget& shown = m_shownWidgets[i];
        shown.requested = false;
        shown.lampRequested = false;
        if (lookOf[i] < 0)
            continue;
        WidgetLook& look = looks[size_t(lookOf[i])];
        if (look.SameChangingPart(shown.look))
        {
            shown.look = std::move(look);
            m_widgets[i]->AlarmShown();
            continue;
        }
        const wxRect before = shown.look.ChangingArea();
        const wxRect now = look.ChangingArea();
        const wxRect area = before.IsEmpty() ? now : (now.IsEmpty() ? before : wxRect(before).Union(now));
        if (!now.IsEmpty())
            shown.reach.Union(now);
        // A widget that changed where this paint does not reach stays as it
        // was until the next one, which is asked for now: shown here in part
        // it would be half drawn. It waits once only: the toolkit never
        // paints what lies off the screen, and waiting for that would be
        // waiting for ever.
        wxRegion unseen(area);
        unseen.Intersect(layout);
        unseen.Subtract(exposed);
        if (!unseen.IsEmpty() && !shown.deferred)
        {
            shown.deferred = true;
            missed.Union(shown.reach);
            continue;
        }
        shown.deferred = false;
        shown.look = std::move(look);
        m_widgets[i]->AlarmShown();
        if (!area.IsEmpty())
            changed.push_back(area);
    }

    // Overlapping areas are composed as one.
    for (size_t i = 0; i < changed.size(); ++i)
        for (size_t j = i + 1; j < changed.size(); ++j)
            if (changed[i].Intersects(changed[j]))
            {
                changed[i].Union(changed[j]);
                changed.erase(changed.begin() + j);
                j = i;
            }

    const wxRect panelArea(m_frameBitmap.GetSize());
    for (const wxRect& area : changed)
    {
        const wxRect clip = area.Intersect(panelArea);
        if (clip.IsEmpty())
            continue;
        frame.SetClippingRegion(clip);
        frame.DrawBitmap(m_scenery.bitmap, 0, 0, false);
        for (size_t i = 0; i < m_widgets.size(); ++i)
            if (m_shownWidgets[i].reach.Intersects(clip))
                m_widgets[i]->DrawLook(frame, m_shownWidgets[i].look);
        DrawEditButtons(frame, clip);
        frame.DestroyClippingRegion();
    }
}

const wxBitmap& KorvoPanel::ComposeFrame(const wxSize& panelSize, const wxRegion& exposed, const wxRegion& layout,
                                         wxRegion& missed)
{
    // Background, logo, title and grid change far less often than the
    // values: they are composed once into a layer of their own, which starts
    // every frame, and composed again only when one of them has changed.
    SceneryLayer now;
    now.background = PrepareBackground(panelSize);
    now.logo = PreparePicture(m_logoCache, m_logoImage);
    now.title = PreparePicture(m_titleCache, m_titleImage);
    now.titleText = m_title;
    now.grid = m_showGrid;
    now.layoutTop = m_layoutTop;
    now.colour = GetBackgroundColour();
    SceneryLayer& kept = m_scenery;
    const bool sceneryKept = kept.bitmap.IsOk() && kept.bitmap.GetSize() == panelSize &&
                             kept.background.IsSameAs(now.background) && kept.logo.IsSameAs(now.logo) &&
                             kept.title.IsSameAs(now.title) && kept.titleText == now.titleText &&
                             kept.grid == now.grid && kept.layoutTop == now.layoutTop && kept.colour == now.colour;
    if (!sceneryKept)
    {
        now.bitmap = wxBitmap(panelSize);
        wxMemoryDC layer(now.bitmap);
        layer.SetBackground(wxBrush(now.colour));
        layer.Clear();
        DrawScenery(layer, panelSize);
        layer.SelectObject(wxNullBitmap);
        kept = now;
    }

    if (!m_frameBitmap.IsOk() || m_frameBitmap.GetSize() != panelSize)
    {
        m_frameBitmap = wxBitmap(panelSize);
        m_frameComplete = false;
    }
    wxMemoryDC frame(m_frameBitmap);
    bool settled = sceneryKept && m_frameComplete && m_shownWidgets.size() == m_widgets.size();
    for (size_t i = 0; settled && i < m_widgets.size(); ++i)
        settled = m_shownWidgets[i].widget == m_widgets[i] && m_widgets[i]->SettledAs(m_shownWidgets[i].look);

    // A frame takes the look of a widget only where it may have changed:
    // another value, or a blinking lamp, whose step the look takes (once per
    // frame, as when every frame drew every lamp). The look of any other
    // widget would be the very one shown.
    std::vector<WidgetLook> looks;
    std::vector<int> lookOf(m_widgets.size(), -1);
    looks.reserve(m_widgets.size());
    for (size_t i = 0; i < m_widgets.size(); ++i)
    {
        GenericWidget* widget = m_widgets[i];
        if (settled && !widget->InputsDifferFrom(m_shownWidgets[i].look) && !widget->LampMayBlink())
            continue;
        lookOf[i] = int(looks.size());
        looks.push_back(widget->TakeLook(frame));
    }

    if (settled)
        ComposeChangedParts(frame, looks, lookOf, exposed, layout, missed);
    else
    {
        wxRegion unseen(layout);
        unseen.Subtract(exposed);
        if (m_frameComplete && !unseen.IsEmpty() && !m_wholeFrameDeferred)
        {
            // A new frame on part of the window next to the old one elsewhere
            // would be half drawn: this paint shows the old one, and the
            // whole window gets the new one with the next paint (once only,
            // as for a widget).
            m_wholeFrameDeferred = true;
            missed = layout;
        }
        else
        {
            m_wholeFrameDeferred = false;
            ComposeWholeFrame(frame, looks);
            m_shownScenery = CurrentScenery();
            m_wholeFrameRequested = false;
            missed = unseen;
        }
    }
    frame.SelectObject(wxNullBitmap);
    return m_frameBitmap;
}

void KorvoPanel::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (!m_ready)
    {
        // Nothing erases the panel before its paint.
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
        return;
    }
    m_frameRequested = false;
    const wxSize panelSize = GetSize();
    // The toolkit also paints the panel under a child window that repaints
    // itself: a chart's plot after every new sample, a button whose look
    // changes. Such a paint shows nothing of the layout, and treating it as
    // a frame would take a sample that makes the plot repaint again: a
    // panel that never rests.
    const wxRegion layout = LayoutRegion();
    wxRegion painted;
    const bool paintedExactly = ExactPaintedArea(dc, painted);
    if (paintedExactly)
        painted.Intersect(GetUpdateRegion());
    else
        painted = GetUpdateRegion();
    wxRegion exposed = painted;
    exposed.Intersect(layout);
    const bool frame = !exposed.IsEmpty() && panelSize.GetWidth() > 0 && panelSize.GetHeight() > 0;
    // The packets that came in since the panel last looked are decoded now,
    // and shown by this very frame when it is one.
    m_composingFrame = frame;
    HandleWaitingReports(true);
    m_composingFrame = false;
    if (!frame)
    {
        // Under a child window that does not cover all of its rectangle (a
        // button's rounded corners) the frame shown around it shows through.
        if (m_frameComplete && m_frameBitmap.IsOk() && m_frameBitmap.GetSize() == panelSize)
            dc.DrawBitmap(m_frameBitmap, 0, 0, false);
        else
        {
            dc.SetBackground(wxBrush(GetBackgroundColour()));
            dc.Clear();
        }
        return;
    }
    m_wholeFrameRequested = false;
    // Where only the bounds of this paint are known, only what was asked for
    // within them is sure to be painted; a paint the panel did not ask for
    // (the window uncovered) is then taken at its bounds.
    if (!paintedExactly)
    {
        wxRegion requested = exposed;
        requested.Intersect(m_requestedArea);
        if (!requested.IsEmpty())
            exposed = requested;
    }
    m_requestedArea.Subtract(painted);
    // One sample per shown frame for the time-dependent charts, and the
    // plots brought up to date once, whatever number of packets came in.
    TakeChartSamples(CHART_TIME_DEPENDENT);
    for (GenericWidget* widget : m_widgets)
        widget->ShowChartSamples();
    // The frame reaches the window at once, never half drawn: the toolkit
    // lets the paint change only the parts asked for.
    wxRegion missed;
    dc.DrawBitmap(ComposeFrame(panelSize, exposed, layout, missed), 0, 0, false);
    if (!missed.IsEmpty())
    {
        m_frameRequested = true;
        CallAfter([this, missed] { RefreshWithin(missed); });
    }
    // A lamp lit for an alarm that a value between two frames raised is lit
    // for this frame; the next one shows it as the value now has it, even
    // when no packet follows.
    for (const ShownWidget& shown : m_shownWidgets)
        if (shown.look.alarmHeld)
        {
            CallAfter([this] { RequestFrame(); });
            break;
        }
}

void KorvoPanel::RequestWholeFrame()
{
    if (m_wholeFrameRequested)
    {
        m_frameRequested = true;
        return;
    }
    // A layout wholly under child windows gets no paint: no frame is on its
    // way then, and the packets are taken up as they come.
    const wxRegion layout = LayoutRegion();
    if (layout.IsEmpty())
        return;
    m_frameRequested = true;
    m_wholeFrameRequested = true;
    RefreshWithin(layout);
}

void KorvoPanel::RequestFrame()
{
    // Only the widgets that may look different are painted again: the rest
    // of the window keeps its pixels, and the child windows over the layout
    // (a chart's plot) are not made to repaint. Settings and scenery change
    // far less often than values, and are looked at once per frame.
    if (!m_frameRequested && !SettledAsShown())
    {
        RequestWholeFrame();
        return;
    }
    if (m_wholeFrameRequested)
        return;
    bool requested = false;
    wxRegion layout;
    bool layoutKnown = false;
    for (size_t i = 0; i < m_shownWidgets.size() && i < m_widgets.size(); ++i)
    {
        ShownWidget& shown = m_shownWidgets[i];
        GenericWidget* widget = m_widgets[i];
        if (shown.requested)
            continue;
        const bool valueDiffers = widget->InputsDifferFrom(shown.look);
        const bool lampBlinks = !valueDiffers && !shown.lampRequested && widget->LampMayBlink();
        if (!valueDiffers && !lampBlinks)
            continue;
        if (!layoutKnown)
        {
            layout = LayoutRegion();
            layoutKnown = true;
        }
        wxRegion area(valueDiffers ? shown.reach : widget->LampArea());
        area.Intersect(layout);
        // A widget off the window or under a child window asks for nothing:
        // no paint would come for it, and counting it as asked for would
        // hold up every frame after (a time-dependent chart would stop).
        if (area.IsEmpty())
            continue;
        RefreshWithin(area);
        shown.requested = valueDiffers;
        shown.lampRequested = true;
        requested = true;
    }
    if (m_frameRequested)
        return;
    if (requested)
    {
        m_frameRequested = true;
        return;
    }
    // Nothing may look different, or nothing of it can be seen, yet the
    // frame is due: a time-dependent chart takes its sample from it, and
    // the packets that come meanwhile wait for it. One pixel of the layout
    // brings it; with no pixel of the layout to paint, no frame is on its
    // way, and the packets are taken up as they come.
    const wxRegion layoutNow = layoutKnown ? layout : LayoutRegion();
    wxRegionIterator first(layoutNow);
    if (!first)
        return;
    m_frameRequested = true;
    RefreshWithin(wxRegion(wxRect(first.GetRect().GetPosition(), wxSize(1, 1))));
}

void KorvoPanel::Redraw()
{
    if (!m_ready)
        return;
    // The samples of this occasion are taken now, one per call (one per
    // decoded packet); what the call changed is shown by the next frame,
    // which the toolkit paints at most once per display frame, with the
    // newest values, however many calls came before it. Going through the
    // paint keeps the child windows on top and works on every display
    // backend, Wayland included.
    TakeChartSamples(CHART_EVENT_DEPENDENT);
    if (!m_composingFrame)
        RequestFrame();
}

GenericWidget* KorvoPanel::FindWidgetAt(const wxPoint& point)
{
    std::vector<GenericWidget*> hits;
    std::vector<int> hitWidths;
    for (GenericWidget* widget : m_widgets)
    {
        if (widget->Contains(point))
        {
            hits.push_back(widget);
            hitWidths.push_back(widget->m_bgImage.IsOk() ? widget->m_bgImage.GetWidth() : 0);
        }
    }
    const int picked = PickHit(hitWidths);
    return picked < 0 ? NULL : hits[picked];
}

void KorvoPanel::EndMoveImage(bool pointerLost)
{
    if (m_moveImage == NULL)
        return;
    Unbind(wxEVT_MOUSE_CAPTURE_LOST, &KorvoPanel::OnMoveCaptureLost, this);
    m_moveImage->Hide();
    if (!pointerLost)
        m_moveImage->EndDrag();
    else
    {
        // The toolkit is taking the pointer from us: releasing it here would
        // undo its own bookkeeping. Only the move's cursor is put back.
        SetCursor(wxCursor(wxCURSOR_ARROW));
    }
    delete m_moveImage;
    m_moveImage = NULL;
}

void KorvoPanel::OnMoveCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another program grabbed the pointer in the middle of a move: the
    // widget stays where it was, as when the move could not start.
    AbandonMove(true);
    Refresh();
}

void KorvoPanel::AbandonMove(bool pointerLost)
{
    EndMoveImage(pointerLost);
    if (m_movingWidget != NULL)
        m_movingWidget->m_shown = true;
    m_moveState = 0;
    m_movingWidget = NULL;
    m_hoverWidget = NULL;
    m_pressedButtonWidget = NULL;
}

void KorvoPanel::OnMouse(wxMouseEvent& event)
{
    const wxPoint pointer = event.GetPosition();

    if (event.LeftDown())
    {
        if (PressDrawnButton(pointer))
            return;
        GenericWidget* pressed = FindWidgetAt(pointer);
        if (pressed == NULL)
        {
            event.Skip();
            return;
        }
        m_moveState = 1;
        m_pressX = pointer.x;
        m_pressY = pointer.y;
        m_movingWidget = pressed;
        return;
    }

    if (event.LeftUp())
    {
        if (ReleaseDrawnButton(pointer))
            return;
        if (m_moveState == 0)
        {
            event.Skip();
            return;
        }
        m_moveState = 0;
        GenericWidget* widget = m_movingWidget;
        if (widget == NULL || m_moveImage == NULL)
        {
            // The press never became a move: the widget stays where it was.
            m_movingWidget = NULL;
            return;
        }

        // The widget keeps its offset from the pointer; dropped off the
        // panel, it is brought back to where its buttons can be reached.
        const wxSize panelSize = GetClientSize();
        const LayoutPoint dropped =
            PlaceDrop(pointer.x + static_cast<long long>(widget->m_x) - m_pressX,
                      static_cast<long long>(widget->m_y) + pointer.y - m_pressY,
                      widget->m_bgImage.IsOk() ? widget->m_bgImage.GetWidth() : 0, panelSize.GetWidth(),
                      panelSize.GetHeight(), m_showGrid && m_snapToGrid);
        widget->MoveTo(wxPoint(dropped.x, dropped.y));

        EndMoveImage();
        widget->m_shown = true;
        m_hoverWidget = NULL;
        m_movingWidget = NULL;
        Redraw();
        return;
    }

    if (!event.Dragging() || m_moveState == 0)
    {
        if (!event.Dragging())
            MakeButtonsUnder(pointer);
        event.Skip();
        return;
    }

    if (m_moveState == 1)
    {
        if (!BeyondMoveThreshold(m_pressX, m_pressY, pointer.x, pointer.y))
            return;
        GenericWidget* widget = m_movingWidget;
        if (widget == NULL || !widget->m_bgImage.IsOk())
        {
            m_moveState = 0;
            m_movingWidget = NULL;
            return;
        }

        m_moveState = 2;
        EndMoveImage();
        widget->m_shown = false;
        // Only what is already pending is painted: the widget stays drawn at
        // its old place while its picture follows the pointer.
        Update();

        m_moveImage = new wxDragImage(wxBitmap(widget->m_bgImage), wxCursor(wxCURSOR_HAND));
        const wxPoint hotSpot(m_pressX - widget->m_x, m_pressY - widget->m_y);
        if (!m_moveImage->BeginDrag(hotSpot, this, false))
        {
            delete m_moveImage;
            m_moveImage = NULL;
            m_moveState = 0;
            widget->m_shown = true;
            m_movingWidget = NULL;
            return;
        }
        // A window that holds the pointer must hear when it loses it.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, &KorvoPanel::OnMoveCaptureLost, this);
        m_moveImage->Move(pointer);
        m_moveImage->Show();
        return;
    }

    if (m_moveImage == NULL)
        return;

    GenericWidget* hit = FindWidgetAt(pointer);
    const bool leaving = m_hoverWidget != NULL && hit != m_hoverWidget;
    const bool entering = hit != NULL && hit != m_hoverWidget && hit->IsShown();
    if (leaving || entering)
        m_moveImage->Hide();
    if (leaving)
        m_hoverWidget = NULL;
    if (entering)
        m_hoverWidget = hit;
    if (leaving || entering)
    {
        Refresh(leaving);
        Update();
    }
    m_moveImage->Move(pointer);
    if (leaving || entering)
        m_moveImage->Show();
}

void KorvoPanel::ToggleGrid()
{
    m_showGrid = !m_showGrid;
    Redraw();
}

void KorvoPanel::ToggleSnapToGrid()
{
    // Snapping to a grid that is not shown would surprise the user.
    if (m_showGrid)
        m_snapToGrid = !m_snapToGrid;
    Redraw();
}

void KorvoPanel::SetBackground(const wxString& path, const wxString& fileName, int mode)
{
    // Only the name is used: a folder in it must not lead the copy out of icons/.
    const wxString name = wxFileName(fileName).GetFullName();
    const wxString relativeTarget = wxT("icons/") + name;
    const wxString target = wxGetCwd() + wxT("/icons/") + name;

    // The chosen file may be the target itself under another form of its
    // path; copying it onto itself must never empty it.
    const bool sameFile = path == target || SameFile(path, target);
    if (!sameFile && !CopyPicture(path, relativeTarget))
    {
        // Nothing could be copied: the panel keeps the background it had.
        Redraw();
        return;
    }

    m_backgroundFile = relativeTarget;
    m_backgroundImage = wxImage();
    {
        wxLogNull quiet;
        m_backgroundImage.LoadFile(m_backgroundFile, wxBITMAP_TYPE_ANY);
    }
    m_backgroundMode = mode;
    Redraw();
}
