#ifndef VELQUIN_TEXTNUMBERS_H
#define VELQUIN_TEXTNUMBERS_H

#include "common.h"

#include <cstdint>

// Number forms of the description and template files. Every reader takes
// as much of the text as forms a number and gives 0 for none; values past
// the 32-bit range are held at its ends rather than wrapping.

// Leading white space, an optional sign, then decimal digits.
int32_t ParseDecimalInt(const wxString& text);
int32_t ParseDecimalInt(const char* text, const char* end);

// Leading white space, an optional sign, an optional 0x or 0X, then
// hexadecimal digits.
int32_t ParseHexInt(const wxString& text);

// A decimal number with a point as separator, as far as the text's start
// forms one (0.0 for none).
double ParseDecimalDouble(const wxString& text);

// Bit string over `length` positions: character i sets bit (length-1-i)
// when it is '1'. Bits above the 32nd drop out, so only the last 32
// positions can count.
int32_t ParseBitString(const wxString& text, int length);

// A TCP port as the user gives it: decimal digits only (no sign, no blank,
// no point), with a value from 1 to 65535. False for anything else; a
// number cut to 16 bits would name another port.
bool ParseTcpPort(const wxString& text, int* port);

#endif
