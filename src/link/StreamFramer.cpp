#include "StreamFramer.h"

#include <algorithm>
#include <cstring>

StreamFramer::StreamFramer(const StreamFraming& framing)
    : m_framing(framing), m_isSeparator(), m_endsToken(), m_state(AsciiState::SEEKING),
      m_tokenStart(std::string::npos), m_fieldTokens(0), m_packetBytes(0), m_pendingStart(0),
      m_phase(Phase::SEARCHING), m_placesRuledOut(0)
{
    for (unsigned char separator : m_framing.separators)
        m_isSeparator[separator] = true;
    std::copy(m_isSeparator, m_isSeparator + 256, m_endsToken);
    m_endsToken[static_cast<unsigned char>('\r')] = true;
    m_endsToken[static_cast<unsigned char>('\n')] = true;
    m_endsToken[0] = true;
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
        // Without fixed bits every place holds, and none can be told from
        // another: packets are taken from the stream's first byte on.
        if (m_framing.fixedBits.empty())
            m_phase = Phase::LOCKED;
        m_pending.reserve(2 * m_packetBytes + MAX_PACKET_BYTES);
        return;
    }
    // No packet longer than the bound has room for more field tokens than this.
    if (m_framing.fieldCount > 0)
    {
        m_fixedTokenAt.assign(std::min<std::size_t>(std::size_t(m_framing.fieldCount), MAX_PACKET_BYTES), -1);
        for (std::size_t index = 0; index < m_framing.fixedTokens.size(); ++index)
        {
            const int position = m_framing.fixedTokens[index].position;
            if (position >= 0 && std::size_t(position) < m_fixedTokenAt.size() &&
                m_fixedTokenAt[std::size_t(position)] < 0)
                m_fixedTokenAt[std::size_t(position)] = int(index);
        }
    }
    // A header longer than a packet may be begins none.
    if (m_framing.header.size() > MAX_PACKET_BYTES)
        m_framing.header.clear();
    m_packet.reserve(MAX_PACKET_BYTES + 1);
    m_lookAgain.reserve(MAX_PACKET_BYTES + 1);
    m_lookingThrough.reserve(2 * MAX_PACKET_BYTES + 2);
}

bool StreamFramer::Feed(const unsigned char* bytes, std::size_t count, const PacketSink& sink)
{
    if (m_framing.kind == StreamFraming::BINARY_BITS)
        return FeedBinary(bytes, count, sink);
    return FeedAscii(bytes, count, sink);
}

bool StreamFramer::StreamEnded(const PacketSink& sink)
{
    if (m_framing.kind == StreamFraming::BINARY_BITS)
    {
        // A place that the packet after it was to confirm stays unconfirmed.
        m_pending.clear();
        m_pendingStart = 0;
        m_placesRuledOut = 0;
        return true;
    }
    bool taken = true;
    // Without a footer, a last field that runs to the end of the stream is
    // whole; every other packet under way is not.
    if (m_state == AsciiState::IN_FIELDS && m_framing.footer.empty() && m_tokenStart != std::string::npos &&
        m_fieldTokens == m_framing.fieldCount - 1 && TokenMatches(m_fieldTokens, m_packet.size()) &&
        m_packet.size() <= MAX_PACKET_BYTES)
        taken = HandOn(m_packet.size(), sink);
    Seek();
    return taken;
}

// ---- ASCII

bool StreamFramer::FeedAscii(const unsigned char* bytes, std::size_t count, const PacketSink& sink)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!TakeByte(bytes[i], sink))
            return false;
    return true;
}

bool StreamFramer::TakeByte(unsigned char byte, const PacketSink& sink)
{
    if (!StepByte(byte, sink))
        return false;
    // Each refused packet gives back what followed its header, so each round
    // starts further on in the stream than the one before.
    while (!m_lookAgain.empty())
    {
        m_lookingThrough.swap(m_lookAgain);
        m_lookAgain.clear();
        for (std::size_t i = 0; i < m_lookingThrough.size(); ++i)
        {
            if (!StepByte(static_cast<unsigned char>(m_lookingThrough[i]), sink))
                return false;
            if (!m_lookAgain.empty())
            {
                m_lookAgain.append(m_lookingThrough, i + 1, std::string::npos);
                break;
            }
        }
    }
    return true;
}

