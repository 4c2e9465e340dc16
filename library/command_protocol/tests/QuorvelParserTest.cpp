// The incremental stream parser: frames in pieces, several at once, broken
// frames and the recovery after them.

#include "QuorvelTestFrames.h"
#include "quorvel_message.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// What the callbacks saw: the parser takes plain function pointers.
struct Seen
{
    int completions = 0;
    int errors = 0;
    // The last error as read inside the error callback, which shows the code is set before the
    // callback runs.
    int errorCodeAtError = 0;
    // Stays -1 until a completion arrives; it then holds the message's state during the completion
    // callback.
    int stateAtCompletion = -1;
    std::vector<uint16_t> counters;  // of the messages completed
};
// A single global so the plain-function callbacks can reach it. SetUp resets it for every test.
Seen seen;

void OnComplete(QUORVEL_COMMAND_MSG* message)
{
    ++seen.completions;
    seen.stateAtCompletion = message->stato_elab;
    // Counters are kept in completion order so tests can tell which frames completed.
    seen.counters.push_back(quorvel_msg_count(message));
}

void OnError(QUORVEL_COMMAND_MSG*)
{
    ++seen.errors;
    seen.errorCodeAtError = quorvel_get_error();
}

class QuorvelParser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        seen = Seen();
        quorvel_set_error(0);
    }

    void Feed(const std::vector<uint8_t>& bytes)
    {
        // Passes every byte in one call. The parser keeps bytes it has not yet consumed in the
        // record's receive buffer for later calls.
        quorvel_msg_parse(bytes.data(), bytes.size(), m_message.get(), OnComplete, OnError);
    }

    void FeedOneByOne(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t byte : bytes)
            quorvel_msg_parse(&byte, 1, m_message.get(), OnComplete, OnError);
    }

    // A call with no bytes still works through bytes held from earlier calls. After the last held
    // frame, it clears the record for a new one.
    void FeedNothing() { quorvel_msg_parse(nullptr, 0, m_message.get(), OnComplete, OnError); }

    std::vector<uint8_t> Data() const
    {
        // Takes the data using the length the message itself gives.
        return std::vector<uint8_t>(m_message->data, m_message->data + quorvel_msg_data_length(m_message.get()));
    }

    MessagePtr m_message = NewMessage();
};

// Three four-byte CAN elements from start 0: 4 head bytes plus 12 value bytes, 16 in all.
const std::vector<uint8_t> CanbusReply = Bytes("03 00 2B 00 00 00 00 00 00 00 00 01 FF FF FF FE");

std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
}

TEST_F(QuorvelParser, FrameFedWholeIsCompleteWithItsFields)
{
    Feed(WireFrame(0x0102, 9, ACTION_READ, CanbusReply));
    ASSERT_TRUE(quorvel_msg_is_complete(m_message.get()));
    EXPECT_EQ(seen.completions, 1);
    EXPECT_EQ(seen.stateAtCompletion, QUORVEL_MSG_COMPLETE) << "the callback sees the complete message";
    EXPECT_EQ(quorvel_msg_count(m_message.get()), 0x0102);
    EXPECT_EQ(m_message->dest, 9);
    EXPECT_EQ(quorvel_msg_action(m_message.get()), ACTION_READ);
    EXPECT_EQ(Data(), CanbusReply);
    EXPECT_EQ(m_message->term[0], 'E');
    EXPECT_EQ(m_message->term[1], 'N');
    EXPECT_EQ(seen.errors, 0);
    // idx_stop_buffer counts the bytes still held, so 0 means the frame was the whole input.
    EXPECT_EQ(m_message->idx_stop_buffer, 0) << "every byte was taken";
}

