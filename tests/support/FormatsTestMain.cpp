// Test main for the window-free core: the toolkit's base is started without
// any windowing system, and the tests run with no display at all, so that a
// window, a screen device context or a message box slipping into the core
// fails here instead of passing quietly under Xvfb.

#include <gtest/gtest.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

namespace
{
void AssertToFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assert in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display != NULL && *display != '\0') || (wayland != NULL && *wayland != '\0'))
    {
        std::fprintf(stderr, "the window-free core's tests run without a display: unset DISPLAY\n");
        return 1;
    }

    wxInitializer toolkitBase(argc, argv);
    if (!toolkitBase.IsOk())
    {
        std::fprintf(stderr, "cannot start the toolkit's base\n");
        return 1;
    }
    wxSetAssertHandler(AssertToFailure);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    // A windowing application makes the colour names table as it starts;
    // the core's colour texts need it without one.
    wxTheColourDatabase = new wxColourDatabase;

    int result = RUN_ALL_TESTS();

    delete wxTheColourDatabase;
    wxTheColourDatabase = NULL;
    return result;
}
