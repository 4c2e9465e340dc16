/*
 * Checks the library's Modbus CRC-16 against a bit-at-a-time reference, using the reflected
 * polynomial 0xA001 and a start value of 0xFFFF. It covers known values, empty input, every single
 * byte, a long generated buffer and the zero remainder left by an appended CRC. It also checks
 * that feeding bytes one by one through the step function, which keeps its register between calls,
 * matches the whole-buffer call, and that a restart forgets earlier input. The byte-swap helpers
 * and the fixed endianness answer are checked too.
 */
#include "quorvel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// Straight from the definition, one bit at a time, as the yardstick for the
// table-driven forms.
uint16_t BitwiseModbusCrc(const std::vector<uint8_t>& bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : bytes)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

uint16_t WholeCrc(const std::vector<uint8_t>& bytes)
{
    return quorvel_crc16(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

uint16_t StepCrc(const std::vector<uint8_t>& bytes)
{
    // An empty input returns the start value without calling the library.
    uint16_t crc = 0xFFFF;
    for (size_t position = 0; position < bytes.size(); ++position)
        crc = quorvel_crc16_step(bytes[position], position == 0);
    return crc;
}

struct CrcCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t expected;
};

const std::vector<CrcCase>& KnownCrcs()
{
    static const std::vector<CrcCase> cases = {
        {"check string", Bytes("123456789"), 0x4B37},
        {"read holding registers request", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},
        {"single zero byte", {0x00}, 0x40BF},
        {"single 0xFF byte", {0xFF}, 0x00FF},
        {"frame start text", Bytes("ST"), BitwiseModbusCrc(Bytes("ST"))},
    };
    return cases;
}

} // namespace

TEST(QuorvelCrc, KnownInputsGiveTheirModbusCrc)
{
    for (const CrcCase& row : KnownCrcs())
    {
        EXPECT_EQ(WholeCrc(row.bytes), row.expected) << row.name;
        EXPECT_EQ(BitwiseModbusCrc(row.bytes), row.expected) << "yardstick disagrees for " << row.name;
    }
}

TEST(QuorvelCrc, NoBytesGiveTheInitialValue)
{
    EXPECT_EQ(quorvel_crc16(nullptr, 0), 0xFFFF);
    const uint8_t unused = 0x55;
    // With a length of 0 no byte is read, whatever the pointer.
    EXPECT_EQ(quorvel_crc16(&unused, 0), 0xFFFF);
}

TEST(QuorvelCrc, EveryTableEntryMatchesTheBitwiseDefinition)
{
    // From the initial register every index of both tables is reached by
    // exactly one single-byte input.
    for (int value = 0; value < 256; ++value)
    {
        const std::vector<uint8_t> single{static_cast<uint8_t>(value)};
        EXPECT_EQ(WholeCrc(single), BitwiseModbusCrc(single)) << "byte " << value;
    }
}

TEST(QuorvelCrc, LongPatternedBufferMatchesTheBitwiseDefinition)
{
    std::vector<uint8_t> bytes(4096);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes)
    {
        // A fixed seed gives the same 4096 bytes on every run, each taken from bits 16 to 23 of
        // the state.
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    EXPECT_EQ(WholeCrc(bytes), BitwiseModbusCrc(bytes));
}

TEST(QuorvelCrc, CrcAppendedLowByteFirstLeavesZeroRemainder)
{
    std::vector<uint8_t> frame{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03};
    const uint16_t crc = WholeCrc(frame);
    // Low byte first: a CRC over the message and its CRC then comes to 0.
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(WholeCrc(frame), 0x0000);
}

TEST(QuorvelCrc, ByteByByteEqualsWholeBuffer)
{
    std::vector<std::vector<uint8_t>> inputs = {
        Bytes("1"), Bytes("123456789"), {0x00, 0x00, 0x00}, {0xFF, 0xFE, 0x80, 0x01},
        Bytes("ST\x01\x02 payload EN"), std::vector<uint8_t>(300, 0xA5),
    };
    for (const auto& bytes : inputs)
        EXPECT_EQ(StepCrc(bytes), WholeCrc(bytes)) << "input of " << bytes.size() << " bytes";
}

TEST(QuorvelCrc, RestartDropsEverythingFedBefore)
{
    for (uint8_t byte : Bytes("garbage"))
        quorvel_crc16_step(byte, false);
    const std::vector<uint8_t> bytes = Bytes("123456789");
    EXPECT_EQ(StepCrc(bytes), 0x4B37);
    // Without a restart the next byte continues the same message.
    const uint16_t continued = quorvel_crc16_step('0', false);
    EXPECT_EQ(continued, WholeCrc(Bytes("1234567890")));
}

TEST(QuorvelByteOrder, SwapsReverseTheBytes)
{
    struct Row16
    {
        uint16_t in, out;
    };
    // Equal bytes, as in 0xABAB, come back unchanged.
    for (const Row16& row : {Row16{0x1234, 0x3412}, Row16{0x00FF, 0xFF00}, Row16{0x0000, 0x0000}, Row16{0xABAB, 0xABAB}})
        EXPECT_EQ(quorvel_swap16(row.in), row.out) << std::hex << row.in;

    struct Row32
    {
        uint32_t in, out;
    };
    for (const Row32& row : {Row32{0x12345678u, 0x78563412u}, Row32{0x000000FFu, 0xFF000000u},
                             Row32{0x80000001u, 0x01000080u}, Row32{0u, 0u}})
        EXPECT_EQ(quorvel_swap32(row.in), row.out) << std::hex << row.in;
}

TEST(QuorvelByteOrder, StoredNumbersAreNeverTreatedAsLittleEndian)
{
    // The stub gives false on every host.
    EXPECT_FALSE(quorvel_is_little_endian());
}
