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

inline const wxFont SharedFonts[SHARED_FONT_COUNT] = {
    wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString, wxFONTENCODING_DEFAULT),
    wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString, wxFONTENCODING_DEFAULT),
    wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString, wxFONTENCODING_DEFAULT),
    wxFont(9, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString, wxFONTENCODING_DEFAULT),
    wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString, wxFONTENCODING_DEFAULT),
    wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL, false, wxEmptyString, wxFONTENCODING_DEFAULT),
};

#endif
