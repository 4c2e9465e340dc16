#ifndef VELQUIN_PANELTESTSUPPORT_H
#define VELQUIN_PANELTESTSUPPORT_H

// Helpers for tests that drive a real editor panel: a working directory with
// an empty template, widgets of made-up types, and the layout rendered into
// a memory bitmap whose pixels the test reads.

#include "TestSupport.h"
#include "GenericWidget.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "WidgetType.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

// A template with no background picture, no title text and no widget, so
// that a test sees only what it sets up itself.
inline const char EMPTY_TEMPLATE[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><background filename=\"\" type=\"0\"/>"
    "<input type=\"CSV\"/><title string=\"\" image=\"\"/><widgetList /></root>";

// A picture whose every pixel tells where it came from: red and green carry
// the position, blue is never zero so that no pixel of it is black.
inline wxImage PositionPicture(int width, int height)
{
    wxImage picture(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.SetRGB(x, y, (unsigned char)(x * 7 % 256), (unsigned char)(y * 11 % 256), 200);
    return picture;
}

inline wxImage PlainPicture(int width, int height, const wxColour& colour)
{
    wxImage picture(width, height, false);
    picture.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
    return picture;
}

inline wxColour PixelAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

inline std::string ColourText(const wxColour& colour)
{
    return std::string(colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_str());
}

// Describes the first pixel where two renderings differ, or "" when none does.
inline std::string FirstDifference(const wxImage& actual, const wxImage& expected)
{
    if (actual.GetSize() != expected.GetSize())
        return "sizes differ";
    for (int y = 0; y < actual.GetHeight(); ++y)
        for (int x = 0; x < actual.GetWidth(); ++x)
            if (PixelAt(actual, x, y) != PixelAt(expected, x, y))
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                       ColourText(PixelAt(actual, x, y)) + ", expected " + ColourText(PixelAt(expected, x, y));
    return "";
}

class EditorPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir.reset(new TempWorkDir(false));
        wxMkdir(wxT("icons"));
        m_dir->Write("config.xml", EMPTY_TEMPLATE);
        // No start-settings dialog over a disabled frame: these tests click
        // and type on the panel.
        m_dir->Write("config.ini", "skipQuestion=true\n");
        MainWindow::GetInstance();
    }

    void TearDown() override
    {
        if (m_panel != NULL)
            m_panel->Destroy();
        m_panel = NULL;
        m_dir.reset();
    }

    // An editor panel of the given size, stripped of anything the template
    // or the installation may have given it.
    KorvoPanel* MakePanel(int width, int height)
    {
        m_panel = new KorvoPanel(wxEmptyString, wxEmptyString, wxT("config.xml"), true);
        m_panel->SetSize(0, 0, width, height);
        m_panel->m_backgroundImage = wxImage();
        m_panel->m_logoImage = wxImage();
        m_panel->m_titleImage = wxImage();
        m_panel->m_title = wxEmptyString;
        return m_panel;
    }

    // A widget whose scaled background picture is a plain rectangle, added
    // at the end of the panel's list.
    GenericWidget* AddWidget(int id, int x, int y, int width, int height,
                             const wxColour& colour = wxColour(0, 0, 255))
    {
        m_types.emplace_back(wxString::Format(wxT("Test%d"), int(m_types.size())), 0.0f, 100.0f);
        WidgetType& type = m_types.back();
        type.background = PlainPicture(width, height, colour);
        GenericWidget* widget = new GenericWidget(m_panel, &type, x, y, id, 0, wxEmptyString, wxEmptyString,
                                                  1.0f, 0.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f, wxColour(), 0,
                                                  wxEmptyString, wxEmptyString, CHART_NONE);
        widget->m_ledType = -1;
        if (!widget->m_bgImage.IsOk())
            widget->m_bgImage = type.background;
        m_panel->m_widgets.push_back(widget);
        return widget;
    }

    // The layout drawn on a bitmap of the panel's size that starts out black.
    wxImage Render(int drawMode = 1)
    {
        wxBitmap bitmap(m_panel->GetSize(), 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            m_panel->DrawLayout(dc, drawMode);
        }
        return bitmap.ConvertToImage();
    }

    std::unique_ptr<TempWorkDir> m_dir;
    KorvoPanel* m_panel = NULL;
    std::deque<WidgetType> m_types;
};

#endif
