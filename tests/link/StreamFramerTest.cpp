// The stream framer on its own: byte streams cut into receives in every way
// a connection may cut them, and the packets it hands on.

#include "StreamFramer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
StreamFraming AsciiFraming(const std::string& header = "$", const std::string& footer = "#",
                           const std::string& separators = ",;", int fieldCount = 3)
{
    StreamFraming framing;
    framing.kind = StreamFraming::ASCII_TOKENS;
    framing.header = header;
    framing.footer = footer;
    framing.separators = separators;
    framing.fieldCount = fieldCount;
    return framing;
}

// The demo's binary packet: 88 bits, header 0xAA in the first byte, footer
// 0x55 in the last.
StreamFraming DemoBinaryFraming()
{
    StreamFraming framing;
    framing.kind = StreamFraming::BINARY_BITS;
    framing.packetBits = 88;
    StreamFraming::FixedBits header;
    header.offset = 0;
    header.length = 8;
    header.expected = 0xAA;
    StreamFraming::FixedBits footer;
    footer.offset = 80;
    footer.length = 8;
    footer.expected = 0x55;
    framing.fixedBits = {header, footer};
    return framing;
}

// Feeds the receives one by one; `quietAtEnd` lets the stream go quiet (or
// end) after the last.
std::vector<std::string> Frame(StreamFramer& framer, const std::vector<std::string>& receives, bool quietAtEnd)
{
    std::vector<std::string> packets;
    const StreamFramer::PacketSink keep = [&packets](const unsigned char* bytes, std::size_t count) {
        EXPECT_LE(count, StreamFramer::MAX_PACKET_BYTES) << "a packet longer than the bound was handed on";
        packets.emplace_back(reinterpret_cast<const char*>(bytes), count);
        // No stream of these tests holds this many: a framer that goes on
        // handing on is stopped.
        return packets.size() < 10000;
    };
    for (const std::string& receive : receives)
    {
        EXPECT_TRUE(framer.Feed(reinterpret_cast<const unsigned char*>(receive.data()), receive.size(), keep));
    }
    if (quietAtEnd)
    {
        EXPECT_TRUE(framer.Flush(keep));
    }
    return packets;
}

std::vector<std::string> Frame(const StreamFraming& framing, const std::vector<std::string>& receives,
                               bool quietAtEnd)
{
    StreamFramer framer(framing);
    return Frame(framer, receives, quietAtEnd);
}

std::string Shown(const std::vector<std::string>& packets)
{
    std::ostringstream text;
    for (const std::string& packet : packets)
    {
        text << "[";
        for (unsigned char c : packet)
        {
            if (c >= 0x20 && c < 0x7F)
                text << c;
            else
                text << "\\x" << std::hex << int(c) << std::dec;
        }
        text << "]";
    }
    return text.str();
}

// Cuts a stream into receives of the given sizes, over and over.
std::vector<std::string> CutInto(const std::string& stream, const std::vector<std::size_t>& sizes)
{
    std::vector<std::string> receives;
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i)
    {
        const std::size_t size = sizes[i % sizes.size()];
        receives.push_back(stream.substr(at, size));
        at += size;
    }
    return receives;
}

struct AsciiCase
{
    const char* name;
    StreamFraming framing;
    std::vector<std::string> receives;
    bool quietAtEnd;
    std::vector<std::string> expected;
};
}

