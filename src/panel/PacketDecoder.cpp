#include "PacketDecoder.h"
#include "TextNumbers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
const wxString UnknownChoice = wxT("UNKNOWN");
const wxString ErrorText = wxT("ERROR");

std::string Narrow(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

bool SameBytes(const char* token, std::size_t length, const std::string& expected)
{
    return length == expected.size() && std::memcmp(token, expected.data(), length) == 0;
}

wxString ChoiceText(const InputField& field, int32_t code)
{
    std::map<int, wxString>::const_iterator choice = field.choices.find(code);
    return choice == field.choices.end() ? UnknownChoice : choice->second;
}

// Bit b of a chunk is bit (7 - b mod 8) of byte b div 8; past the end it is 0.
inline unsigned BitAt(const unsigned char* bytes, int64_t totalBits, int64_t position)
{
    if (position < 0 || position >= totalBits)
        return 0;
    return (bytes[position >> 3] >> (7 - (position & 7))) & 1u;
}
}

const InputField* FindFieldById(const std::vector<InputField>& fields, int id)
{
    for (const InputField& field : fields)
        if (field.id == id)
            return &field;
    return NULL;
}

WidgetValue WidgetValueOf(const InputField* field)
{
    WidgetValue value;
    if (field && field->type == FIELD_INTEGER)
    {
        value.isText = false;
        value.number = float(field->intValue);
    }
    else if (field && field->type == FIELD_FLOAT)
    {
        value.isText = false;
        value.number = field->floatValue;
    }
    else if (field && (field->type == FIELD_TEXT || field->type == FIELD_LIST))
        value.text = field->textValue;
    else
        value.text = ErrorText;
    return value;
}

wxString TextFromCharCode(int32_t code)
{
    if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return wxString();
    return wxString(wxUniChar(unsigned(code)));
}

bool RoundToInt32(float value, int32_t& result)
{
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return false;
    const double rounded = std::round(double(value));
    if (rounded < double(INT32_MIN) || rounded > double(INT32_MAX))
        return false;
    result = int32_t(rounded);
    return true;
}

void PacketDecoder::Reset()
{
    m_formulas.Clear();
    m_checkTexts.clear();
    m_framePrepared = false;
}

void PacketDecoder::ApplyInteger(std::size_t index, InputField& field, int32_t raw)
{
    if (field.formula.empty())
    {
        field.intValue = raw;
        return;
    }
    // A formula without an integer result (not a number, or beyond the
    // 32-bit range) leaves the previous value standing.
    int32_t rounded;
    if (RoundToInt32(m_formulas.Evaluate(index, field.formula, double(raw)), rounded))
        field.intValue = rounded;
}

void PacketDecoder::ApplyFloat(std::size_t index, InputField& field, double raw)
{
    field.floatValue = field.formula.empty() ? float(raw) : m_formulas.Evaluate(index, field.formula, raw);
}

void PacketDecoder::ApplyRawInt(std::size_t index, InputField& field, int32_t raw)
{
    switch (field.type)
    {
    case FIELD_INTEGER:
        ApplyInteger(index, field, raw);
        break;
    case FIELD_FLOAT:
        ApplyFloat(index, field, double(raw));
        break;
    case FIELD_TEXT:
        field.textValue = TextFromCharCode(raw);
        break;
    case FIELD_LIST:
        field.textValue = ChoiceText(field, raw);
        break;
    default:
        break;
    }
}

const std::string& PacketDecoder::NarrowCheckText(std::size_t index, const InputField& field)
{
    if (index >= m_checkTexts.size())
        m_checkTexts.resize(index + 1);
    CheckText& cached = m_checkTexts[index];
    if (cached.text != field.checkText)
    {
        cached.text = field.checkText;
        cached.narrow = Narrow(field.checkText);
    }
    return cached.narrow;
}

void PacketDecoder::PrepareFrame(const InputFrame& frame)
{
    if (m_framePrepared && m_frameHeader == frame.header && m_frameFooter == frame.footer &&
        m_frameSeparator == frame.separator)
        return;
    m_frameHeader = frame.header;
    m_frameFooter = frame.footer;
    m_frameSeparator = frame.separator;
    m_header = Narrow(frame.header);
    m_footer = Narrow(frame.footer);
    std::memset(m_isSeparator, 0, sizeof(m_isSeparator));
    for (unsigned char c : Narrow(frame.separator))
        m_isSeparator[c] = true;
    m_framePrepared = true;
}

