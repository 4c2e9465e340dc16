// What the display shows of a panel's window, read back from the display
// server: live values shown in whole frames at the display's pace and never
// when nothing changes, and the panel's child controls (chart buttons, the
// editor's buttons) always on top with their own look. Each test runs on a
// display of its own, where no other test's window covers or exposes ours.

#include "FloodPeer.h"
#include "GenericWidget.h"
#include "KorvoPanel.h"
#include "LivePanelTestSupport.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "PrivateDisplay.h"
#include "WindowPixels.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wxMathPlot/mathplot.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
const char DEMO_PACKET[] = "$,1234,3200,2.45,88.5,1380,RUN,0,OK,#";

wxString PortText(int port)
{
    return wxString::Format("%d", port);
}

// The layout as the panel composes it, drawn into a memory bitmap that
// starts in the panel's colour; no chart sample is taken.
wxImage ComposedLayout(KorvoPanel* panel)
{
    wxBitmap bitmap(panel->GetSize(), 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(panel->GetBackgroundColour()));
        dc.Clear();
        panel->DrawLayout(dc, CHART_NONE);
    }
    return bitmap.ConvertToImage();
}

int DifferingPixels(const wxImage& first, const wxImage& second)
{
    if (first.GetSize() != second.GetSize())
        return first.GetWidth() * first.GetHeight();
    int count = 0;
    const unsigned char* a = first.GetData();
    const unsigned char* b = second.GetData();
    for (int i = 0; i < first.GetWidth() * first.GetHeight(); ++i)
        if (a[i * 3] != b[i * 3] || a[i * 3 + 1] != b[i * 3 + 1] || a[i * 3 + 2] != b[i * 3 + 2])
            ++count;
    return count;
}

// Share of the opaque pixels of a picture that the window shows, within a
// small tolerance, at the given place.
double PictureShownAt(const wxImage& window, const wxImage& picture, const wxPoint& at)
{
    int opaque = 0;
    int shown = 0;
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x)
        {
            if (picture.HasAlpha() && picture.GetAlpha(x, y) < 255)
                continue;
            ++opaque;
            const int wx = at.x + x;
            const int wy = at.y + y;
            if (wx < 0 || wy < 0 || wx >= window.GetWidth() || wy >= window.GetHeight())
                continue;
            if (std::abs(window.GetRed(wx, wy) - picture.GetRed(x, y)) <= 12 &&
                std::abs(window.GetGreen(wx, wy) - picture.GetGreen(x, y)) <= 12 &&
                std::abs(window.GetBlue(wx, wy) - picture.GetBlue(x, y)) <= 12)
                ++shown;
        }
    return opaque == 0 ? 0 : double(shown) / opaque;
}

// A template over the demo background of widgets without dynamic scale or
// alert limits: each widget given by its element's own attributes (id, type,
// place, signal, label, unit) and what the element holds besides.
std::string LayoutOf(const std::vector<std::pair<std::string, std::string>>& widgets)
{
    std::string layout = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
                         "<background filename=\"icons/background.jpg\" type=\"1\"/><input type=\"INPUT_ASCII\"/>"
                         "<title string=\"Layout\" image=\"\"/><widgetList>";
    for (const auto& widget : widgets)
        layout += "<widget " + widget.first +
                  " scaleFactor=\"1.0\" offsetFactor=\"0.0\" graphicalScaleFactor=\"1.00\" rotateHue=\"0.00\" "
                  "minAlert=\"-1.00\" maxAlert=\"-1.00\" led_type=\"fixed\"><dynamicScale l_lower=\"-1.00\" "
                  "l_higher=\"-1.00\" l_sensibility=\"-1.00\" l_textsensibility=\"-1.00\" l_colour=\"\" "
                  "l_fscala=\"0\"/>" +
                  widget.second + "</widget>";
    return layout + "</widgetList></root>";
}

std::vector<wxButton*> ChartButtons(KorvoPanel* panel)
{
    std::vector<wxButton*> buttons;
    for (wxWindow* child : panel->GetChildren())
    {
        wxButton* button = dynamic_cast<wxButton*>(child);
        if (button != NULL && dynamic_cast<wxBitmapButton*>(child) == NULL && button->IsShown())
            buttons.push_back(button);
    }
    return buttons;
}

class PanelWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No start-settings dialog over the frame: these tests read the
        // panel's pixels off the screen.
        m_dir.Write("config.ini", "skipQuestion=true\n");
        m_main = MainWindow::GetInstance();
    }

    void TearDown() override
    {
        // Home would also take away the editor's menus, which a panel opened
        // straight away never got.
        if (m_main->m_panel != NULL && m_main->m_panel->m_editorMode)
        {
            m_main->m_panel->Close(false);
            m_main->m_panel = NULL;
        }
        if (m_main->m_panel != NULL)
            m_main->OnHome();
        PumpEvents(20);
    }

    KorvoPanel* Open(const wxString& ip, const wxString& port, bool editor)
    {
        m_main->OpenPanel(ip, port, editor);
        if (m_main->m_panel != NULL)
        {
            m_main->m_frame->Raise();
            PumpEvents(200);
        }
        return m_main->m_panel;
    }

    TempWorkDir m_dir{true};
    MessageBoxRecorder m_boxes;
    MainWindow* m_main = NULL;
};

#define ON_A_DISPLAY_OF_ITS_OWN(name)                                                            \
    if (!OnPrivateDisplay())                                                                     \
    {                                                                                            \
        EXPECT_EQ(RunOnPrivateDisplay(name), 0) << "the test failed on its own display (above)"; \
        return;                                                                                  \
    }
}

