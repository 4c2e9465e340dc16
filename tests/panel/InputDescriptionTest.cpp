/*
 * Checks the pieces that turn an input description into field records: bit-string and number
 * parsers are tested against tables, and ReadDescriptionBytes and ReadDescriptionFile are run on
 * small XML texts for each input type. A read appends one InputField per data element to the
 * vector it is given. Only the ASCII reader also fills the optional InputFrame. Each read returns
 * a DescriptionReadResult; a refused file also reports its reason in a string. File tests write
 * into a TempWorkDir and read back by the name DescriptionFileName gives for the type.
 */
#include "InputDescription.h"
#include "BoundedXml.h"
#include "TempWorkDir.h"
#include "TextNumbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{
// Puts the XML declaration in front of the body, so each case is a whole document; the body must
// still bring its own root element.
std::string Xml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body;
}

// Turns a wxString into UTF-8 bytes so that gtest can print it in a failure message.
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// One ParseBitString case: the characters, the field length in bits and the 32-bit value expected.
struct BitStringCase
{
    const char* text;
    int length;
    int32_t expected;
};

struct NumberCase
{
    const char* text;
    int32_t expected;
};
}

// The first character is bit length-1, so "101" over 5 bits sets bits 4 and 2: 16 + 4 = 20.
// Characters past the length are ignored ("11110000" over 4 gives 15). A zero or negative length
// gives 0. A bit at position 32 or above is dropped: "000000001" over 40 puts its 1 at bit 31,
// giving 0x80000000.
TEST(BitStrings, FirstCharacterIsTheMostSignificantBitOverTheFieldLength)
{
    const BitStringCase cases[] = {
        {"101", 5, 20},
        {"11110000", 4, 15},
        {"1", 8, 128},
        {"", 8, 0},
        {"1x1", 3, 5},              // any character but '1' is a 0 bit
        {"011", 3, 3},
        {"1", 0, 0},
        {"1", -4, 0},
        {"11111111111111111111111111111111", 32, -1},
        {"1", 40, 0},               // bit 39 does not fit a 32-bit value
        {"000000001", 40, int32_t(0x80000000u)},
    };
    for (const BitStringCase& c : cases)
        EXPECT_EQ(ParseBitString(wxString::FromUTF8(c.text), c.length), c.expected)
            << "bit string \"" << c.text << "\" over " << c.length << " bits";
}

// Leading whitespace is skipped, then an optional sign, then digits up to the first other
// character. Values past the int32 range clamp to INT32_MAX or INT32_MIN, and a sign not followed
// by a digit ("- 3") gives 0.
TEST(NumberTexts, DecimalReadsLeadingDigitsAndHoldsAtTheRangeEnds)
{
    const NumberCase cases[] = {
        {"12", 12}, {" 12abc", 12}, {"-7", -7}, {"+3", 3}, {"abc", 0}, {"", 0}, {"- 3", 0},
        {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"\t\n 42", 42},
    };
    for (const NumberCase& c : cases)
    {
        // The wxString form and the narrow form, which takes a begin and end pointer, must agree
        // on every case.
        EXPECT_EQ(ParseDecimalInt(wxString::FromUTF8(c.text)), c.expected) << "decimal \"" << c.text << "\"";
        const std::string narrow = c.text;
        EXPECT_EQ(ParseDecimalInt(narrow.data(), narrow.data() + narrow.size()), c.expected)
            << "narrow decimal \"" << c.text << "\"";
    }
}

