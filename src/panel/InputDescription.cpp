/*
 * Turns one XML input description into field records, in document order, plus the ASCII packet
 * framing. ReadDescriptionFile and ReadDescriptionBytes parse through the bounded XML reader, and
 * ReadParsed maps its outcome to a DescriptionReadResult. Only a parsed document reaches
 * ReadDescriptionDocument, which walks the root's element children. Each payload "data" element
 * becomes a record through ReadDataElement; binary header and footer elements become check
 * records; ASCII header, footer, separator and count go to the frame. Records are appended to the
 * caller's vector and never cleared here.
 */
#include "InputDescription.h"
#include "BoundedXml.h"
#include "TextNumbers.h"

#include <wx/xml/xml.h>

namespace
{
// An attribute that is present but empty yields the empty string, not `absent`, so the defaults
// below apply only to missing attributes.
wxString Attribute(const wxXmlNode* node, const wxString& name, const wxString& absent)
{
    wxString value;
    return node->GetAttribute(name, &value) ? value : absent;
}

// Type words each reader knows; a word it does not know leaves the record's
// type at FIELD_NONE, which the decoder skips.
int TypeFromWord(const wxString& word, bool checkAllowed)
{
    // For Modbus and CAN the word "check" falls to FIELD_NONE, so such records carry no expected
    // value.
    if (word == wxT("check"))
        return checkAllowed ? int(FIELD_CHECK) : int(FIELD_NONE);
    if (word == wxT("integer"))
        return FIELD_INTEGER;
    if (word == wxT("float"))
        return FIELD_FLOAT;
    if (word == wxT("text"))
        return FIELD_TEXT;
    if (word == wxT("list"))
        return FIELD_LIST;
    return FIELD_NONE;
}

// The binary length is read before the type switch because ParseBitString takes record.length as
// the width of the check value and of each choice code. Read in the other order, both would be
// parsed at width 0.
InputField ReadDataElement(int inputType, const wxXmlNode* data)
{
    const bool binary = (inputType == INPUT_BINARY);
    const bool modbus = (inputType == INPUT_MODBUS);
    const bool checkAllowed = (inputType != INPUT_MODBUS && inputType != CANBUS_ROSK);

    InputField record;
    record.id = ParseDecimalInt(Attribute(data, wxT("id"), wxT("-1")));
    if (binary)
        record.length = ParseDecimalInt(Attribute(data, wxT("length"), wxT("0")));
    record.name = Attribute(data, wxT("name"), wxEmptyString);
    record.type = TypeFromWord(Attribute(data, wxT("type"), wxEmptyString), checkAllowed);

    // Text and unrecognised types keep only their id, name and, for binary, length.
    switch (record.type)
    {
    case FIELD_CHECK:
        if (binary)
            record.checkBits = ParseBitString(Attribute(data, wxT("value"), wxEmptyString), record.length);
        else
            record.checkText = Attribute(data, wxT("value"), wxEmptyString);
        break;
    case FIELD_INTEGER:
    case FIELD_FLOAT:
        record.formula = Attribute(data, wxT("formula"), wxEmptyString);
        break;
    case FIELD_LIST:
        // Only element children named "choice" count; text and comment nodes between them are
        // skipped.
        for (const wxXmlNode* choice = data->GetChildren(); choice; choice = choice->GetNext())
        {
            if (choice->GetType() != wxXML_ELEMENT_NODE || choice->GetName() != wxT("choice"))
                continue;
            const wxString res = Attribute(choice, wxT("res"), wxEmptyString);
            const int code = binary ? ParseBitString(res, record.length) : ParseDecimalInt(res);
            // emplace keeps the first text given for a code.
            record.choices.emplace(code, Attribute(choice, wxT("name"), wxEmptyString));
        }
        break;
    default:
        break;
    }

    // Modbus addressing is read whatever the field type. A missing function defaults to 4, a
    // missing slave or address to 0.
    if (modbus)
    {
        // The slave id is written in hex in the description, while address and function are
        // decimal.
        record.slaveId = ParseHexInt(Attribute(data, wxT("slaveId"), wxT("0")));
        record.address = ParseDecimalInt(Attribute(data, wxT("address"), wxT("0")));
        record.function = ParseDecimalInt(Attribute(data, wxT("function"), wxT("4")));
    }
    return record;
}

// A binary header or footer becomes a check record with id -1, sitting among the payload records
// at its place in the document.
InputField ReadBinaryFrameElement(const wxXmlNode* node)
{
    InputField record;
    record.id = -1;
    record.type = FIELD_CHECK;
    record.length = ParseDecimalInt(Attribute(node, wxT("length"), wxT("0")));
    record.checkBits = ParseBitString(Attribute(node, wxT("value"), wxEmptyString), record.length);
    return record;
}

void ReadPayload(int inputType, const wxXmlNode* payload, std::vector<InputField>& fields)
{
    // Only "data" elements become records; anything else under a payload is ignored.
    for (const wxXmlNode* data = payload->GetChildren(); data; data = data->GetNext())
        if (data->GetType() == wxXML_ELEMENT_NODE && data->GetName() == wxT("data"))
            fields.push_back(ReadDataElement(inputType, data));
}
}

