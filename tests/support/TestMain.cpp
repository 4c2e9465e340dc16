// Test main for everything that touches the toolkit: a wx application is
// started (under Xvfb in CI), toolkit asserts become test failures, toolkit
// logs go to stderr, and no message box ever blocks a test.

#include "DialogRecorders.h"
#include "KorvoConf.h"
#include "MessageBoxes.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <cstdio>

// The drawing layer's display connection (declared here to spare the tests
// its headers). The first display opened becomes the default one, which the
// toolkit's start then takes as it is.
extern "C" void* gdk_display_open(const char* displayName);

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

    // Many test processes start at once against one X server, which now and
    // then refuses a connection; the toolkit would give up at the first
    // refusal, so the display is opened here, patiently, before it starts.
    // Only the display: starting the toolkit itself here would come before
    // its own start-up settings.
    bool displayOpen = false;
    for (int attempt = 0; attempt < 100 && !displayOpen; ++attempt)
    {
        displayOpen = gdk_display_open(NULL) != NULL;
        if (!displayOpen)
            wxMilliSleep(100);
    }

    wxApp::SetInstance(new TestApp);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    if (!displayOpen || !wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(AssertToFailure);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    SetMessageBoxInterceptor(UnexpectedMessageBox);
    FailOnUnexpectedFileDialogs();

    int result = RUN_ALL_TESTS();

    SetMessageBoxInterceptor(UnexpectedMessageBox);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