TEST(StreamFramer, AsciiStreamsGiveTheModulesPacketsWhateverTheReceives)
{
    const std::string longToken(600, '7');
    std::string longest = "$,";  // a packet of exactly the bound
    longest += std::string(StreamFramer::MAX_PACKET_BYTES - 8, '5') + ",2,3,#";
    ASSERT_EQ(longest.size(), StreamFramer::MAX_PACKET_BYTES);

    const std::vector<AsciiCase> cases = {
        {"a packet in one receive", AsciiFraming(), {"$,1,2,3,#"}, false, {"$,1,2,3,#"}},
        {"a packet in two halves", AsciiFraming(), {"$,1,2", ".5,3,#"}, false, {"$,1,2.5,3,#"}},
        {"a number cut by the receive", AsciiFraming(), {"$,12", "3,4,5,#"}, false, {"$,123,4,5,#"}},
        {"packets joined by the demo's footer and header", AsciiFraming(), {"$,1,2,3,#$,4,5,6,#"}, false,
         {"$,1,2,3,#", "$,4,5,6,#"}},
        {"two and a half packets per receive",
         AsciiFraming(),
         {"$,1,2,3,#$,4,5,6,#$,7,", "8,9,#$,10,11,12,#$,13,14", ",15,#"},
         false,
         {"$,1,2,3,#", "$,4,5,6,#", "$,7,8,9,#", "$,10,11,12,#", "$,13,14,15,#"}},
        {"a footer cut from its packet", AsciiFraming("$", "END"), {"$,1,2,3,E", "ND$,4,5,6,END"}, false,
         {"$,1,2,3,END", "$,4,5,6,END"}},
        {"bytes before the first header", AsciiFraming(), {"x;yy$z,,1,#,", "$;1;2;3;#"}, false, {"$;1;2;3;#"}},
        {"a stream that begins inside a packet", AsciiFraming(), {"5,6,#$,7,8,9,#"}, false, {"$,7,8,9,#"}},
        {"a header split across receives", AsciiFraming("HDR"), {"xxHD", "R,1,2,3,#"}, false, {"HDR,1,2,3,#"}},
        {"a line end after the footer", AsciiFraming(), {"$,1,2,3,#\r\n$,4,5,6,#\r\n"}, false,
         {"$,1,2,3,#", "$,4,5,6,#"}},
        {"runs of separators", AsciiFraming(), {",,$;;1,,;2,3;;#;;"}, false, {"$;;1,,;2,3;;#"}},
        {"a module that sends no footer", AsciiFraming(), {"$,1,2,3,$,4,5,6,", "$,7,8,9"}, true,
         {"$,1,2,3,", "$,4,5,6,", "$,7,8,9"}},
        {"no footer, the last packet waits for quiet", AsciiFraming(), {"$,1,2,3,"}, false, {}},
        {"a module with footers cut off in the middle of a number", AsciiFraming(), {"$,1,2,3,#$,4,5"}, true,
         {"$,1,2,3,#", "$,4,"}},
        {"a packet with fewer fields ends at its footer", AsciiFraming(), {"$,1,#,$,4,5,6,#"}, false,
         {"$,1,", "$,4,5,6,#"}},
        {"a packet with fewer fields, the next header behind its footer", AsciiFraming(), {"$,1,#$,4,5,6,#"},
         false, {"$,1,", "$,4,5,6,#"}},
        {"a packet cut short by the next header", AsciiFraming(), {"$,1,2,$,4,5,6,#"}, false,
         {"$,1,2,", "$,4,5,6,#"}},
        {"another token in the footer's place goes on for the decoder to refuse",
         AsciiFraming(),
         {"$,1,2,3,4,5,#$,6,7,8,#"},
         false,
         {"$,1,2,3,4", "$,6,7,8,#"}},
        {"a packet broken off inside a field, the next header glued to it", AsciiFraming("$", "#", ",;", 8),
         {"$,1,2,3,4,5,X,0$,1,2,3,4,5,6,7,8,#"}, false, {"$,1,2,3,4,5,X,", "$,1,2,3,4,5,6,7,8,#"}},
        {"junk glued to the next header inside a packet", AsciiFraming("HDR"), {"HDR,1,\x7f~HD", "R,4,5,6,#"},
         false, {"HDR,1,", "HDR,4,5,6,#"}},
        {"a header glued to a wrong footer is still found", AsciiFraming(), {"$,1,2,3,x$,4,5,6,#"}, false,
         {"$,1,2,3,x$", "$,4,5,6,#"}},
        {"a zero byte ends the packet", AsciiFraming(), {std::string("$,1,2\0$,4,5,6,#", 15)}, false,
         {"$,1,2", "$,4,5,6,#"}},
        {"a header with nothing after it shows nothing", AsciiFraming(), {"$,"}, true, {}},
        {"a packet of exactly the bound", AsciiFraming(), {longest.substr(0, 300), longest.substr(300)}, false,
         {longest}},
        {"a line longer than the bound is dropped", AsciiFraming(), {"$,1," + longToken + ",3,#$,4,5,6,#"}, false,
         {"$,4,5,6,#"}},
        {"a description without a footer ends at the last field", AsciiFraming("$", ""), {"$,1,2,3,$,4,5,6,"},
         false, {"$,1,2,3", "$,4,5,6"}},
        {"a description without fields or footer: the header alone", AsciiFraming("$", "", ",", 0), {"x,$,$,"},
         false, {"$,", "$,"}},
        {"no separators: a text is one token, only the header alone", AsciiFraming("$", "#", ""), {"a$$b"}, false,
         {"$", "$"}},
        {"an empty header begins no packet", AsciiFraming(""), {"$,1,2,3,#"}, true, {}},
    };
    for (const AsciiCase& row : cases)
    {
        const std::vector<std::string> packets = Frame(row.framing, row.receives, row.quietAtEnd);
        EXPECT_EQ(Shown(packets), Shown(row.expected)) << row.name;
    }
}

