/*
 * Tests the library's process-wide last-error record, its message lookup, its perror-style output
 * and its two time-out settings. quorvel_set_error stores a code, and quorvel_set_error_text
 * attaches a text that quorvel_strerror returns for any code until the next code is set.
 * quorvel_perror writes a prefix and that message to stderr. The fixture resets the code before
 * and after each test because the record is shared by every test in the process. One test has two
 * threads record failures at once while the main thread reads, and checks that a code and a text
 * are never mixed.
 */
#include "StderrCapture.h"
#include "quorvel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The last error is process-wide: every test starts from a clean one.
class QuorvelError : public ::testing::Test
{
protected:
    // Resetting both before and after stops a code left by one test from deciding another test's
    // expectations.
    void SetUp() override { quorvel_set_error(0); }
    void TearDown() override { quorvel_set_error(0); }
};

// Runs quorvel_perror while stderr is captured and returns exactly what it wrote, line end
// included.
std::string PerrorLine(const char* prefix)
{
    StderrCapture capture;
    quorvel_perror(prefix);
    return capture.Finish();
}

} // namespace

TEST_F(QuorvelError, LibraryCodesReadTheirFixedMessages)
{
    // Codes -1 to -13 each map to one fixed text, and each fits in 16 bits, so setting it must
    // also read back unchanged.
    const std::vector<std::pair<int, std::string>> rows = {
        {-1, "winsock init failure"},
        {-2, "socket connection timeout"},
        {-3, "socket reciv timeout"},
        {-4, "datablock not added"},
        {-5, "datablock not found"},
        {-6, "elab command message failure"},
        {-7, "invalid virtual com port baudrate"},
        {-8, "invalid virtual com port data size"},
        {-9, "unable to save virtual com port attributes"},
        {-10, "invalid virtual com port parity check"},
        {-11, "invalid Korvo Module Alias"},
        {-12, "invalid Korvo Module Network configuration"},
        {-13, "invalid Korvo Module UART configuration"},
    };
    for (const auto& row : rows)
    {
        quorvel_set_error(row.first);
        EXPECT_EQ(quorvel_get_error(), row.first);
        EXPECT_EQ(std::string(quorvel_strerror(row.first)), row.second) << "code " << row.first;
    }
}