TEST_F(PanelWindow, DemoPanelAtRestTakesNoPaints)
{
    ON_A_DISPLAY_OF_ITS_OWN("PanelWindow.DemoPanelAtRestTakesNoPaints");
    // The demo layout has a time-dependent chart.
    LocalModule module({{DEMO_PACKET, DEMO_PACKET, DEMO_PACKET}, 30, LocalModule::Ending::StaySilent, true});
    KorvoPanel* panel = Open("127.0.0.1", PortText(module.Port()), false);
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    GenericWidget* chart = NULL;
    for (GenericWidget* widget : panel->m_widgets)
        if (widget->m_plot != NULL)
            chart = widget;
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->m_chartMode, CHART_TIME_DEPENDENT);
    PaintCounter panelPaints(panel);
    PaintCounter plotPaints(chart->m_plot);
    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports == 3; }, 10000));
    ASSERT_TRUE(PumpUntilNoPaintFor(panelPaints, 300, 10000)) << "the panel never came to rest";

    // The module has gone quiet: a second of rest.
    panelPaints.paints = 0;
    plotPaints.paints = 0;
    const size_t samples = chart->m_chartValues.size();
    PumpEvents(1000);
    EXPECT_EQ(panelPaints.paints, 0) << "the panel kept repainting at rest";
    EXPECT_EQ(plotPaints.paints, 0) << "the chart kept repainting at rest";
    EXPECT_EQ(chart->m_chartValues.size(), samples) << "the chart kept taking samples at rest";
}

TEST_F(PanelWindow, BurstIsShownAtMostOncePerDisplayFrameWithTheNewestValues)
{
    ON_A_DISPLAY_OF_ITS_OWN("PanelWindow.BurstIsShownAtMostOncePerDisplayFrameWithTheNewestValues");
    UseCountLayout(m_dir);
    const long packets = 3000;
    FloodPeer peer(CountPacket, packets, 0);
    KorvoPanel* panel = Open("127.0.0.1", PortText(peer.Port()), false);
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    DataRecorder recorder(panel);
    PaintCounter counter(panel);

    wxStopWatch burst;
    peer.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return peer.Done() && long(recorder.packets.size()) >= packets; }, 20000))
        << "received " << recorder.packets.size() << " of " << packets << " packets";
    const long elapsedMs = burst.Time();
    // The last frame follows the last packet.
    const int paintsAfterBurst = counter.paints;
    PumpEventsUntil([&] { return counter.paints > paintsAfterBurst; }, 1000);
    PumpEvents(100);

    // A display frame lasts 1/60 s; the frames counted include the one
    // under way when the burst ended and the one after it.
    EXPECT_LE(counter.paints, int(elapsedMs * 60 / 1000) + 3)
        << counter.paints << " paints in " << elapsedMs << " ms for " << recorder.packets.size() << " reports";
    EXPECT_LT(counter.paints, int(recorder.packets.size())) << "the panel painted once per report";

    // What the window shows is the layout with the newest count.
    ASSERT_FALSE(recorder.packets.empty());
    GenericWidget* display = panel->m_widgets.at(0);
    EXPECT_EQ(display->m_value, float(CountIn(recorder.packets.back())));
    EXPECT_EQ(display->m_value, float(packets - 1));
    const wxRect area(display->m_x, display->m_y, display->m_bgImage.GetWidth(), display->m_bgImage.GetHeight());
    const wxImage shown = WindowPixels(panel).GetSubImage(area);
    EXPECT_EQ(DifferingPixels(shown, ComposedLayout(panel).GetSubImage(area)), 0)
        << "the window does not show the newest count";
}

TEST_F(PanelWindow, ChartButtonsKeepTheirOwnLookThroughRedraws)
{
    ON_A_DISPLAY_OF_ITS_OWN("PanelWindow.ChartButtonsKeepTheirOwnLookThroughRedraws");
    FloodPeer peer([](long n) { return "$," + std::to_string(1000 + n % 200) + ",3200,2.45,88.5,1380,RUN,0,OK,#,"; },
                   0, 50);
    KorvoPanel* panel = Open("127.0.0.1", PortText(peer.Port()), false);
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    const std::vector<wxButton*> buttons = ChartButtons(panel);
    ASSERT_EQ(buttons.size(), 4u) << "the demo's chart has four buttons";
    peer.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports > 5; }, 3000));

    const wxImage layout = ComposedLayout(panel);
    std::vector<wxImage> firstLook;
    const wxImage first = WindowPixels(panel);
    for (wxButton* button : buttons)
    {
        firstLook.push_back(first.GetSubImage(button->GetRect()));
        EXPECT_GT(DifferingPixels(firstLook.back(), layout.GetSubImage(button->GetRect())),
                  button->GetRect().GetWidth() * button->GetRect().GetHeight() / 10)
            << "the button \"" << button->GetLabel() << "\" shows the chart's picture, not itself";
    }
    for (int look = 0; look < 10; ++look)
    {
        const long reports = panel->m_dataReports;
        PumpEventsUntil([&] { return panel->m_dataReports > reports; }, 1000);
        PumpEvents(30);
        const wxImage now = WindowPixels(panel);
        for (size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(DifferingPixels(now.GetSubImage(buttons[i]->GetRect()), firstLook[i]), 0)
                << "the button \"" << buttons[i]->GetLabel() << "\" changed its look after " << look + 1
                << " redraws";
    }
}

