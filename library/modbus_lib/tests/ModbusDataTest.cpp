// Bits one per byte, packed bytes, and floats in two registers.

#include "modbus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(ModbusData, ByteSpreadsIntoEightBitsLowFirst)
{
    std::vector<uint8_t> bits(12, 0xEE);
    // 0xA5 is 1010 0101; read from the low bit up, it writes 1,0,1,0,0,1,0,1 into indices 2 to 9,
    // and the 0xEE fill on either side shows nothing else is written.
    modbus_set_bits_from_byte(bits.data(), 2, 0xA5);
    EXPECT_EQ(bits, (std::vector<uint8_t>{0xEE, 0xEE, 1, 0, 1, 0, 0, 1, 0, 1, 0xEE, 0xEE}));
}

TEST(ModbusData, BytesSpreadIntoTheCountOfBitsAsked)
{
    std::vector<uint8_t> bits(14, 0xEE);
    const uint8_t bytes[] = {0x5A, 0x05};
    // The 11 bits asked for are all eight of 0x5A, low bit first (0,1,0,1,1,0,1,0), then the low
    // three of 0x05 (1,0,1), so index 12 keeps its fill.
    modbus_set_bits_from_bytes(bits.data(), 1, 11, bytes);
    EXPECT_EQ(bits, (std::vector<uint8_t>{0xEE, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0xEE, 0xEE}));
}

TEST(ModbusData, BitsGatherIntoAByte)
{
    const uint8_t bits[] = {1, 0, 1, 1, 0, 0, 0, 1, 1, 1};
    struct Row
    {
        int index;
        unsigned count;
        uint8_t byte;
    };
    // Bit k of the byte is bits[index + k]; from index 2 the bits 1,1,0,0,0,1,1,1 give
    // 1+2+32+64+128 = 0xE3.
    const Row rows[] = {{0, 8, 0x8D}, {2, 8, 0xE3}, {0, 3, 0x05}, {5, 0, 0x00}, {9, 1, 0x01}};
    for (const Row& row : rows)
        EXPECT_EQ(modbus_get_byte_from_bits(bits, row.index, row.count), row.byte)
            << row.count << " bits from " << row.index;
}

TEST(ModbusDataDeathTest, MoreThanEightBitsStopTheProgram)
{
    const uint8_t bits[16] = {};
    EXPECT_DEATH(modbus_get_byte_from_bits(bits, 0, 9), "nb_bits < 8");
}

TEST(ModbusData, FloatTakesItsHighHalfFromTheSecondRegister)
{
    struct Row
    {
        uint16_t words[2];
        float value;
    };
    // 1.0f is 0x3F800000: its high half 0x3F80 sits in words[1] and its low half in words[0].
    const Row rows[] = {
        {{0x0000, 0x3F80}, 1.0f},
        {{0x0000, 0xC020}, -2.5f},
        {{0x0FDB, 0x4049}, 3.14159274f},
        {{0x0000, 0x0000}, 0.0f},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(modbus_get_float(row.words), row.value) << std::hex << row.words[0] << " " << row.words[1];
        uint16_t words[2] = {0xEEEE, 0xEEEE};
        modbus_set_float(row.value, words);
        EXPECT_EQ(words[0], row.words[0]) << row.value;
        EXPECT_EQ(words[1], row.words[1]) << row.value;
    }
}