TEST_F(QuorvelError, CodesWithoutRecordedTextFollowTheirRange)
{
    struct Row
    {
        int code;
        std::string expected;
    };
    // Outside the table, the low 16 bits are read as a signed value. Zero and positive values give
    // the C runtime's strerror text, and negatives below -13 give an empty string. For example
    // 0x1FFFD keeps 0xFFFD, which is -3, and gets its table text. 0x8000 is -32768 and so gives an
    // empty string, while 0x7FFF stays positive.
    const std::vector<Row> rows = {
        {0, std::strerror(0)},
        {ECONNREFUSED, std::strerror(ECONNREFUSED)},
        {-14, ""},
        {-200, ""},
        {-32768, ""},
        // Only the low 16 bits of a code count.
        {0x10000 + ETIMEDOUT, std::strerror(ETIMEDOUT)},
        {0xFFFF, "winsock init failure"},
        {0x1FFFD, "socket reciv timeout"},
        {-0x10000 - 2, "socket connection timeout"},
        {0x8000 - 1, std::strerror(0x7FFF)},
        {0x8000, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(std::string(quorvel_strerror(row.code)), row.expected) << "code " << row.code;
}

TEST_F(QuorvelError, StoredCodeKeepsOnlyItsLow16BitsSignExtended)
{
    // Worked cases: 0x10005 keeps 5, 0xFFFF becomes -1, and 0x18000 keeps 0x8000, which
    // sign-extends to -32768.
    const std::vector<std::pair<int, int>> rows = {
        {5, 5}, {-3, -3}, {0x10005, 5}, {0xFFFF, -1}, {0x18000, -32768}, {0x7FFF, 32767}, {-0x10000 - 2, -2},
    };
    for (const auto& row : rows)
    {
        quorvel_set_error(row.first);
        EXPECT_EQ(quorvel_get_error(), row.second) << "stored " << row.first;
    }
}

TEST_F(QuorvelError, RecordedTextWinsOverTableUntilTheNextCode)
{
    // The code is set before the text because setting a code clears the text again.
    quorvel_set_error(-3);
    quorvel_set_error_text("peer went quiet");
    EXPECT_STREQ(quorvel_strerror(-3), "peer went quiet");
    EXPECT_STREQ(quorvel_strerror(-14), "peer went quiet") << "a recorded text is returned whatever the code";

    quorvel_set_error(-3);
    EXPECT_STREQ(quorvel_strerror(-3), "socket reciv timeout") << "setting a code must clear the text";
}

TEST_F(QuorvelError, LongTextIsCutTo255Characters)
{
    // The 300 characters are stored as the first 255. Exactly 255 is kept whole, and the later
    // short text checks that the stored string ends where the new text does.
    const std::string longText(300, 'x');
    quorvel_set_error_text(longText.c_str());
    EXPECT_EQ(std::string(quorvel_strerror(0)), std::string(255, 'x'));

    const std::string exact(255, 'y');
    quorvel_set_error_text(exact.c_str());
    EXPECT_EQ(std::string(quorvel_strerror(0)), exact);

    quorvel_set_error_text("short");
    EXPECT_STREQ(quorvel_strerror(0), "short") << "a shorter text must not keep the tail of a longer one";
}

TEST_F(QuorvelError, StoredTextCanBeStoredAgain)
{
    quorvel_set_error_text("same text");
    // The text handed back by quorvel_strerror is passed straight back in, so the stored text may
    // be both the source and the destination of the copy.
    quorvel_set_error_text(quorvel_strerror(0));
    EXPECT_STREQ(quorvel_strerror(0), "same text");
}

TEST_F(QuorvelError, SystemTextIsTheRuntimeMessage)
{
    // The code is set first and the runtime text is recorded after it, so the code read back must
    // still be the errno value.
    quorvel_set_error(ECONNRESET);
    quorvel_format_error(ECONNRESET);
    EXPECT_EQ(quorvel_get_error(), ECONNRESET);
    EXPECT_STREQ(quorvel_strerror(quorvel_get_error()), std::strerror(ECONNRESET));
}

TEST_F(QuorvelError, PerrorWritesOneLineForEachKindOfCode)
{
    struct Row
    {
        int code;
        const char* text;
        std::string expected;
    };
    // 0xFFEC has low 16 bits 0xFFEC, which is -20, so it prints exactly like -20. Unlike
    // quorvel_strerror's empty string, perror names an unknown negative code by number. A recorded
    // text replaces both.
    const std::vector<Row> rows = {
        {-2, nullptr, "connect: socket connection timeout\n"},
        {-20, nullptr, "connect: Undefined error: -20\n"},
        {0xFFEC, nullptr, "connect: Undefined error: -20\n"},
        {EPIPE, nullptr, std::string("connect: ") + std::strerror(EPIPE) + "\n"},
        {-20, "module said no", "connect: module said no\n"},
    };
    for (const Row& row : rows)
    {
        quorvel_set_error(row.code);
        // Each row sets its code first, which clears any text left by the row before.
        if (row.text != nullptr)
            quorvel_set_error_text(row.text);
        EXPECT_EQ(PerrorLine("connect"), row.expected) << "code " << row.code;
    }
}

TEST_F(QuorvelError, PerrorKeepsALineEndInsideThePrefix)
{
    quorvel_set_error(-1);
    // The prefix is written as given, line end included, then a colon, a space and the message.
    EXPECT_EQ(PerrorLine("first line\n"), "first line\n: winsock init failure\n");
}

TEST_F(QuorvelError, FailuresRecordedByTwoThreadsAtOnceStayWhole)
{
    // What happens when the GUI thread shuts down a connection that the
    // reader thread is failing on: both record a system error at once.
    const int unconnected = quorvel_socket(AF_INET, SOCK_STREAM, 0);
    // Shutting down this never-connected socket is expected to record ENOTCONN, and closing -1 to
    // record EBADF, so each thread records its own distinct system error.
    ASSERT_NE(unconnected, -1);
    const std::string notConnected = std::strerror(ENOTCONN);
    const std::string badDescriptor = std::strerror(EBADF);
    // Seeding one of the two errors means the reader never sees the empty starting state, so every
    // read must be one of the two texts.
    quorvel_record_system_error(ENOTCONN);

    std::atomic<bool> go(false);
    auto shutdowns = [&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 20000; ++i)
            quorvel_shutdown(unconnected);
    };
    auto closes = [&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 20000; ++i)
            quorvel_close(-1);
    };
    std::thread first(shutdowns);
    std::thread second(closes);
    // Both workers are released through one flag so that their 20000 calls each overlap as much as
    // the scheduler allows.
    go = true;
    int torn = 0;
    std::string tornText;
    for (int i = 0; i < 20000; ++i)
    {
        // Reading the code and then its text takes two calls, yet the text must still be one whole
        // message, never a blend of the two.
        const std::string text = quorvel_strerror(quorvel_get_error());
        if (text != notConnected && text != badDescriptor)
        {
            ++torn;
            tornText = text;
        }
    }
    first.join();
    second.join();
    close(unconnected);

    EXPECT_EQ(torn, 0) << "a text read while both threads recorded errors was \"" << tornText << "\"";
    const int code = quorvel_get_error();
    // Once both threads finish, the final code must be one of the two, and its text must belong to
    // it, not to the other failure.
    ASSERT_TRUE(code == ENOTCONN || code == EBADF) << "code " << code;
    EXPECT_EQ(std::string(quorvel_strerror(code)), std::strerror(code))
        << "the code of one failure was left with the text of the other";
}

TEST(QuorvelTimeouts, DefaultsAreFiveAndTenSeconds)
{
    // Each case runs in a fresh process under CTest, so the defaults are intact.
    EXPECT_EQ(quorvel_get_connect_timeout(), 5);
    EXPECT_EQ(quorvel_get_recv_timeout(), 10);
}

TEST(QuorvelTimeouts, SettersKeepTheLow8Bits)
{
    // Only the low 8 bits are kept: 256 becomes 0, 300 is 256 + 44 and becomes 44, and -1 becomes
    // 255.
    const std::vector<std::pair<int, int>> rows = {{1, 1}, {255, 255}, {256, 0}, {300, 44}, {-1, 255}};
    for (const auto& row : rows)
    {
        quorvel_set_connect_timeout(row.first);
        quorvel_set_recv_timeout(row.first);
        EXPECT_EQ(quorvel_get_connect_timeout(), row.second) << "connect time-out set to " << row.first;
        EXPECT_EQ(quorvel_get_recv_timeout(), row.second) << "receive time-out set to " << row.first;
    }
    // Puts back the values that DefaultsAreFiveAndTenSeconds expects, in case both run in one
    // process.
    quorvel_set_connect_timeout(5);
    quorvel_set_recv_timeout(10);
}