// A drawn button stays over what lies under it when that changes alone: a
// lamp blinking in the editor under another widget's close button.
TEST_F(PanelWindow, DrawnButtonStaysOverALampThatBlinksUnderIt)
{
    ON_A_DISPLAY_OF_ITS_OWN("PanelWindow.DrawnButtonStaysOverALampThatBlinksUnderIt");
    m_dir.Write("config.xml",
                LayoutOf({{"id=\"0\" type=\"Alarm Lamp\" x=\"100\" y=\"100\" signal=\"1\" label=\"\" unit=\"\"", ""},
                          {"id=\"1\" type=\"Value Display\" x=\"400\" y=\"300\" signal=\"4\" label=\"\" unit=\"\"",
                           ""}}));
    KorvoPanel* panel = Open(wxEmptyString, wxEmptyString, true);
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), 2u);
    GenericWidget* lamp = panel->m_widgets[0];
    GenericWidget* display = panel->m_widgets[1];
    wxImage closePicture(wxT("icons/close-icon.png"));
    ASSERT_TRUE(closePicture.IsOk());
    // The lamp's clock, from where its first paint started it.
    time_t now = lamp->m_lastToggle;
    lamp->m_blinkClock = [&now] { return now; };
    // The lamp's value 0 lies below its alarm, and it blinks.
    lamp->m_minAlert = 10;
    lamp->m_maxAlert = 90;
    lamp->m_ledType = 0;
    const wxRect lampArea = lamp->LampArea();
    ASSERT_FALSE(lampArea.IsEmpty());
    // The display's close button in the middle of the lamp.
    const wxPoint middle = lampArea.GetPosition() + lampArea.GetSize() / 2;
    display->MoveTo(wxPoint(middle.x - display->m_bgImage.GetWidth(), middle.y));
    const wxRect button = display->CloseButtonRect();
    ASSERT_TRUE(lampArea.Contains(button));
    panel->Redraw();
    PumpEvents(300);

    int lampChanges = 0;
    wxImage before = WindowPixels(panel);
    for (int second = 0; second < 4; ++second)
    {
        ++now;
        panel->Redraw();
        PumpEvents(200);
        const wxImage shown = WindowPixels(panel);
        EXPECT_GE(PictureShownAt(shown, closePicture, button.GetPosition()), 0.9)
            << "second " << second << ": the lamp covered the close button drawn over it";
        if (DifferingPixels(shown.GetSubImage(lampArea), before.GetSubImage(lampArea)) > 0)
            ++lampChanges;
        before = shown;
    }
    EXPECT_GE(lampChanges, 2) << "the lamp did not blink";
    EXPECT_EQ(panel->GetChildren().GetCount(), 0u);
}

// A live panel never shows a widget's edit controls, and makes none: a
// thousand widgets, which a template may hold, open without eight thousand
// windows. The charts' plots and buttons are its only child windows.
TEST_F(PanelWindow, LivePanelOfAThousandWidgetsHasOnlyItsChartsAsWindows)
{
    ON_A_DISPLAY_OF_ITS_OWN("PanelWindow.LivePanelOfAThousandWidgetsHasOnlyItsChartsAsWindows");
    std::vector<std::pair<std::string, std::string>> widgets;
    for (int i = 0; i < 1000; ++i)
    {
        const bool chart = i % 100 == 0;
        const std::string place = " x=\"" + std::to_string(10 + i % 40 * 15) + "\" y=\"" +
                                  std::to_string(40 + i / 40 * 15) + "\" signal=\"4\" label=\"L\" unit=\"u\"";
        widgets.push_back({"id=\"" + std::to_string(i) + "\" type=\"" + (chart ? "Line Chart" : "Value Display") +
                               "\"" + place,
                           chart ? "<chart labelX=\"t\" labelY=\"v\" type=\"1\"/>" : ""});
    }
    m_dir.Write("config.xml", LayoutOf(widgets));
    LocalModule module({{DEMO_PACKET}, 30, LocalModule::Ending::StaySilent, true});
    KorvoPanel* panel = Open("127.0.0.1", PortText(module.Port()), false);
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), 1000u);

    size_t plots = 0;
    size_t chartButtons = 0;
    size_t others = 0;
    for (wxWindow* child : panel->GetChildren())
    {
        if (dynamic_cast<mpWindow*>(child) != NULL)
            ++plots;
        else if (dynamic_cast<wxButton*>(child) != NULL && dynamic_cast<wxBitmapButton*>(child) == NULL)
            ++chartButtons;
        else
            ++others;
    }
    EXPECT_EQ(plots, 10u);
    EXPECT_EQ(chartButtons, 40u);
    EXPECT_EQ(others, 0u) << "the live panel made windows that are not its charts'";
    for (GenericWidget* widget : panel->m_widgets)
        ASSERT_TRUE(widget->m_editButton == NULL && widget->m_closeButton == NULL && widget->m_signalText == NULL &&
                    widget->m_scaleSlider == NULL)
            << "widget " << widget->m_id << " made edit controls";

    // It shows its values as ever.
    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_shownReports >= 1; }, 10000));
    EXPECT_FLOAT_EQ(panel->m_widgets[1]->m_value, 88.5f);
}

