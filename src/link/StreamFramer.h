#ifndef VELQUIN_STREAMFRAMER_H
#define VELQUIN_STREAMFRAMER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How the module's packets sit in its byte stream, as the input description
// tells it: what a stream reader needs to cut the stream into packets. The
// panel makes it from its description; nothing here knows the description.
struct StreamFraming
{
    enum Kind
    {
        ASCII_TOKENS,   // header token, field tokens, footer token
        BINARY_BITS     // a fixed number of bits, checked by its check fields
    };
    Kind kind = ASCII_TOKENS;

    // ASCII, as bytes (UTF-8): the token a packet begins with, the one it
    // ends with (none: the packet ends with its last field), the separator
    // bytes, and how many field tokens lie between header and footer.
    std::string header;
    std::string footer;
    std::string separators;
    int fieldCount = 0;
    // ASCII: the field tokens whose text is fixed (check fields), by their
    // place among the field tokens, counted from 0.
    struct FixedToken
    {
        int position = 0;
        std::string text;
    };
    std::vector<FixedToken> fixedTokens;

    // Binary: the packet's bits, and the stretches whose bits are fixed (the
    // header, the footer and the check fields), most significant bit first.
    struct FixedBits
    {
        int64_t offset = 0;    // first bit, from the packet's first bit
        int64_t length = 0;
        uint32_t expected = 0;  // bits above the 32nd are 0
    };
    int64_t packetBits = 0;
    std::vector<FixedBits> fixedBits;
};

// Cuts a module's byte stream into its packets, whatever pieces the stream
// arrives in and however long it pauses: a packet may span receives, a
// receive may hold several, and a receive may begin or end inside one. Fed
// each receive in turn, it hands on every packet that is whole and matches
// its description, in order, as soon as its last byte is in, and nothing
// else: no timer ever decides that a packet has ended.
//
// ASCII. A token ends at a separator, and also at a line end (CR, LF) or a
// zero byte, which no token holds. Outside a packet, a header is the
// header's bytes at the end of a token, whatever comes before them in it
// (a stream that begins inside a packet, junk, "#$"). A packet is its
// header token, exactly fieldCount field tokens and the footer token:
//   - a field token is a value whatever its text: it is never taken for a
//     header or a footer;
//   - the token in the footer's place ends the packet as soon as its first
//     bytes are the footer; the rest of it ("#$": the next header) is looked
//     through like any bytes outside a packet;
//   - without a footer, the packet ends with its last field token, at the
//     separator or line end after it, or where the next header follows it
//     directly ("0$," is the field "0" and the next header); a last field
//     that runs to the end of the stream ends there (StreamEnded).
// Runs of separators count as one. A packet that does not match (the token
// in the footer's place is not the footer, a check field's token is not its
// text, a line end or zero byte inside it, longer than MAX_PACKET_BYTES) is
// dropped, and the header is looked for again from the token after its
// header on, so that a header among its tokens begins the next packet.
// What is handed on runs from the header's first byte to the footer's last
// (to the last field's last without a footer).
//
// Binary. A packet is the description's bits, from a byte boundary on, in
// whole bytes (the last byte's spare bits are not read), whose fixed bits
// (header, footer, check fields) hold. Once a place is known, packets follow
// each other from it while their fixed bits hold. Until then, and after a
// packet whose fixed bits fail, the place is looked for byte by byte: a
// place where a whole packet holds is taken at once when no other place
// within that packet may hold too (its fixed bits that are in all hold);
// where one may, the packet after it decides: the place is taken when that
// packet holds as well. Data whose bits hold at two places in one packet,
// the same way packet after packet, can so be read from the wrong one.
//
// At most MAX_PACKET_BYTES of a packet under way are held (binary: two
// packets' worth, and a receive).
class StreamFramer
{
public:
    static constexpr std::size_t MAX_PACKET_BYTES = 512;

    // Gets each packet; false stops the framer (the reader is to end).
    using PacketSink = std::function<bool(const unsigned char* bytes, std::size_t count)>;

    explicit StreamFramer(const StreamFraming& framing);

    // Takes the bytes of one receive. False when the sink refused a packet.
    bool Feed(const unsigned char* bytes, std::size_t count, const PacketSink& sink);

    // No more bytes come. A packet under way is dropped, but for one whose
    // description has no footer and whose last field runs to here: that
    // one is whole, and handed on. False when the sink refused it.
    bool StreamEnded(const PacketSink& sink);

private:
    enum class AsciiState
    {
        SEEKING,     // looking for a header
        IN_FIELDS,   // header found, field tokens under way
        IN_FOOTER    // all field tokens in: the footer's place
    };

    bool FeedAscii(const unsigned char* bytes, std::size_t count, const PacketSink& sink);
    // One byte of the stream, and whatever a packet it ends gives back to
    // be looked through again.
    bool TakeByte(unsigned char byte, const PacketSink& sink);
    bool StepByte(unsigned char byte, const PacketSink& sink);
    void SeekByte(unsigned char byte);
    bool PacketByte(unsigned char byte, const PacketSink& sink);
    void StartPacket();
    // The packet under way is whole: its first `length` bytes are handed on.
    bool HandOn(std::size_t length, const PacketSink& sink);
    // The packet under way does not match: what follows its header is
    // looked through again for the next one.
    void Refuse();
    // The field token under way, ending at tokenEnd, in the given place
    // among the field tokens: false when that is a check field's place and
    // the token is not its text.
    bool TokenMatches(int position, std::size_t tokenEnd) const;
    void Seek();
    bool EndsToken(unsigned char byte) const { return m_endsToken[byte]; }
    bool IsSeparator(unsigned char byte) const { return m_isSeparator[byte]; }

    bool FeedBinary(const unsigned char* bytes, std::size_t count, const PacketSink& sink);
    bool TakeBinaryPackets(const PacketSink& sink);
    enum class PlaceState
    {
        FAILS,      // a fixed bit that is in differs
        MAY_HOLD    // every fixed bit that is in holds
    };
    PlaceState StateOfPlace(std::size_t at) const;
    bool FixedBitsHold(std::size_t at) const;
    // No place inside the packet at m_pendingStart, after it, may hold.
    bool AloneInItsPacket();
    void MovePlace(std::size_t by);

    StreamFraming m_framing;
    bool m_isSeparator[256];
    bool m_endsToken[256];
    // For each field token's place, its entry in m_framing.fixedTokens; -1
    // where the token is free.
    std::vector<int> m_fixedTokenAt;

    // ASCII: while seeking, the last bytes of the token under way (as many
    // as the header has); in a packet, the packet from its header on.
    AsciiState m_state;
    std::string m_packet;
    std::size_t m_tokenStart;   // of the token under way; npos between tokens
    int m_fieldTokens;          // field tokens whole so far
    // Bytes given back by a packet that did not match, still to be looked through.
    std::string m_lookAgain;
    std::string m_lookingThrough;

    // Binary: bytes not yet handed on, from the first that may begin a
    // packet, and what is known of the place where packets begin.
    enum class Phase
    {
        LOCKED,     // packets follow each other from a known place
        SEARCHING   // looked for byte by byte
    };
    std::size_t m_packetBytes;
    std::vector<unsigned char> m_pending;
    std::size_t m_pendingStart;
    Phase m_phase;
    // Places after m_pendingStart, one by one, already seen to fail.
    std::size_t m_placesRuledOut;
};

#endif