TEST(StreamFramer, APacketUnderWayWaitsForQuietOnlyWhileItsEndIsUnknown)
{
    StreamFramer framer(AsciiFraming());
    const std::vector<std::pair<std::string, bool>> steps = {
        {"", false},          // nothing yet
        {"junk,", false},     // outside any packet
        {"$", false},         // not a header until its separator
        {",1,2", true},       // under way
        {",3,#", false},      // ended by its footer
        {"$,4,5,6,", true},   // all fields in, no footer yet
    };
    for (const auto& step : steps)
    {
        Frame(framer, {step.first}, false);
        EXPECT_EQ(framer.WaitsForQuiet(), step.second) << "after \"" << step.first << "\"";
    }
    EXPECT_EQ(Frame(framer, {}, true), std::vector<std::string>{"$,4,5,6,"});
    EXPECT_FALSE(framer.WaitsForQuiet()) << "still waiting once the packet was shown";
}

TEST(StreamFramer, EveryCutOfAStreamGivesTheSamePackets)
{
    // Packets with and without separators after the footer, glued headers,
    // varied field widths.
    std::string stream = "noise,";
    std::vector<std::string> expected;
    for (int n = 0; n < 60; ++n)
    {
        const std::string packet = "$," + std::to_string(n * 37) + ";" + std::to_string(-n) + ",," +
                                   std::to_string(n * 0.25) + ",#";
        expected.push_back(packet);
        stream += packet + (n % 3 == 0 ? "" : n % 3 == 1 ? "," : "\r\n");
    }
    const std::vector<std::vector<std::size_t>> cuts = {
        {1}, {2}, {3}, {7}, {13, 1, 5}, {64}, {511, 1}, {512}, {stream.size()}};
    for (const std::vector<std::size_t>& sizes : cuts)
    {
        EXPECT_EQ(Shown(Frame(AsciiFraming(), CutInto(stream, sizes), false)), Shown(expected))
            << "receives of " << sizes[0] << " bytes";
    }

    std::mt19937 random(28);
    for (int round = 0; round < 50; ++round)
    {
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 40; ++i)
            sizes.push_back(1 + random() % 40);
        EXPECT_EQ(Shown(Frame(AsciiFraming(), CutInto(stream, sizes), false)), Shown(expected))
            << "random cut, round " << round;
    }
}

namespace
{
// A demo binary packet with the given data bytes between header and footer.
std::string BinaryPacket(const std::vector<uint8_t>& data)
{
    std::string packet(1, char(0xAA));
    for (uint8_t byte : data)
        packet.push_back(char(byte));
    packet.resize(10, '\0');
    packet.push_back(char(0x55));
    return packet;
}

std::string NumberedPacket(int n)
{
    return BinaryPacket({uint8_t(n), uint8_t(n * 7), 0x10, uint8_t(n >> 3), 0x22, 0x33, 0x44, 0x01, 'R'});
}

struct BinaryCase
{
    const char* name;
    std::string stream;
    std::vector<std::vector<std::size_t>> cuts;
    std::vector<std::string> expected;
};
}

TEST(StreamFramer, BinaryStreamsFindTheirPacketsAndNoPhaseThatHoldsByChance)
{
    std::string aligned;
    std::vector<std::string> numbered;
    for (int n = 1; n <= 8; ++n)
    {
        numbered.push_back(NumberedPacket(n));
        aligned += numbered.back();
    }
    // Data that carries the header's bits at byte 3 of one packet and the
    // footer's at byte 2 of the next: from byte 3 on, one packet's worth of
    // bytes begins with 0xAA and ends with 0x55, but the one after it does
    // not.
    const std::string baited = BinaryPacket({0x00, 0x00, 0xAA, 0x00});
    const std::string baitEnd = BinaryPacket({0x00, 0x55, 0x00, 0x00});
    std::string baitedStream = baited + baitEnd;
    std::vector<std::string> baitedExpected = {baited, baitEnd};
    for (int n = 1; n <= 4; ++n)
    {
        baitedStream += numbered[size_t(n)];
        baitedExpected.push_back(numbered[size_t(n)]);
    }
    // A stream that begins at the bait's byte 3: its first packet's worth
    // holds the fixed bits by chance.
    const std::string fromBait = baitedStream.substr(3);
    // A byte lost in the middle of the stream.
    const std::string byteLost = aligned.substr(0, 30) + aligned.substr(31);
    std::vector<std::string> afterLoss = numbered;
    afterLoss.erase(afterLoss.begin() + 2);

    const std::vector<BinaryCase> cases = {
        {"aligned packets", aligned, {{11}, {1}, {5, 17}, {88}}, numbered},
        {"a stream misaligned by seven bytes", aligned.substr(7), {{11}, {1}, {4, 9}},
         std::vector<std::string>(numbered.begin() + 1, numbered.end())},
        {"header bits inside the data", baitedStream, {{11}, {1}, {3, 11}}, baitedExpected},
        {"a stream that begins where the data looks like a packet", fromBait, {{11}, {1}, {2, 30}},
         std::vector<std::string>(baitedExpected.begin() + 1, baitedExpected.end())},
        {"a byte lost in the middle", byteLost, {{11}, {1}, {64}}, afterLoss},
    };
    for (const BinaryCase& row : cases)
    {
        for (const std::vector<std::size_t>& sizes : row.cuts)
        {
            EXPECT_EQ(Shown(Frame(DemoBinaryFraming(), CutInto(row.stream, sizes), true)), Shown(row.expected))
                << row.name << ", receives of " << sizes[0] << " bytes";
        }
    }
}