TEST_F(PanelWindow, EditorButtonsShowTheirPicturesAndStayAfterAMove)
{
    ON_A_DISPLAY_OF_ITS_OWN("PanelWindow.EditorButtonsShowTheirPicturesAndStayAfterAMove");
    KorvoPanel* panel = Open(wxEmptyString, wxEmptyString, true);
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    ASSERT_GE(panel->m_widgets.size(), 2u);
    wxImage closePicture(wxT("icons/close-icon.png"));
    wxImage editPicture(wxT("icons/edit-icon.jpg"));
    ASSERT_TRUE(closePicture.IsOk() && editPicture.IsOk());
    // The editor draws the buttons until the pointer comes over them.
    EXPECT_EQ(panel->GetChildren().GetCount(), 0u) << "the editor made windows nobody pointed at";

    auto checkButtons = [&](const char* when) {
        const wxImage shown = WindowPixels(panel);
        for (GenericWidget* widget : panel->m_widgets)
        {
            EXPECT_GE(PictureShownAt(shown, closePicture, widget->CloseButtonRect().GetPosition()), 0.9)
                << when << ": widget " << widget->m_id << "'s close button does not show its picture";
            EXPECT_GE(PictureShownAt(shown, editPicture, widget->EditButtonRect().GetPosition()), 0.9)
                << when << ": widget " << widget->m_id << "'s edit button does not show its picture";
        }
    };
    checkButtons("opened");

    // The pointer over a drawn button makes the widget's two buttons, which
    // show what was drawn in their place.
    GenericWidget* pointed = panel->m_widgets[1];
    const wxImage drawn = WindowPixels(panel);
    wxMouseEvent over(wxEVT_MOTION);
    over.SetEventObject(panel);
    over.SetPosition(pointed->EditButtonRect().GetPosition() + wxPoint(4, 4));
    panel->GetEventHandler()->ProcessEvent(over);
    ASSERT_NE(pointed->m_editButton, nullptr) << "the pointer on the drawn button did not make it";
    EXPECT_EQ(panel->GetChildren().GetCount(), 2u) << "buttons were made for other widgets too";
    PumpEvents(300);
    ASSERT_TRUE(pointed->m_editButton->IsShownOnScreen() && pointed->m_closeButton->IsShownOnScreen());
    const wxImage made = WindowPixels(panel);
    for (const wxRect& button : {pointed->EditButtonRect(), pointed->CloseButtonRect()})
    {
        const wxRect onPanel = button.Intersect(wxRect(panel->GetClientSize()));
        EXPECT_EQ(DifferingPixels(made.GetSubImage(onPanel), drawn.GetSubImage(onPanel)), 0)
            << "the button made looks otherwise than the one drawn";
    }

    // A move of the first widget with the mouse, as MouseEditorTest drives it.
    GenericWidget* moved = panel->m_widgets[0];
    auto send = [&](wxEventType type, int x, int y, bool held) {
        wxMouseEvent event(type);
        event.SetEventObject(panel);
        event.SetPosition(wxPoint(x, y));
        event.m_leftDown = held;
        panel->GetEventHandler()->ProcessEvent(event);
    };
    const wxPoint grip(moved->m_x + 40, moved->m_y + 40);
    send(wxEVT_LEFT_DOWN, grip.x, grip.y, true);
    send(wxEVT_MOTION, grip.x + 20, grip.y + 10, true);
    send(wxEVT_MOTION, grip.x + 40, grip.y + 20, true);
    send(wxEVT_LEFT_UP, grip.x + 40, grip.y + 20, false);
    ASSERT_EQ(moved->m_x, grip.x + 40 - 40) << "the move did not happen";
    PumpEvents(300);
    checkButtons("after a move");
}

namespace
{
// The panel's own paint, run from a handler of the test's so that each
// frame's whole layout can be drawn the full way right after it: the widgets'
// blinking lamps are put back as they were before the paint for that drawing,
// so that it makes the paint's own choices, and left as the paint left them.
struct FrameReference
{
    explicit FrameReference(KorvoPanel* watched)
        : panel(watched)
    {
        panel->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            struct Blink
            {
                time_t lastToggle;
                bool blinkOn;
                bool firstDraw;
            };
            std::vector<Blink> before;
            for (GenericWidget* widget : panel->m_widgets)
                before.push_back({widget->m_lastToggle, widget->m_blinkOn, widget->m_firstDraw});
            exposed.Union(panel->GetUpdateRegion());
            panel->OnPaint(event);
            std::vector<Blink> after;
            for (size_t i = 0; i < panel->m_widgets.size(); ++i)
            {
                GenericWidget* widget = panel->m_widgets[i];
                after.push_back({widget->m_lastToggle, widget->m_blinkOn, widget->m_firstDraw});
                widget->m_lastToggle = before[i].lastToggle;
                widget->m_blinkOn = before[i].blinkOn;
                widget->m_firstDraw = before[i].firstDraw;
            }
            layout = ComposedLayout(panel);
            for (size_t i = 0; i < panel->m_widgets.size(); ++i)
            {
                GenericWidget* widget = panel->m_widgets[i];
                widget->m_lastToggle = after[i].lastToggle;
                widget->m_blinkOn = after[i].blinkOn;
                widget->m_firstDraw = after[i].firstDraw;
            }
            ++paints;
        });
    }

    KorvoPanel* panel;
    int paints = 0;
    wxImage layout;
    // What the paints since the last reset were asked to paint.
    wxRegion exposed;
};

std::string Describe(const wxRegion& region)
{
    std::string text;
    for (wxRegionIterator part(region); part; ++part)
        text += wxString::Format("(%d, %d, %d x %d) ", part.GetX(), part.GetY(), part.GetW(), part.GetH()).ToStdString();
    return text;
}

// The panel's area where the layout shows, not under one of its child windows.
wxRegion LayoutArea(KorvoPanel* panel)
{
    wxRegion area(wxRect(panel->GetClientSize()));
    for (wxWindow* child : panel->GetChildren())
        if (!child->IsTopLevel() && child->IsShown())
            area.Subtract(child->GetRect());
    return area;
}

// Pixels of the area where two pictures differ, and the first of them.
int DifferingPixelsWithin(const wxImage& first, const wxImage& second, const wxRegion& area, wxPoint& firstAt)
{
    int count = 0;
    for (wxRegionIterator part(area); part; ++part)
    {
        const wxRect rect = part.GetRect().Intersect(wxRect(first.GetSize())).Intersect(wxRect(second.GetSize()));
        for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
            for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x)
                if (first.GetRed(x, y) != second.GetRed(x, y) || first.GetGreen(x, y) != second.GetGreen(x, y) ||
                    first.GetBlue(x, y) != second.GetBlue(x, y))
                {
                    if (count++ == 0)
                        firstAt = wxPoint(x, y);
                }
    }
    return count;
}

