// The stream framer on its own: byte streams cut into receives in every way
// a connection may cut them, and the packets it hands on. No clock is
// involved: however long the stream pauses between two receives, what the
// framer hands on depends on the bytes alone.

#include "StreamFramer.h"
#include "PacketDecoder.h"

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

StreamFraming WithFixedToken(StreamFraming framing, int position, const std::string& text)
{
    StreamFraming::FixedToken fixed;
    fixed.position = position;
    fixed.text = text;
    framing.fixedTokens.push_back(fixed);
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

StreamFramer::PacketSink Keeper(std::vector<std::string>& packets)
{
    return [&packets](const unsigned char* bytes, std::size_t count) {
        EXPECT_LE(count, StreamFramer::MAX_PACKET_BYTES) << "a packet longer than the bound was handed on";
        packets.emplace_back(reinterpret_cast<const char*>(bytes), count);
        // No stream of these tests holds this many: a framer that goes on
        // handing on is stopped.
        return packets.size() < 10000;
    };
}

// Feeds the receives one by one; `streamEnds` ends the stream after the last.
std::vector<std::string> Frame(StreamFramer& framer, const std::vector<std::string>& receives, bool streamEnds)
{
    std::vector<std::string> packets;
    const StreamFramer::PacketSink keep = Keeper(packets);
    for (const std::string& receive : receives)
    {
        EXPECT_TRUE(framer.Feed(reinterpret_cast<const unsigned char*>(receive.data()), receive.size(), keep));
    }
    if (streamEnds)
    {
        EXPECT_TRUE(framer.StreamEnded(keep));
    }
    return packets;
}

std::vector<std::string> Frame(const StreamFraming& framing, const std::vector<std::string>& receives,
                               bool streamEnds)
{
    StreamFramer framer(framing);
    return Frame(framer, receives, streamEnds);
}

std::string Printable(const std::string& bytes)
{
    std::ostringstream text;
    for (unsigned char c : bytes)
    {
        if (c >= 0x20 && c < 0x7F)
            text << c;
        else
            text << "\\x" << std::hex << int(c) << std::dec;
    }
    return text.str();
}

std::string Shown(const std::vector<std::string>& packets)
{
    std::string text;
    for (const std::string& packet : packets)
        text += "[" + Printable(packet) + "]";
    return text;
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
    bool streamEnds;
    std::vector<std::string> expected;
};
}