bool StreamFramer::StepByte(unsigned char byte, const PacketSink& sink)
{
    if (m_state != AsciiState::SEEKING)
        return PacketByte(byte, sink);
    if (EndsToken(byte) && !m_framing.header.empty() && m_packet == m_framing.header)
    {
        StartPacket();
        return PacketByte(byte, sink);
    }
    SeekByte(byte);
    return true;
}

void StreamFramer::SeekByte(unsigned char byte)
{
    if (EndsToken(byte))
    {
        m_packet.clear();
        return;
    }
    // Only the token's last bytes can still end in the header.
    m_packet.push_back(char(byte));
    if (m_packet.size() > m_framing.header.size())
        m_packet.erase(0, 1);
}

void StreamFramer::StartPacket()
{
    // m_packet holds the header.
    m_state = m_framing.fieldCount > 0 ? AsciiState::IN_FIELDS : AsciiState::IN_FOOTER;
    m_tokenStart = std::string::npos;
    m_fieldTokens = 0;
}

void StreamFramer::Seek()
{
    m_state = AsciiState::SEEKING;
    m_packet.clear();
    m_tokenStart = std::string::npos;
    m_fieldTokens = 0;
}

bool StreamFramer::HandOn(std::size_t length, const PacketSink& sink)
{
    return sink(reinterpret_cast<const unsigned char*>(m_packet.data()), length);
}

void StreamFramer::Refuse()
{
    m_lookAgain.assign(m_packet, m_framing.header.size(), std::string::npos);
    Seek();
}

bool StreamFramer::TokenMatches(int position, std::size_t tokenEnd) const
{
    if (position < 0 || std::size_t(position) >= m_fixedTokenAt.size() || m_fixedTokenAt[std::size_t(position)] < 0)
        return true;
    const std::string& text = m_framing.fixedTokens[std::size_t(m_fixedTokenAt[std::size_t(position)])].text;
    const std::size_t length = tokenEnd - m_tokenStart;
    return length == text.size() && std::memcmp(m_packet.data() + m_tokenStart, text.data(), length) == 0;
}

bool StreamFramer::PacketByte(unsigned char byte, const PacketSink& sink)
{
    const std::string& header = m_framing.header;
    const std::string& footer = m_framing.footer;
    if (m_state == AsciiState::IN_FOOTER && footer.empty())
    {
        // No fields and no footer: the header token is the whole packet.
        const bool taken = HandOn(m_packet.size(), sink);
        Seek();
        return taken;
    }

    if (!EndsToken(byte))
    {
        if (m_tokenStart == std::string::npos)
            m_tokenStart = m_packet.size();
        m_packet.push_back(char(byte));
        if (m_state == AsciiState::IN_FOOTER)
        {
            // The footer's place: its token ends the packet as soon as its
            // first bytes are the footer, whatever follows them.
            const std::size_t in = m_packet.size() - m_tokenStart;
            if (char(byte) != footer[in - 1])
            {
                Refuse();
                return true;
            }
            if (in == footer.size() && m_packet.size() <= MAX_PACKET_BYTES)
            {
                const bool taken = HandOn(m_packet.size(), sink);
                Seek();
                return taken;
            }
        }
        if (m_packet.size() > MAX_PACKET_BYTES)
            Refuse();
        return true;
    }

    if (m_tokenStart == std::string::npos || m_state == AsciiState::IN_FOOTER)
    {
        // Between tokens a run of separators counts as one; a line end or a
        // zero byte has no place inside a packet. A footer's token that
        // ends before the footer is whole is another token.
        m_packet.push_back(char(byte));
        if (m_tokenStart != std::string::npos || !IsSeparator(byte) || m_packet.size() > MAX_PACKET_BYTES)
            Refuse();
        return true;
    }

    // A field token ends here.
    const int position = m_fieldTokens;
    const bool lastField = position + 1 == m_framing.fieldCount;
    if (lastField && footer.empty())
    {
        // The packet is whole with this token. Ended by a separator, a token
        // that ends in the header is the field and the next packet's header
        // right behind it ("0$,").
        const std::size_t tokenLength = m_packet.size() - m_tokenStart;
        const bool nextHeader = IsSeparator(byte) && tokenLength > header.size() &&
                                m_packet.compare(m_packet.size() - header.size(), header.size(), header) == 0;
        const std::size_t fieldEnd = m_packet.size() - (nextHeader ? header.size() : 0);
        if (!TokenMatches(position, fieldEnd))
        {
            m_packet.push_back(char(byte));
            Refuse();
            return true;
        }
        const bool taken = HandOn(fieldEnd, sink);
        if (!nextHeader)
        {
            Seek();
            return taken;
        }
        m_packet = header;
        StartPacket();
        return taken && PacketByte(byte, sink);
    }
    if (!TokenMatches(position, m_packet.size()))
    {
        m_packet.push_back(char(byte));
        Refuse();
        return true;
    }
    m_packet.push_back(char(byte));
    m_tokenStart = std::string::npos;
    ++m_fieldTokens;
    if (lastField)
        m_state = AsciiState::IN_FOOTER;
    if (!IsSeparator(byte) || m_packet.size() > MAX_PACKET_BYTES)
        Refuse();
    return true;
}