// The demo layout's widgets, by their place in it.
enum DemoWidget
{
    ROUND_GAUGE,
    PRINTED_GAUGE,
    SPEED,
    BATTERY,
    STATUS,
    ALARM_TEXT,
    LINE_CHART,
    OIL_BAR,
    OVERHEAT_LAMP,
    BATTERY_LAMP,
    DEMO_WIDGETS
};

// A demo panel connected to a module that has sent its packets and gone
// quiet: what it shows from then on is what the test sets.
class DemoFrames : public PanelWindow
{
protected:
    KorvoPanel* OpenDemo()
    {
        KorvoPanel* panel = Open("127.0.0.1", PortText(m_module.Port()), false);
        if (panel == NULL)
            return NULL;
        m_received.reset(new DataRecorder(panel));
        m_paints.reset(new PaintCounter(panel));
        m_module.Release();
        // A busy machine may hand over two packets in one receive, and the
        // last one well after the first: the frames the test sets start
        // once the panel has taken every packet and painted it.
        if (!PumpEventsUntil([&] { return m_received->packets.size() >= 3; }, 20000))
            ADD_FAILURE() << "the panel was handed " << m_received->packets.size() << " of the module's 3 packets";
        if (!PumpUntilNoPaintFor(*m_paints, 300, 10000))
            ADD_FAILURE() << "the panel kept painting with the module silent";
        for (GenericWidget* widget : panel->m_widgets)
            widget->m_blinkClock = [this] { return m_now; };
        return panel;
    }

    // Nothing in the panel changes on its own from here on: no chart
    // samples, no blinking lamp.
    static void HoldStill(KorvoPanel* panel)
    {
        panel->m_widgets[LINE_CHART]->m_chartMode = CHART_NONE;
        for (GenericWidget* widget : panel->m_widgets)
            widget->m_ledType = 1;
    }

    LocalModule m_module{{{DEMO_PACKET, DEMO_PACKET, DEMO_PACKET}, 30, LocalModule::Ending::StaySilent, true}};
    std::unique_ptr<DataRecorder> m_received;
    std::unique_ptr<PaintCounter> m_paints;
    time_t m_now = 1000;
};
}

TEST_F(DemoFrames, EveryFrameShowsExactlyWhatTheWholeLayoutDrawnAfreshShows)
{
    ON_A_DISPLAY_OF_ITS_OWN("DemoFrames.EveryFrameShowsExactlyWhatTheWholeLayoutDrawnAfreshShows");
    KorvoPanel* panel = OpenDemo();
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), size_t(DEMO_WIDGETS));
    ASSERT_GE(panel->m_dataReports, 1);
    GenericWidget* chart = panel->m_widgets[LINE_CHART];
    ASSERT_NE(chart->m_plot, nullptr);
    FrameReference reference(panel);
    PaintCounter plotPaints(chart->m_plot);

    // Each row is one frame: the values set before it (NaN leaves a value as
    // it was, an empty text clears a text value) and the lamps' clock.
    const float SAME = std::nanf("");
    struct Frame
    {
        const char* what;
        float values[DEMO_WIDGETS];
        const char* status;
        time_t now;
    };
    const Frame frames[] = {
        {"steady values", {SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME}, NULL, 1000},
        {"one needle moves", {5100, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME}, NULL, 1000},
        {"texts, bar and chart change", {SAME, 41.5, 120.25, 12.5, SAME, SAME, 41.5, 4.5, SAME, SAME}, "STOP", 1000},
        {"needle past the end of its scale", {9900, 100, SAME, SAME, SAME, SAME, SAME, 0, SAME, SAME}, NULL, 1001},
        {"both lamps go into alarm", {SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, 110, 16}, NULL, 1002},
        {"the blinking lamp lights", {SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME}, NULL, 1004},
        {"the blinking lamp is left out", {SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME}, NULL, 1005},
        {"the blinking lamp goes dark", {SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME}, NULL, 1007},
        {"everything changes at once", {100, 3, 0.05, -7.5, SAME, SAME, 88, 6, 20, 12}, "", 1008},
        {"a longer text over a shorter one", {SAME, SAME, 123456.75, 1, SAME, SAME, SAME, SAME, SAME, SAME}, NULL, 1008},
        {"steady again", {SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME, SAME}, NULL, 1008},
    };
    for (const Frame& frame : frames)
    {
        for (int i = 0; i < DEMO_WIDGETS; ++i)
            if (!std::isnan(frame.values[i]))
                panel->m_widgets[i]->m_value = frame.values[i];
        if (frame.status != NULL)
            panel->m_widgets[STATUS]->m_textValue = frame.status;
        m_now = frame.now;
        const int paintsBefore = reference.paints;
        const size_t samplesBefore = chart->m_chartValues.size();
        panel->Redraw();
        ASSERT_TRUE(PumpEventsUntil([&] { return reference.paints > paintsBefore; }, 5000))
            << frame.what << ": no frame was painted";
        PumpUntilNoPaintFor(plotPaints, 150, 5000);

        wxPoint at;
        const int differing = DifferingPixelsWithin(WindowPixels(panel), reference.layout, LayoutArea(panel), at);
        EXPECT_EQ(differing, 0) << frame.what << ": the window differs from the layout drawn whole, first at ("
                                << at.x << ", " << at.y << ")";
        // The time-dependent chart took one sample for the frame, and its
        // plot shows it: painting the plot again changes nothing.
        EXPECT_EQ(chart->m_chartValues.size(), std::min<size_t>(samplesBefore + 1, 1000)) << frame.what;
        const wxImage plotShown = WindowPixels(chart->m_plot);
        const int plotPaintsBefore = plotPaints.paints;
        chart->m_plot->Refresh();
        chart->m_plot->Update();
        PumpEventsUntil([&] { return plotPaints.paints > plotPaintsBefore; }, 2000);
        PumpEvents(30);
        const wxRegion wholePlot(wxRect(chart->m_plot->GetClientSize()));
        EXPECT_EQ(DifferingPixelsWithin(WindowPixels(chart->m_plot), plotShown, wholePlot, at), 0)
            << frame.what << ": the plot did not show its newest samples";
    }
}

