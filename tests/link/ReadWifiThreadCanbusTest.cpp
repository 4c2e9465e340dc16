// The reader thread's CAN poll loop, end to end: a live panel of input type
// "CANBUS_ROSK" polls the module simulator's command mode over loopback.

#include "GenericWidget.h"
#include "KorvoPanel.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "PanelEvents.h"
#include "PollRecorder.h"
#include "SimulatorProcess.h"
#include "StartPanel.h"
#include "TestSupport.h"

#include "quorvel.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
// A CAN template with this many value displays; widget i shows signal i+1,
// the field at position i of the CAN description.
std::string CanbusTemplate(int widgetCount)
{
    std::string widgets;
    for (int i = 0; i < widgetCount; ++i)
        widgets += "<widget id=\"" + std::to_string(i) + "\" type=\"Value Display\" x=\"" + std::to_string(10 + 60 * i) +
                   "\" y=\"40\" signal=\"" + std::to_string(i + 1) +
                   "\" label=\"\" unit=\"\" scaleFactor=\"1\" offsetFactor=\"0\" graphicalScaleFactor=\"1\" "
                   "rotateHue=\"0\" minAlert=\"-1\" maxAlert=\"-1\" led_type=\"blink\"><dynamicScale l_lower=\"-1\" "
                   "l_higher=\"-1\" l_sensibility=\"-1\" l_textsensibility=\"-1\" l_colour=\"\" l_fscala=\"0\"/>"
                   "</widget>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><background filename=\"\" type=\"0\"/>"
           "<input type=\"CANBUS_ROSK\"/><title string=\"CAN\" image=\"\"/><widgetList>" +
           widgets + "</widgetList></root>";
}

class CanbusPanel : public ::testing::Test
{
protected:
    void SetUp() override { m_main = MainWindow::GetInstance(); }

    void TearDown() override
    {
        if (m_main->m_frame != NULL && m_main->m_panel != NULL)
            m_main->OnHome();
        PumpEvents(20);
        quorvel_set_recv_timeout(10);
    }

    KorvoPanel* OpenPanel(int widgetCount, const SimulatorProcess& simulator)
    {
        EXPECT_NE(simulator.Port(), 0) << "the simulator did not start";
        return OpenPanel(widgetCount, simulator.Port());
    }

    KorvoPanel* OpenPanel(int widgetCount, int port)
    {
        m_dir.Write("config.xml", CanbusTemplate(widgetCount));
        m_main->OpenPanel("127.0.0.1", wxString::Format("%d", port), false);
        KorvoPanel* panel = m_main->m_panel;
        EXPECT_NE(panel, nullptr) << m_boxes.Describe();
        if (panel != NULL)
        {
            EXPECT_EQ(panel->m_inputType, int(CANBUS_ROSK));
            EXPECT_EQ(panel->m_widgets.size(), size_t(widgetCount));
        }
        return panel;
    }

    TempWorkDir m_dir{true};
    MessageBoxRecorder m_boxes;
    MainWindow* m_main = NULL;
};
}

TEST_F(CanbusPanel, PollValuesReachTheWidgetsUpToTheWidgetCountAndFourAtMost)
{
    struct Row
    {
        int widgets;
        std::vector<int32_t> expected;
    };
    const Row rows[] = {
        {2, PollValues({100, -2})},
        {10, PollValues({100, -2, 300, 400})},
    };
    for (const Row& row : rows)
    {
        SimulatorProcess simulator({"--mode", "command", "--can", "100,-2,300,400,500,600,700"});
        KorvoPanel* panel = OpenPanel(row.widgets, simulator);
        ASSERT_NE(panel, nullptr);
        PollRecorder recorder(panel);
        ASSERT_TRUE(PumpEventsUntil([&] { return recorder.polls.size() >= 3; }, 5000))
            << row.widgets << " widgets: polls seen " << recorder.polls.size();
        for (const std::vector<int32_t>& poll : recorder.polls)
            EXPECT_EQ(poll, row.expected) << row.widgets << " widgets";
        EXPECT_EQ(simulator.NextLine(), "request counter=1 dest=0 action=0 blocks=43/14/0:");

        // What the user sees: the engine speed display (signal 2, no
        // formula) shows the second element, FF FF FF FE.
        GenericWidget* speed = panel->FindWidget(1);
        ASSERT_NE(speed, nullptr);
        EXPECT_EQ(speed->m_value, -2.0f);
        EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
        m_main->OnHome();
    }
}

