/*
 * Tests the packet decoder, which fills a vector of InputField records from text packets framed by
 * an InputFrame, from bit-packed binary packets, and from a list of poll values, and then maps
 * records to widget values. A decode either fills records or leaves every record as it was, so
 * each test starts records at sentinel values and checks whether they moved. The ASCII tests share
 * one fixture and copy its records per case. The binary tests describe framing with check records
 * alone. The last test reads a description file and decodes one packet end to end.
 */
#include "PacketDecoder.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Sentinels written into every record by Field; a record still holding them after a decode was
// never written, for example by a discarded packet.
const int32_t UnsetInt = -100;
const float UnsetFloat = -100.0f;

// Builds one record with both value slots at the sentinels. Binary tests pass length as a bit
// count and checkBits as the expected check value. ASCII tests pass checkText as the token a check
// must equal.
InputField Field(int id, int type, const char* formula = "", const char* checkText = "", int length = 0,
                 int32_t checkBits = 0)
{
    InputField field;
    field.id = id;
    field.type = type;
    field.formula = wxString::FromUTF8(formula);
    field.checkText = wxString::FromUTF8(checkText);
    field.length = length;
    field.checkBits = checkBits;
    field.intValue = UnsetInt;
    field.floatValue = UnsetFloat;
    return field;
}

// Hands the string's bytes and size on, so an embedded zero byte still reaches the decoder.
DecodeOutcome DecodeText(PacketDecoder& decoder, const std::string& packet, const InputFrame& frame,
                         std::vector<InputField>& fields)
{
    return decoder.DecodeAscii(reinterpret_cast<const unsigned char*>(packet.data()), packet.size(), frame, fields);
}

DecodeOutcome DecodeBytes(PacketDecoder& decoder, const std::vector<unsigned char>& bytes,
                          std::vector<InputField>& fields)
{
    return decoder.DecodeBinary(bytes.data(), bytes.size(), fields);
}

// Names only the two outcomes these tests expect, for failure messages.
const char* OutcomeName(DecodeOutcome outcome)
{
    return outcome == DECODE_COMPLETE ? "complete" : "discarded";
}

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The description of the documented examples: header $, separators comma and
// semicolon, an integer (id 1), a check "OK", a float (id 2, x*2), footer #.
class AsciiExample : public ::testing::Test
{
protected:
    // Separator ",;" makes each character a separator, so "5;OK" splits into two tokens. A count
    // of 3 places the footer at the fourth token after the header.
    AsciiExample()
    {
        frame.header = "$";
        frame.footer = "#";
        frame.separator = ",;";
        frame.count = 3;
        fields = {Field(1, FIELD_INTEGER), Field(-1, FIELD_CHECK, "", "OK"), Field(2, FIELD_FLOAT, "x*2")};
    }

    // Changed by some tests before decoding; the decoder reads it on every call.
    InputFrame frame;
    std::vector<InputField> fields;
    // One decoder reused across packets; the tests show it keeps no framing or formula between
    // calls.
    PacketDecoder decoder;
};

// One row: the packet, the outcome, and what record 0 (integer) and record 2 (float) must hold
// afterwards.
struct AsciiCase
{
    std::string packet;
    DecodeOutcome outcome;
    int32_t intValue;
    float floatValue;
};
}