TEST_F(DemoFrames, ASteadyWidgetIsNotPaintedAgainNorAPlotThatTookNoSample)
{
    ON_A_DISPLAY_OF_ITS_OWN("DemoFrames.ASteadyWidgetIsNotPaintedAgainNorAPlotThatTookNoSample");
    KorvoPanel* panel = OpenDemo();
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), size_t(DEMO_WIDGETS));
    GenericWidget* chart = panel->m_widgets[LINE_CHART];
    ASSERT_NE(chart->m_plot, nullptr);
    // A chart that takes no samples: nothing asks its plot to repaint. No
    // lamp blinks: a blinking lamp in alarm changes with the clock.
    chart->m_chartMode = CHART_NONE;
    for (GenericWidget* widget : panel->m_widgets)
        widget->m_ledType = 1;
    panel->Redraw();
    FrameReference reference(panel);
    PaintCounter plotPaints(chart->m_plot);
    PumpUntilNoPaintFor(plotPaints, 150, 5000);

    GenericWidget* speed = panel->m_widgets[SPEED];
    for (float value : {12.0f, 250.5f, 7.25f})
    {
        reference.exposed.Clear();
        plotPaints.paints = 0;
        const int paintsBefore = reference.paints;
        speed->m_value = value;
        panel->Redraw();
        ASSERT_TRUE(PumpEventsUntil([&] { return reference.paints > paintsBefore; }, 5000));
        PumpUntilNoPaintFor(plotPaints, 150, 5000);

        const wxPoint text(speed->m_x + speed->m_displayX + 2, speed->m_y + speed->m_displayY + 2);
        EXPECT_NE(reference.exposed.Contains(text), wxOutRegion)
            << "the changed value display was not painted";
        for (int steady : {ROUND_GAUGE, PRINTED_GAUGE, OIL_BAR, OVERHEAT_LAMP, BATTERY_LAMP})
        {
            GenericWidget* widget = panel->m_widgets[steady];
            const wxRect area(widget->m_x, widget->m_y, widget->m_bgImage.GetWidth(), widget->m_bgImage.GetHeight());
            EXPECT_EQ(reference.exposed.Contains(area), wxOutRegion)
                << "widget " << steady << " was painted again though nothing of it changed: " << Describe(reference.exposed);
        }
        EXPECT_EQ(plotPaints.paints, 0) << "the plot repainted without a new sample";

        wxPoint at;
        EXPECT_EQ(DifferingPixelsWithin(WindowPixels(panel), reference.layout, LayoutArea(panel), at), 0)
            << "the window differs from the layout drawn whole, first at (" << at.x << ", " << at.y << ")";
    }
}

TEST_F(DemoFrames, AChangedWidgetBetweenTwoPaintedCornersIsShownByTheNextPaint)
{
    ON_A_DISPLAY_OF_ITS_OWN("DemoFrames.AChangedWidgetBetweenTwoPaintedCornersIsShownByTheNextPaint");
    KorvoPanel* panel = OpenDemo();
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), size_t(DEMO_WIDGETS));
    HoldStill(panel);
    FrameReference reference(panel);
    panel->Redraw();
    PumpEvents(300);

    // The speed display changes while nobody asks for a frame, and then
    // the display server has two far corners of the window painted, as when
    // two small windows over it go away at once: the bounds of that paint
    // reach over the whole layout, the paint itself over the corners alone.
    GenericWidget* speed = panel->m_widgets[SPEED];
    const wxRect speedArea(speed->m_x, speed->m_y, speed->m_bgImage.GetWidth(), speed->m_bgImage.GetHeight());
    speed->m_value = 77.25f;
    const wxSize size = panel->GetClientSize();
    GdkWindow* window = panel->GTKGetDrawingWindow();
    ASSERT_NE(window, nullptr);
    const GdkRectangle corners[] = {{0, 0, 8, 8}, {size.GetWidth() - 8, size.GetHeight() - 8, 8, 8}};
    const int paintsBefore = reference.paints;
    reference.exposed.Clear();
    for (const GdkRectangle& corner : corners)
        gdk_window_invalidate_rect(window, &corner, FALSE);
    ASSERT_TRUE(PumpEventsUntil([&] { return reference.paints > paintsBefore; }, 5000)) << "no paint came";
    ASSERT_NE(reference.exposed.Contains(speedArea), wxOutRegion) << "the paint's bounds do not reach the display";

    wxPoint at;
    int differing = -1;
    PumpEventsUntil(
        [&] {
            differing = DifferingPixelsWithin(WindowPixels(panel), reference.layout, wxRegion(speedArea), at);
            return differing == 0;
        },
        3000);
    EXPECT_EQ(differing, 0) << "the speed display still shows its old value, first differing at (" << at.x << ", "
                            << at.y << ")";
}

