/*
 * Checks the catalogue scrambler's key and the way it works. Byte n of a file is XORed with key
 * character n mod 23. A file scrambled in blocks, each passed the position returned by the block
 * before, must match the same file scrambled in one call. Scrambling twice from the same start
 * must restore the bytes, and an empty range must only reduce the position modulo the key length.
 */
#include "CatalogueCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Gives fixed sample content: byte i is (37i + 11) mod 256, so i = 0, 1, 2 give 11, 48 and 85.
// Because 37 is odd, every 256 positions run through all 256 byte values.
std::vector<unsigned char> SampleBytes(size_t count)
{
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>((i * 37 + 11) & 0xFF);
    return bytes;
}
}

TEST(CatalogueCipher, KeyIsTwentyThreeDecimalDigits)
{
    ASSERT_EQ(std::strlen(CatalogueKey), CatalogueKeyLength);
    ASSERT_EQ(CatalogueKeyLength, 23u);
    for (size_t i = 0; i < CatalogueKeyLength; ++i)
        EXPECT_TRUE(CatalogueKey[i] >= '0' && CatalogueKey[i] <= '9') << "key character " << i << " is not a digit";
}

// Byte n of the file is combined with key character n mod 23, counted over the
// whole file: 512, the first byte of the reader's second block, uses character 6.
TEST(CatalogueCipher, EachByteUsesTheKeyCharacterOfItsFilePosition)
{
    // The positions sit on both sides of multiples of 23 and of the 512-byte block. 5118 is the
    // last byte of a 5119-byte file and uses key character 12 (5118 mod 23).
    const size_t positions[] = {0, 1, 22, 23, 24, 511, 512, 513, 599, 5118};
    for (size_t position : positions)
    {
        unsigned char byte = 0x5A;
        ScrambleCatalogueBytes(&byte, 1, position);
        EXPECT_EQ(byte, static_cast<unsigned char>(0x5A ^ CatalogueKey[position % 23]))
            << "byte at file position " << position;
    }
    unsigned char byte = 0;
    ScrambleCatalogueBytes(&byte, 1, 512);
    EXPECT_EQ(byte, static_cast<unsigned char>(CatalogueKey[6])) << "byte 512 must use key character 6";
}

TEST(CatalogueCipher, BlocksWithARunningKeyPositionMatchTheWholeFile)
{
    std::vector<unsigned char> whole = SampleBytes(600);
    std::vector<unsigned char> blocks = whole;
    ScrambleCatalogueBytes(whole.data(), whole.size(), 0);

    // The return value is the key position for the next block. The first block returns 512 mod 23
    // = 6, and the second returns (6 + 88) mod 23 = 2, which equals 600 mod 23.
    size_t next = ScrambleCatalogueBytes(blocks.data(), 512, 0);
    EXPECT_EQ(next, 512u % 23) << "position after the first block";
    next = ScrambleCatalogueBytes(blocks.data() + 512, 88, next);
    EXPECT_EQ(next, 600u % 23) << "position after the second block";
    EXPECT_EQ(blocks, whole) << "scrambling in two blocks differs from scrambling the file at once";

    // This expectation is built straight from the rule, so it does not depend on the scrambler,
    // and both scrambled copies are checked against it.
    std::vector<unsigned char> expected = SampleBytes(600);
    for (size_t n = 0; n < expected.size(); ++n)
        expected[n] ^= static_cast<unsigned char>(CatalogueKey[n % 23]);
    EXPECT_EQ(whole, expected);
}

TEST(CatalogueCipher, ScramblingTwiceRestoresTheBytes)
{
    const size_t starts[] = {0, 5, 22, 23, 512};
    for (size_t start : starts)
    {
        // 5119 bytes is the largest catalogue the writer accepts.
        std::vector<unsigned char> original = SampleBytes(5119);
        std::vector<unsigned char> bytes = original;
        ScrambleCatalogueBytes(bytes.data(), bytes.size(), start);
        EXPECT_NE(bytes, original) << "scrambling from " << start << " changed nothing";
        ScrambleCatalogueBytes(bytes.data(), bytes.size(), start);
        EXPECT_EQ(bytes, original) << "round trip from key position " << start;
    }
}

TEST(CatalogueCipher, EmptyRangeKeepsThePosition)
{
    EXPECT_EQ(ScrambleCatalogueBytes(NULL, 0, 7), 7u);
    // 30 mod 23 = 7, so a start beyond the key length comes back reduced even when no byte is
    // scrambled.
    EXPECT_EQ(ScrambleCatalogueBytes(NULL, 0, 30), 7u) << "positions are taken modulo the key length";
}
