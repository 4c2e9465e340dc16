#ifndef VELQUIN_PACKETDECODER_H
#define VELQUIN_PACKETDECODER_H

#include "common.h"
#include "FormulaEvaluator.h"
#include "InputField.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

enum DecodeOutcome
{
    DECODE_COMPLETE = 0,   // show the records: update the widgets and redraw
    DECODE_DISCARDED       // not whole, or a header, check or footer mismatch: show nothing, change nothing
};

// What a widget bound to a field takes from it: a number, or a text shown
// instead of the number ("ERROR" for a check field or no field at all).
struct WidgetValue
{
    bool isText = true;
    float number = 0.0f;
    wxString text;
};

// The first record whose id equals `id`, or NULL.
const InputField* FindFieldById(const std::vector<InputField>& fields, int id);
WidgetValue WidgetValueOf(const InputField* field);

// Text of the one character whose code is `code`; empty for 0 and for codes
// that name no character.
wxString TextFromCharCode(int32_t code);

// Rounds to the nearest integer, halves away from zero. A value that is not a
// number or lies outside the 32-bit range has no integer: the caller keeps
// what it had.
bool RoundToInt32(float value, int32_t& result);

// Decodes packets into the value members of a field list. It keeps the
// compiled formulas and the narrow forms of the framing between packets, and
// checks them against the description on every packet, so it never shows a
// stale result after the records change; nothing of a packet survives it.
class PacketDecoder
{
public:
    DecodeOutcome DecodeAscii(const unsigned char* bytes, std::size_t count, const InputFrame& frame,
                              std::vector<InputField>& fields);
    DecodeOutcome DecodeBinary(const unsigned char* bytes, std::size_t count, std::vector<InputField>& fields);
    // Values of a poll result; states (one per value, the link's poll value
    // states: 1 read, 0 no new value, 2 no reading stands) say which places
    // hold a reading. Null states: every value was read.
    enum
    {
        POLL_PLACE_NO_VALUE = 0,
        POLL_PLACE_READ = 1,
        POLL_PLACE_STALE = 2
    };
    void DecodePoll(const int32_t* values, std::size_t count, std::vector<InputField>& fields,
                    const uint8_t* states = NULL);

    // Forgets the compiled formulas; called when the field list is rebuilt.
    void Reset();

private:
    void ApplyInteger(std::size_t index, InputField& field, int32_t raw);
    void ApplyFloat(std::size_t index, InputField& field, double raw);
    void ApplyRawInt(std::size_t index, InputField& field, int32_t raw);
    const std::string& NarrowCheckText(std::size_t index, const InputField& field);
    void PrepareFrame(const InputFrame& frame);

    FormulaCache m_formulas;

    wxString m_frameHeader;
    wxString m_frameFooter;
    wxString m_frameSeparator;
    bool m_framePrepared = false;
    std::string m_header;
    std::string m_footer;
    bool m_isSeparator[256] = {};

    struct CheckText
    {
        wxString text;
        std::string narrow;
    };
    std::vector<CheckText> m_checkTexts;
    std::string m_number;   // a float token, terminated for strtod
    // The field tokens of the packet in hand, read once it has matched.
    struct Token
    {
        const char* text;
        std::size_t length;
    };
    std::vector<Token> m_tokens;
};

#endif