TEST_F(AsciiExample, PacketsTokenizeFrameAndFillInOrder)
{
    // Worked row: "$,5;OK,1.5,#" splits into $, 5, OK, 1.5, #. The 5 goes to id 1, OK passes the
    // check, and 1.5 through x*2 gives 3.0. Rows with no tokens at all, such as "" and ",;,",
    // count as complete and write nothing. "$$" shows the header must equal the whole token. In
    // "12abc" and "2.5e1x" the leading number is kept, so 25 times 2 gives 50. A token with no
    // number reads as 0.
    const AsciiCase cases[] = {
        {"$,5;OK,1.5,#", DECODE_COMPLETE, 5, 3.0f},
        {",,$;;5,OK,1.5,#,9,9", DECODE_COMPLETE, 5, 3.0f},     // empty runs and tokens after the footer
        {"$,5,KO,1.5,#", DECODE_DISCARDED, UnsetInt, UnsetFloat},   // refused: not even the integer before it
        {"$,7", DECODE_DISCARDED, UnsetInt, UnsetFloat},            // not whole: nothing of it is shown
        {"X,7,OK,1,#", DECODE_DISCARDED, UnsetInt, UnsetFloat},
        {"$,5,OK,1.5,X", DECODE_DISCARDED, UnsetInt, UnsetFloat},
        {"$,5,OK,1.5", DECODE_DISCARDED, UnsetInt, UnsetFloat},
        {"$,5,OK,#", DECODE_DISCARDED, UnsetInt, UnsetFloat},       // a field missing: the footer on the float
        {"", DECODE_COMPLETE, UnsetInt, UnsetFloat},
        {",;,", DECODE_COMPLETE, UnsetInt, UnsetFloat},
        {std::string("$,5\0,OK,1.5,#", 13), DECODE_DISCARDED, UnsetInt, UnsetFloat},   // text ends at a zero byte
        {"$, 12abc,OK,2.5e1x,#", DECODE_COMPLETE, 12, 50.0f},
        {"$,-3,OK,abc,#", DECODE_COMPLETE, -3, 0.0f},
        {"$$,5,OK,1.5,#", DECODE_DISCARDED, UnsetInt, UnsetFloat},
        {"$,5,OK,1.5,#\r\n", DECODE_DISCARDED, UnsetInt, UnsetFloat},   // the line break belongs to the footer token
        {"$,5,OK,1.5,#,\r\n", DECODE_COMPLETE, 5, 3.0f},
        {"$,5,OK,1.5,#x", DECODE_DISCARDED, UnsetInt, UnsetFloat},
    };
    for (const AsciiCase& c : cases)
    {
        // A fresh copy per case, so a value left by an earlier row cannot hide a row that writes
        // nothing.
        std::vector<InputField> records = fields;
        const DecodeOutcome outcome = DecodeText(decoder, c.packet, frame, records);
        EXPECT_EQ(outcome, c.outcome) << "packet \"" << c.packet << "\" was " << OutcomeName(outcome);
        EXPECT_EQ(records[0].intValue, c.intValue) << "integer after \"" << c.packet << "\"";
        EXPECT_EQ(records[2].floatValue, c.floatValue) << "float after \"" << c.packet << "\"";
    }
}

TEST_F(AsciiExample, CountDecidesWhereTheFooterStands)
{
    // Records are not copied here, so values from earlier packets in this test persist into the
    // later checks.
    frame.count = 1;
    EXPECT_EQ(DecodeText(decoder, "$,5,#", frame, fields), DECODE_COMPLETE);
    EXPECT_EQ(fields[0].intValue, 5);
    // Fields[0] keeps 5 from the previous packet because a discarded packet writes nothing.
    EXPECT_EQ(DecodeText(decoder, "$,6,OK,#", frame, fields), DECODE_DISCARDED)
        << "with a count of 1 the token after the first field must be the footer";
    EXPECT_EQ(fields[2].floatValue, UnsetFloat) << "records past the count are never filled";

    // With count 5 and three records, tokens four and five map to no record but still push the
    // footer back.
    frame.count = 5;   // more tokens than records: the extra ones only take up their places
    EXPECT_EQ(DecodeText(decoder, "$,8,OK,2,spare,spare,X", frame, fields), DECODE_DISCARDED)
        << "the footer stands after five field tokens";
    EXPECT_EQ(DecodeText(decoder, "$,8,OK,2,spare,spare,#", frame, fields), DECODE_COMPLETE);
    EXPECT_EQ(fields[0].intValue, 8);
    // Token 2 through the fixture's x*2 formula.
    EXPECT_EQ(fields[2].floatValue, 4.0f);
}

