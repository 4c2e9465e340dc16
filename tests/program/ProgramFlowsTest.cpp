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

// ---- The first start --------------------------------------------------------

class FirstStart : public ProgramTestBase
{
};

TEST_F(FirstStart, WithoutConfigAsksForStartSettingsOverTheDisabledFrameAndOkWritesThem)
{
    ASSERT_FALSE(session.Exists("config.ini"));
    ASSERT_TRUE(session.Start()) << session.ProgramOutput();
    const unsigned long dialog = session.WaitForWindow("^Connection$");
    ASSERT_NE(dialog, 0u) << "no start-settings dialog";
    Wait(500);
    session.Screenshot("start-settings");

    // The frame takes no command while the dialog is open: activated, it
    // hands the keys on to the dialog.
    session.Activate(session.Frame());
    session.Keys("alt+h");
    session.Keys("i");
    Wait(500);
    EXPECT_EQ(BoxesSoFar(), "") << "the frame took a menu command under the dialog";

    // OK with what the dialog shows: the preset address, the port, the
    // current screen size, nothing ticked.
    const ProgramSession::Geometry place = session.WindowGeometry(dialog);
    session.Activate(dialog);
    session.Click(place.x + 260, place.y + 202);
    ASSERT_TRUE(session.WaitForNoWindow("^Connection$")) << "OK did not close the dialog";
    const std::string config = session.Read("config.ini");
    const ProgramSession::Geometry frame = session.WindowGeometry(session.Frame());
    for (const std::string& line : {std::string("skipStart=false"), std::string("ip=192.168.100.10"),
                                    std::string("port=65100"), std::string("skipQuestion=false"),
                                    std::string("fullscreen=false"), std::string("screensize=")})
        EXPECT_NE(config.find(line), std::string::npos) << "config.ini lacks " << line << ":\n" << config;
    EXPECT_GT(frame.width, 0);

    // The frame is enabled again: Info answers.
    MenuKey('h', 'i');
    EXPECT_EQ(session.WaitForBox("Info", "Velquin ver. 1.1.2"), 0) << BoxesSoFar();
    session.AnswerBox("Info", "Return");
    session.Screenshot("start-page");
    QuitFromMenu();
}

// "Current screen size" stores a size that gives the same frame back at the
// next start, however often it is saved again.
TEST_F(FirstStart, StoredCurrentSizeGivesTheSameFrameAtEveryStart)
{
    ProgramSession::Geometry first;
    std::string firstStored;
    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        ASSERT_TRUE(session.Start()) << session.ProgramOutput();
        const unsigned long dialog = session.WaitForWindow("^Connection$");
        ASSERT_NE(dialog, 0u) << "no start-settings dialog";
        const ProgramSession::Geometry frame =
            start == 0 ? session.WindowGeometry(session.Frame()) : SettledFrameGeometry(first.width, first.height);
        if (start == 0)
            first = frame;
        EXPECT_EQ(frame.width, first.width) << "the frame grew";
        EXPECT_EQ(frame.height, first.height) << "the frame grew";

        // OK with "Current screen size".
        const ProgramSession::Geometry place = session.WindowGeometry(dialog);
        session.Activate(dialog);
        session.Click(place.x + 260, place.y + 202);
        ASSERT_TRUE(session.WaitForNoWindow("^Connection$")) << "OK did not close the dialog";
        const std::string config = session.Read("config.ini");
        const size_t at = config.find("screensize=");
        ASSERT_NE(at, std::string::npos) << config;
        const std::string stored = config.substr(at, config.find('\n', at) - at);
        if (start == 0)
            firstStored = stored;
        EXPECT_EQ(stored, firstStored);
        QuitFromMenu();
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
    ASSERT_TRUE(WaitForPanel()) << "the frame still shows the start page";
    EXPECT_GE(WatchLivePanel("live"), 3) << "the values on screen do not change";
    EXPECT_EQ(BoxesSoFar(), "");
    QuitFromMenu();
}