// Three packets decoded between two frames, the middle one in alarm: the
// next frame shows the lamp lit, though the newest value raises no alarm,
// and the frame after it shows the lamp dark again, with no further packet.
TEST_F(PanelWindow, AnAlarmBetweenTwoFramesLightsTheLampForOneFrame)
{
    ON_A_DISPLAY_OF_ITS_OWN("PanelWindow.AnAlarmBetweenTwoFramesLightsTheLampForOneFrame");
    UseCountLayout(m_dir);
    m_dir.Write("config.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
                "<background filename=\"icons/background.jpg\" type=\"1\"/><input type=\"INPUT_ASCII\"/>"
                "<title string=\"Lamp\" image=\"\"/><widgetList>"
                "<widget id=\"0\" type=\"Alarm Lamp\" x=\"40\" y=\"60\" signal=\"1\" label=\"\" unit=\"\" "
                "scaleFactor=\"1.0\" offsetFactor=\"0.0\" graphicalScaleFactor=\"1.00\" rotateHue=\"0.00\" "
                "minAlert=\"10.00\" maxAlert=\"90.00\" led_type=\"fixed\"><dynamicScale l_lower=\"-1.00\" "
                "l_higher=\"-1.00\" l_sensibility=\"-1.00\" l_textsensibility=\"-1.00\" l_colour=\"\" "
                "l_fscala=\"0\"/></widget></widgetList></root>");
    LocalModule::Script script{{CountPacket(50), CountPacket(50) + CountPacket(95) + CountPacket(50)}, 0,
                               LocalModule::Ending::StaySilent, true};
    script.chunkByChunk = true;
    LocalModule module(script);
    KorvoPanel* panel = Open("127.0.0.1", PortText(module.Port()), false);
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    GenericWidget* lamp = panel->m_widgets.at(0);
    ASSERT_TRUE(lamp->m_alertOnImage.IsOk() && lamp->m_alertOffImage.IsOk());
    const wxPoint lampAt(lamp->m_x + lamp->m_alertX, lamp->m_y + lamp->m_alertY);
    const auto lit = [&](const wxImage& window) {
        return PictureShownAt(window, lamp->m_alertOnImage, lampAt) > 0.9;
    };
    const auto dark = [&](const wxImage& window) {
        return PictureShownAt(window, lamp->m_alertOffImage, lampAt) > 0.9;
    };

    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports == 1; }, 10000));
    PaintCounter counter(panel);
    ASSERT_TRUE(PumpUntilNoPaintFor(counter, 300, 10000));
    ASSERT_TRUE(dark(WindowPixels(panel))) << "the lamp is not dark at 50";

    // No frame while the three packets are decoded.
    m_main->m_frame->Hide();
    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports == 4; }, 10000));
    ASSERT_EQ(lamp->m_value, 50.0f);

    // What each paint left on the screen, read once it is over, before
    // anything else the paint asked for.
    std::vector<wxImage> frames;
    panel->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        panel->OnPaint(event);
        panel->CallAfter([&] { frames.push_back(WindowPixels(panel)); });
    });
    m_main->m_frame->Show();
    m_main->m_frame->Raise();
    PaintCounter rest(panel);
    ASSERT_TRUE(PumpUntilNoPaintFor(rest, 300, 10000));
    ASSERT_FALSE(frames.empty()) << "no frame came";
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), lit))
        << "no frame after the packets shows the alarm of the middle one, of " << frames.size();
    EXPECT_TRUE(dark(WindowPixels(panel))) << "the lamp stays lit though the newest value raises no alarm";
}

// A frame takes the look of a widget (needle, bar, lamp and text made from
// its value and settings) only where it may have changed; every change of
// what makes a look is seen, and the window shows it.
TEST_F(DemoFrames, AFrameTakesTheLookOnlyOfWidgetsThatMayHaveChanged)
{
    ON_A_DISPLAY_OF_ITS_OWN("DemoFrames.AFrameTakesTheLookOnlyOfWidgetsThatMayHaveChanged");
    KorvoPanel* panel = OpenDemo();
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), size_t(DEMO_WIDGETS));
    HoldStill(panel);
    panel->Redraw();
    PumpEvents(300);

    // A look's lamp reads the clock: each widget's clock counts the looks
    // taken of it while the panel paints.
    bool painting = false;
    std::vector<int> taken(DEMO_WIDGETS, 0);
    for (int i = 0; i < DEMO_WIDGETS; ++i)
        panel->m_widgets[i]->m_blinkClock = [&, i] {
            if (painting)
                ++taken[i];
            return m_now;
        };
    int paints = 0;
    panel->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        painting = true;
        panel->OnPaint(event);
        painting = false;
        ++paints;
    });

    GenericWidget* speed = panel->m_widgets[SPEED];
    GenericWidget* batteryLamp = panel->m_widgets[BATTERY_LAMP];
    const struct
    {
        const char* what;
        std::function<void()> change;
        std::vector<int> changed;
    } rows[] = {
        {"nothing changes", [] {}, {}},
        {"the speed changes", [&] { speed->m_value = 140.25f; }, {SPEED}},
        {"the speed's unit changes", [&] { speed->m_unit = wxT("mph"); }, {SPEED}},
        {"the speed's scale factor changes", [&] { speed->m_scaleFactor = 2; }, {SPEED}},
        {"the battery lamp's limits put it into alarm",
         [&] {
             batteryLamp->m_minAlert = 20;
             batteryLamp->m_maxAlert = 30;
         },
         {BATTERY_LAMP}},
        {"the battery lamp blinks in its alarm", [&] { batteryLamp->m_ledType = 0; }, {BATTERY_LAMP}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::fill(taken.begin(), taken.end(), 0);
        row.change();
        const int paintsBefore = paints;
        panel->Redraw();
        ASSERT_TRUE(PumpEventsUntil([&] { return paints > paintsBefore; }, 5000)) << "no frame was painted";
        PumpEvents(100);
        for (int i = 0; i < DEMO_WIDGETS; ++i)
        {
            const bool changed = std::find(row.changed.begin(), row.changed.end(), i) != row.changed.end();
            if (changed)
                EXPECT_GT(taken[i], 0) << "the look of widget " << i << " was not taken though it changed";
            else
                EXPECT_EQ(taken[i], 0) << "the look of widget " << i << " was taken though nothing of it changed";
        }
        // Drawn whole, the layout shows what the window shows (a blinking
        // lamp that has just lit stays lit for its second).
        painting = true;
        const wxImage layout = ComposedLayout(panel);
        painting = false;
        wxPoint at;
        EXPECT_EQ(DifferingPixelsWithin(WindowPixels(panel), layout, LayoutArea(panel), at), 0)
            << "the window differs from the layout drawn whole, first at (" << at.x << ", " << at.y << ")";
    }
}

