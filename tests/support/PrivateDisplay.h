#ifndef VELQUIN_PRIVATEDISPLAY_H
#define VELQUIN_PRIVATEDISPLAY_H

// For tests that read the screen or click with the real pointer: on the
// display that all tests share, another test's window may lie on top of
// ours. Such a test runs itself again on an X server of its own:
//
//     if (!OnPrivateDisplay())
//     {
//         EXPECT_EQ(RunOnPrivateDisplay("Suite.Name"), 0);
//         return;
//     }
//     ... the test proper ...

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

inline bool OnPrivateDisplay()
{
    const char* flag = std::getenv("VELQUIN_PRIVATE_DISPLAY");
    return flag != NULL && std::string(flag) == "1";
}

// Runs one test of this program under a new Xvfb; its exit status (0 when
// the test passed), or -1 when it could not be run. Its output goes to ours.
inline int RunOnPrivateDisplay(const std::string& testName)
{
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return -1;
    const std::string command = "VELQUIN_PRIVATE_DISPLAY=1 " VELQUIN_OWN_DISPLAY " -s \"-screen 0 1024x768x24\" '" +
                                std::string(self, size_t(length)) + "' --gtest_filter=" + testName;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
