// Building requests, reading datablocks out of replies, the wire form and the
// dump of a command message.

#include "QuorvelTestFrames.h"
#include "quorvel_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class QuorvelMessage : public ::testing::Test
{
protected:
    void SetUp() override { quorvel_set_error(0); }

    MessagePtr m_message = NewMessage();
};
}

TEST_F(QuorvelMessage, CanbusReadRequestIsTheSeventeenByteFrame)
{
    quorvel_msg_init(m_message.get(), 1, 0, ACTION_READ);
    // A read carries no values, so only the 4-byte block head is added.
    ASSERT_TRUE(quorvel_msg_add_datablock(m_message.get(), DATABLOCK_CANBUS, 14, 0, nullptr));
    quorvel_msg_finalize(m_message.get());

    // The frame is 13 framing bytes plus the 4 data bytes. In order: head, counter 0x0001,
    // destination 0, data length 4, action 0, the block head, the CRC, and the two terminator
    // bytes.
    EXPECT_EQ(Serialized(*m_message), Bytes("53 54 00 01 00 00 04 00 00 0E 00 2B 00 6A FF 45 4E"));
    // idx_data counts the data bytes written so far.
    EXPECT_EQ(m_message->idx_data, 4);
    EXPECT_FALSE(quorvel_msg_is_complete(m_message.get())) << "a built request is not a parsed message";
}

TEST_F(QuorvelMessage, WriteRequestCarriesItsValuesBigEndianInAddOrder)
{
    quorvel_msg_init(m_message.get(), 0x1234, 7, ACTION_WRITE);
    const uint8_t baudrate[4] = {0x00, 0x01, 0xC2, 0x00};
    const uint8_t parity = 2;
    ASSERT_TRUE(quorvel_msg_add_datablock(m_message.get(), DATABLOCK_BAUDRATE, 1, 0, baudrate));
    ASSERT_TRUE(quorvel_msg_add_datablock(m_message.get(), DATABLOCK_PARITY, 1, 0, &parity));
    quorvel_msg_finalize(m_message.get());

    const std::vector<uint8_t> frame = Serialized(*m_message);
    // Before the CRC come counter 0x1234, destination 7, data length 0x0D and action 1. Then the
    // baudrate block head with its four bytes, and the parity block head with its one byte: 8 + 5
    // = 13 data bytes. Each block head reads count, type as two bytes high first, then start.
    const std::vector<uint8_t> beforeCrc = Bytes("53 54 12 34 07 00 0D 00 01"
                                                 " 01 00 23 00 00 01 C2 00"
                                                 " 01 00 22 00 02");
    ASSERT_EQ(frame.size(), beforeCrc.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + long(beforeCrc.size())), beforeCrc);
    // The CRC covers every byte from the head through the data.
    const uint16_t crc = quorvel_crc16(beforeCrc.data(), uint16_t(beforeCrc.size()));
    EXPECT_EQ(frame[beforeCrc.size()], crc >> 8) << "the CRC travels high byte first";
    EXPECT_EQ(frame[beforeCrc.size() + 1], crc & 0xFF);
    EXPECT_EQ(frame[beforeCrc.size() + 2], 'E');
    EXPECT_EQ(frame[beforeCrc.size() + 3], 'N');
}

TEST_F(QuorvelMessage, AddDatablockRefusesWhatItsTypeCannotHold)
{
    struct Row
    {
        uint16_t type;
        uint8_t count;
        uint8_t start;
        bool accepted;
    };
    // Type 48, a type with its high byte set, and count 0 are refused. CANBUS holds 14 elements,
    // so 14 from start 1 is refused while 1 at start 13 fits. Type 40 takes at most 50 elements.
    // The alias takes a single element, so start 1 is refused.
    const Row rows[] = {
        {48, 1, 0, false},  {0x012B, 1, 0, false}, {0, 0, 0, false},   {DATABLOCK_CANBUS, 14, 1, false},
        {DATABLOCK_CANBUS, 14, 0, true}, {DATABLOCK_CANBUS, 1, 13, true}, {40, 50, 0, true},
        {40, 51, 0, false}, {47, 50, 0, true},     {DATABLOCK_ALIAS, 1, 1, false},
    };
    for (const Row& row : rows)
    {
        quorvel_msg_init(m_message.get(), 1, 0, ACTION_READ);
        quorvel_set_error(0);
        const bool added = quorvel_msg_add_datablock(m_message.get(), row.type, row.count, row.start, nullptr);
        EXPECT_EQ(added, row.accepted) << "type " << row.type << " count " << int(row.count) << " start "
                                       << int(row.start);
        // A refused block leaves the data untouched, and an accepted read adds only its 4-byte
        // head.
        EXPECT_EQ(m_message->idx_data, row.accepted ? 4 : 0);
        EXPECT_EQ(quorvel_get_error(), row.accepted ? 0 : QUORVEL_ERR_DATABLOCK_NOT_ADDED);
    }
    EXPECT_STREQ(quorvel_strerror(QUORVEL_ERR_DATABLOCK_NOT_ADDED), "datablock not added");
}

