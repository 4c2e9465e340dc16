#include "StreamFramer.h"

#include <algorithm>
#include <cstring>

StreamFramer::StreamFramer(const StreamFraming& framing)
    : m_framing(framing), m_isSeparator(), m_state(AsciiState::SEEKING),
      m_tokenStart(std::string::npos), m_fieldTokens(0), m_anyToken(false), m_footerSeen(false), m_packetBytes(0),
      m_pendingStart(0), m_phase(Phase::FIRST)
{
    for (unsigned char separator : m_framing.separators)
        m_isSeparator[separator] = true;
    if (!m_framing.footer.empty())
        m_footerThenHeader = m_framing.footer + m_framing.header;
    if (m_framing.kind == StreamFraming::BINARY_BITS)
    {
        // A packet that cannot be held whole cannot be framed: it gives none.
        if (m_framing.packetBits > 0 && m_framing.packetBits <= int64_t(MAX_PACKET_BYTES) * 8)
            m_packetBytes = std::size_t((m_framing.packetBits + 7) / 8);
        // Fixed bits outside the packet could never be looked at.
        std::vector<StreamFraming::FixedBits> inside;
        for (const StreamFraming::FixedBits& fixed : m_framing.fixedBits)
            if (fixed.length > 0 && fixed.offset >= 0 && fixed.offset + fixed.length <= m_framing.packetBits)
                inside.push_back(fixed);
        m_framing.fixedBits.swap(inside);
        m_pending.reserve(3 * m_packetBytes + MAX_PACKET_BYTES);
    }
    else
        m_packet.reserve(MAX_PACKET_BYTES);
}

bool StreamFramer::Feed(const unsigned char* bytes, std::size_t count, const PacketSink& sink)
{
    if (m_framing.kind == StreamFraming::BINARY_BITS)
        return FeedBinary(bytes, count, sink);
    return FeedAscii(bytes, count, sink);
}

bool StreamFramer::WaitsForQuiet() const
{
    if (m_framing.kind == StreamFraming::BINARY_BITS)
        return m_phase == Phase::FIRST && m_packetBytes > 0 && m_pending.size() - m_pendingStart >= m_packetBytes;
    return m_state != AsciiState::SEEKING;
}

// ---- ASCII

bool StreamFramer::FeedAscii(const unsigned char* bytes, std::size_t count, const PacketSink& sink)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const bool goesOn = m_state == AsciiState::SEEKING ? SeekByte(bytes[i], sink) : PacketByte(bytes[i], sink);
        if (!goesOn)
            return false;
    }
    return true;
}

bool StreamFramer::SeekByte(unsigned char byte, const PacketSink& sink)
{
    const std::string& header = m_framing.header;
    if (header.empty())
        return true;
    if (m_framing.separators.empty())
    {
        // Without separators a text is one token: the only packet there can
        // be is the header alone.
        m_packet.push_back(char(byte));
        if (m_packet.size() > header.size())
            m_packet.erase(0, 1);
        if (m_packet != header)
            return true;
        const bool taken = HandOn(m_packet.size(), sink);
        m_packet.clear();
        return taken;
    }
    if (IsSeparator(byte))
    {
        if (m_packet == header)
        {
            StartPacket();
            m_packet.push_back(char(byte));
            // With no fields and no footer the header is the whole packet.
            if (m_state == AsciiState::IN_FOOTER && m_framing.footer.empty())
            {
                const bool taken = HandOn(m_packet.size(), sink);
                Seek();
                return taken;
            }
            return true;
        }
        // A header holds no separator: nothing before this one can begin it.
        m_packet.clear();
        return true;
    }
    if (byte == 0)
    {
        m_packet.clear();
        return true;
    }
    m_packet.push_back(char(byte));
    if (m_packet.size() > header.size())
        m_packet.erase(0, 1);
    return true;
}

void StreamFramer::StartPacket()
{
    // m_packet holds the header.
    m_state = m_framing.fieldCount > 0 ? AsciiState::IN_FIELDS : AsciiState::IN_FOOTER;
    m_tokenStart = std::string::npos;
    m_fieldTokens = 0;
    m_anyToken = false;
}

void StreamFramer::Seek()
{
    m_state = AsciiState::SEEKING;
    m_packet.clear();
    m_tokenStart = std::string::npos;
    m_fieldTokens = 0;
    m_anyToken = false;
}