TEST(StreamFramer, BinaryFirstPacketWaitsForTheNextOrForQuiet)
{
    StreamFramer framer(DemoBinaryFraming());
    const std::string first = NumberedPacket(1);
    EXPECT_TRUE(Frame(framer, {first.substr(0, 6)}, false).empty());
    EXPECT_FALSE(framer.WaitsForQuiet()) << "half a packet waits for quiet";
    EXPECT_TRUE(Frame(framer, {first.substr(6)}, false).empty()) << "the first packet was taken unconfirmed";
    EXPECT_TRUE(framer.WaitsForQuiet());
    EXPECT_EQ(Shown(Frame(framer, {}, true)), Shown({first})) << "quiet does not show the stream's first packet";

    // Once shown, the phase is held: the next packet goes on at once.
    const std::string second = NumberedPacket(2);
    EXPECT_EQ(Shown(Frame(framer, {second}, false)), Shown({second}));
    EXPECT_FALSE(framer.WaitsForQuiet());

    // After a lost phase, a place that holds once is never taken on quiet.
    EXPECT_TRUE(Frame(framer, {"\x01\x02" + NumberedPacket(3)}, true).empty());
}

TEST(StreamFramer, BinaryDescriptionsWithoutBitsOrBeyondTheBound)
{
    StreamFraming none = DemoBinaryFraming();
    none.packetBits = 0;
    none.fixedBits.clear();
    // Each receive is a packet of no bits, which shows that the description
    // has none.
    EXPECT_EQ(Frame(none, {"ab", "c"}, true), (std::vector<std::string>{"", ""}));

    StreamFraming huge = DemoBinaryFraming();
    huge.packetBits = int64_t(StreamFramer::MAX_PACKET_BYTES) * 8 + 1;
    EXPECT_TRUE(Frame(huge, {std::string(2000, char(0xAA))}, true).empty());

    // A packet of exactly the bound, its fixed bits wider than 32.
    StreamFraming widest;
    widest.kind = StreamFraming::BINARY_BITS;
    widest.packetBits = int64_t(StreamFramer::MAX_PACKET_BYTES) * 8;
    StreamFraming::FixedBits header;
    header.offset = 0;
    header.length = 40;  // eight zero bits, then 0xF00DBEEF
    header.expected = 0xF00DBEEF;
    widest.fixedBits = {header};
    std::string packet(StreamFramer::MAX_PACKET_BYTES, '\x11');
    packet.replace(0, 5, std::string("\x00\xF0\x0D\xBE\xEF", 5));
    EXPECT_EQ(Frame(widest, {packet + packet}, true).size(), 2u);
    std::string wrongHigh = packet;
    wrongHigh[0] = '\x01';
    EXPECT_EQ(Frame(widest, {wrongHigh + wrongHigh}, true).size(), 0u) << "bits above the 32nd not checked";
}

TEST(StreamFramer, ARefusingSinkStopsTheFramer)
{
    StreamFramer framer(AsciiFraming());
    int handed = 0;
    const StreamFramer::PacketSink refuse = [&handed](const unsigned char*, std::size_t) {
        ++handed;
        return false;
    };
    const std::string two = "$,1,2,3,#$,4,5,6,#";
    EXPECT_FALSE(framer.Feed(reinterpret_cast<const unsigned char*>(two.data()), two.size(), refuse));
    EXPECT_EQ(handed, 1) << "packets were handed on after the sink refused";

    StreamFramer binary(DemoBinaryFraming());
    const std::string stream = NumberedPacket(1) + NumberedPacket(2) + NumberedPacket(3);
    handed = 0;
    EXPECT_FALSE(binary.Feed(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), refuse));
    EXPECT_EQ(handed, 1);
}
