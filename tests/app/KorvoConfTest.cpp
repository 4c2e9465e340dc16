// The application object: what it sets up for the whole program.

#include "KorvoConf.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// Everything written to the standard error stream while it lives.
class StderrCapture
{
public:
    explicit StderrCapture(const std::string& path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~StderrCapture() { Stop(); }

    void Stop()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    std::string m_path;
    int m_saved = -1;
};
}

TEST(KorvoConfAsserts, ToolkitAssertIsLoggedToStderrAndTheProgramGoesOn)
{
    TempWorkDir dir;
    // The test's own handler turns asserts into failures; it comes back at the end.
    wxAssertHandler_t testHandler = wxSetAssertHandler(NULL);
    wxSetAssertHandler(testHandler);

    KorvoConf* app = static_cast<KorvoConf*>(wxTheApp);
    ASSERT_TRUE(app->KorvoConf::OnInit());
    int width = -1;
    {
        StderrCapture capture(dir.File("stderr.txt"));
        // Asking an empty picture for its size is a toolkit assert.
        const wxImage empty;
        width = empty.GetWidth();
        capture.Stop();
    }
    wxAssertHandler_t programHandler = wxSetAssertHandler(testHandler);
    EXPECT_EQ(app->KorvoConf::OnExit(), 0);

    EXPECT_NE(programHandler, testHandler) << "the program installs no assert handler of its own";
    EXPECT_EQ(width, 0) << "the toolkit call goes on after its assert and answers its fallback";
    const std::string logged = dir.Read("stderr.txt");
    EXPECT_NE(logged.find("invalid image"), std::string::npos) << "stderr held: " << logged;
    EXPECT_NE(logged.find("GetWidth"), std::string::npos) << "stderr held: " << logged;
}