TEST_F(AsciiExample, WithoutAFooterThePacketEndsWithItsLastField)
{
    // With no footer the packet must end right after the count field tokens. A trailing separator
    // adds no token, but one more token discards the packet and one fewer is not whole.
    frame.footer = "";
    const AsciiCase cases[] = {
        {"$,5,OK,1.5", DECODE_COMPLETE, 5, 3.0f},
        {"$,5,OK,1.5,", DECODE_COMPLETE, 5, 3.0f},
        {"$,6,OK,2.5,#", DECODE_DISCARDED, UnsetInt, UnsetFloat},   // a token after the last field
        {"$,6,OK", DECODE_DISCARDED, UnsetInt, UnsetFloat},
    };
    for (const AsciiCase& c : cases)
    {
        std::vector<InputField> records = fields;
        EXPECT_EQ(DecodeText(decoder, c.packet, frame, records), c.outcome) << c.packet;
        EXPECT_EQ(records[0].intValue, c.intValue) << "integer after \"" << c.packet << "\"";
        EXPECT_EQ(records[2].floatValue, c.floatValue) << "float after \"" << c.packet << "\"";
    }
}

TEST_F(AsciiExample, EmptyHeaderDiscardsEveryPacketWithAToken)
{
    // No token equals an empty header, so only a packet with no tokens at all, like ";;", is
    // complete.
    frame.header = "";
    EXPECT_EQ(DecodeText(decoder, "$,5,OK,1.5,#", frame, fields), DECODE_DISCARDED);
    EXPECT_EQ(DecodeText(decoder, ",5,OK,1.5,#", frame, fields), DECODE_DISCARDED);
    EXPECT_EQ(DecodeText(decoder, ";;", frame, fields), DECODE_COMPLETE);
    EXPECT_EQ(fields[0].intValue, UnsetInt);
}

TEST_F(AsciiExample, EmptySeparatorMakesTheWholeTextOneToken)
{
    // With no separator characters the whole text is one token. "$,5" equals the header and, with
    // count 0 and no footer, ends the packet. "$,5,OK" matches nothing.
    frame.separator = "";
    frame.header = "$,5";
    frame.footer = "";
    frame.count = 0;
    EXPECT_EQ(DecodeText(decoder, "$,5", frame, fields), DECODE_COMPLETE);
    EXPECT_EQ(DecodeText(decoder, "$,5,OK", frame, fields), DECODE_DISCARDED);
    EXPECT_EQ(fields[0].intValue, UnsetInt);
}

TEST_F(AsciiExample, ChangedFramingIsUsedOnTheNextPacket)
{
    // The first packet fills the records; the changes below must take effect on the very next
    // call.
    EXPECT_EQ(DecodeText(decoder, "$,5,OK,1.5,#", frame, fields), DECODE_COMPLETE);
    frame.header = "@";
    frame.separator = "|";
    fields[1].checkText = "YES";
    fields[2].formula = "x*3";
    EXPECT_EQ(DecodeText(decoder, "$,6,OK,1,#", frame, fields), DECODE_DISCARDED) << "the old header still matched";
    EXPECT_EQ(DecodeText(decoder, "@|6|YES|1|#", frame, fields), DECODE_COMPLETE);
    // The packet's 1 through the new x*3 gives 3; the old x*2 would give 2.
    EXPECT_EQ(fields[2].floatValue, 3.0f) << "the old formula was still applied";
}

TEST(AsciiValues, TextAndListTokens)
{
    InputFrame frame;
    frame.header = "$";
    frame.footer = "#";
    frame.separator = ",";
    frame.count = 2;
    // A list record maps the token's number to a choice label and writes it as text.
    InputField list = Field(2, FIELD_LIST);
    list.choices = {{0, "None"}, {3, "Low battery"}};
    std::vector<InputField> fields = {Field(1, FIELD_TEXT), list};
    PacketDecoder decoder;

    struct Case
    {
        std::string packet;
        const char* text;
        const char* choice;
    };
    // Code 7 has no choice, so the label is "UNKNOWN". The "junk" token has no digits and reads as
    // code 0, which selects the first choice.
    const Case cases[] = {
        {"$,RUN,3,#", "RUN", "Low battery"},
        {"$,Gr\xC3\xBC\xC3\x9F" "e,0,#", "Gr\xC3\xBC\xC3\x9F" "e", "None"},
        {"$,caf\xE9,7,#", "caf\xC3\xA9", "UNKNOWN"},   // not UTF-8: shown as Latin-1
        {"$,x,junk,#", "x", "None"},                     // no digits: code 0
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(DecodeText(decoder, c.packet, frame, fields), DECODE_COMPLETE) << c.packet;
        EXPECT_EQ(Utf8(fields[0].textValue), c.text) << "text of \"" << c.packet << "\"";
        EXPECT_EQ(Utf8(fields[1].textValue), c.choice) << "choice of \"" << c.packet << "\"";
    }
}

