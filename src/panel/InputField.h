#ifndef VELQUIN_INPUTFIELD_H
#define VELQUIN_INPUTFIELD_H

#include "common.h"

#include <cstdint>
#include <map>

// Input types, stored in templates by name.
enum InputType
{
    INPUT_ASCII = 0,
    INPUT_BINARY = 1,
    INPUT_MODBUS = 2,
    CANBUS_ROSK = 3
};

// Field types of an input description.
enum InputFieldType
{
    FIELD_CHECK = 0,
    FIELD_INTEGER = 1,
    FIELD_FLOAT = 2,
    FIELD_TEXT = 3,
    FIELD_LIST = 4,
    FIELD_NONE = -1    // a type word the reader did not recognise
};

// One signal of the active input description; a plain value record.
struct InputField
{
    int32_t id = -1;
    int type = FIELD_NONE;
    wxString name;
    int length = 0;           // binary: width in bits
    int32_t checkBits = 0;    // binary: expected bits of a check record
    wxString checkText;       // ASCII: expected token of a check field
    int32_t intValue = 0;
    float floatValue = 0.0f;
    wxString textValue;
    std::map<int, wxString> choices;
    wxString formula;
    int function = 0;         // Modbus: 3 holding or 4 input registers
    int slaveId = 0;
    int address = 0;
};

// Framing of an ASCII packet.
struct InputFrame
{
    wxString header;
    wxString footer;
    wxString separator;
    int count = 0;
};

#endif
