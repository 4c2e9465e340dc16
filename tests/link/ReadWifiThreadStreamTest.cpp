// The stream reader thread as the system's scheduler sees it: a thread that
// runs briefly per packet, and asks to be run soon rather than long.

#include "FloodPeer.h"
#include "KorvoPanel.h"
#include "LivePanelTestSupport.h"
#include "MainWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The kernel's scheduling attributes, first layout.
struct SchedulingAttributes
{
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

const uint64_t SHORT_TURN_NS = 100000;

bool ReadAttributes(long threadId, SchedulingAttributes& attributes)
{
    attributes = {};
    return syscall(SYS_sched_getattr, threadId, &attributes, sizeof attributes, 0) == 0;
}

// Whether this system keeps a short turn asked for by an ordinary thread.
bool SystemGivesShortTurns()
{
    bool kept = false;
    std::thread probe([&kept] {
        SchedulingAttributes asked = {};
        asked.size = sizeof asked;
        asked.policy = SCHED_OTHER;
        asked.runtime = SHORT_TURN_NS;
        SchedulingAttributes read;
        kept = syscall(SYS_sched_setattr, 0, &asked, 0) == 0 && ReadAttributes(0, read) &&
               read.runtime == SHORT_TURN_NS;
    });
    probe.join();
    return kept;
}

// The threads of this process whose turns are short.
std::vector<long> ThreadsWithShortTurns()
{
    std::vector<long> found;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == NULL)
        return found;
    while (const dirent* entry = readdir(tasks))
    {
        const long threadId = std::strtol(entry->d_name, NULL, 10);
        SchedulingAttributes attributes;
        if (threadId > 0 && ReadAttributes(threadId, attributes) && attributes.policy == SCHED_OTHER &&
            attributes.runtime == SHORT_TURN_NS)
            found.push_back(threadId);
    }
    closedir(tasks);
    return found;
}
}

TEST(ReadWifiThreadStream, StreamReaderAsksForShortTurnsAndKeepsItsNice)
{
    if (!SystemGivesShortTurns())
        GTEST_SKIP() << "this system keeps no short turn for an ordinary thread";
    TempWorkDir dir(true);
    UseCountLayout(dir);
    MainWindow* main = MainWindow::GetInstance();
    ASSERT_TRUE(ThreadsWithShortTurns().empty());
    // A program started with a nice value: its threads inherit it, and the
    // reader's request must not take it back to 0.
    const int startedNice = 3;
    ASSERT_EQ(setpriority(PRIO_PROCESS, 0, startedNice), 0);

    FloodPeer peer(CountPacket, 10, 100);
    main->OpenPanel("127.0.0.1", wxString::Format("%d", peer.Port()), false);
    ASSERT_NE(main->m_panel, nullptr);
    std::vector<long> shortTurns;
    EXPECT_TRUE(PumpEventsUntil(
        [&] {
            shortTurns = ThreadsWithShortTurns();
            return !shortTurns.empty();
        },
        10000))
        << "no thread of the program asked for short turns while its panel reads a stream";
    EXPECT_EQ(shortTurns.size(), 1u) << "more threads than the one reader asked for short turns";
    for (long threadId : shortTurns)
    {
        SchedulingAttributes attributes;
        ASSERT_TRUE(ReadAttributes(threadId, attributes));
        EXPECT_EQ(attributes.nice, startedNice) << "the reader's nice value changed with its turns";
    }
    main->OnHome();
    PumpEvents(20);
}