TEST_F(QuorvelMessage, RequestStopsGrowingWhereItWouldNoLongerFitOneFrame)
{
    quorvel_msg_init(m_message.get(), 1, 0, ACTION_WRITE);
    // There are 250 value bytes, five per element for 50 elements of type 40, so each block takes
    // 4 + 250 = 254 data bytes.
    const std::vector<uint8_t> values(5 * 50, 0xAB);
    int added = 0;
    while (quorvel_msg_add_datablock(m_message.get(), 40, 50, 0, values.data()))
        ++added;
    EXPECT_EQ(quorvel_get_error(), QUORVEL_ERR_DATABLOCK_NOT_ADDED);
    // With 13 framing bytes and at most 65535 in a frame, 257 blocks fit. 257 × 254 = 65278, plus
    // 13 is 65291, while a 258th block would reach 65545.
    EXPECT_EQ(m_message->idx_data, added * 254);
    EXPECT_LE(m_message->idx_data + 13, 65535) << "every built request is sendable as one frame";
    EXPECT_GT(m_message->idx_data + 13 + 254, 65535) << "and the refusal came only when the next block did not fit";
    // crc lies just past the data area, so a zero here shows that the refused block wrote nothing
    // beyond it.
    EXPECT_EQ(m_message->crc[0], 0) << "nothing was written past the data area";

    quorvel_msg_finalize(m_message.get());
    // The serialized frame is the data plus the 13 framing bytes.
    EXPECT_EQ(Serialized(*m_message).size(), size_t(m_message->idx_data) + 13);
}

namespace
{
// A reply with three blocks: the alias, the CAN block holding elements 0
// to 2, and the parity.
std::vector<uint8_t> ThreeBlockData()
{
    // Alias block: count 1, type 0x27, start 0, then its 32-byte text.
    std::vector<uint8_t> data = Bytes("01 00 27 00");
    const std::vector<uint8_t> alias = PaddedText("Tank", 32);
    data.insert(data.end(), alias.begin(), alias.end());
    // CAN block: count 3 four-byte elements from start 0, followed by the parity block with its
    // one byte.
    const std::vector<uint8_t> canbus = Bytes("03 00 2B 00  00 00 00 0A  FF FF FF FE  00 01 00 00"
                                              " 01 00 22 00  02");
    data.insert(data.end(), canbus.begin(), canbus.end());
    return data;
}
}

TEST_F(QuorvelMessage, GetDatablockWalksTheReplyToTheWantedBlock)
{
    FillReply(m_message.get(), ThreeBlockData());

    uint8_t parity = 0xEE;
    // Parity is the last block, so the walk must step over the alias and CAN blocks by their
    // lengths to reach it.
    ASSERT_TRUE(quorvel_msg_get_datablock(m_message.get(), DATABLOCK_PARITY, 1, 0, &parity));
    EXPECT_EQ(parity, 2);

    uint8_t canbus[12] = {};
    ASSERT_TRUE(quorvel_msg_get_datablock(m_message.get(), DATABLOCK_CANBUS, 3, 0, canbus));
    EXPECT_EQ(std::vector<uint8_t>(canbus, canbus + 12), Bytes("00 00 00 0A FF FF FF FE 00 01 00 00"));

    uint8_t second[4] = {};
    // Start 1 skips one four-byte element, giving the second value.
    ASSERT_TRUE(quorvel_msg_get_datablock(m_message.get(), DATABLOCK_CANBUS, 1, 1, second));
    EXPECT_EQ(std::vector<uint8_t>(second, second + 4), Bytes("FF FF FF FE")) << "start counts in elements";

    // The 33 bytes leave room for a terminating zero after the 32-byte alias.
    char alias[33] = {};
    ASSERT_TRUE(quorvel_msg_get_datablock(m_message.get(), DATABLOCK_ALIAS, 1, 0, reinterpret_cast<uint8_t*>(alias)));
    EXPECT_STREQ(alias, "Tank");
}

