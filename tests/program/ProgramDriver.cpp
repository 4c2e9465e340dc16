/*
 * Carries out a user's steps and on-screen checks against the program running in a ProgramSession
 * named after the current test. StartProgram must come first: it writes config.ini, waits for the
 * frame, keeps the start page's picture and finds the page's top-left corner on screen.
 * ClickInPage, DifferenceFromStartPage, WaitForPanel and WatchLivePanel all rely on what it
 * stores. A panel is recognised from pictures alone: enough pixels near the value fields' face,
 * and a large part of the frame changed from the start page.
 */
#include "ProgramDriver.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// The light face of the demo's value displays.
const uint32_t VALUE_FIELD = 0xC9D3CA;

// A file that cannot be opened gives an empty string, which UseDemoTemplate then reports as naming
// no input type.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}

std::string CurrentTestName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // For example, "Suite/Param.Case/0" becomes "Suite-Param.Case-0".
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised names carry slashes.
    for (char& c : name)
        if (c == '/')
            c = '-';
    return name;
}

void Wait(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ProgramTestBase::ProgramTestBase()
    : session(CurrentTestName())
{
}

void ProgramTestBase::SetUp()
{
    ASSERT_TRUE(session.Ready()) << "no X server with a window manager came up";
}

void ProgramTestBase::UseDemoTemplate(const std::string& inputType)
{
    std::string demo = ReadFile(std::string(VELQUIN_BUILD_DIR) + "/config.xml");
    const std::string ascii = "type=\"INPUT_ASCII\"";
    const size_t at = demo.find(ascii);
    ASSERT_NE(at, std::string::npos) << "the demo template names no input type";
    // Only the first occurrence is replaced; the template is read from the build directory and
    // written into this test's session.
    demo.replace(at, ascii.size(), "type=\"" + inputType + "\"");
    session.Write("config.xml", demo);
}

void ProgramTestBase::StartProgram(const std::string& configIni)
{
    if (!configIni.empty())
        session.Write("config.ini", configIni);
    ASSERT_TRUE(session.Start()) << "the frame did not show\n" << session.ProgramOutput();
    // Give the first paint its time before the picture is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    session.Screenshot("start-page");
    startPagePicture = session.WindowPicture(session.Frame(), "start-page");
    // The page is white from its top down; the menu bar above it is not.
    const ScreenPicture page(startPagePicture);
    // Walks down column 20 to the first pure white row. For example, a 24-row menu bar gives top
    // 24. If no white row is found, top ends at the picture's height.
    int top = 0;
    while (top < page.Height() && page.Pixel(20, top) != 0xFFFFFF)
        ++top;
    const ProgramSession::Geometry frame = session.WindowGeometry(session.Frame());
    pageLeft = frame.x;
    pageTop = frame.y + top;
}

void ProgramTestBase::ClickInPage(int x, int y)
{
    session.Click(pageLeft + x, pageTop + y);
}

void ProgramTestBase::ClickConnect()
{
    // Page coordinates of the Connect button, offset by pageLeft and pageTop in ClickInPage.
    ClickInPage(416, 91);
}

void ProgramTestBase::TypeModuleAddress(const std::string& port)
{
    ASSERT_TRUE(session.Activate(session.Frame()));
    // The four octet fields of the address (28 pixels wide, 40 apart from
    // x 61 on), the port field and the Connect button, where the page puts
    // them.
    const char* const octets[] = {"127", "0", "0", "1"};
    for (int i = 0; i < 4; ++i)
    {
        // Clicks the middle of each 28-pixel field: 61 + 14 = 75, then 115, 155 and 195. Ctrl+A
        // selects any text already there, so typing replaces it.
        ClickInPage(75 + 40 * i, 92);
        session.Keys("ctrl+a");
        session.Type(octets[i]);
    }
    ClickInPage(295, 92);
    session.Keys("ctrl+a");
    session.Type(port);
}

void ProgramTestBase::ConnectFromStartPage(int port)
{
    TypeModuleAddress(std::to_string(port));
    // The question must be the first box shown after those already there; the asserted index
    // checks exactly that.
    const size_t shown = session.Boxes().size();
    ClickConnect();
    const std::string question = "Are you sure to connect to device with IP = 127.0.0.1 and Port = " +
                                 std::to_string(port) + "?";
    ASSERT_EQ(session.WaitForBox("Connect to device?", question, shown), int(shown)) << BoxesSoFar();
    ASSERT_TRUE(session.AnswerBox("Connect to device?", "alt+y"));
}

void ProgramTestBase::MenuItem(char menuKey, int index)
{
    session.Activate(session.Frame());
    session.Keys(std::string("alt+") + menuKey);
    std::string moves;
    // For example, index 2 sends " Down Down Return" after opening the menu.
    for (int i = 0; i < index; ++i)
        moves += " Down";
    session.Keys(moves + " Return");
}

void ProgramTestBase::MenuKey(char menuKey, char itemKey)
{
    session.Activate(session.Frame());
    session.Keys(std::string("alt+") + menuKey);
    session.Keys(std::string(1, itemKey));
}

ScreenPicture ProgramTestBase::FramePicture(const std::string& name)
{
    return ScreenPicture(session.WindowPicture(session.Frame(), name));
}

long ProgramTestBase::DifferenceFromStartPage(const ScreenPicture& picture)
{
    const ScreenPicture startPage(startPagePicture);
    return ScreenPicture::Differing(startPage, picture, picture.Whole());
}

bool ProgramTestBase::ShowsValueDisplays(const ScreenPicture& picture)
{
    // Four fields of about 150 by 30 pixels each.
    return picture.Near(VALUE_FIELD, 10, picture.Whole()) > 8000;
}

bool ProgramTestBase::WaitForPanel(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do
    {
        const ScreenPicture shown = FramePicture("panel");
        // Over a quarter of the frame must also differ from the start page, e.g. more than 120000
        // pixels for an 800 by 600 frame.
        if (ShowsValueDisplays(shown) && DifferenceFromStartPage(shown) > shown.Width() * shown.Height() / 4)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

int ProgramTestBase::WatchLivePanel(const std::string& state, int pictures, int apartMs)
{
    session.Screenshot(state);
    int changes = 0;
    ScreenPicture previous = FramePicture(state + "-0");
    EXPECT_TRUE(ShowsValueDisplays(previous)) << state << ": picture 0 shows no value displays";
    for (int i = 1; i < pictures; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(apartMs));
        ScreenPicture next = FramePicture(state + "-" + std::to_string(i));
        EXPECT_TRUE(ShowsValueDisplays(next)) << state << ": picture " << i << " shows no value displays";
        // More than 100 differing pixels count as a change, so the result lies between 0 and
        // pictures - 1.
        if (ScreenPicture::Differing(previous, next, next.Whole()) > 100)
            ++changes;
        previous = next;
    }
    return changes;
}

std::string ProgramTestBase::BoxesSoFar() const
{
    // The start page's question before each connection is the user's own
    // step, not something the program has to say.
    std::string lines;
    for (const ProgramSession::Box& box : session.Boxes())
        if (box.caption != "Connect to device?")
            lines += box.caption + ": " + box.text + "\n";
    return lines;
}

ProgramSession::Geometry ProgramTestBase::SettledFrameGeometry(int width, int height)
{
    ProgramSession::Geometry geometry = session.WindowGeometry(session.Frame());
    // Polls every 100 ms, at most 100 times, then returns whatever geometry it last saw.
    for (int waited = 0; waited < 10000 && (geometry.width != width || geometry.height != height); waited += 100)
    {
        Wait(100);
        geometry = session.WindowGeometry(session.Frame());
    }
    return geometry;
}

void ProgramTestBase::QuitFromMenu()
{
    // Read before quitting, so that the comparison below shows whether exit wrote the file.
    const std::string config = session.Read("config.ini");
    MenuKey('f', 'q');
    EXPECT_EQ(session.WaitForExit(15000), 0) << "the program did not end cleanly on Quit\n"
                                             << session.ProgramOutput();
    EXPECT_EQ(session.Read("config.ini"), config) << "config.ini was written at exit";
}