TEST_F(CanbusPanel, SilentModuleEndsTheLinkWithALossAndNeverReusesTheClosedSocket)
{
    quorvel_set_recv_timeout(1);
    SimulatorProcess simulator({"--mode", "command", "--fault", "silent"});
    KorvoPanel* panel = OpenPanel(2, simulator);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(simulator.NextLine(), "request counter=1 dest=0 action=0 blocks=43/14/0:");

    // The receive times out after a second and the library closes the
    // thread's socket: no exchange is possible any more, and the panel says
    // so. Numbers freed that way are handed out again at once: take them,
    // and see that nothing is ever written to what now holds them.
    ASSERT_TRUE(PumpEventsUntil([&] { return !m_boxes.Boxes().empty(); }, 5000)) << "the dead link was not told";
    // Connected socket pairs, so that a stray send would succeed and show.
    std::vector<int> ends;
    for (int i = 0; i < 16; ++i)
    {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ends.push_back(pair[0]);
        ends.push_back(pair[1]);
    }
    PumpEvents(800);
    int written = 0;
    for (int end : ends)
    {
        pollfd watched = {end, POLLIN, 0};
        written += poll(&watched, 1, 0) > 0;
    }
    for (int end : ends)
        close(end);
    EXPECT_EQ(written, 0) << "the loop sent its request on a descriptor it no longer owned";

    EXPECT_EQ(panel->m_dataReports, 0);
    EXPECT_EQ(panel->m_thread.load(), nullptr) << "the loop runs on over a closed connection";
    EXPECT_EQ(simulator.NextLine(300), "") << "no request reaches the module after its socket was closed";
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].caption, wxString("Error"));
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Connection Lost"));
    EXPECT_EQ(m_main->m_panel, panel) << "the panel stays open with its last values";
}

// A module that ends the connection, however it does, ends the polling: the
// panel is told once, after the values it had, and nothing is polled again.
TEST_F(CanbusPanel, ConnectionEndedByTheModuleIsToldOnceAndThePollingStops)
{
    struct Row
    {
        const char* ending;
        LocalModule::Ending how;
    };
    const Row rows[] = {
        {"closed", LocalModule::Ending::Close},
        {"reset", LocalModule::Ending::Reset},
        // Its side ended, ours left open to it: it must not stay half-open.
        {"ended on its side only", LocalModule::Ending::EndAndWait},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.ending);
        MessageBoxRecorder boxes;
        // The module reads the request and answers nothing before it ends.
        LocalModule module({{}, 0, row.how, true});
        KorvoPanel* panel = OpenPanel(2, module.Port());
        ASSERT_NE(panel, nullptr);
        module.Release();
        EXPECT_TRUE(PumpEventsUntil([&] { return !boxes.Boxes().empty(); }, 5000)) << "the loss was not told";
        EXPECT_TRUE(PumpEventsUntil([&] { return panel->m_thread.load() == NULL; }, 3000)) << "the loop runs on";
        if (row.how == LocalModule::Ending::EndAndWait)
        {
            EXPECT_TRUE(PumpEventsUntil([&] { return module.PeerEnded() == 1; }, 3000))
                << "the module is left with a half-open connection";
        }
        PumpEvents(200);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
        EXPECT_EQ(boxes.Boxes()[0].message, wxString("Connection Lost"));
        EXPECT_EQ(panel->m_dataReports, 0);
        EXPECT_EQ(module.Accepted(), 1) << "a new connection was attempted";
        m_main->OnHome();
        PumpEvents(20);
    }
}

TEST_F(CanbusPanel, StopEndsThePollingSilently)
{
    SimulatorProcess simulator({"--mode", "command", "--can", "1,2"});
    KorvoPanel* panel = OpenPanel(2, simulator);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports >= 2; }, 5000));

    bool threadGoneAtClose = false;
    panel->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        threadGoneAtClose = event.GetEventObject() == panel && panel->m_thread.load() == NULL;
        event.Skip();
    });
    m_main->OnHome();
    EXPECT_TRUE(threadGoneAtClose) << "closing waits for the loop to end";
    PumpEvents(200);
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
    EXPECT_TRUE(m_main->m_startPanel->IsShown());
}

// An answer without the CAN values will never give a reading: the polling
// ends, and the panel says its link has gone rather than look live.
TEST_F(CanbusPanel, ReplyWithoutTheCanBlockEndsThePollingWithALoss)
{
    SimulatorProcess simulator({"--mode", "command", "--omit", "43"});
    KorvoPanel* panel = OpenPanel(2, simulator);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(PumpEventsUntil([&] { return panel->m_thread.load() == NULL; }, 3000));
    EXPECT_TRUE(PumpEventsUntil([&] { return !m_boxes.Boxes().empty(); }, 3000)) << "the ended link was not told";
    PumpEvents(200);
    EXPECT_EQ(panel->m_dataReports, 0);
    EXPECT_EQ(simulator.NextLine(), "request counter=1 dest=0 action=0 blocks=43/14/0:");
    EXPECT_EQ(simulator.NextLine(300), "") << "one exchange only";
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].caption, wxString("Error"));
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Connection Lost"));
    EXPECT_EQ(m_main->m_panel, panel) << "the panel stays open with its last values";
}