TEST(IntegerFormulas, RoundHalvesAwayFromZeroAndKeepTheValueWithoutAnInteger)
{
    struct Case
    {
        const char* formula;
        const char* token;
        int32_t expected;
    };
    // The formula result is rounded half away from zero: 5/2 = 2.5 gives 3, -7/2 = -3.5 gives -4.
    // With no formula, a token past 32 bits such as 99999999999 still stores INT32_MAX. Results
    // the formula cannot give, or that do not fit in 32 bits, leave the previous value in place.
    const Case cases[] = {
        {"x/2", "5", 3}, {"x/2", "-5", -3}, {"x/2", "7", 4}, {"x/2", "-7", -4}, {"x/2", "4", 2},
        {"", "2147483647", INT32_MAX}, {"", "99999999999", INT32_MAX},
        {"x-0.4999999999", "3", 3},              // 2.5000000001 in single precision is 2.5: rounds to 3
        {"y+1", "5", UnsetInt},                 // no result: the previous value stays
        {"x*1e12", "5", UnsetInt},              // beyond 32 bits: the previous value stays
        {"-x*1e12", "5", UnsetInt},
        {"x/(x-x)", "5", UnsetInt},             // infinity
    };
    InputFrame frame;
    frame.header = "$";
    frame.separator = ",";
    // No footer and one field, so "$," plus the token is a whole packet.
    frame.count = 1;
    PacketDecoder decoder;
    for (const Case& c : cases)
    {
        // A fresh record per case, so UnsetInt proves the decoder kept the previous value.
        std::vector<InputField> fields = {Field(1, FIELD_INTEGER, c.formula)};
        ASSERT_EQ(DecodeText(decoder, std::string("$,") + c.token, frame, fields), DECODE_COMPLETE);
        EXPECT_EQ(fields[0].intValue, c.expected) << "formula \"" << c.formula << "\" at x = " << c.token;
    }
}

TEST(RoundToInt32, RangeAndHalves)
{
    struct Case
    {
        float value;
        bool ok;
        int32_t expected;
    };
    // 2147483520 is the largest float below 2^31 and fits. 2147483648 is 2^31 itself and does not.
    // -2^31 is exact and fits. NaN, either infinity and -3e9 all fail.
    const Case cases[] = {
        {2.5f, true, 3}, {-2.5f, true, -3}, {3.5f, true, 4}, {2.4f, true, 2}, {-0.4f, true, 0},
        {-2147483648.0f, true, INT32_MIN}, {2147483520.0f, true, 2147483520}, {2147483648.0f, false, 0},
        {NAN, false, 0}, {INFINITY, false, 0}, {-INFINITY, false, 0}, {-3e9f, false, 0},
    };
    for (const Case& c : cases)
    {
        // 77 marks the output; on failure RoundToInt32 must return false and leave it untouched.
        int32_t result = 77;
        EXPECT_EQ(RoundToInt32(c.value, result), c.ok) << c.value;
        EXPECT_EQ(result, c.ok ? c.expected : 77) << c.value;
    }
}

