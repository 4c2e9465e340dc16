/*
 * Parses catalogue integers and decimals by hand, the way atoi and atof do: skip blanks, take an
 * optional sign and the longest valid number, then ignore the rest. The decimal path copies only
 * the accepted characters into an ASCII string and hands that string to a classic-locale stream.
 */
#include "CatalogueNumbers.h"

#include <climits>
#include <locale>
#include <sstream>
#include <string>

namespace
{
bool IsBlank(wxUniChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

size_t SkipBlanks(const wxString& text)
{
    size_t pos = 0;
    while (pos < text.length() && IsBlank(text[pos]))
        ++pos;
    return pos;
}
}

int ParseCatalogueInteger(const wxString& text)
{
    size_t pos = SkipBlanks(text);
    bool negative = false;
    if (pos < text.length() && (text[pos] == '+' || text[pos] == '-'))
    {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulated as a negative number: its range reaches INT_MIN.
    long long value = 0;
    for (; pos < text.length() && IsDigit(text[pos]); ++pos)
    {
        // For "123" the value goes 0, -1, -12, -123 and is negated at the end. Checking after
        // every digit keeps the long long within about ten times INT_MIN, however many digits
        // follow.
        value = value * 10 - (text[pos].GetValue() - '0');
        if (value < INT_MIN)
            return negative ? INT_MIN : INT_MAX;
    }
    if (negative)
        return static_cast<int>(value);
    // A positive "2147483648" leaves the value at -2147483648, which is below -INT_MAX, so the
    // result saturates to INT_MAX instead of being negated out of range.
    return value < -INT_MAX ? INT_MAX : static_cast<int>(-value);
}

double ParseCatalogueDecimal(const wxString& text)
{
    size_t pos = SkipBlanks(text);
    std::string number;
    // Only ASCII signs, digits, "." and "e" ever reach this string, so narrowing each character to
    // char loses nothing.
    if (pos < text.length() && (text[pos] == '+' || text[pos] == '-'))
        number += static_cast<char>(text[pos++].GetValue());

    size_t mantissaDigits = 0;
    for (; pos < text.length() && IsDigit(text[pos]); ++pos, ++mantissaDigits)
        number += static_cast<char>(text[pos].GetValue());
    if (pos < text.length() && text[pos] == '.')
    {
        number += '.';
        for (++pos; pos < text.length() && IsDigit(text[pos]); ++pos, ++mantissaDigits)
            number += static_cast<char>(text[pos].GetValue());
    }
    // A bare sign, a lone "." or text such as " -.x" reads 0 without consulting the stream.
    if (mantissaDigits == 0)
        return 0;

    // An exponent counts only when at least one digit follows its letter and sign.
    if (pos < text.length() && (text[pos] == 'e' || text[pos] == 'E'))
    {
        size_t exponentPos = pos + 1;
        std::string exponent = "e";
        if (exponentPos < text.length() && (text[exponentPos] == '+' || text[exponentPos] == '-'))
            exponent += static_cast<char>(text[exponentPos++].GetValue());
        size_t exponentDigits = 0;
        for (; exponentPos < text.length() && IsDigit(text[exponentPos]); ++exponentPos, ++exponentDigits)
            exponent += static_cast<char>(text[exponentPos].GetValue());
        // For "2e+" no digit follows the sign, so the exponent is dropped and only "2" is parsed.
        if (exponentDigits > 0)
            number += exponent;
    }

    // The classic locale keeps "." the decimal point; a value beyond the
    // double range comes back as the largest finite double of its sign.
    std::istringstream stream(number);
    stream.imbue(std::locale::classic());
    double value = 0;
    stream >> value;
    return value;
}
