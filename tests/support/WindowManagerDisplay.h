#ifndef VELQUIN_WINDOWMANAGERDISPLAY_H
#define VELQUIN_WINDOWMANAGERDISPLAY_H

// For tests of keys and focus as a user meets them: a window manager gives
// the frame the focus, and the keys are typed through the X server (xdotool),
// not made up inside the process. Such a test runs itself again on an X
// server of its own with openbox managing its windows:
//
//     if (!UnderWindowManager())
//     {
//         EXPECT_EQ(RunUnderWindowManager("Suite.Name"), 0);
//         return;
//     }
//     ... the test proper ...

#include "TestSupport.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

inline bool UnderWindowManager()
{
    const char* flag = std::getenv("VELQUIN_WINDOW_MANAGER");
    return flag != NULL && std::string(flag) == "1";
}

// Runs one test of this program under a new Xvfb once openbox has taken the
// screen; its exit status (0 when the test passed), or -1 when it could not
// be run. Its output goes to ours.
inline int RunUnderWindowManager(const std::string& testName)
{
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return -1;
    // openbox announces itself on the root window once it manages the screen;
    // the test starts only then, or after 10 s without it (and then fails).
    const std::string script =
        "openbox --sm-disable >/dev/null 2>&1 & wm=$!; "
        "for i in $(seq 200); do "
        "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q \"window id\" && break; sleep 0.05; done; "
        "VELQUIN_WINDOW_MANAGER=1 \"$0\" --gtest_filter=\"$1\"; rc=$?; kill $wm; wait $wm 2>/dev/null; exit $rc";
    const std::string command = VELQUIN_OWN_DISPLAY " -s \"-screen 0 1024x768x24\" bash -c '" + script + "' '" +
                                std::string(self, size_t(length)) + "' '" + testName + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Types keys through the X server to whatever window has the focus, as a
// keyboard would (xdotool's key names: "ctrl+f", "Tab", "3"), then lets the
// toolkit handle what arrived.
inline bool TypeKeys(const std::string& keys)
{
    const bool typed = std::system(("xdotool key --delay 20 " + keys).c_str()) == 0;
    PumpEvents(150);
    return typed;
}

// Waits until the window manager has made the frame the active window and
// the toolkit knows it.
inline bool WaitUntilActive(wxTopLevelWindow* frame, int timeoutMs = 5000)
{
    return PumpEventsUntil([frame] { return frame->IsActive(); }, timeoutMs);
}

#endif
