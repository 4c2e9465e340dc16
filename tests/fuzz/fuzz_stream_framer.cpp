// A framing and a byte stream, both from the input, fed to the stream framer
// whole, byte by byte and in pieces whose sizes the stream itself gives:
// every way gives the same packets (but for a binary description of no
// bits), none longer than the bound; every ASCII packet begins with its
// header, ends with its footer when the description has one, and holds no
// line end or zero byte that is not a separator; every binary packet is the
// description's whole bytes.

#include "StreamFramer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class Reader
{
public:
    Reader(const uint8_t* data, size_t size)
        : m_data(data), m_size(size)
    {
    }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string Text(size_t most)
    {
        const size_t length = Byte() % (most + 1);
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(char(Byte()));
        return text;
    }
    const uint8_t* Rest() const { return m_data + m_at; }
    size_t RestSize() const { return m_at < m_size ? m_size - m_at : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

StreamFraming FramingFrom(Reader& input)
{
    StreamFraming framing;
    const uint8_t kind = input.Byte();
    if (kind & 1)
    {
        framing.kind = StreamFraming::BINARY_BITS;
        // Up to a little past the bound, and now and then none at all.
        framing.packetBits = int64_t(input.Byte()) << 4 | (input.Byte() & 0x0F);
        const int fixedCount = input.Byte() % 4;
        for (int i = 0; i < fixedCount; ++i)
        {
            StreamFraming::FixedBits fixed;
            fixed.offset = int64_t(input.Byte()) * 4 - 8;
            fixed.length = int64_t(input.Byte()) - 4;
            for (int k = 0; k < 4; ++k)
                fixed.expected = fixed.expected << 8 | input.Byte();
            framing.fixedBits.push_back(fixed);
        }
    }
    else
    {
        framing.kind = StreamFraming::ASCII_TOKENS;
        framing.header = input.Text(3);
        framing.footer = input.Text(3);
        framing.separators = input.Text(3);
        framing.fieldCount = int(int8_t(input.Byte()));
        const int fixedCount = input.Byte() % 3;
        for (int i = 0; i < fixedCount; ++i)
        {
            StreamFraming::FixedToken fixed;
            fixed.position = int(input.Byte() % 8) - 1;
            fixed.text = input.Text(3);
            framing.fixedTokens.push_back(fixed);
        }
    }
    return framing;
}

std::vector<std::string> Frame(const StreamFraming& framing, const uint8_t* stream, size_t size,
                               const std::vector<size_t>& cuts)
{
    StreamFramer framer(framing);
    std::vector<std::string> packets;
    const StreamFramer::PacketSink keep = [&](const unsigned char* bytes, size_t count) {
        if (count > StreamFramer::MAX_PACKET_BYTES)
            std::abort();
        const std::string packet(reinterpret_cast<const char*>(bytes), count);
        if (framing.kind == StreamFraming::ASCII_TOKENS)
        {
            const std::string& header = framing.header;
            const std::string& footer = framing.footer;
            if (packet.compare(0, header.size(), header) != 0 || header.empty())
                std::abort();
            if (!footer.empty() &&
                (count < header.size() + footer.size() ||
                 packet.compare(count - footer.size(), footer.size(), footer) != 0))
                std::abort();
            for (char byte : packet)
                if ((byte == '\r' || byte == '\n' || byte == '\0') && framing.separators.find(byte) == std::string::npos)
                    std::abort();
        }
        else if (framing.packetBits > 0 && int64_t(count) * 8 - framing.packetBits >= 8)
            std::abort();
        else if (framing.packetBits > 0 && int64_t(count) * 8 < framing.packetBits)
            std::abort();
        packets.push_back(packet);
        return true;
    };
    size_t at = 0;
    for (size_t i = 0; at < size; ++i)
    {
        const size_t piece = cuts.empty() ? size : std::min(cuts[i % cuts.size()], size - at);
        framer.Feed(stream + at, piece, keep);
        at += piece;
    }
    framer.StreamEnded(keep);
    return packets;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader input(data, size);
    const StreamFraming framing = FramingFrom(input);
    const uint8_t* stream = input.Rest();
    const size_t streamSize = input.RestSize();

    std::vector<size_t> pieces;
    for (size_t i = 0; i < streamSize && pieces.size() < 64; i += 7)
        pieces.push_back(1 + stream[i] % 97);

    const std::vector<std::string> whole = Frame(framing, stream, streamSize, {});
    // A binary description of no bits makes each receive a packet of none:
    // that one depends on the receives.
    if (framing.kind == StreamFraming::BINARY_BITS && framing.packetBits <= 0)
        return 0;
    if (Frame(framing, stream, streamSize, {1}) != whole)
        std::abort();
    if (!pieces.empty() && Frame(framing, stream, streamSize, pieces) != whole)
        std::abort();
    return 0;
}