TEST_F(QuorvelParser, FrameFedOneBytePerCallEqualsOneFedWhole)
{
    const std::vector<uint8_t> frame = WireFrame(7, 0, ACTION_WRITE, CanbusReply);
    Feed(frame);
    MessagePtr whole = NewMessage();
    // Snapshot of the result of feeding whole, taken before the record is replaced.
    std::memcpy(whole.get(), m_message.get(), sizeof(QUORVEL_COMMAND_MSG));

    m_message = NewMessage();
    seen = Seen();
    // Every byte but the last must leave the message incomplete; only the last one completes it.
    for (size_t i = 0; i + 1 < frame.size(); ++i)
    {
        quorvel_msg_parse(&frame[i], 1, m_message.get(), OnComplete, OnError);
        ASSERT_FALSE(quorvel_msg_is_complete(m_message.get())) << "complete before byte " << i + 1;
    }
    FeedOneByOne({frame.back()});
    EXPECT_EQ(seen.completions, 1);
    // The receive buffer's stale bytes differ by nature; all else must not.
    EXPECT_EQ(std::memcmp(whole.get(), m_message.get(), offsetof(QUORVEL_COMMAND_MSG, buffer)), 0)
        << "the message differs from the one fed whole";
    // The indexes are compared one by one because the memcmp stops at the buffer.
    EXPECT_EQ(whole->idx_buffer, m_message->idx_buffer);
    EXPECT_EQ(whole->idx_stop_buffer, m_message->idx_stop_buffer);
    EXPECT_EQ(whole->idx_data, m_message->idx_data);
}

TEST_F(QuorvelParser, TwoFramesInOneCallGiveTheSecondAtTheNextCall)
{
    Feed(Joined(WireFrame(1, 0, ACTION_READ, CanbusReply), WireFrame(2, 0, ACTION_READ, Bytes("01 00 22 00 02"))));
    ASSERT_EQ(seen.counters, std::vector<uint16_t>({1}));
    EXPECT_EQ(Data(), CanbusReply);
    // The second frame has 5 data bytes, so 13 + 5 = 18 bytes wait.
    EXPECT_EQ(m_message->idx_stop_buffer, 18) << "the second frame waits in the buffer";

    FeedNothing();
    ASSERT_EQ(seen.counters, std::vector<uint16_t>({1, 2}));
    EXPECT_EQ(Data(), Bytes("01 00 22 00 02"));
    // The first frame had 16 data bytes, and byte 5 lies past the second frame's 5, so stale data
    // would show here.
    EXPECT_EQ(m_message->data[5], 0) << "nothing of the longer first frame is left behind the second";

    FeedNothing();
    EXPECT_FALSE(quorvel_msg_is_complete(m_message.get())) << "a call after the last frame starts afresh";
    EXPECT_EQ(seen.completions, 2);
}

TEST_F(QuorvelParser, FrameWithNoDataCompletes)
{
    const std::vector<uint8_t> frame = WireFrame(3, 0, ACTION_WRITE, {});
    ASSERT_EQ(frame.size(), 13u);
    FeedOneByOne(frame);
    EXPECT_TRUE(quorvel_msg_is_complete(m_message.get()));
    EXPECT_EQ(seen.completions, 1);
    EXPECT_EQ(quorvel_msg_data_length(m_message.get()), 0);
}

TEST_F(QuorvelParser, BytesBeforeTheFrameAreSkipped)
{
    struct Row
    {
        const char* what;
        std::string before;
        int errors;
    };
    // The noise is 9 bytes with a NUL among them, so its length is given explicitly.
    const Row rows[] = {
        {"noise without a start byte", std::string("xyz\r\n\0\xff T", 9), 0},
        {"doubled start byte", "S", 0},
        {"many start bytes", "SSSS", 0},
        // A start byte followed by anything else breaks that frame at once.
        {"start byte then noise", "Sx", 1},
        {"two broken starts", "SxSSy", 2},
    };
    for (const Row& row : rows)
    {
        // Each row starts with fresh callback counts, a cleared code and a new record.
        SetUp();
        m_message = NewMessage();
        const std::vector<uint8_t> noise(row.before.begin(), row.before.end());
        Feed(Joined(noise, WireFrame(5, 0, ACTION_READ, CanbusReply)));
        EXPECT_EQ(seen.completions, 1) << row.what;
        EXPECT_EQ(seen.errors, row.errors) << row.what;
        EXPECT_EQ(Data(), CanbusReply) << row.what;
    }
}

