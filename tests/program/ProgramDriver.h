#ifndef VELQUIN_PROGRAMDRIVER_H
#define VELQUIN_PROGRAMDRIVER_H

// What the whole-program tests share: a session per test, the steps a user
// takes (connect from the start page, pick menu items) and what a person
// looks for on the screen (the widgets drawn, values that change).

#include "ProgramSession.h"
#include "ScreenPicture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

std::string CurrentTestName();
void Wait(int ms);

// The config.ini of a user who told the program not to ask at start-up and
// has opened a panel before (so that opening one writes nothing).
const char SETTLED_USER[] = "skipQuestion=true\nautoload=config.xml\n";

// Where the demo template's four value displays lie in a picture of the
// frame (the chart below them, whose time axis runs on, left out).
const ScreenPicture::Area VALUE_DISPLAYS{320, 70, 380, 150};

class ProgramTestBase : public ::testing::Test
{
protected:
    ProgramTestBase();
    void SetUp() override;

    // The shipped demo template, saved as config.xml with the given input
    // type ("INPUT_ASCII", "INPUT_BINARY", "CANBUS_ROSK", "INPUT_MODBUS").
    void UseDemoTemplate(const std::string& inputType);
    // Starts the program with this config.ini and keeps a picture of the
    // start page; fails the test when no frame shows.
    void StartProgram(const std::string& configIni);

    // Presses the start page's Connect button.
    void ClickConnect();
    // Types 127.0.0.1 and the port text into the start page's fields.
    void TypeModuleAddress(const std::string& port);
    // Types the module's address and port into the start page's fields,
    // presses Connect and answers the question with Yes, as a user does.
    void ConnectFromStartPage(int port);
    // A point of the start page (or of a panel, which takes its place) on
    // the screen.
    void ClickInPage(int x, int y);
    // A menu item picked by its menu's mnemonic and its place in the menu
    // (separators not counted), from the keyboard.
    void MenuItem(char menuKey, int index);
    // A menu item picked by its menu's mnemonic and its own.
    void MenuKey(char menuKey, char itemKey);

    // A picture of the frame as it is now.
    ScreenPicture FramePicture(const std::string& name);
    // Pixels of the start page's picture that differ in this one.
    long DifferenceFromStartPage(const ScreenPicture& picture);
    // The demo template's value displays are drawn: their light fields
    // cover a good part of the frame.
    static bool ShowsValueDisplays(const ScreenPicture& picture);
    // Waits until the frame shows a panel with the demo's value displays in
    // place of the start page; false when none came within the time.
    bool WaitForPanel(int timeoutMs = 15000);
    // Watches the frame for a while: the widgets stay drawn in every
    // picture, and the pictures change as the module's values do. Returns
    // how many pictures differed from the one before.
    int WatchLivePanel(const std::string& state, int pictures = 5, int apartMs = 400);

    // The frame's geometry once the window manager has settled it on this
    // size, or as it is after ten seconds (it answers in its own time, slower
    // still in a sanitizer build or on a busy machine).
    ProgramSession::Geometry SettledFrameGeometry(int width, int height);

    // The boxes shown since the test started, as "caption: text" lines,
    // without the questions before each connection.
    std::string BoxesSoFar() const;

    // Quits from the File menu and checks that the program ends cleanly.
    void QuitFromMenu();

    ProgramSession session;
    std::string startPagePicture;
    // Where the page's top left corner lies on the screen.
    int pageLeft = 0, pageTop = 0;
};

#endif