TEST(StreamFramer, AsciiStreamsGiveTheModulesWholeMatchingPacketsAndNothingElse)
{
    const std::string longToken(600, '7');
    std::string longest = "$,";  // a packet of exactly the bound
    longest += std::string(StreamFramer::MAX_PACKET_BYTES - 8, '5') + ",2,3,#";
    ASSERT_EQ(longest.size(), StreamFramer::MAX_PACKET_BYTES);
    const StreamFraming checked = WithFixedToken(AsciiFraming(), 1, "OK");
    const StreamFraming noFooter = AsciiFraming("$", "");

    const std::vector<AsciiCase> cases = {
        // How the connection cuts and joins the module's writes.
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
        {"a packet of exactly the bound", AsciiFraming(), {longest.substr(0, 300), longest.substr(300)}, false,
         {longest}},

        // A field token is a value whatever its text.
        {"a value equal to the header", AsciiFraming(), {"$,$,2,3,#"}, false, {"$,$,2,3,#"}},
        {"a value ending in the header", AsciiFraming(), {"$,1,US$,3,#"}, false, {"$,1,US$,3,#"}},
        {"a longer header inside and at the end of values", AsciiFraming("ST"), {"ST,FAST,STOP,ST,#"}, false,
         {"ST,FAST,STOP,ST,#"}},
        {"a value equal to the footer", AsciiFraming(), {"$,1,#,3,#"}, false, {"$,1,#,3,#"}},
        {"a text ending in the footer", AsciiFraming(), {"$,1,2,AB#,#"}, false, {"$,1,2,AB#,#"}},
        {"a value equal to the check text in a free place", checked, {"$,OK,OK,OK,#"}, false, {"$,OK,OK,OK,#"}},
        {"the footer's token begins with the footer: the rest is the next header", AsciiFraming(),
         {"$,1,2,3,#$,4,5,6,#x"}, false, {"$,1,2,3,#", "$,4,5,6,#"}},

        // Without a footer the last field ends the packet.
        {"no footer, packets back to back", noFooter, {"$,1,2,RUN$,4,5,STOP$,7,8,0"}, true,
         {"$,1,2,RUN", "$,4,5,STOP", "$,7,8,0"}},
        {"no footer, back to back with a header of two bytes", AsciiFraming("ST", ""), {"ST,1,2,0ST,4,5,6"}, true,
         {"ST,1,2,0", "ST,4,5,6"}},
        {"no footer, a line-based module", AsciiFraming("$", "", ","), {"$,1,2,2.45\r\n$,3,4,5.5\r\n"}, false,
         {"$,1,2,2.45", "$,3,4,5.5"}},
        {"no footer, each packet ended by a separator", noFooter, {"$,1,2,3,$,4,5,6,"}, false,
         {"$,1,2,3", "$,4,5,6"}},
        {"no footer, the last field waits for what ends it", noFooter, {"$,1,2,3"}, false, {}},
        {"no footer, a last field that runs to the end of the stream", noFooter, {"$,1,2,3"}, true, {"$,1,2,3"}},
        {"no footer, ended by a line end a last field ending in the header is whole", noFooter, {"$,1,2,US$\r\n"},
         false, {"$,1,2,US$"}},
        {"no footer, a last field that runs to the end and ends in the header", noFooter, {"$,1,2,0$"}, true,
         {"$,1,2,0$"}},
        {"no fields and no footer: the header alone", AsciiFraming("$", "", ",", 0), {"x,$,$,"}, false,
         {"$", "$"}},
        {"no separators: a text is one token, only the header alone", AsciiFraming("$", "", "", 0), {"a$\n$\r"},
         false, {"$", "$"}},

        // What does not match is not handed on, and the next header is looked
        // for from the token after its header.
        {"a packet with a field missing", AsciiFraming(), {"$,1,2,#$,4,5,6,#"}, false, {"$,4,5,6,#"}},
        {"a packet with a field too many", AsciiFraming(), {"$,1,2,3,4,#$,4,5,6,#"}, false, {"$,4,5,6,#"}},
        {"another token in the footer's place", AsciiFraming(), {"$,1,2,3,X,#$,4,5,6,#"}, false, {"$,4,5,6,#"}},
        {"a token that only begins like the footer", AsciiFraming("$", "END"), {"$,1,2,3,EN,$,4,5,6,END"}, false,
         {"$,4,5,6,END"}},
        {"a wrong check token", checked, {"$,1,KO,3,#$,4,OK,6,#"}, false, {"$,4,OK,6,#"}},
        {"a refused packet, then a short one, then a good one", checked, {"$,150,KO,BAD,#$,7,8\r\n$,4,OK,6,#"},
         false, {"$,4,OK,6,#"}},
        {"a header among a refused packet's tokens begins the next packet", AsciiFraming(),
         {"$,1,x$,4,5,6,#"}, false, {"$,4,5,6,#"}},
        {"a header glued to a wrong footer is still found", AsciiFraming(), {"$,1,2,3,x$,4,5,6,#"}, false,
         {"$,4,5,6,#"}},
        {"a line end inside a packet", AsciiFraming(), {"$,1\r\n2,3,#$,4,5,6,#"}, false, {"$,4,5,6,#"}},
        {"a carriage return alone ending a field", AsciiFraming(), {"$,1,2\r3,#$,4,5,6,#"}, false, {"$,4,5,6,#"}},
        {"a line end between separators", AsciiFraming(), {"$,1,\n,2,3,#$,4,5,6,#"}, false, {"$,4,5,6,#"}},
        {"a line end right after the header", AsciiFraming(), {"$\r\n1,2,3,#$,4,5,6,#"}, false, {"$,4,5,6,#"}},
        {"a zero byte inside a packet", AsciiFraming(), {std::string("$,1,2\0$,4,5,6,#", 15)}, false,
         {"$,4,5,6,#"}},
        {"a packet under way when the stream ends", AsciiFraming(), {"$,1,2,3,#$,4,5"}, true, {"$,1,2,3,#"}},
        {"no footer, a field missing before the stream ends", noFooter, {"$,1,2"}, true, {}},
        {"no footer, a wrong check token as the last field", WithFixedToken(noFooter, 2, "OK"),
         {"$,1,2,KO$,4,5,OK"}, true, {"$,4,5,OK"}},
        {"a line longer than the bound is dropped", AsciiFraming(), {"$,1," + longToken + ",3,#$,4,5,6,#"}, false,
         {"$,4,5,6,#"}},
        {"a header with nothing after it shows nothing", AsciiFraming(), {"$,"}, true, {}},
        {"an empty header begins no packet", AsciiFraming(""), {"$,1,2,3,#"}, true, {}},
    };
    for (const AsciiCase& row : cases)
    {
        const std::vector<std::string> packets = Frame(row.framing, row.receives, row.streamEnds);
        EXPECT_EQ(Shown(packets), Shown(row.expected)) << row.name;
        // However the bytes are cut, the same packets.
        std::string stream;
        for (const std::string& receive : row.receives)
            stream += receive;
        EXPECT_EQ(Shown(Frame(row.framing, CutInto(stream, {1}), row.streamEnds)), Shown(row.expected))
            << row.name << ", a byte per receive";
    }
}