TEST_F(QuorvelMessage, GetDatablockTakesTheFirstOfTwoBlocksOfOneType)
{
    FillReply(m_message.get(), Bytes("01 00 22 00 01  01 00 22 00 02"));
    uint8_t parity = 0;
    ASSERT_TRUE(quorvel_msg_get_datablock(m_message.get(), DATABLOCK_PARITY, 1, 0, &parity));
    EXPECT_EQ(parity, 1);
}

TEST_F(QuorvelMessage, GetDatablockFailures)
{
    struct Row
    {
        const char* what;
        std::vector<uint8_t> data;
        uint16_t type;
        uint8_t count;
        uint8_t start;
        int error;  // the last error afterwards; 99 stands for "left as it was"
    };
    const std::vector<uint8_t> good = ThreeBlockData();
    // Asking for more elements than the block carries, or starting past them, fails without
    // setting a code. Every other failure records datablock not found. The cut-short rows work as
    // follows. Two four-byte elements need 8 bytes where only 6 follow. One head has only 2 of its
    // 4 bytes. And 14 elements need 56 bytes where only 9 follow.
    const Row rows[] = {
        {"type missing from the reply", good, DATABLOCK_BAUDRATE, 1, 0, QUORVEL_ERR_DATABLOCK_NOT_FOUND},
        {"more elements than the block holds", good, DATABLOCK_CANBUS, 4, 0, 99},
        {"start past the block's elements", good, DATABLOCK_CANBUS, 1, 3, 99},
        {"request beyond the type's maximum", good, DATABLOCK_CANBUS, 14, 1, QUORVEL_ERR_DATABLOCK_NOT_FOUND},
        {"count 0", good, DATABLOCK_PARITY, 0, 0, QUORVEL_ERR_DATABLOCK_NOT_FOUND},
        {"type 48 asked for", good, 48, 1, 0, QUORVEL_ERR_DATABLOCK_NOT_FOUND},
        {"empty reply", {}, DATABLOCK_PARITY, 1, 0, QUORVEL_ERR_DATABLOCK_NOT_FOUND},
        // Type 48 has no element size: nothing after it can be found.
        {"unknown type before the wanted block", Bytes("01 00 30 00 00  01 00 22 00 02"), DATABLOCK_PARITY, 1, 0,
         QUORVEL_ERR_DATABLOCK_NOT_FOUND},
        {"high type byte set before the wanted block", Bytes("01 01 22 00 07  01 00 22 00 02"), DATABLOCK_PARITY, 1,
         0, QUORVEL_ERR_DATABLOCK_NOT_FOUND},
        // The elements would run past the data: not taken from beyond it.
        {"wanted block cut short", Bytes("02 00 2B 00 00 00 00 01 00 00"), DATABLOCK_CANBUS, 1, 0,
         QUORVEL_ERR_DATABLOCK_NOT_FOUND},
        {"block head cut short", Bytes("01 00 22 00 02 01 00"), DATABLOCK_BAUDRATE, 1, 0,
         QUORVEL_ERR_DATABLOCK_NOT_FOUND},
        {"block before the wanted one cut short", Bytes("0E 00 2B 00 00 00 00 01  01 00 22 00 02"),
         DATABLOCK_PARITY, 1, 0, QUORVEL_ERR_DATABLOCK_NOT_FOUND},
    };
    for (const Row& row : rows)
    {
        FillReply(m_message.get(), row.data);
        quorvel_set_error(99);
        uint8_t out[64];
        // A known fill byte shows whether anything was copied before the call failed.
        std::memset(out, 0x5A, sizeof out);
        EXPECT_FALSE(quorvel_msg_get_datablock(m_message.get(), row.type, row.count, row.start, out)) << row.what;
        EXPECT_EQ(quorvel_get_error(), row.error) << row.what;
        EXPECT_EQ(out[0], 0x5A) << row.what << ": nothing is copied on failure";
    }
    EXPECT_STREQ(quorvel_strerror(QUORVEL_ERR_DATABLOCK_NOT_FOUND), "datablock not found");
}

