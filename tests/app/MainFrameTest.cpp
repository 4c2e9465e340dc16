// The main frame's first show under a window manager: a start prints nothing
// on the standard error stream, whether it shows the start page, starts in
// fullscreen or opens a live panel before the main loop runs.

#include "LocalModule.h"
#include "MainFrame.h"
#include "MainWindow.h"
#include "TestSupport.h"
#include "WindowManagerDisplay.h"

// The command library's tests capture the stream the same way.
#include "../../library/command_protocol/tests/StderrCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const char DemoPacket[] = "$,1,25.5,2,3,4,5,6,7,8,#\r\n";

enum class StartKind
{
    StartPage,
    Fullscreen,
    LivePanel
};

// Starts the main window the way the program does and lets it settle under
// the window manager; returns what reached the standard error stream.
std::string StartAndSettle(StartKind kind)
{
    TempWorkDir dir(true);
    dir.Write("config.ini", kind == StartKind::Fullscreen ? "fullscreen=true\nskipQuestion=true\n"
                                                          : "skipQuestion=true\n");
    LocalModule module({{DemoPacket, DemoPacket, DemoPacket}, 50, LocalModule::Ending::StaySilent});
    MessageBoxRecorder boxes;

    StderrCapture capture;
    MainWindow* main = MainWindow::GetInstance();
    if (kind == StartKind::LivePanel)
        // As a stored skipStart does: the panel opens before the first
        // event loop, while the frame is being shown.
        main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), module.Port()), false);
    WaitUntilActive(main->m_frame);
    PumpEvents(1500);
    std::string written = capture.Finish();

    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    if (kind == StartKind::LivePanel)
    {
        EXPECT_NE(main->m_panel, nullptr) << "the live panel did not open";
    }
    main->OnHome();
    return written;
}
}

TEST(MainFrameUnderWindowManager, StartShowingTheStartPagePrintsNothing)
{
    if (!UnderWindowManager())
    {
        EXPECT_EQ(RunUnderWindowManager("MainFrameUnderWindowManager.StartShowingTheStartPagePrintsNothing"), 0);
        return;
    }
    EXPECT_EQ(StartAndSettle(StartKind::StartPage), "");
    // The frame shows where it was put, in the middle of the screen.
    const wxRect frame = MainWindow::GetInstance()->m_frame->GetScreenRect();
    const wxSize display = wxGetDisplaySize();
    EXPECT_NEAR(frame.x + frame.width / 2, display.x / 2, 20) << "frame at " << frame.x << "," << frame.y;
    EXPECT_NEAR(frame.y + frame.height / 2, display.y / 2, 40) << "frame at " << frame.x << "," << frame.y;
}

TEST(MainFrameUnderWindowManager, StartInFullscreenPrintsNothing)
{
    if (!UnderWindowManager())
    {
        EXPECT_EQ(RunUnderWindowManager("MainFrameUnderWindowManager.StartInFullscreenPrintsNothing"), 0);
        return;
    }
    EXPECT_EQ(StartAndSettle(StartKind::Fullscreen), "");
    EXPECT_TRUE(MainWindow::GetInstance()->m_frame->IsFullScreen());
}

TEST(MainFrameUnderWindowManager, StartWithALivePanelPrintsNothing)
{
    if (!UnderWindowManager())
    {
        EXPECT_EQ(RunUnderWindowManager("MainFrameUnderWindowManager.StartWithALivePanelPrintsNothing"), 0);
        return;
    }
    EXPECT_EQ(StartAndSettle(StartKind::LivePanel), "");
}

// The program itself, from its own working directory, as the README runs it.
TEST(MainFrameUnderWindowManager, TheProgramStartsWithoutAWordOnStderr)
{
    if (!UnderWindowManager())
    {
        EXPECT_EQ(RunUnderWindowManager("MainFrameUnderWindowManager.TheProgramStartsWithoutAWordOnStderr"), 0);
        return;
    }
    TempWorkDir dir(true);
    dir.Write("config.ini", "skipQuestion=true\n");
    const std::string program = std::string(VELQUIN_TOOLS_DIR) + "/../velquin";
    const std::string errors = dir.File("stderr.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const int out = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), (char*)NULL);
        _exit(127);
    }
    // Up once its frame is on the screen; then a moment for the window
    // manager's decorations and the first paints.
    const bool shown = std::system("timeout 10 xdotool search --sync --onlyvisible --name '^Velquin$' >/dev/null 2>&1") == 0;
    wxMilliSleep(1500);
    int status = 0;
    const bool stillRunning = waitpid(child, &status, WNOHANG) == 0;
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
    EXPECT_TRUE(shown) << "no Velquin window appeared";
    EXPECT_TRUE(stillRunning) << "the program ended by itself";
    EXPECT_EQ(dir.Read("stderr.txt"), "");
}