// ---- The property: what is handed on is exactly what the module sent whole --

namespace
{
const char* const TOKEN_ALPHABET = "$#@*!AB12xy";
const char* const SEPARATOR_ALPHABET = ",; |\t";

struct Description
{
    StreamFraming framing;
    std::vector<InputField> fields;   // in field order, one per field token
    InputFrame frame;
};

// One unit of the stream: a packet, well-formed or not, and what follows it.
struct Unit
{
    bool wellFormed;
    std::string packet;     // from its header's first byte to its end as the module sent it
    std::string shown;      // what is to be handed on (well-formed ones)
    std::vector<std::string> values;
    std::string gap;        // what follows it
    const char* kind;
};

class StreamMaker
{
public:
    explicit StreamMaker(unsigned seed)
        : m_random(seed)
    {
    }

    int Below(int n) { return int(m_random() % unsigned(n)); }
    bool OneIn(int n) { return Below(n) == 0; }

    std::string Text(int shortest, int longest)
    {
        std::string text;
        const int length = shortest + Below(longest - shortest + 1);
        const std::string alphabet = TOKEN_ALPHABET;
        for (int i = 0; i < length; ++i)
            text.push_back(alphabet[std::size_t(Below(int(alphabet.size())))]);
        return text;
    }

    static bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    Description MakeDescription()
    {
        for (;;)
        {
            Description description;
            StreamFraming& framing = description.framing;
            framing.kind = StreamFraming::ASCII_TOKENS;
            framing.header = Text(1, 3);
            framing.footer = OneIn(3) ? std::string() : Text(1, 3);
            const std::string separators = SEPARATOR_ALPHABET;
            framing.separators = separators.substr(std::size_t(Below(int(separators.size()))), 1);
            if (OneIn(2))
                framing.separators += separators.substr(std::size_t(Below(int(separators.size()))), 1);
            framing.fieldCount = 1 + Below(6);
            const std::string checkText = Text(1, 3);
            // The bytes of a refused packet are looked through again: a
            // footer or check text of its own that ends in the header would
            // make a header there, which the property leaves aside.
            if (EndsWith(framing.footer, framing.header) || EndsWith(checkText, framing.header))
                continue;
            for (int k = 0; k < framing.fieldCount; ++k)
            {
                InputField field;
                field.id = k + 1;
                const int kind = Below(10);
                field.type = kind < 4 ? FIELD_TEXT : kind < 6 ? FIELD_INTEGER : kind < 7 ? FIELD_FLOAT
                                                   : kind < 8 ? FIELD_LIST : FIELD_CHECK;
                if (field.type == FIELD_CHECK)
                {
                    field.checkText = wxString::FromUTF8(checkText.c_str());
                    StreamFraming::FixedToken fixed;
                    fixed.position = k;
                    fixed.text = checkText;
                    framing.fixedTokens.push_back(fixed);
                }
                if (field.type == FIELD_LIST)
                    field.choices = {{0, "zero"}, {1, "one"}, {2, "two"}, {3, "three"}};
                description.fields.push_back(field);
            }
            // Without a footer, a last field whose text ends in the header
            // cannot be told from a field followed by the next header.
            if (framing.footer.empty() && description.fields.back().type == FIELD_CHECK &&
                EndsWith(checkText, framing.header))
                continue;
            description.frame.header = wxString::FromUTF8(framing.header.c_str());
            description.frame.footer = wxString::FromUTF8(framing.footer.c_str());
            description.frame.separator = wxString::FromUTF8(framing.separators.c_str());
            description.frame.count = framing.fieldCount;
            return description;
        }
    }