TEST(BinaryPackets, HeaderAndFieldsReadMostSignificantBitFirst)
{
    // Reading most significant bit first: byte 0xAA fills the 8-bit check. 0x12 0x34 gives the
    // bits 0001 0010 0011 0100. The first 12 bits are 0x123 = 291 for the integer, and the last 4
    // bits are 0x4 = 4 for the float.
    std::vector<InputField> fields = {Field(-1, FIELD_CHECK, "", "", 8, 0xAA), Field(1, FIELD_INTEGER, "", "", 12),
                                      Field(2, FIELD_FLOAT, "", "", 4)};
    PacketDecoder decoder;
    EXPECT_EQ(DecodeBytes(decoder, {0xAA, 0x12, 0x34}, fields), DECODE_COMPLETE);
    EXPECT_EQ(fields[1].intValue, 291);
    EXPECT_EQ(fields[2].floatValue, 4.0f);

    std::vector<InputField> other = {Field(-1, FIELD_CHECK, "", "", 8, 0xAA), Field(1, FIELD_INTEGER, "", "", 12),
                                     Field(2, FIELD_FLOAT, "", "", 4)};
    // The first byte differs from the check's 0xAA, so nothing after it is stored.
    EXPECT_EQ(DecodeBytes(decoder, {0x55, 0x12, 0x34}, other), DECODE_DISCARDED);
    EXPECT_EQ(other[1].intValue, UnsetInt);
}

TEST(BinaryPackets, FieldTable)
{
    struct Case
    {
        const char* what;
        std::vector<InputField> fields;
        std::vector<unsigned char> bytes;
        DecodeOutcome outcome;
        std::size_t index;   // the record to look at
        int32_t intValue;
        const char* text;
    };
    InputField list = Field(3, FIELD_LIST, "", "", 8);
    list.choices = {{1, "one"}};
    // Worked rows: 0xFFFFFFFE in a 32-bit field is two's complement -2. A 40-bit field over FF 00
    // 00 01 02 keeps only its last 32 bits, 0x00000102 = 258. A 40-bit check with value 1 needs
    // its top 8 bits zero and its low 32 bits equal to 1. Records with an unknown type or a
    // negative length take no bits, so the next integer reads the first byte.
    const Case cases[] = {
        {"footer at bit 24 matches the fourth byte",
         {Field(1, FIELD_INTEGER, "", "", 24), Field(-1, FIELD_CHECK, "", "", 8, 0x55)},
         {0x00, 0x00, 0x07, 0x55}, DECODE_COMPLETE, 0, 7, ""},
        {"footer at bit 24 differs", {Field(1, FIELD_INTEGER, "", "", 24), Field(-1, FIELD_CHECK, "", "", 8, 0x55)},
         {0x00, 0x00, 0x07, 0x54}, DECODE_DISCARDED, 0, UnsetInt, ""},
        {"32-bit field with its first bit set is negative", {Field(1, FIELD_INTEGER, "", "", 32)},
         {0xFF, 0xFF, 0xFF, 0xFE}, DECODE_COMPLETE, 0, -2, ""},
        {"32-bit minimum", {Field(1, FIELD_INTEGER, "", "", 32)}, {0x80, 0x00, 0x00, 0x00}, DECODE_COMPLETE, 0,
         INT32_MIN, ""},
        {"a packet shorter than its description is not whole", {Field(1, FIELD_INTEGER, "", "", 16)}, {0x12},
         DECODE_DISCARDED, 0, UnsetInt, ""},
        {"a check shorter than its bits", {Field(1, FIELD_INTEGER, "", "", 8), Field(-1, FIELD_CHECK, "", "", 16, 0)},
         {0x12, 0x00}, DECODE_DISCARDED, 0, UnsetInt, ""},
        {"text of 8 bits", {Field(1, FIELD_TEXT, "", "", 8)}, {0x41}, DECODE_COMPLETE, 0, UnsetInt, "A"},
        {"text of code 0 is empty", {Field(1, FIELD_TEXT, "", "", 8)}, {0x00}, DECODE_COMPLETE, 0, UnsetInt, ""},
        {"list code with a choice", {list}, {0x01}, DECODE_COMPLETE, 0, UnsetInt, "one"},
        {"list code without a choice", {list}, {0x02}, DECODE_COMPLETE, 0, UnsetInt, "UNKNOWN"},
        {"unknown type covers no bits", {Field(9, FIELD_NONE, "", "", 8), Field(1, FIELD_INTEGER, "", "", 8)},
         {0x2A}, DECODE_COMPLETE, 1, 42, ""},
        {"negative length covers no bits", {Field(1, FIELD_INTEGER, "", "", -8), Field(2, FIELD_INTEGER, "", "", 8)},
         {0x2A}, DECODE_COMPLETE, 1, 42, ""},
        {"only the last 32 bits of a wider field count", {Field(1, FIELD_INTEGER, "", "", 40)},
         {0xFF, 0x00, 0x00, 0x01, 0x02}, DECODE_COMPLETE, 0, 0x0102, ""},
        {"a huge check past the data", {Field(-1, FIELD_CHECK, "", "", INT_MAX, 0)}, {0x00, 0x00},
         DECODE_DISCARDED, 0, UnsetInt, ""},
        {"a check wider than 32 bits expects zeros above them",
         {Field(-1, FIELD_CHECK, "", "", 40, 1), Field(1, FIELD_INTEGER, "", "", 8)},
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x2A}, DECODE_COMPLETE, 1, 42, ""},
        {"a check wider than 32 bits with a bit set above them",
         {Field(-1, FIELD_CHECK, "", "", 40, 1), Field(1, FIELD_INTEGER, "", "", 8)},
         {0x80, 0x00, 0x00, 0x00, 0x01, 0x2A}, DECODE_DISCARDED, 1, UnsetInt, ""},
        {"a huge check sees a set bit", {Field(-1, FIELD_CHECK, "", "", INT_MAX, 0)}, {0x00, 0x10},
         DECODE_DISCARDED, 0, UnsetInt, ""},
        {"a huge check expects its low bits at the very end", {Field(-1, FIELD_CHECK, "", "", INT_MAX, 1)},
         {0x00}, DECODE_DISCARDED, 0, UnsetInt, ""},
        {"an integer with formula x/2", {Field(1, FIELD_INTEGER, "x/2", "", 8)}, {0x05}, DECODE_COMPLETE, 0, 3, ""},
        {"a check of length 0 compares nothing", {Field(-1, FIELD_CHECK, "", "", 0, 1), Field(1, FIELD_INTEGER, "", "", 8)},
         {0x09}, DECODE_COMPLETE, 1, 9, ""},
    };
    PacketDecoder decoder;
    for (const Case& c : cases)
    {
        std::vector<InputField> fields = c.fields;
        const DecodeOutcome outcome = DecodeBytes(decoder, c.bytes, fields);
        EXPECT_EQ(outcome, c.outcome) << c.what << ": " << OutcomeName(outcome);
        // The row's index picks the record whose value the row is about, for example the integer
        // after a leading check.
        EXPECT_EQ(fields[c.index].intValue, c.intValue) << c.what;
        EXPECT_EQ(Utf8(fields[c.index].textValue), c.text) << c.what;
    }
}