TEST_F(QuorvelParser, StrayStartByteFailsAtOnceInsteadOfReadingAHeaderLater)
{
    // Were the bad byte after 'S' kept scanning for a 'T', this 'T' would
    // open a header that swallows the real frame's first bytes.
    const std::vector<uint8_t> bytes = Joined(Bytes("53 41 54"), WireFrame(8, 0, ACTION_READ, CanbusReply));
    FeedOneByOne(bytes);
    EXPECT_EQ(seen.errors, 1);
    EXPECT_EQ(seen.counters, std::vector<uint16_t>({8}));
}

TEST_F(QuorvelParser, BrokenFrameGivesOneErrorAndTheNextFrameIsStillParsed)
{
    struct Row
    {
        const char* what;
        std::vector<uint8_t> broken;
    };
    std::vector<uint8_t> badTerm = WireFrame(1, 0, ACTION_READ, CanbusReply);
    badTerm[badTerm.size() - 2] = 'X';
    std::vector<uint8_t> badSecondTerm = WireFrame(1, 0, ACTION_READ, CanbusReply);
    badSecondTerm.back() = 'M';
    // The last WireFrame argument spoils the CRC in its high or its low byte.
    const Row rows[] = {
        {"bad CRC high byte", WireFrame(1, 0, ACTION_READ, CanbusReply, 0x0100)},
        {"bad CRC low byte", WireFrame(1, 0, ACTION_READ, CanbusReply, 0x0001)},
        {"bad first terminator byte", badTerm},
        {"bad second terminator byte", badSecondTerm},
    };
    for (const Row& row : rows)
    {
        // Each broken frame is fed whole and also one byte per call. Both must give exactly one
        // error and still parse the next frame.
        for (bool oneByOne : {false, true})
        {
            SetUp();
            m_message = NewMessage();
            const std::vector<uint8_t> stream = Joined(row.broken, WireFrame(2, 0, ACTION_READ, CanbusReply));
            if (oneByOne)
                FeedOneByOne(stream);
            else
                Feed(stream);
            const std::string what = std::string(row.what) + (oneByOne ? ", byte by byte" : ", whole");
            EXPECT_EQ(seen.errors, 1) << what;
            // The code is already set when the error callback runs.
            EXPECT_EQ(seen.errorCodeAtError, QUORVEL_ERR_ELAB_COMMAND) << what;
            EXPECT_EQ(seen.counters, std::vector<uint16_t>({2})) << what;
            EXPECT_EQ(Data(), CanbusReply) << what;
        }
    }
    EXPECT_STREQ(quorvel_strerror(QUORVEL_ERR_ELAB_COMMAND), "elab command message failure");
}

TEST_F(QuorvelParser, WrongTerminatorByteMayItselfStartTheNextFrame)
{
    // The frame's terminator is replaced by the next frame: its 'S' must not
    // be swallowed by the error.
    std::vector<uint8_t> cut = WireFrame(1, 0, ACTION_READ, CanbusReply);
    // Dropping both terminator bytes puts the next frame's first byte where the terminator
    // belongs.
    cut.resize(cut.size() - 2);
    Feed(Joined(cut, WireFrame(2, 0, ACTION_READ, Bytes("01 00 22 00 01"))));
    EXPECT_EQ(seen.errors, 1);
    EXPECT_EQ(seen.counters, std::vector<uint16_t>({2}));
}

TEST_F(QuorvelParser, ErrorWithoutCallbacksStillRecordsTheCode)
{
    const std::vector<uint8_t> frame = WireFrame(1, 0, ACTION_READ, CanbusReply, 0x0F0F);
    // With null callbacks the error is still recorded, and the record's state and data are reset.
    quorvel_msg_parse(frame.data(), frame.size(), m_message.get(), nullptr, nullptr);
    EXPECT_EQ(quorvel_get_error(), QUORVEL_ERR_ELAB_COMMAND);
    EXPECT_FALSE(quorvel_msg_is_complete(m_message.get()));
    EXPECT_EQ(m_message->stato_elab, 0);
    EXPECT_EQ(m_message->data[0], 0) << "the broken frame's data is cleared";
}

