// The leak check at the end of an address-sanitizer run: the toolkit's own
// allocations for the life of the process are let pass, while a leak of ours
// is reported, even where the toolkit's main loop is on its stack.

#include "TempWorkDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace
{
// Runs the program in `dir` with the build's own sanitizer options, as every
// test of the suite runs, and with `asanOptions` on top when given; its
// standard error goes to `report`. Returns the wait status.
int RunLeakingProgram(const TempWorkDir& dir, const std::string& asanOptions, const std::string& report)
{
    const std::string options = asanOptions.empty() ? "" : "ASAN_OPTIONS='" + asanOptions + "' ";
    const std::string command = "cd '" + dir.Path() + "' && env -u ASAN_OPTIONS -u LSAN_OPTIONS " + options + "'" +
                                VELQUIN_LEAKING_PROGRAM + "' >/dev/null 2>'" + report + "'";
    return std::system(command.c_str());
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
}

// The build unwinds allocation stacks by frame pointers, which stop at the
// toolkit's first frame; unwound in full, the same leak has the main loop's
// frames on its stack, and no leak rule may match those either.
TEST(LeakReport, OurLeakUnderTheToolkitsMainLoopIsReportedAndNothingOfTheToolkits)
{
    struct Row
    {
        const char* unwinding;
        const char* asanOptions;
        bool reachesMainLoop;
    };
    const Row rows[] = {
        {"the build's own", "", false},
        {"in full", "fast_unwind_on_malloc=0:malloc_context_size=64", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string("allocation stacks unwound ") + row.unwinding);
        TempWorkDir dir(true);
        dir.Write("config.ini", "skipQuestion=true\n");
        const int status = RunLeakingProgram(dir, row.asanOptions, dir.File("report.txt"));
        const std::string report = dir.Read("report.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the leak went unreported:\n" << report;
        EXPECT_NE(report.find("4096 byte(s) in 1 object(s) allocated from"), std::string::npos) << report;
        EXPECT_NE(report.find("LeakCheckApp::OnLeakTimer"), std::string::npos) << "the handler is not named:\n"
                                                                               << report;
        if (row.reachesMainLoop)
        {
            EXPECT_NE(report.find("g_main_context_dispatch"), std::string::npos)
                << "the stack does not reach the toolkit's main loop:\n" << report;
        }
        // One leak and no other: the toolkit's own are let pass.
        EXPECT_EQ(Count(report, "leak of "), 1) << report;
        EXPECT_NE(report.find("SUMMARY: AddressSanitizer: 4096 byte(s) leaked in 1 allocation(s)."), std::string::npos)
            << report;
    }
}
