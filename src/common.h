#ifndef VELQUIN_COMMON_H
#define VELQUIN_COMMON_H

// Included by every source of the program: the version text and the fonts
// that several windows share.

#include <wx/wx.h>

inline const wxString AppVersion = wxT("1.1.2");

// 20, 11, 10, 9 and 8 point bold, then 8 point italic; all of the default family.
enum SharedFontIndex
{
    FONT_TITLE_20_BOLD = 0,
    FONT_11_BOLD,
    FONT_10_BOLD,
    FONT_9_BOLD,
    FONT_8_BOLD,
    FONT_8_ITALIC,
    SHARED_FONT_COUNT
};

// The fonts are made on first use, once the toolkit runs: a font made during
// static initialisation sets the font machinery going before main.
class SharedFontTable
{
public:
    const wxFont& operator[](int index) const
    {
        static const wxFont fonts[SHARED_FONT_COUNT] = {
            MakeFont(20, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD),
            MakeFont(11, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD),
            MakeFont(10, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD),
            MakeFont(9, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD),
            MakeFont(8, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD),
            MakeFont(8, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL),
        };
        wxASSERT_MSG(index >= 0 && index < SHARED_FONT_COUNT, wxT("no such shared font"));
        return fonts[index >= 0 && index < SHARED_FONT_COUNT ? index : 0];
    }

private:
    static wxFont MakeFont(int points, wxFontStyle style, wxFontWeight weight)
    {
        return wxFont(points, wxFONTFAMILY_DEFAULT, style, weight, false, wxEmptyString, wxFONTENCODING_DEFAULT);
    }
};

inline const SharedFontTable SharedFonts;

#endif
