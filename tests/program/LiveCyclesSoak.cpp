// A long run outside the default test run: a thousand live panels opened on
// the module simulator and closed again through Home, as a user going back
// and forth would. Nothing may pile up: the process ends with as many open
// descriptors and threads as it had after the first few cycles, and its
// resident memory has not grown with the cycles.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/program/LiveCyclesSoak
//
// VELQUIN_CYCLES sets another number of cycles.

#include "KorvoPanel.h"
#include "MainWindow.h"
#include "SimulatorProcess.h"
#include "TestSupport.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
struct Resources
{
    int descriptors = 0;
    int threads = 0;
    long residentKb = 0;
};

int Entries(const char* folder)
{
    int count = 0;
    if (DIR* dir = opendir(folder))
    {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

Resources Measure()
{
    Resources now;
    // The listing's own descriptor is counted alike every time.
    now.descriptors = Entries("/proc/self/fd");
    now.threads = Entries("/proc/self/task");
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            now.residentKb = std::atol(line.c_str() + 6);
    return now;
}

// A reader thread that has said goodbye to its panel still takes a moment
// to leave the process: wait (up to 5 s) until no more threads than the
// program had before its first panel are left.
Resources SettledMeasure(int programThreads)
{
    Resources now = Measure();
    for (int i = 0; i < 250 && now.threads > programThreads; ++i)
    {
        PumpEvents(20);
        now = Measure();
    }
    return now;
}

int Cycles()
{
    const char* text = std::getenv("VELQUIN_CYCLES");
    const int cycles = text != NULL ? std::atoi(text) : 0;
    return cycles > 0 ? cycles : 1000;
}

// One live panel: opened from the address and port as the start page's
// Connect opens it, fed for a moment, then closed by Home.
bool OneCycle(MainWindow* main, const wxString& port)
{
    main->OpenPanel(wxT("127.0.0.1"), port, false);
    if (main->m_panel == NULL)
        return false;
    PumpEvents(30);
    main->OnHome();
    // The closed panel is deleted when the toolkit next goes idle.
    PumpEvents(10);
    return main->m_panel == NULL;
}
}

TEST(LiveCycles, ThousandLiveOpenCloseCyclesLeakNoDescriptorThreadOrMemory)
{
    TempWorkDir dir(true);
    dir.Write("config.ini", "skipQuestion=true\n");
    SimulatorProcess module({"--mode", "ascii", "--rate", "50"});
    ASSERT_GT(module.Port(), 0);
    MessageBoxRecorder boxes;
    MainWindow* main = MainWindow::GetInstance();
    const wxString port = wxString::Format(wxT("%d"), module.Port());
    PumpEvents(200);
    const int programThreads = Measure().threads;

    // The first cycles fill the catalogue, the pictures and the toolkit's
    // caches; what is counted is what the later cycles add.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(OneCycle(main, port)) << "warm-up cycle " << i << "\n" << boxes.Describe();
    const Resources before = SettledMeasure(programThreads);

    const int cycles = Cycles();
    for (int i = 0; i < cycles; ++i)
    {
        ASSERT_TRUE(OneCycle(main, port)) << "cycle " << i << "\n" << boxes.Describe();
        if ((i + 1) % 100 == 0)
        {
            const Resources now = Measure();
            std::printf("after %4d cycles: %d descriptors, %d threads, %ld kB resident\n", i + 1, now.descriptors,
                        now.threads, now.residentKb);
            std::fflush(stdout);
        }
    }
    const Resources after = SettledMeasure(programThreads);

    std::printf("program alone: %d threads\n", programThreads);
    std::printf("before: %d descriptors, %d threads, %ld kB resident\n", before.descriptors, before.threads,
                before.residentKb);
    std::printf("after %d cycles: %d descriptors, %d threads, %ld kB resident\n", cycles, after.descriptors,
                after.threads, after.residentKb);
    EXPECT_LE(after.descriptors, before.descriptors) << "descriptors left open by the cycles";
    EXPECT_LE(after.threads, before.threads) << "threads left running by the cycles";
    // The allocator keeps some slack; a leak of a panel's worth a cycle
    // (its pictures alone are hundreds of kilobytes) would be far above it.
    EXPECT_LT(after.residentKb - before.residentKb, 16 * 1024) << "resident memory grew with the cycles";
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
}
