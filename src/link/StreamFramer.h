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
    // ends with, the separator bytes, and how many field tokens lie between
    // header and footer.
    std::string header;
    std::string footer;
    std::string separators;
    int fieldCount = 0;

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
// arrives in: a packet may span receives, a receive may hold several, and a
// receive may begin or end inside one. Fed each receive in turn, it hands on
// every whole packet, in order, as soon as its last byte is in.
//
// ASCII. Bytes before a header are skipped: a header is the header's bytes
// followed by a separator, whatever comes before them. The packet then runs
// over its field tokens to its footer, which ends it as soon as the footer's
// bytes are in, whatever follows (a separator, the next header as in "#$",
// or nothing yet). A packet also ends before its footer when:
//   - a field token equals the header, or ends in it ("0$": the module
//     broke off inside a field): the next packet has begun;
//   - a field token equals the footer: a packet with fewer fields, which
//     ends there (the footer is not handed on as a field);
//   - the token in the footer's place equals the header (a module that
//     sends no footer);
//   - a zero byte comes (the end of the module's text);
//   - nothing more of it can come: the stream goes quiet for QUIET_MS, or
//     ends (Flush).
// Such a packet is handed on with the tokens it has, when it has at least
// one after its header. Its last token, one that no separator has ended,
// is taken as whole from a module that sends no footer; from a module that
// has ended a packet with its footer before, a packet cut off by quiet or
// the end of the stream may end in a piece of a token, and that token is
// left out. A token in the footer's place that is neither
// footer nor header is handed on with its packet, for the decoder to
// refuse. A number cut in two by a receive is never handed on as two: a
// token is whole only once its separator (or the end of its packet) is in.
//
// Binary. A packet is the description's bits, from a byte boundary on, in
// whole bytes (the last byte's spare bits are not read). The stream takes
// its phase from its first byte, and keeps it while every packet's fixed
// bits (header, footer, check fields) hold. At the first packet whose fixed
// bits do not, the phase is lost and searched for byte by byte. A place is
// taken only when the packet right after it holds its fixed bits too, so
// data that happens to carry the header's and footer's bits in one packet
// does not catch the stream; the stream's first packet waits for that as
// well, unless nothing follows it within QUIET_MS. A wrong phase taken all
// the same is let go at its first packet that fails.
//
// A packet is at most MAX_PACKET_BYTES long. An ASCII packet that grows past
// that before it ends is dropped, and the framer looks for the next header
// in what follows; a binary description longer than that gives no packets.
class StreamFramer
{
public:
    static constexpr std::size_t MAX_PACKET_BYTES = 512;
    // A packet without its footer is shown once the stream has been quiet
    // this long: far longer than a module takes between the pieces of one
    // packet, short enough to be seen at once.
    static constexpr int QUIET_MS = 200;

    // Gets each packet; false stops the framer (the reader is to end).
    using PacketSink = std::function<bool(const unsigned char* bytes, std::size_t count)>;

    explicit StreamFramer(const StreamFraming& framing);

    // Takes the bytes of one receive. False when the sink refused a packet.
    bool Feed(const unsigned char* bytes, std::size_t count, const PacketSink& sink);

    // A packet has begun whose end only quiet or the end of the stream can
    // tell: the reader then waits for more at most QUIET_MS before Flush.
    bool WaitsForQuiet() const;

    // Nothing more of the packet under way can come: it is handed on if it
    // is worth showing. False when the sink refused it.
    bool Flush(const PacketSink& sink);

private:
    enum class AsciiState
    {
        SEEKING,     // looking for a header
        IN_FIELDS,   // header found, field tokens under way
        IN_FOOTER    // all field tokens in: the footer's place
    };

    bool FeedAscii(const unsigned char* bytes, std::size_t count, const PacketSink& sink);
    bool SeekByte(unsigned char byte, const PacketSink& sink);
    bool PacketByte(unsigned char byte, const PacketSink& sink);
    // The token under way is whole. False when the sink refused a packet.
    bool CloseToken(const PacketSink& sink, bool& packetGoesOn);
    bool HandOn(std::size_t length, const PacketSink& sink);
    // Nothing more of the packet under way comes: it is handed on with its
    // tokens if it has any, its last one only when it is known to be whole.
    bool EndPacket(const PacketSink& sink, bool lastTokenWhole);
    void StartPacket();
    void Seek();
    bool TokenIs(const std::string& text) const;
    bool IsSeparator(unsigned char byte) const { return m_isSeparator[byte]; }

    bool FeedBinary(const unsigned char* bytes, std::size_t count, const PacketSink& sink);
    bool TakeBinaryPackets(const PacketSink& sink);
    bool FlushBinary(const PacketSink& sink);
    bool FixedBitsHold(std::size_t at) const;

    StreamFraming m_framing;
    bool m_isSeparator[256];
    std::string m_footerThenHeader;  // "#$": a packet ended early, the next begun

    // ASCII: the packet under way (from its header on), or while seeking the
    // last bytes that may be the start of a header.
    AsciiState m_state;
    std::string m_packet;
    std::size_t m_tokenStart;   // of the token under way; npos between tokens
    int m_fieldTokens;          // field tokens whole so far
    bool m_anyToken;            // a token after the header is in the packet
    bool m_footerSeen;          // a packet of this stream ended with its footer

    // Binary: bytes not yet handed on, from the first that may begin a
    // packet, and what is known of the phase.
    enum class Phase
    {
        FIRST,      // the stream's first byte begins a packet, not yet followed by another
        LOCKED,     // packets follow each other from a known place
        SEARCHING   // lost: a place where two packets in a row hold is looked for
    };
    std::size_t m_packetBytes;
    std::vector<unsigned char> m_pending;
    std::size_t m_pendingStart;
    Phase m_phase;
};

#endif
