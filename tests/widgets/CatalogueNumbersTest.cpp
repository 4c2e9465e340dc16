/*
 * Table-driven checks of the parsers for the catalogue's number attributes. Integers take leading
 * whitespace, an optional sign and the decimal digits that follow; any trailing text is ignored
 * and the result is clamped to the int range. Decimals take the longest valid decimal prefix, with
 * an optional exponent, and are clamped to the largest finite double. Text that does not start
 * with a number reads as 0.
 */
#include "CatalogueNumbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

namespace
{
struct IntegerRow
{
    const char* text;
    int expected;
};

struct DecimalRow
{
    const char* text;
    double expected;
};
}

TEST(CatalogueNumbers, IntegerAttributesReadTheLeadingNumber)
{
    // Reading stops at the first character that is not a digit. "0x1F" stops at the x and gives 0,
    // "3.9" stops at the point and gives 3, and "+ 5" gives 0 because a space follows the sign.
    const IntegerRow rows[] = {
        {"", 0},
        {"42", 42},
        {"-7", -7},
        {"+15", 15},
        {"   12", 12},
        {"\t\n 9", 9},
        {"12px", 12},
        {"3.9", 3},
        {"-0", 0},
        {"x12", 0},
        {"-", 0},
        {"+ 5", 0},
        {"0x1F", 0},
        {"007", 7},
        {"1 2", 1},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
    };
    for (const IntegerRow& row : rows)
        EXPECT_EQ(ParseCatalogueInteger(wxString::FromUTF8(row.text)), row.expected) << "text \"" << row.text << "\"";
}

TEST(CatalogueNumbers, DecimalAttributesReadTheLongestDecimalNumber)
{
    // An exponent marker with no digits is dropped, so "1e+" gives 1. Names such as inf and nan
    // are not read as numbers, a comma ends the number, and a second point ends it too.
    const DecimalRow rows[] = {
        {"", 0},
        {"0.875", 0.875},
        {"-45", -45},
        {"+225", 225},
        {"  0.5", 0.5},
        {"1e2", 100},
        {"1.5E-1", 0.15},
        {"2e+3", 2000},
        {"1e", 1},
        {"1e+", 1},
        {"3.25deg", 3.25},
        {"5.", 5},
        {".5", 0.5},
        {"-.25", -0.25},
        {".", 0},
        {"-", 0},
        {"abc", 0},
        {"inf", 0},
        {"nan", 0},
        {"0x10", 0},
        {"1,5", 1},
        {"12.5.3", 12.5},
    };
    for (const DecimalRow& row : rows)
        EXPECT_DOUBLE_EQ(ParseCatalogueDecimal(wxString::FromUTF8(row.text)), row.expected)
            << "text \"" << row.text << "\"";
}

TEST(CatalogueNumbers, DecimalsBeyondTheDoubleRangeStayFinite)
{
    double huge = ParseCatalogueDecimal(wxT("1e999"));
    EXPECT_EQ(huge, DBL_MAX);
    EXPECT_EQ(ParseCatalogueDecimal(wxT("-1e999")), -DBL_MAX);
    // An underflowing value only has to fall between zero and 1e-300; its exact value is not
    // checked.
    EXPECT_GE(ParseCatalogueDecimal(wxT("1e-999")), 0.0);
    EXPECT_LT(ParseCatalogueDecimal(wxT("1e-999")), 1e-300);
}