    // A text value made of the description's own pieces: the header, the
    // footer, the check text, pieces of them, plain characters.
    std::string TrickyText(const Description& description)
    {
        const StreamFraming& framing = description.framing;
        std::vector<std::string> pieces = {framing.header, Text(1, 3)};
        if (!framing.footer.empty())
            pieces.push_back(framing.footer);
        for (const std::string& whole : {framing.header, framing.footer})
        {
            if (whole.size() < 2)
                continue;
            const std::size_t cut = 1 + std::size_t(Below(int(whole.size()) - 1));
            pieces.push_back(whole.substr(0, cut));
            pieces.push_back(whole.substr(cut));
        }
        for (const StreamFraming::FixedToken& fixed : framing.fixedTokens)
            pieces.push_back(fixed.text);
        std::string text;
        const int count = 1 + Below(3);
        for (int i = 0; i < count; ++i)
            text += pieces[std::size_t(Below(int(pieces.size())))];
        return text;
    }

    // A value for field k and what the decoder must make of it.
    std::string Value(const Description& description, std::size_t k)
    {
        const InputField& field = description.fields[k];
        switch (field.type)
        {
        case FIELD_CHECK:
            return std::string(field.checkText.utf8_str());
        case FIELD_INTEGER:
            return (OneIn(3) ? "-" : "") + std::to_string(Below(100000));
        case FIELD_FLOAT:
        {
            const int quarters = Below(4000) - 2000;
            std::ostringstream text;
            text.setf(std::ios::fixed);
            text.precision(2);
            text << quarters / 4.0;
            return text.str();
        }
        case FIELD_LIST:
            return std::to_string(Below(4));
        default:
            return TrickyText(description);
        }
    }

    std::vector<std::string> Values(const Description& description, bool refused)
    {
        const StreamFraming& framing = description.framing;
        for (;;)
        {
            std::vector<std::string> values;
            bool fits = true;
            for (std::size_t k = 0; k < description.fields.size(); ++k)
            {
                values.push_back(Value(description, k));
                // A refused packet's tokens are looked through again, where a
                // token that ends in the header is a header.
                if (refused && EndsWith(values.back(), framing.header))
                    fits = false;
            }
            // The case left aside: no footer, a last field ending in the header.
            if (framing.footer.empty() && EndsWith(values.back(), framing.header))
                fits = false;
            if (fits)
                return values;
        }
    }

    std::string Separators(const Description& description)
    {
        const std::string& separators = description.framing.separators;
        std::string run;
        const int count = 1 + (OneIn(4) ? Below(3) : 0);
        for (int i = 0; i < count; ++i)
            run.push_back(separators[std::size_t(Below(int(separators.size())))]);
        return run;
    }