wxString DescriptionFileName(int inputType)
{
    // Every type code other than binary, Modbus and CAN maps to the ASCII file, as
    // ReadDescriptionDocument treats such codes as ASCII.
    switch (inputType)
    {
    case INPUT_BINARY:
        return wxT("input_binary.xml");
    case INPUT_MODBUS:
        return wxT("input_modbus.xml");
    case CANBUS_ROSK:
        return wxT("input_canbus.xml");
    default:
        return wxT("input_ascii.xml");
    }
}

DescriptionReadResult ReadDescriptionDocument(int inputType, const wxXmlDocument& document,
                                              std::vector<InputField>& fields, InputFrame* frame)
{
    const wxXmlNode* root = document.GetRoot();
    if (root == NULL)
        return DESCRIPTION_UNREADABLE;
    // A wrong root is reported before anything is appended, so the caller's vector stays
    // unchanged.
    if (root->GetName() != wxT("root"))
        return DESCRIPTION_WRONG_ROOT;

    const bool ascii = (inputType != INPUT_BINARY && inputType != INPUT_MODBUS && inputType != CANBUS_ROSK);
    for (const wxXmlNode* child = root->GetChildren(); child; child = child->GetNext())
    {
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        const wxString& name = child->GetName();
        // Each payload element appends its records. With several payloads, a later ASCII count
        // overwrites an earlier one.
        if (name == wxT("payload"))
        {
            if (ascii && frame)
                frame->count = ParseDecimalInt(Attribute(child, wxT("count"), wxEmptyString));
            ReadPayload(inputType, child, fields);
        }
        else if (ascii && frame && name == wxT("header"))
            frame->header = Attribute(child, wxT("value"), wxEmptyString);
        else if (ascii && frame && name == wxT("footer"))
            frame->footer = Attribute(child, wxT("value"), wxEmptyString);
        else if (ascii && frame && name == wxT("separator"))
            frame->separator = Attribute(child, wxT("value"), wxEmptyString);
        else if (inputType == INPUT_BINARY && (name == wxT("header") || name == wxT("footer")))
            fields.push_back(ReadBinaryFrameElement(child));
    }
    return DESCRIPTION_READ;
}

namespace
{
DescriptionReadResult ReadParsed(XmlReadResult parsed, int inputType, const wxXmlDocument& document,
                                 std::vector<InputField>& fields, InputFrame* frame)
{
    // Only a parsed document is read; a refusal keeps its own result so the caller can show the
    // refusal text.
    switch (parsed)
    {
    case XML_READ:
        return ReadDescriptionDocument(inputType, document, fields, frame);
    case XML_REFUSED:
        return DESCRIPTION_REFUSED;
    case XML_UNREADABLE:
        break;
    }
    // A missing or broken description is skipped without a word.
    return DESCRIPTION_UNREADABLE;
}
}

DescriptionReadResult ReadDescriptionFile(int inputType, const wxString& path, std::vector<InputField>& fields,
                                          InputFrame* frame, wxString* refusal)
{
    // The document lives on this frame until ReadParsed has finished reading it.
    wxXmlDocument document;
    return ReadParsed(ReadBoundedXmlFile(path, document, refusal), inputType, document, fields, frame);
}

DescriptionReadResult ReadDescriptionBytes(int inputType, const std::string& bytes, std::vector<InputField>& fields,
                                           InputFrame* frame, wxString* refusal)
{
    wxXmlDocument document;
    return ReadParsed(ReadBoundedXmlBytes(bytes, document, refusal), inputType, document, fields, frame);
}