// A 0x or 0X prefix is optional and case-insensitive, a prefix with no hex digit after it gives 0,
// and overflow clamps to INT32_MAX just as in decimal.
TEST(NumberTexts, HexadecimalTakesAnOptionalPrefixAndSign)
{
    const NumberCase cases[] = {
        {"1A", 26}, {"0x1A", 26}, {" 0X1a", 26}, {"-1A", -26}, {"zz", 0}, {"0x", 0}, {"0xg", 0},
        {"ff", 255}, {"", 0}, {"FFFFFFFFFF", INT32_MAX},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(ParseHexInt(wxString::FromUTF8(c.text)), c.expected) << "hexadecimal \"" << c.text << "\"";
}

// The header, separator and footer elements fill the frame, while unknown top-level elements and
// non-data children of payload are ignored. Each data element becomes one record in document
// order, so the five data elements give five fields and skipped gives none.
TEST(AsciiDescription, ReadsFrameRecordsAndDefaults)
{
    std::vector<InputField> fields;
    InputFrame frame;
    const std::string text = Xml(
        "<root><header value=\"$\"/><separator value=\",;\"/><footer value=\"#\"/>"
        "<unknown value=\"x\"/>"
        "<payload count=\"5\">"
        "<data id=\"1\" type=\"integer\" name=\"Speed\" formula=\"x*2\"/>"
        "<data type=\"check\" value=\"OK\" formula=\"x\"/>"
        "<data id=\"3\" type=\"text\" formula=\"x+1\"/>"
        "<data id=\"4\" type=\"list\" name=\"Gear\" formula=\"x\">"
        "<choice res=\"1\" name=\"first\"/><choice res=\"1\" name=\"again\"/><choice res=\"2\"/>"
        "<other res=\"9\" name=\"not a choice\"/></data>"
        "<data id=\"5\" type=\"Float\" name=\"wrong case\"/>"
        "<skipped id=\"6\" type=\"float\"/>"
        "</payload></root>");
    // ASSERT rather than EXPECT, so a failed read stops the test before fields is indexed.
    ASSERT_EQ(ReadDescriptionBytes(INPUT_ASCII, text, fields, &frame), DESCRIPTION_READ);

    EXPECT_EQ(frame.header, wxString("$"));
    EXPECT_EQ(frame.separator, wxString(",;"));
    EXPECT_EQ(frame.footer, wxString("#"));
    EXPECT_EQ(frame.count, 5);
    ASSERT_EQ(fields.size(), 5u) << "only data elements of the payload give records";

    EXPECT_EQ(fields[0].id, 1);
    EXPECT_EQ(fields[0].type, FIELD_INTEGER);
    EXPECT_EQ(fields[0].name, wxString("Speed"));
    EXPECT_EQ(fields[0].formula, wxString("x*2"));
    EXPECT_EQ(fields[0].length, 0);

    // A data element without an id gets id -1.
    EXPECT_EQ(fields[1].id, -1) << "a data element without id has id -1";
    EXPECT_EQ(fields[1].type, FIELD_CHECK);
    EXPECT_EQ(fields[1].checkText, wxString("OK"));
    EXPECT_TRUE(fields[1].name.empty());
    EXPECT_TRUE(fields[1].formula.empty()) << "a check field's formula is not read";

    EXPECT_EQ(fields[2].type, FIELD_TEXT);
    EXPECT_TRUE(fields[2].formula.empty()) << "a text field's formula is not read";

    EXPECT_EQ(fields[3].type, FIELD_LIST);
    EXPECT_TRUE(fields[3].formula.empty()) << "a list field's formula is not read";
    // Choices are keyed by their res code, and only choice elements count. The second choice with
    // res 1 is dropped, so two codes remain.
    ASSERT_EQ(fields[3].choices.size(), 2u);
    EXPECT_EQ(fields[3].choices.at(1), wxString("first")) << "the first choice of a code stays";
    EXPECT_EQ(fields[3].choices.at(2), wxString()) << "a choice without name has an empty text";

    EXPECT_EQ(fields[4].type, FIELD_NONE) << "type words match case-sensitively";
}

// The vector starts with one default record, which shows that reading appends after existing
// records instead of replacing them.
TEST(AsciiDescription, SeveralPayloadsAppendAndKeepTheLastCount)
{
    std::vector<InputField> fields(1);
    InputFrame frame;
    frame.footer = "previous footer";
    const std::string text = Xml(
        "<root><payload count=\"7\"><data id=\"1\" type=\"integer\"/></payload>"
        "<payload><data id=\"2\" type=\"float\"/><data id=\"3\" type=\"float\"/></payload></root>");
    ASSERT_EQ(ReadDescriptionBytes(INPUT_ASCII, text, fields, &frame), DESCRIPTION_READ);
    ASSERT_EQ(fields.size(), 4u) << "records are appended after those already in the list";
    EXPECT_EQ(fields[1].id, 1);
    EXPECT_EQ(fields[3].id, 3);
    // Each payload sets the count from its own attribute, and the last payload wins; a payload
    // with no count attribute sets 0.
    EXPECT_EQ(frame.count, 0) << "a payload without count sets the count to 0";
    EXPECT_EQ(frame.footer, wxString("previous footer")) << "a frame member without element keeps its value";
}

// In binary descriptions the header and footer become check records with id -1, placed where their
// elements stand. Their value is read as a bit string over their length, so 01010101 over 8 bits
// gives 0x55 and 10101010 gives 0xAA. The res codes of choices are bit strings too.
TEST(BinaryDescription, HeaderAndFooterRecordsStandWhereTheirElementsAre)
{
    std::vector<InputField> fields;
    const std::string text = Xml(
        "<root><footer length=\"8\" value=\"01010101\"/>"
        "<payload><data id=\"1\" type=\"integer\" length=\"12\" formula=\"x/2\"/>"
        "<data id=\"2\" type=\"check\" length=\"5\" value=\"101\"/>"
        "<data id=\"3\" type=\"list\" length=\"3\"><choice res=\"011\" name=\"three\"/>"
        "<choice res=\"1\" name=\"four\"/></data>"
        "<data id=\"4\" type=\"text\" length=\"8\"/></payload>"
        "<header length=\"8\" value=\"10101010\"/></root>");
    ASSERT_EQ(ReadDescriptionBytes(INPUT_BINARY, text, fields, NULL), DESCRIPTION_READ);
    ASSERT_EQ(fields.size(), 6u);

    EXPECT_EQ(fields[0].id, -1);
    EXPECT_EQ(fields[0].type, FIELD_CHECK);
    EXPECT_EQ(fields[0].length, 8);
    EXPECT_EQ(fields[0].checkBits, 0x55) << "the footer record comes first when its element does";
    EXPECT_EQ(fields[1].length, 12);
    EXPECT_EQ(fields[1].formula, wxString("x/2"));
    EXPECT_EQ(fields[2].checkBits, 20) << "101 over 5 bits";
    EXPECT_TRUE(fields[2].checkText.empty());
    ASSERT_EQ(fields[3].choices.size(), 2u);
    EXPECT_EQ(fields[3].choices.at(3), wxString("three")) << "res 011 over 3 bits is code 3";
    EXPECT_EQ(fields[3].choices.at(4), wxString("four")) << "res 1 over 3 bits is code 4";
    EXPECT_EQ(fields[4].type, FIELD_TEXT);
    EXPECT_EQ(fields[5].checkBits, 0xAA);
    EXPECT_EQ(fields[5].name, wxString());
}

// slaveId is read as hexadecimal with an optional 0x prefix, so 1A and 0x1A both give 26. Missing
// address and slaveId give 0, and a missing function gives 4.
TEST(ModbusDescription, ReadsHexadecimalSlaveIdsAndDefaults)
{
    std::vector<InputField> fields;
    const std::string text = Xml(
        "<root><payload>"
        "<data id=\"1\" type=\"integer\" slaveId=\"1A\" address=\"7\" function=\"3\"/>"
        "<data id=\"2\" type=\"float\" slaveId=\"0x1A\"/>"
        "<data id=\"3\" type=\"text\"/>"
        "<data id=\"4\" type=\"check\" value=\"OK\"/>"
        "</payload><header value=\"$\"/></root>");
    ASSERT_EQ(ReadDescriptionBytes(INPUT_MODBUS, text, fields, NULL), DESCRIPTION_READ);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].slaveId, 26);
    EXPECT_EQ(fields[0].address, 7);
    EXPECT_EQ(fields[0].function, 3);
    EXPECT_EQ(fields[1].slaveId, 26);
    EXPECT_EQ(fields[2].slaveId, 0);
    EXPECT_EQ(fields[2].address, 0);
    EXPECT_EQ(fields[2].function, 4) << "the function defaults to input registers";
    // Even though the type word is not recognised, the Modbus attributes are still read, which the
    // function default of 4 on this record shows.
    EXPECT_EQ(fields[3].type, FIELD_NONE) << "\"check\" is no Modbus type word";
    EXPECT_TRUE(fields[3].checkText.empty());
    EXPECT_EQ(fields[3].function, 4) << "Modbus settings are read whatever the type";
}

