#ifndef VELQUIN_TEXTEXTENTCACHE_H
#define VELQUIN_TEXTEXTENTCACHE_H

#include "common.h"

#include <wx/hashmap.h>

#include <unordered_map>
#include <vector>

// What a drawing context measured for the texts it was given, kept per font.
// Measuring a text lays it out in full, which costs more than drawing a kept
// picture of it; and a panel's values and a chart's labels come back to the
// same texts again and again. Whoever keeps one measures through contexts of
// one kind (off-screen bitmaps, say), which all measure a text alike.
class TextExtentCache
{
public:
    struct Extent
    {
        wxCoord width = 0;
        wxCoord height = 0;
        wxCoord descent = 0;
        wxCoord leading = 0;
    };

    // most: the texts kept for all fonts together; past it the font's texts
    // are measured afresh.
    explicit TextExtentCache(size_t most = 1024);

    // As dc.GetTextExtent of the text in the font, measured on dc once.
    const Extent& TextExtent(wxDC& dc, const wxString& text, const wxFont& font);
    // As dc.GetMultiLineTextExtent of the text in the font, measured on dc once.
    wxSize MultiLineExtent(wxDC& dc, const wxString& text, const wxFont& font);

    size_t Count() const { return m_count; }
    void Forget();

private:
    typedef std::unordered_map<wxString, Extent, wxStringHash, wxStringEqual> Texts;
    struct FontTexts
    {
        wxFont font;
        Texts singleLine;
        Texts multiLine;
    };
    FontTexts& TextsOf(const wxFont& font);
    // Makes room for one more text of the font.
    void Admit(FontTexts& texts);

    size_t m_most;
    size_t m_count = 0;
    std::vector<FontTexts> m_fonts;
};

#endif