// ---- Binary

StreamFramer::PlaceState StreamFramer::StateOfPlace(std::size_t at) const
{
    const unsigned char* packet = m_pending.data() + at;
    const std::size_t bytesIn = m_pending.size() - at;
    for (const StreamFraming::FixedBits& fixed : m_framing.fixedBits)
    {
        for (int64_t k = 0; k < fixed.length; ++k)
        {
            const int64_t bit = fixed.offset + k;
            if (std::size_t(bit >> 3) >= bytesIn)
                break;  // nor is the rest of this stretch in
            const unsigned got = (packet[bit >> 3] >> (7 - (bit & 7))) & 1u;
            const int64_t expectedIndex = fixed.length - 1 - k;
            const unsigned expected = expectedIndex < 32 ? (fixed.expected >> expectedIndex) & 1u : 0u;
            if (got != expected)
                return PlaceState::FAILS;
        }
    }
    return PlaceState::MAY_HOLD;
}

bool StreamFramer::FixedBitsHold(std::size_t at) const
{
    // Called with the whole packet in: what may hold, holds.
    return StateOfPlace(at) == PlaceState::MAY_HOLD;
}

bool StreamFramer::AloneInItsPacket()
{
    const std::size_t end = m_pendingStart + m_packetBytes;
    for (std::size_t place = m_pendingStart + 1 + m_placesRuledOut; place < end; ++place)
    {
        if (StateOfPlace(place) != PlaceState::FAILS)
            return false;
        // A fixed bit that is in and differs goes on differing.
        ++m_placesRuledOut;
    }
    return true;
}

void StreamFramer::MovePlace(std::size_t by)
{
    m_pendingStart += by;
    m_placesRuledOut = m_placesRuledOut > by ? m_placesRuledOut - by : 0;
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
                MovePlace(packet);
                if (!taken)
                    return false;
                continue;
            }
            // The place is lost: looked for from the next byte on.
            m_phase = Phase::SEARCHING;
            MovePlace(1);
            continue;
        }
        if (!FixedBitsHold(m_pendingStart))
        {
            MovePlace(1);
            continue;
        }
        if (AloneInItsPacket())
        {
            m_phase = Phase::LOCKED;
            continue;
        }
        // Another place inside this packet may hold as well: the packet
        // after this one tells which is right, once it is in.
        if (m_pending.size() - m_pendingStart < 2 * packet)
            return true;
        if (FixedBitsHold(m_pendingStart + packet))
        {
            m_phase = Phase::LOCKED;
            continue;
        }
        MovePlace(1);
    }
    return true;
}
