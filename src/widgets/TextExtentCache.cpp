/*
 * Measures texts on a drawing context once and keeps the results per font, with single-line and
 * multi-line measurements apart but under one count shared by all fonts. TextExtent and
 * MultiLineExtent both find the font's entry through TextsOf and return a kept result when there
 * is one. Otherwise they measure, call Admit to make room and then store the result. Forget drops
 * fonts and texts alike.
 */
#include "TextExtentCache.h"

TextExtentCache::TextExtentCache(size_t most)
    : m_most(most > 0 ? most : 1)
{
}

TextExtentCache::FontTexts& TextExtentCache::TextsOf(const wxFont& font)
{
    // A font is usually the very same object as the one before; fonts made
    // apart that describe the same font measure alike.
    for (FontTexts& texts : m_fonts)
        if (texts.font.IsSameAs(font))
            return texts;
    // The second pass lets a separately made font with the same description share the first one's
    // entry.
    for (FontTexts& texts : m_fonts)
        if (texts.font == font)
            return texts;
    // Fonts leave m_fonts only through Forget; Admit clears their texts but keeps the entries.
    m_fonts.push_back(FontTexts());
    m_fonts.back().font = font;
    return m_fonts.back();
}

void TextExtentCache::Admit(FontTexts& texts)
{
    if (m_count < m_most)
    {
        ++m_count;
        return;
    }
    // Full: this font's texts go, or every font's when this one holds none.
    size_t dropped = texts.singleLine.size() + texts.multiLine.size();
    if (dropped == 0)
    {
        for (FontTexts& other : m_fonts)
        {
            other.singleLine.clear();
            other.multiLine.clear();
        }
        m_count = 1;
        return;
    }
    texts.singleLine.clear();
    texts.multiLine.clear();
    m_count = m_count - dropped + 1;
}

const TextExtentCache::Extent& TextExtentCache::TextExtent(wxDC& dc, const wxString& text, const wxFont& font)
{
    FontTexts& texts = TextsOf(font);
    Texts::const_iterator known = texts.singleLine.find(text);
    if (known != texts.singleLine.end())
        return known->second;
    Extent extent;
    dc.GetTextExtent(text, &extent.width, &extent.height, &extent.descent, &extent.leading, &font);
    // Admit runs before the store, so the count already includes the new text.
    Admit(texts);
    // The returned reference lives until a later Admit clears this font's texts, or until Forget.
    return texts.singleLine.emplace(text, extent).first->second;
}

wxSize TextExtentCache::MultiLineExtent(wxDC& dc, const wxString& text, const wxFont& font)
{
    FontTexts& texts = TextsOf(font);
    Texts::const_iterator known = texts.multiLine.find(text);
    if (known != texts.multiLine.end())
        return wxSize(known->second.width, known->second.height);
    const wxFont before = dc.GetFont();
    dc.SetFont(font);
    Extent extent;
    dc.GetMultiLineTextExtent(text, &extent.width, &extent.height);
    // The earlier font is restored only when it was valid.
    if (before.IsOk())
        dc.SetFont(before);
    Admit(texts);
    texts.multiLine.emplace(text, extent);
    return wxSize(extent.width, extent.height);
}

void TextExtentCache::Forget()
{
    m_fonts.clear();
    m_count = 0;
}
