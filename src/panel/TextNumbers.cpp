/*
 * Reads numbers from text for the description and template files and from fields the user types
 * into. The integer readers share one templated scan, used over wxString iterators and raw char
 * ranges, each with its own white-space test, and every result is held within the 32-bit range.
 * Decimals go through UTF-8 and strtod; bit strings and ports are walked character by character.
 */
#include "TextNumbers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>

namespace
{
// Holds a 64-bit result at the 32-bit ends, so 3000000000 gives INT32_MAX.
int32_t Saturate(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

// Shared scan over any character sequence; digits beyond the 32-bit range
// stop growing the value instead of overflowing.
template <typename Iter, typename IsSpace>
int32_t ScanInteger(Iter it, Iter end, int base, IsSpace isSpace)
{
    while (it != end && isSpace(*it))
        ++it;
    bool negative = false;
    if (it != end && (*it == '+' || *it == '-'))
    {
        negative = (*it == '-');
        ++it;
    }
    // The prefix is skipped only in base 16, and only when a hex digit follows it, so "0xg" reads
    // as 0.
    if (base == 16 && it != end && *it == '0')
    {
        Iter next = it;
        ++next;
        if (next != end && (*next == 'x' || *next == 'X'))
        {
            Iter afterPrefix = next;
            ++afterPrefix;
            // "0x" without a digit after it is the number 0 followed by text.
            if (afterPrefix != end && std::iswxdigit(wint_t(*afterPrefix)))
                it = afterPrefix;
        }
    }
    int64_t value = 0;
    // Growth stops once the value passes INT32_MAX + 1, so the value stays far inside 64 bits.
    // Letting it reach exactly INT32_MAX + 1 means "-2147483648" comes out as INT32_MIN and not
    // one above it.
    const int64_t limit = int64_t(INT32_MAX) + 1;
    for (; it != end; ++it)
    {
        int digit;
        auto c = *it;
        if (c >= '0' && c <= '9')
            digit = int(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = int(c - 'a') + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = int(c - 'A') + 10;
        else
            break;
        if (value <= limit)
            value = value * base + digit;
    }
    return Saturate(negative ? -value : value);
}
}

int32_t ParseDecimalInt(const wxString& text)
{
    return ScanInteger(text.begin(), text.end(), 10, [](wxUniChar c) { return std::iswspace(wint_t(c.GetValue())) != 0; });
}

int32_t ParseDecimalInt(const char* text, const char* end)
{
    return ScanInteger(text, end, 10, [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

int32_t ParseHexInt(const wxString& text)
{
    // The narrow conversion of the original reader only matters for ASCII
    // digits, which every character set shares.
    return ScanInteger(text.begin(), text.end(), 16, [](wxUniChar c) { return std::iswspace(wint_t(c.GetValue())) != 0; });
}

double ParseDecimalDouble(const wxString& text)
{
    const wxScopedCharBuffer narrow = text.utf8_str();
    // With no end pointer, any text after the number is ignored, and text with no number gives
    // 0.0.
    return std::strtod(narrow.data(), NULL);
}

int32_t ParseBitString(const wxString& text, int length)
{
    if (length <= 0)
        return 0;
    uint32_t bits = 0;
    int position = 0;
    for (wxString::const_iterator it = text.begin(); it != text.end() && position < length; ++it, ++position)
    {
        // With length 4 and "1010", positions 0 to 3 map to bits 3 to 0, giving 10. With length
        // 40, the first 8 positions have indices of 32 and above and drop out.
        int bitIndex = length - 1 - position;
        if (*it == '1' && bitIndex < 32)
            bits |= uint32_t(1) << bitIndex;
    }
    return int32_t(bits);
}

bool ParseTcpPort(const wxString& text, int* port)
{
    if (text.IsEmpty())
        return false;
    long value = 0;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
    {
        const wxUniChar c = *it;
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (long(c.GetValue()) - '0');
        // The check after each digit keeps long from overflowing, so "65536" fails on its last
        // digit. Leading zeros pass: "080" gives 80. On failure, *port is left untouched.
        if (value > 65535)
            return false;
    }
    // This rejects "0" and "000".
    if (value < 1)
        return false;
    if (port != NULL)
        *port = int(value);
    return true;
}