DecodeOutcome PacketDecoder::DecodeAscii(const unsigned char* bytes, std::size_t count, const InputFrame& frame,
                                         std::vector<InputField>& fields)
{
    PrepareFrame(frame);
    const char* text = reinterpret_cast<const char*>(bytes);
    const void* zero = count ? std::memchr(text, 0, count) : NULL;
    const std::size_t length = zero ? std::size_t(static_cast<const char*>(zero) - text) : count;
    std::size_t position = 0;

    // Runs of separators count as one, so a token is never empty.
    const char* token = NULL;
    std::size_t tokenLength = 0;
    auto nextToken = [&]() {
        while (position < length && m_isSeparator[static_cast<unsigned char>(text[position])])
            ++position;
        if (position >= length)
            return false;
        token = text + position;
        while (position < length && !m_isSeparator[static_cast<unsigned char>(text[position])])
            ++position;
        tokenLength = std::size_t(text + position - token);
        return true;
    };

    if (!nextToken())
        return DECODE_COMPLETE;
    if (!SameBytes(token, tokenLength, m_header))
        return DECODE_DISCARDED;

    // The whole packet is looked at before any record is written: one that
    // does not match its description (a token missing, a check token that
    // is not its text, no footer where it belongs) changes nothing.
    m_tokens.clear();
    for (int64_t k = 0; k < int64_t(frame.count); ++k)
    {
        if (!nextToken())
            return DECODE_DISCARDED;
        const std::size_t index = std::size_t(k);
        if (index < fields.size() && fields[index].type == FIELD_CHECK &&
            !SameBytes(token, tokenLength, NarrowCheckText(index, fields[index])))
            return DECODE_DISCARDED;
        m_tokens.push_back(Token{token, tokenLength});
    }
    // Without a footer the packet ends with its last field; tokens after the
    // footer are not the packet's.
    const bool footerFollows = nextToken();
    if (footerFollows != !m_footer.empty() || (footerFollows && !SameBytes(token, tokenLength, m_footer)))
        return DECODE_DISCARDED;

    for (std::size_t index = 0; index < m_tokens.size() && index < fields.size(); ++index)
    {
        const char* token = m_tokens[index].text;
        const std::size_t tokenLength = m_tokens[index].length;
        InputField& field = fields[index];
        switch (field.type)
        {
        case FIELD_INTEGER:
            ApplyInteger(index, field, ParseDecimalInt(token, token + tokenLength));
            break;
        case FIELD_FLOAT:
            m_number.assign(token, tokenLength);
            ApplyFloat(index, field, std::strtod(m_number.c_str(), NULL));
            break;
        case FIELD_TEXT:
            field.textValue = wxString::FromUTF8(token, tokenLength);
            // Bytes that are not UTF-8 still show, read as Latin-1.
            if (field.textValue.empty())
                field.textValue = wxString(token, wxConvISO8859_1, tokenLength);
            break;
        case FIELD_LIST:
            // The token is the code, shown as its choice as the binary and
            // polled types show theirs.
            field.textValue = ChoiceText(field, ParseDecimalInt(token, token + tokenLength));
            break;
        default:
            break;
        }
    }
    return DECODE_COMPLETE;
}

DecodeOutcome PacketDecoder::DecodeBinary(const unsigned char* bytes, std::size_t count,
                                          std::vector<InputField>& fields)
{
    const int64_t totalBits = int64_t(count) * 8;
    // Every check record, and the packet's length, are looked at before any
    // record is written: a packet that fails one, or is shorter than its
    // description, changes nothing.
    int64_t position = 0;
    for (const InputField& field : fields)
    {
        if (field.type < FIELD_CHECK || field.type > FIELD_LIST)
            continue;
        // A negative width covers nothing rather than stepping backwards.
        const int64_t length = field.length > 0 ? field.length : 0;
        if (length > totalBits - position)
            return DECODE_DISCARDED;
        if (field.type == FIELD_CHECK)
        {
            // Expected bits above the 32nd are 0.
            for (int64_t k = 0; k < length; ++k)
            {
                const int64_t expectedIndex = length - 1 - k;
                const unsigned expected =
                    expectedIndex < 32 ? (uint32_t(field.checkBits) >> expectedIndex) & 1u : 0u;
                if (BitAt(bytes, totalBits, position + k) != expected)
                    return DECODE_DISCARDED;
            }
        }
        position += length;
    }

    position = 0;
    for (std::size_t index = 0; index < fields.size(); ++index)
    {
        InputField& field = fields[index];
        if (field.type < FIELD_CHECK || field.type > FIELD_LIST)
            continue;
        const int64_t length = field.length > 0 ? field.length : 0;
        if (field.type != FIELD_CHECK)
        {
            // The field's first bit is its most significant; of a field wider
            // than 32 bits only the last 32 count.
            uint32_t raw = 0;
            for (int64_t k = std::max<int64_t>(0, length - 32); k < length; ++k)
                raw = (raw << 1) | BitAt(bytes, totalBits, position + k);
            ApplyRawInt(index, field, int32_t(raw));
        }
        position += length;
    }
    return DECODE_COMPLETE;
}

void PacketDecoder::DecodePoll(const int32_t* values, std::size_t count, std::vector<InputField>& fields,
                               const uint8_t* states)
{
    // A place the poll holds no reading for leaves its record as it was:
    // a failed read is not a 0 from the module.
    for (std::size_t index = 0; index < fields.size() && index < count; ++index)
        if (states == NULL || states[index] == POLL_PLACE_READ)
            ApplyRawInt(index, fields[index], values[index]);
}