TEST(PollResults, ValuesGoByPositionNotById)
{
    InputField list = Field(40, FIELD_LIST);
    list.choices = {{2, "two"}};
    // Six typed records, then twenty plain integers, so the record list is longer than the twenty
    // values a poll carries.
    std::vector<InputField> fields = {Field(7, FIELD_INTEGER), Field(8, FIELD_CHECK, "", "OK"),
                                      Field(9, FIELD_TEXT), Field(1, FIELD_FLOAT, "x/10"), list,
                                      Field(11, FIELD_LIST)};
    for (int i = 0; i < 20; ++i)
        fields.push_back(Field(100 + i, FIELD_INTEGER));
    int32_t values[20];
    for (int i = 0; i < 20; ++i)
        values[i] = 1000 + i;
    // Position 2 is a text record and takes 65 as a character code. Position 3 takes 523, which
    // x/10 turns into 52.3. Positions 4 and 5 are list codes.
    values[2] = 65;
    values[3] = 523;
    values[4] = 2;
    values[5] = 9;
    PacketDecoder decoder;
    decoder.DecodePoll(values, 20, fields);
    EXPECT_EQ(fields[0].intValue, 1000);
    // The check record takes no value, but it still uses up position 1, so value 1001 is skipped.
    EXPECT_EQ(fields[1].intValue, UnsetInt) << "a check record is left alone";
    EXPECT_EQ(Utf8(fields[2].textValue), "A");
    EXPECT_FLOAT_EQ(fields[3].floatValue, 52.3f) << "position 3 takes value 3 whatever its id";
    EXPECT_EQ(Utf8(fields[4].textValue), "two");
    // Id 11 is a list with no choices, so any code maps to "UNKNOWN".
    EXPECT_EQ(Utf8(fields[5].textValue), "UNKNOWN");
    EXPECT_EQ(fields[19].intValue, 1019);
    EXPECT_EQ(fields[20].intValue, UnsetInt) << "a poll carries twenty values";
}