bool StreamFramer::TokenIs(const std::string& text) const
{
    return !text.empty() && m_tokenStart != std::string::npos &&
           m_packet.size() - m_tokenStart == text.size() &&
           std::memcmp(m_packet.data() + m_tokenStart, text.data(), text.size()) == 0;
}

bool StreamFramer::HandOn(std::size_t length, const PacketSink& sink)
{
    return sink(reinterpret_cast<const unsigned char*>(m_packet.data()), length);
}

bool StreamFramer::PacketByte(unsigned char byte, const PacketSink& sink)
{
    if (byte == 0)
    {
        // The module's text ends here: nothing more of this packet comes.
        return EndPacket(sink, true);
    }
    if (m_packet.size() >= MAX_PACKET_BYTES)
    {
        // Longer than any packet may be: it is dropped, and the rest of the
        // stream is searched for the next header.
        Seek();
        return SeekByte(byte, sink);
    }
    if (IsSeparator(byte))
    {
        bool packetGoesOn = true;
        if (m_tokenStart != std::string::npos && !CloseToken(sink, packetGoesOn))
            return false;
        if (!packetGoesOn)
            return SeekByte(byte, sink);
        m_packet.push_back(char(byte));
        return true;
    }
    if (m_tokenStart == std::string::npos)
        m_tokenStart = m_packet.size();
    m_packet.push_back(char(byte));
    // The footer ends its packet the moment it is whole: what follows it may
    // be a separator, the next header, or nothing for a long while.
    if (m_state == AsciiState::IN_FOOTER && TokenIs(m_framing.footer))
    {
        m_footerSeen = true;
        const bool taken = HandOn(m_packet.size(), sink);
        Seek();
        return taken;
    }
    return true;
}

bool StreamFramer::CloseToken(const PacketSink& sink, bool& packetGoesOn)
{
    packetGoesOn = true;
    const std::size_t tokenStart = m_tokenStart;
    m_tokenStart = std::string::npos;
    const std::string& header = m_framing.header;
    if (m_packet.compare(tokenStart, std::string::npos, header) == 0)
    {
        // The next packet has begun before this one reached its footer.
        const bool taken = !m_anyToken || HandOn(tokenStart, sink);
        m_packet.erase(0, tokenStart);
        StartPacket();
        return taken;
    }
    if (m_state == AsciiState::IN_FIELDS)
    {
        if (!m_framing.footer.empty() &&
            m_packet.compare(tokenStart, std::string::npos, m_footerThenHeader) == 0)
        {
            // The footer came early, with the next packet's header right
            // behind it ("#$"): neither lands on a field.
            m_footerSeen = true;
            const bool taken = HandOn(tokenStart, sink);
            m_packet.erase(0, tokenStart + m_framing.footer.size());
            StartPacket();
            return taken;
        }
        const std::size_t tokenLength = m_packet.size() - tokenStart;
        if (tokenLength > header.size() &&
            m_packet.compare(m_packet.size() - header.size(), std::string::npos, header) == 0)
        {
            // The module broke off inside a field and began its next packet
            // right behind it ("0$"), as a header is found after any bytes
            // outside a packet: the broken token lands on no field.
            const bool taken = !m_anyToken || HandOn(tokenStart, sink);
            m_packet.erase(0, m_packet.size() - header.size());
            StartPacket();
            return taken;
        }
        if (!m_framing.footer.empty() && m_packet.compare(tokenStart, std::string::npos, m_framing.footer) == 0)
        {
            // The footer came early: the packet ends with the fields it has,
            // and the footer lands on none of them.
            m_footerSeen = true;
            packetGoesOn = false;
            const bool taken = HandOn(tokenStart, sink);
            Seek();
            return taken;
        }
        m_anyToken = true;
        if (++m_fieldTokens < m_framing.fieldCount)
            return true;
        m_state = AsciiState::IN_FOOTER;
        if (!m_framing.footer.empty())
            return true;
        // A description without a footer: the last field ends the packet.
        packetGoesOn = false;
        const bool taken = HandOn(m_packet.size(), sink);
        Seek();
        return taken;
    }
    // In the footer's place a token that is not the footer: the packet goes
    // on to the decoder, which refuses it. The token may end in the next
    // header ("x$"): its bytes are looked through like any outside a packet
    // (holding no separator, they complete no header themselves).
    packetGoesOn = false;
    const bool taken = HandOn(m_packet.size(), sink);
    const std::string token = m_packet.substr(tokenStart);
    Seek();
    for (unsigned char tokenByte : token)
        SeekByte(tokenByte, sink);
    return taken;
}

