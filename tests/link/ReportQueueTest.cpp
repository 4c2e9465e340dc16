// The hand-over queue between a reader thread and its panel, driven from
// two real threads: bound, order, the shut start, closing, and when the
// panel is woken.

#include "ReportQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
WifiReport Numbered(int n)
{
    WifiReport report;
    report.packet.count = n;
    return report;
}

struct Reader
{
    ReportQueue& queue;
    std::atomic<int> wakes{0};
    std::atomic<bool> stop{false};

    bool Push(int n)
    {
        return queue.Push(
            Numbered(n), [this] { return stop.load(); }, [this] { ++wakes; });
    }
};

bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}
}

TEST(ReportQueue, ReportsBeforeOpenAreDroppedAndAfterItKeptInOrder)
{
    ReportQueue queue(8);
    Reader reader{queue};
    EXPECT_TRUE(reader.Push(1)) << "a report from the connection wait stops the reader";
    queue.Open();
    for (int n = 2; n <= 5; ++n)
        ASSERT_TRUE(reader.Push(n));

    std::vector<WifiReport> batch;
    ASSERT_EQ(queue.TakeAll(batch), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(batch[i].packet.count, i + 2);
}

// A module that goes while the panel is still being made: its data is of no
// use to a panel that is not there yet, but the loss must reach it.
TEST(ReportQueue, LossBeforeOpenIsKeptAndWaitsForThePanelAlone)
{
    for (bool lost : {true, false})
    {
        SCOPED_TRACE(lost ? "lost before open" : "nothing lost");
        ReportQueue queue(8);
        Reader reader{queue};
        ASSERT_TRUE(reader.Push(1));
        if (lost)
        {
            WifiReport loss;
            loss.lost = true;
            ASSERT_TRUE(queue.Push(loss, [] { return false; }, [&] { ++reader.wakes; }));
        }
        EXPECT_EQ(reader.wakes, 0) << "a panel not ready yet was woken";
        EXPECT_EQ(queue.Open(), lost) << "Open must say whether a report waits";
        std::vector<WifiReport> batch;
        ASSERT_EQ(queue.TakeAll(batch), lost ? 1u : 0u);
        if (lost)
        {
            EXPECT_TRUE(batch[0].lost);
        }
    }
}

// The polled readers start a cycle only once the panel has its last
// result: the wait holds until the panel takes it, and lets go at a close
// or a stop; before the panel opens, it waits for the opening.
TEST(ReportQueue, PollReaderWaitsUntilThePanelHasTakenItsResult)
{
    struct Case
    {
        const char* name;
        bool openFirst;
        const char* release;  // "take", "close", "stop"
        bool expected;
    };
    const Case cases[] = {
        {"taken", true, "take", true},
        {"closed while waiting", true, "close", false},
        {"stopped while waiting", true, "stop", false},
        {"waiting for the panel to open", false, "open", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReportQueue queue(8);
        Reader reader{queue};
        if (c.openFirst)
        {
            queue.Open();
            ASSERT_TRUE(reader.Push(1));
        }
        std::atomic<int> result{-1};
        std::thread thread([&] {
            result = queue.WaitUntilTaken([&] { return reader.stop.load(); }, [&] { ++reader.wakes; }) ? 1 : 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(result, -1) << "the reader went on before its result was taken";
        std::vector<WifiReport> batch;
        if (std::string(c.release) == "take")
            queue.TakeAll(batch);
        else if (std::string(c.release) == "close")
            queue.Close();
        else if (std::string(c.release) == "stop")
            reader.stop = true;
        else
            queue.Open();
        EXPECT_TRUE(WaitFor([&] { return result != -1; })) << "the waiting reader was not released";
        thread.join();
        EXPECT_EQ(result, c.expected ? 1 : 0);
    }
}

// A panel that said it would look at its next frame, and gets none (a
// covered window), is fetched by a reader waiting for its result.
TEST(ReportQueue, PollReaderWaitingFetchesAPanelWhoseLookIsOverdue)
{
    ReportQueue queue(8);
    queue.Open();
    Reader reader{queue};
    ASSERT_TRUE(reader.Push(1));
    std::vector<WifiReport> batch;
    queue.TakeAll(batch);
    queue.LookAgainSoon();
    ASSERT_TRUE(reader.Push(2));
    ASSERT_EQ(reader.wakes, 1) << "only the first report of the first batch wakes the panel";
    std::atomic<bool> done{false};
    std::thread thread([&] {
        queue.WaitUntilTaken([] { return false; }, [&] { ++reader.wakes; });
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return reader.wakes == 2; })) << "the overdue panel was not fetched";
    queue.TakeAll(batch);
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    thread.join();
    EXPECT_EQ(reader.wakes, 2) << "fetched more than once";
}

TEST(ReportQueue, FullQueueHoldsTheReaderBackUntilThePanelTakesAndLosesNothing)
{
    const int capacity = 4;
    const int total = 50;
    ReportQueue queue(capacity);
    queue.Open();
    Reader reader{queue};
    std::atomic<int> pushed{0};
    std::thread thread([&] {
        for (int n = 0; n < total; ++n)
            if (reader.Push(n))
                ++pushed;
    });

    std::vector<int> seen;
    std::vector<WifiReport> batch;
    while (int(seen.size()) < total)
    {
        // The reader stops at the bound and goes no further while the panel
        // is away.
        ASSERT_TRUE(WaitFor([&] { return pushed - int(seen.size()) == capacity || pushed == total; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LE(pushed - int(seen.size()), capacity);
        queue.TakeAll(batch);
        EXPECT_LE(batch.size(), size_t(capacity));
        for (const WifiReport& report : batch)
            seen.push_back(report.packet.count);
    }
    thread.join();
    for (int n = 0; n < total; ++n)
        ASSERT_EQ(seen[n], n);
}

TEST(ReportQueue, CloseAndStopReleaseAWaitingReader)
{
    for (bool byClose : {true, false})
    {
        SCOPED_TRACE(byClose ? "close" : "stop");
        ReportQueue queue(1);
        queue.Open();
        Reader reader{queue};
        ASSERT_TRUE(reader.Push(1));
        std::atomic<int> result{-1};
        std::thread thread([&] { result = reader.Push(2) ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(result, -1) << "the reader did not wait for room";
        if (byClose)
            queue.Close();
        else
            reader.stop = true;
        EXPECT_TRUE(WaitFor([&] { return result != -1; })) << "the waiting reader was not released";
        thread.join();
        EXPECT_EQ(result, 0);
        if (byClose)
        {
            EXPECT_FALSE(reader.Push(3)) << "a closed queue takes more reports";
        }
    }
}

// When a push wakes the panel: once per batch, not at all while the panel
// has said it will look again, unless the queue is half full or the look is
// overdue.
TEST(ReportQueue, PanelIsWokenOncePerBatchAndWhenALookAgainFallsThrough)
{
    struct Case
    {
        const char* name;
        bool lookAgain;
        int waitMs;
        int pushes;
        int expectedWakes;
    };
    const int overdueMs = int(ReportQueue::LOOK_AGAIN_LIMIT.count()) + 50;
    const Case cases[] = {
        {"woken by the first report of a batch only", false, 0, 3, 1},
        {"a panel looking again is not woken", true, 0, 1, 0},
        {"a look again long overdue wakes it", true, overdueMs, 1, 1},
        {"a half full queue wakes a panel looking again, before the reader must wait", true, 0, 2, 1},
        {"a full queue wakes a panel looking again, once", true, 0, 5, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReportQueue queue(4);
        queue.Open();
        Reader reader{queue};
        if (c.lookAgain)
            queue.LookAgainSoon();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
        // The fifth push of a queue of four waits for room: a thread of its own.
        std::thread thread([&] {
            for (int n = 0; n < c.pushes; ++n)
                reader.Push(n);
        });
        if (c.pushes > int(queue.Capacity()))
            EXPECT_TRUE(WaitFor([&] { return reader.wakes > 0; }));
        else
            thread.join();
        EXPECT_EQ(reader.wakes, c.expectedWakes);
        std::vector<WifiReport> batch;
        queue.TakeAll(batch);
        if (thread.joinable())
            thread.join();
        queue.TakeAll(batch);

        // After a batch is taken, the next report wakes the panel again.
        const int before = reader.wakes;
        reader.Push(99);
        EXPECT_EQ(reader.wakes, before + 1);
    }
}

// A module at 20,000 packets/s against a panel that takes its reports once
// per display frame, with every tenth frame a tenth of a second late (a long
// paint on a busy machine), played out in steps so that the machine's own
// timing plays no part: a push that would have to wait for room is refused
// at once. The reader never has to wait, so the connection never has cause
// to join its packets; the late panel is fetched, and nothing is lost or
// reordered.
TEST(ReportQueue, ReaderAt20000PacketsPerSecondNeverWaitsForAPanelLookingOncePerFrame)
{
    const int perFrame = 20000 / 60 + 1;
    const int lateFrames = 6;  // a tenth of a second
    ReportQueue queue;
    queue.Open();
    int wakes = 0;
    int refused = 0;
    int sent = 0;
    int expected = 0;
    std::vector<WifiReport> batch;
    for (int frame = 1; frame <= 60; ++frame)
    {
        const bool late = frame % 10 == 0;
        const int arriving = late ? perFrame * (1 + lateFrames) : perFrame;
        for (int i = 0; i < arriving; ++i)
        {
            if (queue.Push(Numbered(sent), [] { return true; }, [&] { ++wakes; }))
                ++sent;
            else
                ++refused;
        }
        queue.TakeAll(batch);
        for (const WifiReport& report : batch)
            ASSERT_EQ(report.packet.count, expected++) << "reports lost or out of order";
        queue.LookAgainSoon();
    }
    EXPECT_EQ(refused, 0) << "the reader would have waited for room; the most taken at once was "
                          << queue.LargestBatch() << " of " << queue.Capacity();
    EXPECT_EQ(expected, sent);
    // The first report wakes the panel before it has said it looks again;
    // then only the late frames do, once each.
    EXPECT_EQ(wakes, 1 + 60 / 10) << "the late panel was not fetched, or a punctual one was";
}