// A time-dependent chart takes its samples from the panel's frames: while
// packets flow it must go on sampling and showing them even when everything
// they change lies where no paint can reach, off the window or under the
// chart's own plot.
TEST_F(PanelWindow, ATimeDependentChartKeepsSamplingWhenOnlyUnseenWidgetsChange)
{
    ON_A_DISPLAY_OF_ITS_OWN("PanelWindow.ATimeDependentChartKeepsSamplingWhenOnlyUnseenWidgetsChange");
    const struct
    {
        const char* where;
        int x, y;
    } places[] = {{"off the window", 1500, 100}, {"under the chart's plot", 150, 300}};
    for (const auto& place : places)
    {
        SCOPED_TRACE(place.where);
        const std::string chartElement =
            "id=\"0\" type=\"Line Chart\" x=\"10\" y=\"200\" signal=\"1\" label=\"Coolant\" unit=\"\"";
        const std::string speedElement = "id=\"1\" type=\"Value Display\" x=\"" + std::to_string(place.x) +
                                         "\" y=\"" + std::to_string(place.y) +
                                         "\" signal=\"4\" label=\"Speed\" unit=\"\"";
        m_dir.Write("config.xml",
                    LayoutOf({{chartElement, "<chart labelX=\"Time [s]\" labelY=\"Temperature\" type=\"0\"/>"},
                              {speedElement, ""}}));
        // The temperature stays, the speed changes with every packet.
        FloodPeer peer(
            [](long n) { return "$,1234,3200,2.45," + std::to_string(20 + n % 100) + ".5,1380,RUN,0,OK,#,"; }, 0, 50,
            false);
        KorvoPanel* panel = Open("127.0.0.1", PortText(peer.Port()), false);
        ASSERT_NE(panel, nullptr) << m_boxes.Describe();
        ASSERT_EQ(panel->m_widgets.size(), 2u);
        GenericWidget* chart = panel->m_widgets[0];
        GenericWidget* speed = panel->m_widgets[1];
        ASSERT_NE(chart->m_plot, nullptr);
        ASSERT_EQ(chart->m_chartMode, CHART_TIME_DEPENDENT);
        const wxRect speedArea(speed->m_x, speed->m_y, speed->m_bgImage.GetWidth(), speed->m_bgImage.GetHeight());
        const wxRegion visible = LayoutArea(panel);
        ASSERT_EQ(visible.Contains(speedArea), wxOutRegion) << "the speed display can be seen";

        PaintCounter plotPaints(chart->m_plot);
        peer.Release();
        ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports >= 5; }, 10000)) << "no packets came";
        const long reportsBefore = panel->m_dataReports;
        const size_t samplesBefore = chart->m_chartValues.size();
        const int plotPaintsBefore = plotPaints.paints;
        const bool sampled = PumpEventsUntil(
            [&] { return chart->m_chartValues.size() >= samplesBefore + 10 && plotPaints.paints > plotPaintsBefore; },
            10000);
        EXPECT_TRUE(sampled) << panel->m_dataReports - reportsBefore << " packets shown, "
                             << chart->m_chartValues.size() - samplesBefore << " samples taken, "
                             << plotPaints.paints - plotPaintsBefore << " paints of the plot";
        EXPECT_GT(panel->m_dataReports, reportsBefore);
        peer.Stop();
        m_main->OnHome();
        PumpEvents(50);
    }
}

// A frame composes a changed widget again with everything drawn over it
// there: a widget whose picture and text lie partly over the changed one's
// text is drawn again where they overlap, its text included.
TEST_F(PanelWindow, AWidgetOverlappingAChangedOneIsDrawnAgainWhereTheyOverlap)
{
    ON_A_DISPLAY_OF_ITS_OWN("PanelWindow.AWidgetOverlappingAChangedOneIsDrawnAgainWhereTheyOverlap");
    // The second display lies over the right part of the first one's text.
    m_dir.Write("config.xml", LayoutOf({{"id=\"0\" type=\"Value Display\" x=\"100\" y=\"100\" signal=\"4\" "
                                         "label=\"Speed\" unit=\"km/h\"",
                                         ""},
                                        {"id=\"1\" type=\"Value Display\" x=\"150\" y=\"104\" signal=\"5\" "
                                         "label=\"\" unit=\"V\"",
                                         ""}}));
    LocalModule module({{DEMO_PACKET}, 30, LocalModule::Ending::StaySilent, true});
    KorvoPanel* panel = Open("127.0.0.1", PortText(module.Port()), false);
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), 2u);
    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports >= 1; }, 10000));
    PumpEvents(300);
    FrameReference reference(panel);
    GenericWidget* first = panel->m_widgets[0];
    for (float value : {7.25f, 123456.5f, 0.5f, 98.75f})
    {
        SCOPED_TRACE(testing::Message() << "the first display shows " << value);
        const int paintsBefore = reference.paints;
        first->m_value = value;
        panel->Redraw();
        ASSERT_TRUE(PumpEventsUntil([&] { return reference.paints > paintsBefore; }, 5000)) << "no frame was painted";
        PumpEvents(100);
        wxPoint at;
        EXPECT_EQ(DifferingPixelsWithin(WindowPixels(panel), reference.layout, LayoutArea(panel), at), 0)
            << "the window differs from the layout drawn whole, first at (" << at.x << ", " << at.y << ")";
    }
}