TEST(WidgetValues, NumbersTextsAndErrors)
{
    std::vector<InputField> fields = {Field(1, FIELD_INTEGER), Field(2, FIELD_FLOAT), Field(3, FIELD_TEXT),
                                      Field(4, FIELD_LIST), Field(5, FIELD_CHECK), Field(1, FIELD_FLOAT),
                                      Field(6, FIELD_NONE)};
    fields[0].intValue = 42;
    fields[1].floatValue = 1.5f;
    fields[2].textValue = "RUN";
    fields[3].textValue = "UNKNOWN";
    fields[5].floatValue = 9.0f;

    struct Case
    {
        int id;
        bool isText;
        float number;
        const char* text;
    };
    // Integer and float records become numbers, and text and list records become their text. Check
    // and untyped records, and an id that no record has, all become the text "ERROR".
    const Case cases[] = {
        {1, false, 42.0f, ""},  // the first record of a duplicated id wins
        {2, false, 1.5f, ""}, {3, true, 0, "RUN"}, {4, true, 0, "UNKNOWN"},
        {5, true, 0, "ERROR"}, {6, true, 0, "ERROR"}, {99, true, 0, "ERROR"},
    };
    for (const Case& c : cases)
    {
        const WidgetValue value = WidgetValueOf(FindFieldById(fields, c.id));
        EXPECT_EQ(value.isText, c.isText) << "signal " << c.id;
        if (c.isText)
            EXPECT_EQ(Utf8(value.text), c.text) << "signal " << c.id;
        else
            EXPECT_EQ(value.number, c.number) << "signal " << c.id;
    }
}

#include "InputDescription.h"

TEST(DemoDescription, ShippedAsciiDescriptionDecodesTheDocumentedPacket)
{
    // Work happens in a temporary directory, from which the description file below is read by its
    // relative name.
    TempWorkDir dir(true);
    std::vector<InputField> fields;
    InputFrame frame;
    ASSERT_EQ(ReadDescriptionFile(INPUT_ASCII, wxT("input_ascii.xml"), fields, &frame), DESCRIPTION_READ);
    PacketDecoder decoder;
    // One token per field after the header, ending in the footer. The description file sets the
    // count, separators and formulas.
    ASSERT_EQ(DecodeText(decoder, "$,1234,3200,2.45,88.5,1380,RUN,2,OK,#", frame, fields), DECODE_COMPLETE);

    struct Expected
    {
        int id;
        bool isText;
        float number;
        const char* text;
    };
    // Ids 1 and 5 differ from the token values, so a formula from the description changed them. Id
    // 7 is text produced from a code.
    const Expected rows[] = {
        {1, false, 83.4f, ""}, {2, false, 3200.0f, ""}, {3, false, 2.45f, ""}, {4, false, 88.5f, ""},
        {5, false, 13.8f, ""}, {6, true, 0, "RUN"}, {7, true, 0, "High temperature"},
    };
    for (const Expected& row : rows)
    {
        const WidgetValue value = WidgetValueOf(FindFieldById(fields, row.id));
        ASSERT_EQ(value.isText, row.isText) << "signal " << row.id;
        if (row.isText)
            EXPECT_EQ(Utf8(value.text), row.text) << "signal " << row.id;
        else
            EXPECT_FLOAT_EQ(value.number, row.number) << "signal " << row.id;
    }
}
