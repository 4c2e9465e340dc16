#ifndef VELQUIN_WIDGETTESTKIT_H
#define VELQUIN_WIDGETTESTKIT_H

// What the widget tests share: a panel window to put widgets on, widget types
// made in code from small generated pictures, a canvas to draw into and read
// back, and pixel helpers.

#include "GenericWidget.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "TestSupport.h"
#include "WidgetType.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Test failures print colours, points and sizes as numbers.
inline void PrintTo(const wxColour& colour, std::ostream* out)
{
    *out << "(" << int(colour.Red()) << ", " << int(colour.Green()) << ", " << int(colour.Blue()) << ")";
}
inline void PrintTo(const wxPoint& point, std::ostream* out)
{
    *out << "(" << point.x << ", " << point.y << ")";
}
inline void PrintTo(const wxSize& size, std::ostream* out)
{
    *out << size.x << " x " << size.y;
}
inline void PrintTo(const wxRect& rect, std::ostream* out)
{
    *out << "(" << rect.x << ", " << rect.y << ", " << rect.width << " x " << rect.height << ")";
}

namespace kit
{
inline void EnsureImageHandlers()
{
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == NULL)
        wxInitAllImageHandlers();
}

// A picture of one colour; with alpha it is fully opaque.
inline wxImage SolidPicture(int width, int height, const wxColour& colour, bool withAlpha = false)
{
    wxImage picture(width, height);
    picture.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
    if (withAlpha)
    {
        picture.InitAlpha();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.SetAlpha(x, y, 255);
    }
    return picture;
}

// A needle picture pointing left: an opaque bar of the colour along the
// middle rows of a transparent picture; its pivot is the right end.
inline wxImage NeedlePicture(int length, int thickness, const wxColour& colour)
{
    wxImage picture(length, thickness);
    picture.SetRGB(wxRect(0, 0, length, thickness), colour.Red(), colour.Green(), colour.Blue());
    picture.InitAlpha();
    for (int y = 0; y < thickness; ++y)
        for (int x = 0; x < length; ++x)
            picture.SetAlpha(x, y, 255);
    return picture;
}

// A type with a background picture only; tests add what they need.
inline std::unique_ptr<WidgetType> PlainType(int width = 200, int height = 200,
                                             const wxColour& colour = wxColour(0, 90, 0))
{
    std::unique_ptr<WidgetType> type(new WidgetType(wxT("test"), 0, 100));
    type->background = SolidPicture(width, height, colour);
    type->labelX = 0;
    type->labelY = 0;
    return type;
}

// The constructor's twenty settings with plain defaults.
struct Settings
{
    int x = 0;
    int y = 0;
    int id = 0;
    int signal = 1;
    wxString label;
    wxString unit;
    float scaleFactor = 1;
    float offsetFactor = 0;
    float graphicalScale = 1;
    float lower = 0;
    float higher = 100;
    float sensibility = -1;
    float textSensibility = -1;
    wxColour colour = wxColour(255, 255, 0);
    int redZones = 0;
    wxString axisNameX = wxT("t");
    wxString axisNameY = wxT("v");
    int chartMode = CHART_NONE;
};

// The size or hue slider set to a value and its change taken, as the
// panel's handler takes the slider's event.
inline void SlideSize(GenericWidget* widget, int value)
{
    widget->MakeHiddenControls();
    widget->m_scaleSlider->SetValue(value);
    widget->OnScaleChanged();
}

inline void SlideHue(GenericWidget* widget, int value)
{
    widget->MakeHiddenControls();
    widget->m_hueSlider->SetValue(value);
    widget->OnHueChanged();
}

// An editor panel of the program's frame, opened on an empty layout in a
// working directory of its own. Live-panel behaviour (the chart) is had by
// clearing the editor flag before widgets are made: a live panel proper
// would need a module to connect to. Widgets made through it are deleted
// before the panel, as the panel does with its own.
class PanelWindow
{
public:
    explicit PanelWindow(bool editorMode = true)
    {
        EnsureImageHandlers();
        UseEmptyLayout(m_directory);
        MainWindow::GetInstance();
        m_panel = new KorvoPanel(wxEmptyString, wxEmptyString, wxT("config.xml"), true);
        m_panel->SetSize(0, 0, 900, 700);
        m_panel->m_editorMode = editorMode;
    }
    ~PanelWindow()
    {
        m_widgets.clear();
        delete m_panel;
    }