TEST_F(QuorvelParser, LargestFrameArrivesInPiecesWithItsChecksumRight)
{
    std::vector<uint8_t> data(65535);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31 + 7);
    const std::vector<uint8_t> frame = WireFrame(4, 0, ACTION_READ, data);
    // The 65548 bytes are fed in pieces of 20000: three full pieces and a last one of 5548.
    for (size_t offset = 0; offset < frame.size(); offset += 20000)
    {
        const size_t piece = std::min<size_t>(20000, frame.size() - offset);
        quorvel_msg_parse(frame.data() + offset, piece, m_message.get(), OnComplete, OnError);
    }
    EXPECT_EQ(seen.errors, 0) << "the checksum covers all 65,544 bytes before it";
    ASSERT_EQ(seen.completions, 1);
    EXPECT_EQ(Data(), data);
}

TEST_F(QuorvelParser, BytesThatDoNotFitBehindTheHeldOnesAreDropped)
{
    const std::vector<uint8_t> first = WireFrame(1, 0, ACTION_READ, CanbusReply);
    const std::vector<uint8_t> second = WireFrame(2, 0, ACTION_READ, CanbusReply);
    Feed(Joined(first, second));
    // CanbusReply makes each frame 13 + 16 = 29 bytes. Once the first completes, the second's 29
    // bytes wait.
    ASSERT_EQ(m_message->idx_stop_buffer, second.size());

    // One byte more than the room left: the whole piece goes.
    const std::vector<uint8_t> tooMuch(QUORVEL_MSG_PARSE_CAPACITY - second.size() + 1, 'S');
    Feed(tooMuch);
    // The oversized piece is dropped whole, yet the held frame still completes.
    EXPECT_EQ(seen.counters, std::vector<uint16_t>({1, 2})) << "the held frame is still parsed";
    EXPECT_EQ(seen.errors, 0);

    // Exactly the room there is: taken.
    const std::vector<uint8_t> third = WireFrame(3, 0, ACTION_READ, CanbusReply);
    // The piece is QUORVEL_MSG_PARSE_CAPACITY minus 29 noise bytes plus the 29-byte frame, exactly
    // the capacity in total.
    std::vector<uint8_t> fits(QUORVEL_MSG_PARSE_CAPACITY - third.size(), 'x');
    fits.insert(fits.end(), third.begin(), third.end());
    Feed(fits);
    EXPECT_EQ(seen.counters, std::vector<uint16_t>({1, 2, 3}));
}

TEST_F(QuorvelParser, ClearAfterAFrameLeavesNoDataEvenOfARequestBuiltInTheRecord)
{
    // The record first holds a longer request, then parses a short reply.
    quorvel_msg_init(m_message.get(), 1, 0, ACTION_WRITE);
    // The request's data is 4 head bytes plus 32, 36 in all, longer than the 5-byte reply.
    const std::vector<uint8_t> alias = PaddedText("A long alias of thirty-two bytes", 32);
    ASSERT_TRUE(quorvel_msg_add_datablock(m_message.get(), DATABLOCK_ALIAS, 1, 0, alias.data()));
    quorvel_msg_finalize(m_message.get());

    Feed(WireFrame(2, 0, ACTION_WRITE, Bytes("01 00 22 00 02")));
    ASSERT_EQ(seen.completions, 1);
    // The call after the completed reply clears the record, and none of the request's longer data
    // may survive past the reply's bytes.
    FeedNothing();
    EXPECT_EQ(m_message->stato_elab, 0);
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_EQ(std::vector<uint8_t>(m_message->data, m_message->data + 64), zeros)
        << "the clear between frames must leave the whole data area zero";
}