    std::string Join(const Description& description, const std::vector<std::string>& values, bool withFooter)
    {
        std::string packet = description.framing.header;
        for (const std::string& value : values)
            packet += Separators(description) + value;
        if (withFooter && !description.framing.footer.empty())
            packet += Separators(description) + description.framing.footer;
        return packet;
    }

    // Junk between packets, none of whose tokens end in the header.
    std::string Junk(const Description& description)
    {
        for (;;)
        {
            const std::string junk = OneIn(2) ? Text(1, 4) : TrickyText(description);
            if (!EndsWith(junk, description.framing.header))
                return junk;
        }
    }

    // What follows a packet: nothing (the next header right behind it),
    // separators, a line end, junk. Without a footer the last field must be
    // ended first.
    std::string Gap(const Description& description)
    {
        const bool footer = !description.framing.footer.empty();
        switch (Below(6))
        {
        case 0:
        case 1:
            return "";
        case 2:
            return Separators(description);
        case 3:
            return OneIn(2) ? "\r\n" : "\n";
        case 4:
            return (footer ? "" : Separators(description)) + Junk(description) + Separators(description);
        default:
            return (footer ? "" : "\r\n") + Junk(description);
        }
    }

    Unit WellFormed(const Description& description)
    {
        Unit unit;
        unit.wellFormed = true;
        unit.kind = "well-formed";
        unit.values = Values(description, false);
        unit.packet = Join(description, unit.values, true);
        unit.shown = unit.packet;
        unit.gap = Gap(description);
        return unit;
    }

    // A token that does not begin with the footer, for the footer's place.
    std::string NotTheFooter(const Description& description)
    {
        const std::string& footer = description.framing.footer;
        for (;;)
        {
            const std::string token = Junk(description);
            if (token.compare(0, footer.size(), footer) != 0)
                return token;
        }
    }

