// Test main for everything that touches the toolkit: a wx application is
// started (under Xvfb in CI), toolkit asserts become test failures, toolkit
// logs go to stderr, and no message box ever blocks a test.

#include "KorvoConf.h"
#include "MessageBoxes.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <X11/Xlib.h>

#include <cstdio>

// Sanitizer runs: the toolkit's own libraries are not instrumented. What they
// do among their private threads (font loading, the GLib worker) shows as
// false races, and what they keep for the life of the process as leaks.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libdbus-1.so.3\n"
           "called_from_lib:libatk-bridge-2.0.so.0\n"
           "called_from_lib:libatspi.so.0\n"
           "race:libfontconfig.so.1\n"
           "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libpango\n"
           "race:libgtk-3.so.0\n"
           "race:libgdk-3.so.0\n"
           "race:libcairo.so.2\n"
           "race:libpixman-1.so.0\n"
           "race:libharfbuzz.so.0\n"
           // The toolkit ends its detached threads with its own handshake and
           // frees their mutexes at exit, which the sanitizer cannot order.
           "race_top:pthread_mutex_destroy\n"
           "mutex:libpango\n"
           "mutex:libglib-2.0.so.0\n"
           "mutex:libgtk-3.so.0\n"
           "mutex:libgdk-3.so.0\n"
           "deadlock:libglib-2.0.so.0\n"
           "deadlock:libgtk-3.so.0\n";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so.1\n"
           "leak:libglib-2.0.so.0\n"
           "leak:libgobject-2.0.so.0\n"
           "leak:libgio-2.0.so.0\n"
           "leak:libgtk-3.so.0\n"
           "leak:libgdk-3.so.0\n"
           "leak:libpango\n"
           "leak:libcairo.so.2\n"
           "leak:libX11.so.6\n"
           "leak:libxkbcommon.so.0\n"
           "leak:libharfbuzz.so.0\n"
           "leak:libdbus-1.so.3\n"
           "leak:libatk-bridge-2.0.so.0\n"
           "leak:libatspi.so.0\n";
}

namespace
{
// The application object is the program's own, so that its event filter is
// the one that runs; its start-up is left to the tests that want it.
class TestApp : public KorvoConf
{
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

void AssertToFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assert in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

int UnexpectedMessageBox(const wxString& message, const wxString& caption, long)
{
    ADD_FAILURE() << "unexpected message box \"" << caption.utf8_str().data() << "\": "
                  << message.utf8_str().data();
    return wxOK;
}
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    // Many test processes start at once against one X server; one that
    // finds the server busy waits for it instead of failing outright.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        Display* display = XOpenDisplay(NULL);
        if (display != NULL)
        {
            XCloseDisplay(display);
            break;
        }
        wxMilliSleep(100);
    }

    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(AssertToFailure);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    SetMessageBoxInterceptor(UnexpectedMessageBox);

    int result = RUN_ALL_TESTS();

    SetMessageBoxInterceptor(UnexpectedMessageBox);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