TEST_F(QuorvelMessage, PartialClearKeepsTheReceiveBufferAndPositions)
{
    quorvel_msg_init(m_message.get(), 9, 9, ACTION_WRITE);
    const uint8_t gateway[4] = {1, 2, 3, 4};
    ASSERT_TRUE(quorvel_msg_add_datablock(m_message.get(), DATABLOCK_GW, 1, 0, gateway));
    quorvel_msg_finalize(m_message.get());
    // The receive-side fields get values here so the partial clear can be seen to keep them.
    m_message->stato_elab = 12;
    m_message->buffer[0] = 'S';
    m_message->idx_buffer = 3;
    m_message->idx_stop_buffer = 5;

    // Passing false clears the frame fields and the processing state but keeps the receive buffer
    // and its indexes. idx_data also stays at 8 from the gateway block: 4 head bytes plus 4
    // values.
    quorvel_msg_clear(false, m_message.get());
    const QUORVEL_COMMAND_MSG& cleared = *m_message;
    EXPECT_EQ(cleared.head[0], 0);
    EXPECT_EQ(cleared.msgCnt[1], 0);
    EXPECT_EQ(cleared.data[4], 0);
    EXPECT_EQ(cleared.crc[0] | cleared.crc[1], 0);
    EXPECT_EQ(cleared.term[0], 0);
    EXPECT_EQ(cleared.stato_elab, 0);
    EXPECT_EQ(cleared.buffer[0], 'S');
    EXPECT_EQ(cleared.idx_buffer, 3);
    EXPECT_EQ(cleared.idx_stop_buffer, 5);
    EXPECT_EQ(cleared.idx_data, 8);

    // Passing true also zeroes the receive buffer and idx_data.
    quorvel_msg_clear(true, m_message.get());
    EXPECT_EQ(cleared.buffer[0], 0);
    EXPECT_EQ(cleared.idx_data, 0);
}

TEST_F(QuorvelMessage, FrameTooLongForASixteenBitLengthIsNotSerialized)
{
    m_message->dataLength[0] = 0xFF;
    m_message->dataLength[1] = 0xF6;  // 65,526 data bytes, a frame of 65,539
    uint8_t sentinel = 0x77;
    uint16_t length = 1;
    // A frame over 65535 bytes makes serialize report length 0 and write nothing to the output.
    quorvel_msg_serialize(m_message.get(), &sentinel, &length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(sentinel, 0x77);
}

TEST_F(QuorvelMessage, DumpWritesEveryLineInItsFormat)
{
    quorvel_msg_init(m_message.get(), 1, 0, ACTION_READ);
    ASSERT_TRUE(quorvel_msg_add_datablock(m_message.get(), DATABLOCK_CANBUS, 14, 0, nullptr));
    quorvel_msg_finalize(m_message.get());

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // Dumping to a temporary file and reading it back captures the output exactly.
    quorvel_msg_dump(file, m_message.get());
    std::rewind(file);
    std::string text;
    char chunk[256];
    size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, count);
    std::fclose(file);

    // The dump prints bytes in lower-case hex without leading zeros. Each two-byte field shows its
    // bytes and then their combined value.
    const std::string expected = std::string(28, '=') + "QUORVEL_COMMAND_MSG" + std::string(33, '=') + "\n"
                                 "\t head=[53][54]\n"
                                 "\t msgCnt=[0][1]->[1]\n"
                                 "\t dest=[0]\n"
                                 "\t dataLength=[0][4]->[4]\n"
                                 "\t action=[0][0]->[0]\n"
                                 "\t crc=[6a][ff]->[6aff]\n"
                                 "\t term=[45][4e]\n\n"
                                 "\t data= [e 0 2b 0 ]\n\n"
                                 "\t HEX COMM= [53 54 0 1 0 0 4 0 0 e 0 2b 0 6a ff 45 4e]\n"
                                 "\t stato_elab=0 idx_buffer=[0], idx_stop_buffer[0], idx_data=[4]\n"
                                 + std::string(79, '=') + "\n\n";
    EXPECT_EQ(text, expected);
}
