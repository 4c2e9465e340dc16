// The program's own panel, opened the way the start page opens it, on the
// demo template, connected to the module simulator and shown on the
// (virtual) screen; what the screen shows is read back and checked.
// Set VELQUIN_SCREENSHOT_DIR to keep the pictures for a person to look at.

#include "TestSupport.h"
#include "SimulatorProcess.h"
#include "PrivateDisplay.h"
#include "GenericWidget.h"
#include "KorvoPanel.h"
#include "MainWindow.h"

#include <gtest/gtest.h>
#include <wxMathPlot/mathplot.h>

#include <cstdlib>
#include <string>

namespace
{
// What the X server shows over the window, read by an outside program the
// way a person would take a screenshot. (Reading the screen through the
// toolkit's screen context gives back the first picture again and again.)
wxImage Screenshot(wxWindow* window, const std::string& file)
{
    const wxRect area = window->GetScreenRect();
    const std::string command = "import -window root " + file;
    if (std::system(command.c_str()) != 0)
        return wxImage();
    wxImage screen;
    if (!screen.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG))
        return wxImage();
    return screen.GetSubImage(area);
}

bool HaveScreenshotTool()
{
    return std::system("command -v import >/dev/null 2>&1") == 0;
}

void Keep(const wxImage& picture, const char* name)
{
    const char* folder = std::getenv("VELQUIN_SCREENSHOT_DIR");
    if (folder != NULL && *folder != '\0')
        picture.SaveFile(wxString::FromUTF8(std::string(folder) + "/" + name), wxBITMAP_TYPE_PNG);
}

wxColour PixelAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

int DifferingPixels(const wxImage& first, const wxImage& second, const wxRect& area)
{
    int count = 0;
    for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
        for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
            if (PixelAt(first, x, y) != PixelAt(second, x, y))
                ++count;
    return count;
}

wxRect WidgetArea(const GenericWidget* widget)
{
    return wxRect(widget->m_x, widget->m_y, widget->m_bgImage.GetWidth(), widget->m_bgImage.GetHeight());
}
}

TEST(LivePanelScreenshot, DemoTemplateShowsLiveValuesOverItsBackground)
{
    if (!HaveScreenshotTool())
        GTEST_SKIP() << "no screenshot tool (ImageMagick's import) on this machine";
    if (!OnPrivateDisplay())
    {
        // A screenshot of the shared display could catch the windows of
        // other tests running beside this one.
        EXPECT_EQ(RunOnPrivateDisplay("LivePanelScreenshot.DemoTemplateShowsLiveValuesOverItsBackground"), 0)
            << "the test failed on its own display (its output is above)";
        return;
    }
    TempWorkDir dir(true);
    SimulatorProcess simulator({"--mode", "ascii", "--rate", "20"});
    ASSERT_GT(simulator.Port(), 0) << "the module simulator did not start";

    MainWindow* main = MainWindow::GetInstance();
    main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), simulator.Port()), false);
    KorvoPanel* panel = main->m_panel;
    ASSERT_NE(panel, nullptr) << "the live panel did not open";
    main->m_frame->Raise();
    ASSERT_TRUE(PumpEventsUntil([panel] { return panel->m_dataReports > 10; }, 5000))
        << "no packets reached the panel";
    PumpEvents(300);
    const wxImage first = Screenshot(panel, dir.File("screen-1.png"));

    const long reportsBefore = panel->m_dataReports;
    PumpEvents(1200);
    const wxImage second = Screenshot(panel, dir.File("screen-2.png"));
    EXPECT_GT(panel->m_dataReports, reportsBefore) << "packets stopped arriving";
    Keep(first, "live-panel-1.png");
    Keep(second, "live-panel-2.png");

    const wxSize size = panel->GetSize();
    ASSERT_TRUE(first.IsOk() && second.IsOk()) << "the screenshot could not be taken";
    ASSERT_EQ(first.GetSize(), size);

    // Background: the demo picture scaled to fill the panel, seen where no
    // widget lies (the bottom right corner of the demo layout).
    wxImage background;
    ASSERT_TRUE(background.LoadFile(panel->m_backgroundFile, wxBITMAP_TYPE_ANY));
    ASSERT_EQ(panel->m_backgroundMode, 1);
    const float aspect = float(background.GetWidth()) / float(background.GetHeight());
    wxSize filled(size.GetWidth(), int(size.GetWidth() / aspect));
    if (filled.GetHeight() < size.GetHeight())
        filled = wxSize(int(aspect * size.GetHeight()), size.GetHeight());
    const wxImage scaled = background.Scale(filled.GetWidth(), filled.GetHeight());
    for (const wxPoint& point : {wxPoint(size.GetWidth() - 5, size.GetHeight() - 5),
                                 wxPoint(size.GetWidth() - 60, size.GetHeight() - 40)})
        EXPECT_EQ(PixelAt(first, point.x, point.y), PixelAt(scaled, point.x, point.y))
            << "background at (" << point.x << "," << point.y << ")";

    // Logo in the top right corner: its opaque pixels show as they are.
    const wxImage& logo = panel->m_logoImage;
    ASSERT_TRUE(logo.IsOk());
    int logoChecked = 0;
    for (int y = 0; y < logo.GetHeight(); y += 3)
        for (int x = 0; x < logo.GetWidth(); x += 3)
            if (!logo.HasAlpha() || logo.GetAlpha(x, y) == 255)
            {
                ++logoChecked;
                ASSERT_EQ(PixelAt(first, size.GetWidth() - logo.GetWidth() + x, y), PixelAt(logo, x, y))
                    << "logo pixel (" << x << "," << y << ")";
            }
    EXPECT_GT(logoChecked, 10);

    // Live values: the gauges and value displays change between the two
    // pictures, while the background corner stays as it was.
    int changedWidgets = 0;
    for (const GenericWidget* widget : panel->m_widgets)
        if (widget->m_plot == NULL &&
            DifferingPixels(first, second, WidgetArea(widget).Intersect(wxRect(size))) > 0)
            ++changedWidgets;
    EXPECT_GE(changedWidgets, 3) << "too few widgets changed while packets arrived";
    EXPECT_EQ(DifferingPixels(first, second, wxRect(size.GetWidth() - 60, size.GetHeight() - 40, 50, 30)), 0)
        << "the background changed between two redraws";

    // The chart of the demo is a window of its own on the panel.
    bool chartShown = false;
    for (const GenericWidget* widget : panel->m_widgets)
        if (widget->m_plot != NULL)
            chartShown = widget->m_plot->IsShown();
    EXPECT_TRUE(chartShown) << "the demo's line chart is not shown";

    main->OnHome();
    PumpEvents(100);
}