// The CAN reader accepts no check type word, so that record gets FIELD_NONE. It leaves the frame
// untouched and does not read Modbus attributes.
TEST(CanbusDescription, KnowsNoCheckFieldsAndSkipsOtherElements)
{
    std::vector<InputField> fields;
    InputFrame frame;
    const std::string text = Xml(
        "<root><header value=\"$\"/><payload count=\"3\"><data id=\"1\" type=\"check\" value=\"OK\"/>"
        "<data id=\"2\" type=\"list\"><choice res=\"5\" name=\"five\"/></data></payload></root>");
    ASSERT_EQ(ReadDescriptionBytes(CANBUS_ROSK, text, fields, &frame), DESCRIPTION_READ);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].type, FIELD_NONE);
    EXPECT_EQ(fields[1].choices.at(5), wxString("five"));
    EXPECT_TRUE(frame.header.empty()) << "only the ASCII reader sets the frame";
    EXPECT_EQ(frame.count, 0);
    EXPECT_EQ(fields[1].function, 0) << "Modbus settings are read only from the Modbus file";
}

// Each failure is checked for all four input types, numbered 0 to 3. A wrong root, broken XML or
// empty text must return its result and leave the field vector empty.
TEST(Descriptions, WrongRootBrokenAndMissingFilesAddNothing)
{
    struct Case
    {
        const char* what;
        std::string text;
        DescriptionReadResult expected;
    };
    const Case cases[] = {
        {"wrong root", Xml("<Root><payload><data id=\"1\" type=\"integer\"/></payload></Root>"), DESCRIPTION_WRONG_ROOT},
        {"not well-formed", Xml("<root><payload><data id=\"1\" type=\"integer\"></payload></root>"), DESCRIPTION_UNREADABLE},
        {"not XML", "$,1,2,#", DESCRIPTION_UNREADABLE},
        {"empty", "", DESCRIPTION_UNREADABLE},
    };
    for (int type = 0; type < 4; ++type)
        for (const Case& c : cases)
        {
            std::vector<InputField> fields;
            InputFrame frame;
            EXPECT_EQ(ReadDescriptionBytes(type, c.text, fields, &frame), c.expected) << c.what << ", type " << type;
            EXPECT_TRUE(fields.empty()) << c.what << ", type " << type;
        }

    // The directory starts with no description file, so the first read is UNREADABLE. The read
    // after Write finds the Modbus file under the name DescriptionFileName gives.
    TempWorkDir dir;
    std::vector<InputField> fields;
    EXPECT_EQ(ReadDescriptionFile(INPUT_ASCII, DescriptionFileName(INPUT_ASCII), fields, NULL), DESCRIPTION_UNREADABLE);
    dir.Write("input_modbus.xml", Xml("<root><payload><data id=\"9\" type=\"integer\"/></payload></root>"));
    EXPECT_EQ(ReadDescriptionFile(INPUT_MODBUS, DescriptionFileName(INPUT_MODBUS), fields, NULL), DESCRIPTION_READ);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].id, 9);
}