bool StreamFramer::Flush(const PacketSink& sink)
{
    if (m_framing.kind == StreamFraming::BINARY_BITS)
        return FlushBinary(sink);
    // A module seen to end its packets with the footer has been cut off in
    // the middle of this one: its last token may be a piece of one. A module
    // that sends no footer ends its packet with its last token.
    return EndPacket(sink, !m_footerSeen);
}

bool StreamFramer::EndPacket(const PacketSink& sink, bool lastTokenWhole)
{
    if (m_state == AsciiState::SEEKING)
        return true;
    bool taken = true;
    const std::size_t tokenStart = m_tokenStart;
    m_tokenStart = std::string::npos;
    if (tokenStart == std::string::npos || !lastTokenWhole)
    {
        const std::size_t whole = tokenStart == std::string::npos ? m_packet.size() : tokenStart;
        if (m_anyToken)
            taken = HandOn(whole, sink);
    }
    else if (m_packet.compare(tokenStart, std::string::npos, m_framing.header) == 0)
    {
        // A header with nothing after it shows nothing.
        taken = !m_anyToken || HandOn(tokenStart, sink);
    }
    else if (m_state == AsciiState::IN_FIELDS && !m_framing.footer.empty() &&
             (m_packet.compare(tokenStart, std::string::npos, m_framing.footer) == 0 ||
              m_packet.compare(tokenStart, std::string::npos, m_footerThenHeader) == 0))
        taken = HandOn(tokenStart, sink);
    else
        taken = HandOn(m_packet.size(), sink);
    Seek();
    return taken;
}

// ---- Binary

bool StreamFramer::FixedBitsHold(std::size_t at) const
{
    const unsigned char* packet = m_pending.data() + at;
    for (const StreamFraming::FixedBits& fixed : m_framing.fixedBits)
    {
        for (int64_t k = 0; k < fixed.length; ++k)
        {
            const int64_t bit = fixed.offset + k;
            const unsigned got = (packet[bit >> 3] >> (7 - (bit & 7))) & 1u;
            const int64_t expectedIndex = fixed.length - 1 - k;
            const unsigned expected = expectedIndex < 32 ? (fixed.expected >> expectedIndex) & 1u : 0u;
            if (got != expected)
                return false;
        }
    }
    return true;
}

bool StreamFramer::FeedBinary(const unsigned char* bytes, std::size_t count, const PacketSink& sink)
{
    if (m_framing.packetBits <= 0)
    {
        // A description without bits: whatever arrives is a packet of none,
        // which shows what such a description has to show.
        return count == 0 || sink(bytes, 0);
    }
    if (m_packetBytes == 0)
        return true;
    m_pending.insert(m_pending.end(), bytes, bytes + count);
    const bool goesOn = TakeBinaryPackets(sink);
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(m_pendingStart));
    m_pendingStart = 0;
    return goesOn;
}

bool StreamFramer::TakeBinaryPackets(const PacketSink& sink)
{
    const std::size_t packet = m_packetBytes;
    while (m_pending.size() - m_pendingStart >= packet)
    {
        if (m_phase == Phase::LOCKED)
        {
            if (FixedBitsHold(m_pendingStart))
            {
                const bool taken = sink(m_pending.data() + m_pendingStart, packet);
                m_pendingStart += packet;
                if (!taken)
                    return false;
                continue;
            }
            // The phase is lost: searched for from the next byte on.
            m_phase = Phase::SEARCHING;
        }
        else if (FixedBitsHold(m_pendingStart))
        {
            // A place where the fixed bits hold is taken once the packet
            // after it shows that they hold there too.
            if (m_pending.size() - m_pendingStart < 2 * packet)
                return true;
            if (FixedBitsHold(m_pendingStart + packet))
            {
                m_phase = Phase::LOCKED;
                continue;
            }
        }
        m_phase = Phase::SEARCHING;
        ++m_pendingStart;
    }
    return true;
}

bool StreamFramer::FlushBinary(const PacketSink& sink)
{
    // The stream's first packet, whole and sound, that no packet has
    // followed yet: a module begins its stream with a packet, so it is
    // shown once nothing more comes soon.
    if (m_packetBytes == 0 || m_phase != Phase::FIRST || m_pending.size() - m_pendingStart < m_packetBytes)
        return true;
    m_phase = Phase::LOCKED;
    const bool goesOn = TakeBinaryPackets(sink);
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(m_pendingStart));
    m_pendingStart = 0;
    return goesOn;
}