INSTANTIATE_TEST_SUITE_P(
    Modules, LiveInputTypes,
    ::testing::Values(LiveCase{"Ascii", "INPUT_ASCII", {"--mode", "ascii", "--rate", "20"}},
                      LiveCase{"Binary", "INPUT_BINARY", {"--mode", "binary", "--rate", "20"}},
                      LiveCase{"Can", "CANBUS_ROSK", {"--mode", "command", "--rate", "20"}},
                      LiveCase{"Modbus", "INPUT_MODBUS", {"--mode", "modbus"}}),
    [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

// ---- Losing the module, going home and connecting again ------------------

class ProgramFlows : public ProgramTestBase
{
};

TEST_F(ProgramFlows, ModuleResetShowsConnectionLostKeepsValuesAndReconnectsFromHome)
{
    // Every connection is aborted after 100 packets (five seconds of live
    // values); the next one is served afresh.
    SimulatorProcess module({"--mode", "reset", "--count", "100", "--rate", "20"});
    ASSERT_GT(module.Port(), 0);
    StartProgram(SETTLED_USER);

    ConnectFromStartPage(module.Port());
    const int connected = int(session.Boxes().size());
    ASSERT_EQ(session.WaitForBox("Error", "Connection Lost", connected, 20000), connected) << BoxesSoFar();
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
    const int reconnected = int(session.Boxes().size());
    Wait(300);
    EXPECT_GE(WatchLivePanel("reconnected", 3), 1) << "the second connection shows no live values";
    EXPECT_EQ(session.WaitForBox("Error", "Connection Lost", reconnected, 20000), reconnected) << BoxesSoFar();
    ASSERT_TRUE(session.AnswerBox("Error", "Return"));
    QuitFromMenu();
}

// ---- The editor -----------------------------------------------------------

// The editor's menus, by the place of each item (separators not counted).
enum TemplateItem
{
    NEW_TEMPLATE = 0,
    LOAD_TEMPLATE = 1,
    SAVE_TEMPLATE = 2,
    SAVE_TEMPLATE_AS = 3
};
enum ModifyItem
{
    CHANGE_BACKGROUND = 0,
    CHANGE_INPUT_TYPE = 1,
    ADD_WIDGET = 2,
    REVERT_ALL = 3
};

class EditorFlows : public ProgramTestBase
{
protected:
    void Save()
    {
        const size_t shown = session.Boxes().size();
        MenuItem('t', SAVE_TEMPLATE);
        ASSERT_EQ(session.WaitForBox("Info", "Template saved", shown), int(shown)) << BoxesSoFar();
        ASSERT_TRUE(session.AnswerBox("Info", "Return"));
    }

    // A file dialog of the toolkit, answered with a whole path typed into
    // its location field.
    void ChooseFile(const std::string& title, const std::string& path)
    {
        const unsigned long dialog = session.WaitForWindow("^" + title + "$");
        ASSERT_NE(dialog, 0u) << "no file dialog \"" << title << "\"";
        session.Activate(dialog);
        session.Keys("ctrl+l");
        session.Keys("ctrl+a");
        session.Type(path);
        session.Keys("Return");
        ASSERT_TRUE(session.WaitForNoWindow("^" + title + "$")) << "the file dialog stayed open";
        Wait(500);
    }

    // Clicks a point of a dialog window (its own top left corner is 0,0).
    void ClickInWindow(unsigned long window, int x, int y)
    {
        const ProgramSession::Geometry place = session.WindowGeometry(window);
        session.Click(place.x + x, place.y + y);
    }

    // Opens a read-only list of a dialog and picks the entry `steps` below
    // the one it shows.
    void PickFromList(unsigned long window, int x, int y, int steps)
    {
        ClickInWindow(window, x, y);
        Wait(300);
        std::string keys;
        for (int i = 0; i < steps; ++i)
            keys += " Down";
        session.Keys(keys + " Return");
    }
};

TEST_F(EditorFlows, EditorRoundTripThroughTheMenusChangesOnlyWhatTheUserChanged)
{
    StartProgram(SETTLED_USER);
    const Position start = WidgetPosition(session.Read("config.xml"), 2);
    ASSERT_GE(start.x, 0) << "the demo template has no widget 2";

    MenuKey('f', 'o');
    ASSERT_TRUE(WaitForPanel()) << "the editor did not open";
    session.Screenshot("editor");

    // Add a value display through the widget editor.
    MenuItem('m', ADD_WIDGET);
    const unsigned long editor = session.WaitForWindow("^Add Widget$");
    ASSERT_NE(editor, 0u) << "the widget editor did not open";
    PickFromList(editor, 175, 67, 4);  // Alarm Lamp, Line Chart, Printed Gauge, Round Gauge, Value Display
    ClickInWindow(editor, 195, 137);
    session.Type("Fuel");
    ClickInWindow(editor, 195, 172);
    session.Type("l");
    session.Screenshot("widget-editor");
    ClickInWindow(editor, 270, 382);
    ASSERT_TRUE(session.WaitForNoWindow("^Add Widget$")) << "the widget editor refused the new widget";
    session.Screenshot("widget-added");

    // Move widget 2 with the mouse, then save.
    const int grabX = pageLeft + start.x + 40, grabY = pageTop + start.y + 20;
    session.Drag(grabX, grabY, grabX + 60, grabY + 150);
    session.Screenshot("widget-moved");
    Save();
    const std::string saved = session.Read("config.xml");
    const Position moved = WidgetPosition(saved, 2);
    EXPECT_NEAR(moved.x, start.x + 60, 2);
    EXPECT_NEAR(moved.y, start.y + 150, 2);
    EXPECT_NE(saved.find("label=\"Fuel\""), std::string::npos) << "the added widget was not saved";
    EXPECT_NE(saved.find("unit=\"l\""), std::string::npos);

    // Save as: the same layout under a new name, which the panel now edits.
    MenuItem('t', SAVE_TEMPLATE_AS);
    ChooseFile("Save As...", session.File("copy.xml"));
    ASSERT_GE(session.WaitForBox("Info", "Template saved"), 0) << BoxesSoFar();
    session.AnswerBox("Info", "Return");
    EXPECT_EQ(WidgetPosition(session.Read("copy.xml"), 2).x, moved.x) << "Save as wrote another layout";

    // A move that Revert undoes: widget 3 goes up into the place widget 2
    // left; Revert shows the saved layout again, and saving afterwards
    // writes the file unchanged.
    const Position battery = WidgetPosition(saved, 3);
    ASSERT_GE(battery.x, 0) << "the demo template has no widget 3";
    const ScreenPicture beforeMove = FramePicture("before-second-move");
    const int batteryX = pageLeft + battery.x + 40, batteryY = pageTop + battery.y + 20;
    session.Drag(batteryX, batteryY, batteryX, batteryY - 75);
    session.Screenshot("second-move");
    EXPECT_GT(ScreenPicture::Differing(beforeMove, FramePicture("second-move"), beforeMove.Whole()), 1000)
        << "the second move did not happen";
    MenuItem('m', REVERT_ALL);
    Wait(1000);
    session.Screenshot("reverted");
    // The pointer's place may light a button up; a widget out of place
    // differs in thousands of pixels.
    EXPECT_LT(ScreenPicture::Differing(beforeMove, FramePicture("reverted"), beforeMove.Whole()), 300)
        << "Revert does not show the saved layout";
    Save();
    const Position kept = WidgetPosition(session.Read("copy.xml"), 3);
    EXPECT_EQ(kept.x, battery.x) << "Revert kept the unsaved move";
    EXPECT_EQ(kept.y, battery.y) << "Revert kept the unsaved move";
    EXPECT_EQ(session.Read("config.xml"), saved) << "saving the copy wrote the original";

    // New template: every widget goes; background, title and type stay.
    MenuItem('t', NEW_TEMPLATE);
    Wait(500);
    session.Screenshot("new-template");
    EXPECT_FALSE(ShowsValueDisplays(FramePicture("new-template"))) << "widgets are still shown";

    // A background picture of the installation, scaled.
    MenuItem('m', CHANGE_BACKGROUND);
    ChooseFile("Choose a file", std::string(VELQUIN_BUILD_DIR) + "/icons/korvo_panel_bg.jpg");
    const unsigned long modes = session.WaitForWindow("^Please select background mode$");
    ASSERT_NE(modes, 0u) << "no choice of the background mode";
    session.Activate(modes);
    session.Keys("Down Down Return");
    ASSERT_TRUE(session.WaitForNoWindow("^Please select background mode$"));
    Wait(500);
    session.Screenshot("background-changed");

    // The binary input type.
    MenuItem('m', CHANGE_INPUT_TYPE);
    const unsigned long chooser = session.WaitForWindow("^Change Input$");
    ASSERT_NE(chooser, 0u) << "the input-type chooser did not open";
    PickFromList(chooser, 195, 67, 1);
    ClickInWindow(chooser, 270, 117);
    ASSERT_TRUE(session.WaitForNoWindow("^Change Input$"));
    Save();
    const std::string fresh = session.Read("copy.xml");
    EXPECT_EQ(fresh.find("<widget "), std::string::npos) << "New template kept widgets";
    EXPECT_NE(fresh.find("korvo_panel_bg.jpg\" type=\"2\""), std::string::npos) << fresh;
    EXPECT_TRUE(session.Exists("icons/korvo_panel_bg.jpg"));
    EXPECT_NE(fresh.find("INPUT_BINARY"), std::string::npos) << fresh;

    // Load the original again: its widgets come back, and Home remembers it.
    MenuItem('t', LOAD_TEMPLATE);
    ChooseFile("Load XML template", session.File("config.xml"));
    session.Screenshot("loaded");
    EXPECT_TRUE(ShowsValueDisplays(FramePicture("loaded"))) << "the loaded template's widgets are not shown";
    MenuKey('f', 'h');
    Wait(500);
    EXPECT_NE(session.Read("config.ini").find("autoload=" + session.File("config.xml")), std::string::npos)
        << session.Read("config.ini");
    QuitFromMenu();
}

// A template the editor's Load or Revert rejects leaves the layout on the
// screen as it was: Save afterwards writes the template it had, byte for byte.
TEST_F(EditorFlows, RejectedLoadAndRevertKeepTheTemplateThatSaveWrites)
{
    StartProgram(SETTLED_USER);
    session.Write("foreign.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><layout><widgetList/></layout>");
    MenuKey('f', 'o');
    ASSERT_TRUE(WaitForPanel()) << "the editor did not open";
    // The demo template as the editor writes it, to compare with.
    Save();
    const std::string saved = session.Read("config.xml");
    size_t widgets = 0;
    for (size_t at = saved.find("<widget "); at != std::string::npos; at = saved.find("<widget ", at + 1))
        ++widgets;
    ASSERT_EQ(widgets, 10u) << saved;

    size_t shown = session.Boxes().size();
    MenuItem('t', LOAD_TEMPLATE);
    ChooseFile("Load XML template", session.File("foreign.xml"));
    ASSERT_EQ(session.WaitForBox("Error", "Cannot read " + session.File("foreign.xml") +
                                              ": its root element is not \"root\".",
                                 shown),
              int(shown))
        << BoxesSoFar();
    ASSERT_TRUE(session.AnswerBox("Error", "Return"));
    session.Screenshot("load-rejected");
    EXPECT_TRUE(ShowsValueDisplays(FramePicture("load-rejected"))) << "the rejected load took the widgets away";
    Save();
    EXPECT_EQ(session.Read("config.xml"), saved) << "Save after the rejected load wrote another template";

    // Revert, while the template's description is one the reader refuses.
    const std::string description = session.Read("input_ascii.xml");
    session.Write("input_ascii.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><description/>");
    shown = session.Boxes().size();
    MenuItem('m', REVERT_ALL);
    ASSERT_EQ(session.WaitForBox("Error", "Cannot read input_ascii.xml: its root element is not \"root\".", shown),
              int(shown))
        << BoxesSoFar();
    ASSERT_TRUE(session.AnswerBox("Error", "Return"));
    session.Write("input_ascii.xml", description);
    session.Screenshot("revert-rejected");
    EXPECT_TRUE(ShowsValueDisplays(FramePicture("revert-rejected"))) << "the rejected revert took the widgets away";
    Save();
    EXPECT_EQ(session.Read("config.xml"), saved) << "Save after the rejected revert wrote another template";
    QuitFromMenu();
}

// ---- Menu keys --------------------------------------------------------------

// The start page gives its address field the focus; a number-only field
// must not swallow the Alt+letter keys that open the menus.
TEST_F(ProgramFlows, MenuKeysActWhileTheAddressFieldHasTheFocus)
{
    StartProgram(SETTLED_USER);
    ASSERT_TRUE(session.Activate(session.Frame()));

    session.Keys("alt+h");
    session.Keys("i");
    EXPECT_EQ(session.WaitForBox("Info", "Velquin ver. 1.1.2"), 0) << "Alt+H, I did not open Info\n" << BoxesSoFar();
    session.Screenshot("info-from-keys");
    ASSERT_TRUE(session.AnswerBox("Info", "Return"));

    // No key of the menu went into a field: Connect asks about the address
    // and port the page started with.
    const size_t shown = session.Boxes().size();
    ClickConnect();
    EXPECT_EQ(session.WaitForBox("Connect to device?",
                                 "Are you sure to connect to device with IP = 192.168.100.10 and Port = 65100?", shown),
              int(shown))
        << BoxesSoFar();
    ASSERT_TRUE(session.AnswerBox("Connect to device?", "alt+n"));
    QuitFromMenu();
}

// ---- Fullscreen -----------------------------------------------------------

TEST_F(ProgramFlows, CtrlFSwitchesFullscreenOnAndOff)
{
    StartProgram(SETTLED_USER);
    const ProgramSession::Geometry framed = session.WindowGeometry(session.Frame());
    ASSERT_TRUE(session.Activate(session.Frame()));

    // Several times: each round trip must give back the very same frame,
    // whenever the window manager answers.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        session.Keys("ctrl+f");
        const ProgramSession::Geometry full = SettledFrameGeometry(1280, 1024);
        session.Screenshot("fullscreen");
        EXPECT_EQ(full.width, 1280);
        EXPECT_EQ(full.height, 1024);

        session.Keys("ctrl+f");
        const ProgramSession::Geometry back = SettledFrameGeometry(framed.width, framed.height);
        session.Screenshot("framed-again");
        EXPECT_EQ(back.width, framed.width);
        EXPECT_EQ(back.height, framed.height);
        // Nothing comes after: the frame stays at that size.
        Wait(500);
        const ProgramSession::Geometry later = session.WindowGeometry(session.Frame());
        EXPECT_EQ(later.width, framed.width);
        EXPECT_EQ(later.height, framed.height);
    }
    QuitFromMenu();
}

// The start-settings dialog holds the keyboard at a first start; Ctrl+F
// must switch fullscreen both ways from there, also once the window manager
// has handed the (disabled) frame the focus.
TEST_F(FirstStart, CtrlFSwitchesFullscreenBothWaysWhileTheStartSettingsDialogIsOpen)
{
    ASSERT_TRUE(session.Start()) << session.ProgramOutput();
    const unsigned long dialog = session.WaitForWindow("^Connection$");
    ASSERT_NE(dialog, 0u) << "no start-settings dialog";
    const ProgramSession::Geometry framed = session.WindowGeometry(session.Frame());
    ASSERT_TRUE(session.Activate(dialog));

    session.Keys("ctrl+f");
    const ProgramSession::Geometry full = SettledFrameGeometry(1280, 1024);
    session.Screenshot("fullscreen-under-dialog");
    EXPECT_EQ(full.width, 1280);
    EXPECT_EQ(full.height, 1024);

    // The user clicks the frame, or the window manager activates it.
    session.Activate(session.Frame());
    session.Keys("ctrl+f");
    const ProgramSession::Geometry back = SettledFrameGeometry(framed.width, framed.height);
    session.Screenshot("framed-under-dialog");
    EXPECT_EQ(back.width, framed.width);
    EXPECT_EQ(back.height, framed.height);

    session.Activate(session.Frame());
    session.Keys("ctrl+f");
    EXPECT_EQ(SettledFrameGeometry(1280, 1024).width, 1280) << "a second Ctrl+F did nothing";
    session.Activate(session.Frame());
    session.Keys("ctrl+f");
    EXPECT_EQ(SettledFrameGeometry(framed.width, framed.height).width, framed.width);

    // The dialog still answers.
    ASSERT_TRUE(session.Activate(dialog));
    session.Keys("Escape");
    EXPECT_TRUE(session.WaitForNoWindow("^Connection$")) << "the dialog no longer answers";
    QuitFromMenu();
}

// ---- Keys that are no shortcut ---------------------------------------------

// The program's one shortcut is Ctrl+F (and the menus' Alt+letter keys): the
// toolkit's stock keys of the standard menu ids do nothing, not even in the
// editor, where Ctrl+N would leave unsaved changes without a question.
TEST_F(ProgramFlows, NoShortcutButCtrlF)
{
    StartProgram(SETTLED_USER);
    MenuKey('f', 'o');
    ASSERT_TRUE(WaitForPanel()) << "the editor did not open";

    const struct
    {
        const char* key;
        const char* wouldDo;
    } keys[] = {{"F1", "open Info"}, {"ctrl+n", "go Home"}, {"ctrl+q", "quit"}, {"ctrl+h", "go Home"},
                {"ctrl+e", "open the editor"}, {"ctrl+a", "open About"}};
    for (const auto& row : keys)
    {
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(session.Activate(session.Frame()));
        session.Keys(row.key);
        Wait(1000);
        ASSERT_TRUE(session.Running()) << row.key << " made the program " << row.wouldDo;
        EXPECT_EQ(BoxesSoFar(), "") << row.key << " made the program " << row.wouldDo;
        for (const ProgramSession::Box& box : session.Boxes())
            session.AnswerBox(box.caption, "Return");
        EXPECT_TRUE(ShowsValueDisplays(FramePicture(std::string("after-") + row.key)))
            << row.key << " made the program " << row.wouldDo;
    }
    QuitFromMenu();
}