// The shipped descriptions must each give at least seven fields, all with a known type. For ASCII,
// the frame count must equal the number of fields and the header and footer must be $ and #.
TEST(Descriptions, ShippedDescriptionsMatchTheDemoPacket)
{
    const char* names[] = {"input_ascii.xml", "input_binary.xml", "input_modbus.xml", "input_canbus.xml"};
    const int types[] = {INPUT_ASCII, INPUT_BINARY, INPUT_MODBUS, CANBUS_ROSK};
    TempWorkDir dir(true);
    for (int i = 0; i < 4; ++i)
    {
        std::vector<InputField> fields;
        InputFrame frame;
        EXPECT_EQ(DescriptionFileName(types[i]), wxString(names[i]));
        ASSERT_EQ(ReadDescriptionFile(types[i], names[i], fields, &frame), DESCRIPTION_READ) << names[i];
        EXPECT_GE(fields.size(), 7u) << names[i];
        for (const InputField& field : fields)
            EXPECT_NE(field.type, FIELD_NONE) << names[i] << ": field " << Utf8(field.name);
        if (types[i] == INPUT_ASCII)
        {
            EXPECT_EQ(frame.count, int(fields.size()));
            EXPECT_EQ(frame.header, wxString("$"));
            EXPECT_EQ(frame.footer, wxString("#"));
        }
    }
}

// Each case breaks one reader limit, on nesting depth, node count or file size. For every input
// type it must give DESCRIPTION_REFUSED, the exact reason text and no fields.
TEST(Descriptions, FilesBeyondTheLimitsAreRefusedWithTheirReason)
{
    // 200,000 nested data elements sit far past the 32-level depth limit.
    std::string deep = "<root><payload>";
    for (int level = 0; level < 200000; ++level)
        deep += "<data>";
    for (int level = 0; level < 200000; ++level)
        deep += "</data>";
    deep += "</payload></root>";
    std::string many = "<root><payload>";
    // MaxXmlNodes data elements plus the root and payload elements come to more nodes than the
    // limit allows.
    for (std::size_t i = 0; i < MaxXmlNodes; ++i)
        many += "<data id=\"1\" type=\"integer\"/>";
    many += "</payload></root>";
    // The formula alone is MaxXmlFileBytes characters long, so the markup around it pushes the
    // file past the size limit.
    const std::string huge = "<root><payload><data id=\"1\" type=\"float\" formula=\"" +
                             std::string(MaxXmlFileBytes, '1') + "\"/></payload></root>";
    const struct
    {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"200,000 nested elements", Xml(deep), "its elements are nested deeper than 32 levels"},
        {"more nodes than allowed", Xml(many), "it holds more than 100000 XML nodes"},
        {"a formula beyond 4 MB", Xml(huge), "it is larger than 4 MB"},
    };
    TempWorkDir dir;
    for (int type = 0; type < 4; ++type)
        for (const auto& c : cases)
        {
            // The same file name is overwritten for each case, so every read sees only the current
            // case's text.
            dir.Write(std::string(DescriptionFileName(type).utf8_str()), c.text);
            std::vector<InputField> fields;
            InputFrame frame;
            wxString reason;
            EXPECT_EQ(ReadDescriptionFile(type, DescriptionFileName(type), fields, &frame, &reason),
                      DESCRIPTION_REFUSED)
                << c.what << ", type " << type;
            EXPECT_EQ(std::string(reason.utf8_str()), c.reason) << c.what << ", type " << type;
            EXPECT_TRUE(fields.empty()) << c.what << ", type " << type;
        }
}