    KorvoPanel* Panel() const { return m_panel; }

    GenericWidget* Add(WidgetType* type, const Settings& s = Settings())
    {
        m_widgets.emplace_back(new GenericWidget(m_panel, type, s.x, s.y, s.id, s.signal, s.label, s.unit,
                                                 s.scaleFactor, s.offsetFactor, s.graphicalScale, s.lower, s.higher,
                                                 s.sensibility, s.textSensibility, s.colour, s.redZones,
                                                 s.axisNameX, s.axisNameY, s.chartMode));
        return m_widgets.back().get();
    }

    void Remove(GenericWidget* widget)
    {
        for (size_t i = 0; i < m_widgets.size(); ++i)
        {
            if (m_widgets[i].get() == widget)
            {
                m_widgets.erase(m_widgets.begin() + i);
                return;
            }
        }
    }

private:
    TempWorkDir m_directory{true};
    KorvoPanel* m_panel;
    std::vector<std::unique_ptr<GenericWidget>> m_widgets;
};

// A 24-bit bitmap selected into a memory context, filled with one colour.
class Canvas
{
public:
    explicit Canvas(int width = 400, int height = 400, const wxColour& fill = wxColour(0, 0, 64))
        : m_bitmap(width, height, 24), m_fill(fill)
    {
        m_dc.SelectObject(m_bitmap);
        Clear();
    }
    ~Canvas() { m_dc.SelectObject(wxNullBitmap); }

    void Clear()
    {
        m_dc.SetBackground(wxBrush(m_fill));
        m_dc.Clear();
    }
    wxDC& DC() { return m_dc; }
    const wxColour& Fill() const { return m_fill; }

    wxImage Snapshot()
    {
        m_dc.SelectObject(wxNullBitmap);
        wxImage picture = m_bitmap.ConvertToImage();
        m_dc.SelectObject(m_bitmap);
        return picture;
    }

private:
    wxBitmap m_bitmap;
    wxMemoryDC m_dc;
    wxColour m_fill;
};

// One widget drawn as the panel draws it, all but the chart sample.
inline void DrawAsThePanelDoes(GenericWidget* widget, wxDC& dc)
{
    widget->DrawBackground(dc);
    widget->DrawDynamicScale(dc);
    widget->DrawIndicator(dc);
    widget->DrawAlert(dc);
    widget->DrawDisplay(dc);
    widget->DrawSelection(dc);
}

inline wxColour PixelAt(const wxImage& picture, int x, int y)
{
    return wxColour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y));
}

inline bool IsNear(const wxColour& a, const wxColour& b, int tolerance = 8)
{
    return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
           std::abs(a.Blue() - b.Blue()) <= tolerance;
}

inline std::string Describe(const wxColour& colour)
{
    std::ostringstream text;
    text << "(" << int(colour.Red()) << ", " << int(colour.Green()) << ", " << int(colour.Blue()) << ")";
    return text.str();
}

// Pixels of the rectangle that differ from the colour.
inline int CountDiffering(const wxImage& picture, const wxRect& area, const wxColour& colour, int tolerance = 8)
{
    int count = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (!IsNear(PixelAt(picture, x, y), colour, tolerance))
                ++count;
    return count;
}

// Pixels of the rectangle near the colour.
inline int CountNear(const wxImage& picture, const wxRect& area, const wxColour& colour, int tolerance = 8)
{
    return area.width * area.height - CountDiffering(picture, area, colour, tolerance);
}

// The smallest rectangle holding every pixel that differs from the colour.
inline wxRect BoundsOfDiffering(const wxImage& picture, const wxColour& colour, int tolerance = 8)
{
    int left = picture.GetWidth(), top = picture.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x)
            if (!IsNear(PixelAt(picture, x, y), colour, tolerance))
            {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return wxRect();
    return wxRect(left, top, right - left + 1, bottom - top + 1);
}

// Whether two pictures have the same size and pixels; says where they differ.
inline ::testing::AssertionResult SamePixels(const wxImage& a, const wxImage& b)
{
    if (a.GetSize() != b.GetSize())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y))
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): "
                                                     << Describe(PixelAt(a, x, y)) << " vs "
                                                     << Describe(PixelAt(b, x, y));
    return ::testing::AssertionSuccess();
}
}

#endif