    // A packet that does not match its description, of a kind that shows
    // within its own bytes.
    Unit Refused(const Description& description)
    {
        const StreamFraming& framing = description.framing;
        const bool footer = !framing.footer.empty();
        Unit unit;
        unit.wellFormed = false;
        std::vector<std::string> values = Values(description, true);
        std::vector<std::size_t> checks;
        for (std::size_t k = 0; k < description.fields.size(); ++k)
            if (description.fields[k].type == FIELD_CHECK)
                checks.push_back(k);
        unit.gap = Gap(description);

        enum Kind { WRONG_CHECK, LINE_END, TOO_LONG, FIELD_TOO_MANY, FIELD_MISSING, WRONG_FOOTER };
        std::vector<Kind> kinds = {TOO_LONG};
        if (!checks.empty())
            kinds.push_back(WRONG_CHECK);
        if (values.size() > 1)
            kinds.push_back(LINE_END);
        if (footer)
            kinds.insert(kinds.end(), {FIELD_TOO_MANY, FIELD_MISSING, WRONG_FOOTER});
        switch (kinds[std::size_t(Below(int(kinds.size())))])
        {
        case WRONG_CHECK:
        {
            unit.kind = "a wrong check token";
            const std::size_t check = checks[std::size_t(Below(int(checks.size())))];
            const std::string right = std::string(description.fields[check].checkText.utf8_str());
            std::string wrong;
            do
                wrong = Junk(description);
            while (wrong == right);
            values[check] = wrong;
            unit.packet = Join(description, values, true);
            break;
        }
        case LINE_END:
        {
            unit.kind = "a line end between two fields";
            const std::size_t after = std::size_t(Below(int(values.size()) - 1));
            unit.packet = framing.header;
            for (std::size_t k = 0; k < values.size(); ++k)
                unit.packet += (k == after + 1 ? std::string(OneIn(2) ? "\r\n" : "\n") : Separators(description)) +
                               values[k];
            if (footer)
                unit.packet += Separators(description) + framing.footer;
            break;
        }
        case TOO_LONG:
        {
            unit.kind = "a value longer than a packet may be";
            std::string longValue;
            while (longValue.size() < StreamFramer::MAX_PACKET_BYTES)
                longValue += Junk(description);
            values[std::size_t(Below(int(values.size())))] = longValue;
            unit.packet = Join(description, values, true);
            break;
        }
        case FIELD_TOO_MANY:
            unit.kind = "a field too many";
            values.push_back(NotTheFooter(description));
            unit.packet = Join(description, values, true);
            break;
        case FIELD_MISSING:
            // Its footer lands on a field: the line end after it tells.
            unit.kind = "a field missing";
            values.erase(values.begin() + Below(int(values.size())));
            unit.packet = Join(description, values, true);
            unit.gap = "\r\n";
            break;
        case WRONG_FOOTER:
            unit.kind = "another token in the footer's place";
            unit.packet = Join(description, values, false) + Separators(description) + NotTheFooter(description);
            break;
        }
        return unit;
    }

private:
    std::mt19937 m_random;
};

// A stream and the packets in it: where each well-formed one must be handed
// on (the index of the byte that makes it whole; the stream's size when only
// its end does), and what it holds.
struct MadeStream
{
    std::string bytes;
    std::vector<Unit> units;
    std::vector<std::size_t> wholeAt;   // per well-formed unit, in order
    std::vector<const Unit*> sent;
};

MadeStream MakeStream(StreamMaker& maker, const Description& description)
{
    MadeStream made;
    if (maker.OneIn(2))
        made.bytes = maker.Junk(description) + (maker.OneIn(2) ? maker.Separators(description) : "");
    const int count = 3 + maker.Below(6);
    for (int i = 0; i < count; ++i)
        made.units.push_back(maker.OneIn(3) ? maker.Refused(description) : maker.WellFormed(description));
    // The stream may end right after the last packet.
    if (maker.OneIn(2))
        made.units.back().gap.clear();

    const std::string& header = description.framing.header;
    const bool footer = !description.framing.footer.empty();
    std::vector<std::size_t> packetStarts;
    for (const Unit& unit : made.units)
    {
        packetStarts.push_back(made.bytes.size());
        made.bytes += unit.packet + unit.gap;
    }
    for (std::size_t i = 0; i < made.units.size(); ++i)
    {
        const Unit& unit = made.units[i];
        if (!unit.wellFormed)
            continue;
        std::size_t wholeAt;
        if (footer)
            wholeAt = packetStarts[i] + unit.packet.size() - 1;
        else if (!unit.gap.empty())
            wholeAt = packetStarts[i] + unit.packet.size();
        else if (i + 1 < made.units.size())
            wholeAt = packetStarts[i + 1] + header.size();   // the separator after the next header
        else
            wholeAt = made.bytes.size();
        made.wholeAt.push_back(wholeAt);
        made.sent.push_back(&unit);
    }
    return made;
}

std::string DescribeStream(const Description& description, const MadeStream& made)
{
    std::ostringstream text;
    text << "header \"" << Printable(description.framing.header) << "\", footer \""
         << Printable(description.framing.footer) << "\", separators \"" << Printable(description.framing.separators)
         << "\", " << description.framing.fieldCount << " fields:";
    for (const InputField& field : description.fields)
        text << " " << field.type;
    text << "\nstream: \"" << Printable(made.bytes) << "\"\nunits:";
    for (const Unit& unit : made.units)
        text << "\n  " << unit.kind << ": \"" << Printable(unit.packet) << "\" then \"" << Printable(unit.gap) << "\"";
    return text.str();
}

// What the decoder makes of a packet, field by field, against what was sent.
std::string DecodedDifference(const Description& description, const std::vector<InputField>& fields,
                              const Unit& unit)
{
    for (std::size_t k = 0; k < fields.size(); ++k)
    {
        const InputField& field = fields[k];
        const std::string& sent = unit.values[k];
        std::string shown;
        bool same = true;
        switch (field.type)
        {
        case FIELD_TEXT:
            shown = std::string(field.textValue.utf8_str());
            same = shown == sent;
            break;
        case FIELD_INTEGER:
            shown = std::to_string(field.intValue);
            same = field.intValue == std::stoi(sent);
            break;
        case FIELD_FLOAT:
            shown = std::to_string(field.floatValue);
            same = field.floatValue == float(std::stod(sent));
            break;
        case FIELD_LIST:
            shown = std::string(field.textValue.utf8_str());
            same = field.textValue == description.fields[k].choices.at(std::stoi(sent));
            break;
        default:
            break;
        }
        if (!same)
            return "field " + std::to_string(k) + " shows \"" + shown + "\", the module sent \"" + sent + "\"";
    }
    return "";
}
}

