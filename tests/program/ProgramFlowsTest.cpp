// The real program driven as a user drives it: started in a fresh working
// directory under a window manager, worked with keys and the mouse, read
// back through the screen, its files and its message boxes.

#include "ProgramDriver.h"
#include "SimulatorProcess.h"

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

namespace
{
void Wait(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Where the demo template's four value displays lie in a picture of the
// frame.
const ScreenPicture::Area VALUE_DISPLAYS{320, 70, 380, 170};

struct Position
{
    int x = -1, y = -1;
};

// Where a saved template puts the widget with this id.
Position WidgetPosition(const std::string& xml, int id)
{
    const std::regex widget("<widget id=\"" + std::to_string(id) + "\"[^>]* x=\"(-?[0-9]+)\" y=\"(-?[0-9]+)\"");
    std::smatch found;
    Position position;
    if (std::regex_search(xml, found, widget))
    {
        position.x = std::atoi(found[1].str().c_str());
        position.y = std::atoi(found[2].str().c_str());
    }
    return position;
}
}

// ---- Live panels of each input type ---------------------------------------

struct LiveCase
{
    const char* name;
    const char* inputType;
    std::vector<std::string> simulatorOptions;
};

void PrintTo(const LiveCase& live, std::ostream* out)
{
    *out << live.name;
}

class LiveInputTypes : public ProgramTestBase, public ::testing::WithParamInterface<LiveCase>
{
};

TEST_P(LiveInputTypes, ConnectedFromStartPageShowsChangingValues)
{
    SimulatorProcess module(GetParam().simulatorOptions);
    ASSERT_GT(module.Port(), 0);
    UseDemoTemplate(GetParam().inputType);
    StartProgram(SETTLED_USER);

    ConnectFromStartPage(module.Port());
    Wait(1500);
    const ScreenPicture live = FramePicture("live");
    EXPECT_GT(DifferenceFromStartPage(live), live.Width() * live.Height() / 4) << "the frame still shows the start page";
    EXPECT_GE(WatchLivePanel("live"), 3) << "the values on screen do not change";
    EXPECT_EQ(BoxesSoFar(), "");
    QuitFromMenu();
}

INSTANTIATE_TEST_SUITE_P(
    Modules, LiveInputTypes,
    ::testing::Values(LiveCase{"Ascii", "INPUT_ASCII", {"--mode", "ascii", "--rate", "20"}},
                      LiveCase{"Binary", "INPUT_BINARY", {"--mode", "binary", "--rate", "20"}},
                      LiveCase{"Can", "CANBUS_ROSK", {"--mode", "command", "--rate", "20"}}),
    [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

// ---- Losing the module, going home and connecting again ------------------

class ProgramFlows : public ProgramTestBase
{
};

TEST_F(ProgramFlows, ModuleResetShowsConnectionLostKeepsValuesAndReconnectsFromHome)
{
    // Every connection is aborted after 30 packets; the next one is served
    // afresh.
    SimulatorProcess module({"--mode", "reset", "--count", "30", "--rate", "20"});
    ASSERT_GT(module.Port(), 0);
    StartProgram(SETTLED_USER);

    ConnectFromStartPage(module.Port());
    ASSERT_EQ(session.WaitForBox("Error", "Connection Lost", 0, 20000), 0) << BoxesSoFar();
    ASSERT_NE(session.WaitForWindow("^Error$"), 0u) << "the box is not on the screen";
    session.Screenshot("connection-lost");
    ASSERT_TRUE(session.AnswerBox("Error", "Return"));

    // The panel stays open with the last values, and nothing more arrives
    // (the chart goes on sampling as the panel paints, the values do not).
    const ScreenPicture kept = FramePicture("kept");
    EXPECT_TRUE(ShowsValueDisplays(kept)) << "the panel lost its widgets with the connection";
    Wait(1000);
    EXPECT_EQ(ScreenPicture::Differing(kept, FramePicture("still"), VALUE_DISPLAYS), 0)
        << "the values still change after the connection was lost";
    session.Screenshot("after-connection-lost");

    MenuKey('f', 'h');
    Wait(500);
    session.Screenshot("home");
    // The typed address and port differ; a panel would differ everywhere.
    EXPECT_LT(DifferenceFromStartPage(FramePicture("home")), 15000) << "Home did not bring the start page back";

    ConnectFromStartPage(module.Port());
    Wait(1000);
    EXPECT_GE(WatchLivePanel("reconnected", 3), 1) << "the second connection shows no live values";
    EXPECT_EQ(session.WaitForBox("Error", "Connection Lost", 1, 20000), 1) << BoxesSoFar();
    ASSERT_TRUE(session.AnswerBox("Error", "Return"));
    QuitFromMenu();
}

// ---- The editor -----------------------------------------------------------

TEST_F(ProgramFlows, EditorMovesAWidgetWithTheMouseAndSavesTheTemplate)
{
    StartProgram(SETTLED_USER);
    const std::string before = session.Read("config.xml");
    const Position start = WidgetPosition(before, 2);
    ASSERT_GE(start.x, 0) << "the demo template has no widget 2";

    // The panel's top left is where the start page's is: below the menu bar.
    const ScreenPicture page(startPagePicture);
    int top = 0;
    while (top < page.Height() && page.Pixel(20, top) != 0xFFFFFF)
        ++top;
    const ProgramSession::Geometry frame = session.WindowGeometry(session.Frame());

    MenuKey('f', 'o');
    Wait(1000);
    session.Screenshot("editor");
    const int grabX = frame.x + start.x + 40, grabY = frame.y + top + start.y + 20;
    session.Drag(grabX, grabY, grabX + 60, grabY + 150);
    session.Screenshot("widget-moved");

    MenuItem('t', 0);
    ASSERT_GE(session.WaitForBox("Info", "Template saved"), 0) << BoxesSoFar();
    ASSERT_TRUE(session.AnswerBox("Info", "Return"));
    const Position moved = WidgetPosition(session.Read("config.xml"), 2);
    EXPECT_NEAR(moved.x, start.x + 60, 2);
    EXPECT_NEAR(moved.y, start.y + 150, 2);
    QuitFromMenu();
}

// ---- Fullscreen -----------------------------------------------------------

TEST_F(ProgramFlows, CtrlFSwitchesFullscreenOnAndOff)
{
    StartProgram(SETTLED_USER);
    const ProgramSession::Geometry framed = session.WindowGeometry(session.Frame());
    ASSERT_TRUE(session.Activate(session.Frame()));

    session.Keys("ctrl+f");
    Wait(500);
    session.Screenshot("fullscreen");
    const ProgramSession::Geometry full = session.WindowGeometry(session.Frame());
    EXPECT_EQ(full.width, 1280);
    EXPECT_EQ(full.height, 1024);

    session.Keys("ctrl+f");
    Wait(500);
    session.Screenshot("framed-again");
    const ProgramSession::Geometry back = session.WindowGeometry(session.Frame());
    EXPECT_EQ(back.width, framed.width);
    EXPECT_EQ(back.height, framed.height);
    QuitFromMenu();
}