// Random descriptions (headers, footers and separators of one or more
// characters, with and without a footer, check and list fields), random
// well-formed packets whose values equal, begin with, end with or hold the
// header, the footer, a piece of either or the check text, with refused
// packets among them: the framer hands on exactly the well-formed packets,
// in order, each once, at the byte that makes it whole; the decoder reads
// each as sent, field by field, and a refused one changes no field. The
// stream is cut at every place and at random places.
TEST(StreamFramer, HandsOnExactlyTheWellFormedPacketsSentEachOnceItIsWhole)
{
    StreamMaker maker(20240611);
    int refusedUnits = 0;
    for (int round = 0; round < 300; ++round)
    {
        const Description description = maker.MakeDescription();
        const MadeStream made = MakeStream(maker, description);
        SCOPED_TRACE("round " + std::to_string(round) + "\n" + DescribeStream(description, made));
        std::vector<std::string> expected;
        for (const Unit* unit : made.sent)
            expected.push_back(unit->shown);

        // A byte at a time: each packet is handed on at the byte that makes
        // it whole, not before and not after.
        {
            StreamFramer framer(description.framing);
            std::vector<std::string> packets;
            std::vector<std::size_t> handedAt;
            const StreamFramer::PacketSink keep = [&](const unsigned char* bytes, std::size_t count) {
                packets.emplace_back(reinterpret_cast<const char*>(bytes), count);
                return true;
            };
            for (std::size_t i = 0; i < made.bytes.size(); ++i)
            {
                ASSERT_TRUE(framer.Feed(reinterpret_cast<const unsigned char*>(made.bytes.data()) + i, 1, keep));
                while (handedAt.size() < packets.size())
                    handedAt.push_back(i);
            }
            ASSERT_TRUE(framer.StreamEnded(keep));
            while (handedAt.size() < packets.size())
                handedAt.push_back(made.bytes.size());
            ASSERT_EQ(Shown(packets), Shown(expected));
            EXPECT_EQ(handedAt, made.wholeAt) << "a packet was handed on before or after the byte that makes it whole";

            // Every packet handed on reads as the module sent it; the fields
            // stay as the last packet shown left them.
            PacketDecoder decoder;
            std::vector<InputField> fields = description.fields;
            for (std::size_t n = 0; n < packets.size(); ++n)
            {
                const DecodeOutcome outcome = decoder.DecodeAscii(
                    reinterpret_cast<const unsigned char*>(packets[n].data()), packets[n].size(), description.frame,
                    fields);
                ASSERT_EQ(outcome, DECODE_COMPLETE) << "packet " << n << " was refused by the decoder";
                const std::string difference = DecodedDifference(description, fields, *made.sent[n]);
                EXPECT_EQ(difference, "") << "packet " << n;
            }
        }

        // A refused packet given to the decoder on its own changes no field.
        for (const Unit& unit : made.units)
        {
            if (unit.wellFormed || unit.packet.size() > StreamFramer::MAX_PACKET_BYTES)
                continue;
            ++refusedUnits;
            PacketDecoder decoder;
            std::vector<InputField> fields = description.fields;
            for (InputField& field : fields)
            {
                field.textValue = "before";
                field.intValue = -77;
                field.floatValue = -77.0f;
            }
            EXPECT_EQ(decoder.DecodeAscii(reinterpret_cast<const unsigned char*>(unit.packet.data()),
                                          unit.packet.size(), description.frame, fields),
                      DECODE_DISCARDED)
                << unit.kind;
            for (std::size_t k = 0; k < fields.size(); ++k)
            {
                EXPECT_EQ(fields[k].textValue, wxString("before")) << unit.kind << ": field " << k << " changed";
                EXPECT_EQ(fields[k].intValue, -77) << unit.kind << ": field " << k << " changed";
                EXPECT_EQ(fields[k].floatValue, -77.0f) << unit.kind << ": field " << k << " changed";
            }
        }

        // Cut in two at every place, and at random places.
        for (std::size_t cut = 0; cut <= made.bytes.size(); ++cut)
        {
            const std::vector<std::string> packets =
                Frame(description.framing, {made.bytes.substr(0, cut), made.bytes.substr(cut)}, true);
            ASSERT_EQ(Shown(packets), Shown(expected)) << "cut at byte " << cut;
        }
        for (int cuts = 0; cuts < 5; ++cuts)
        {
            std::vector<std::size_t> sizes;
            for (int i = 0; i < 20; ++i)
                sizes.push_back(std::size_t(1 + maker.Below(40)));
            ASSERT_EQ(Shown(Frame(description.framing, CutInto(made.bytes, sizes), true)), Shown(expected))
                << "random cut " << cuts;
        }
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(refusedUnits, 100) << "too few refused packets were made to say anything of them";
}

// ---- Binary -----------------------------------------------------------------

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

// A module that sends on change: a good packet that nothing follows is shown
// once it is in, at the stream's start, after a broken one and after a text
// line; only where another place inside it may hold as well does it wait
// for the bytes after it.
TEST(StreamFramer, BinaryLonePacketIsShownOnceItIsInWhereItsPlaceIsTheOnlyOne)
{
    const std::string first = NumberedPacket(1);
    const std::string second = NumberedPacket(2);
    std::string brokenFooter = NumberedPacket(3);
    brokenFooter.back() = char(0x54);
    const std::string lone = NumberedPacket(4);
    // Its fourth byte is the header's, and the byte ten after it (the next
    // packet's third) could be the footer's: until that byte is in, the
    // packet may begin there.
    const std::string baiting = BinaryPacket({0x00, 0x00, 0xAA, 0x00});
    const std::string baitRuledOut = BinaryPacket({0x00, 0x00, 0x00, 0x00});

    struct Step
    {
        std::string bytes;
        std::vector<std::string> shown;   // once these bytes are in
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"the stream's first packet", {{first.substr(0, 10), {}}, {first.substr(10), {first}}}},
        {"after a packet with a broken footer", {{first + second, {first, second}}, {brokenFooter, {}},
                                                 {lone, {lone}}}},
        {"after a line of text", {{"READY\r\n", {}}, {lone, {lone}}}},
        {"after a byte lost from the packet before", {{first, {first}}, {second.substr(1), {}}, {lone, {lone}}}},
        {"a packet whose data may hold another place waits for the bytes after it",
         {{baiting, {}}, {baitRuledOut.substr(0, 2), {}}, {baitRuledOut.substr(2), {baiting, baitRuledOut}},
          {lone, {lone}}}},
    };
    for (const auto& row : rows)
    {
        StreamFramer framer(DemoBinaryFraming());
        for (std::size_t i = 0; i < row.steps.size(); ++i)
        {
            const Step& step = row.steps[i];
            EXPECT_EQ(Shown(Frame(framer, {step.bytes}, false)), Shown(step.shown)) << row.name << ", step " << i;
        }
    }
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

    // No fixed bits: every place holds, packets follow from the first byte.
    StreamFraming free = DemoBinaryFraming();
    free.fixedBits.clear();
    EXPECT_EQ(Shown(Frame(free, {std::string(12, 'x')}, true)), Shown({std::string(11, 'x')}));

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
