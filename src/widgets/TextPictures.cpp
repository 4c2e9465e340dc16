/*
 * Draws texts from bitmaps kept per font and colour, counting pictures across all kept entries.
 * Draw looks up the entry whose colour matches and whose font is the same object or an equal one.
 * On a text's first use it has Make build the picture. Empty text, a context that does not draw
 * like its pictures, and a picture that cannot be made all go through the context's own DrawText.
 */
#include "TextPictures.h"

#include <wx/dcmemory.h>
#include <wx/rawbmp.h>

TextPictures::TextPictures(size_t most)
    : m_most(most > 0 ? most : 1)
{
}

wxBitmap TextPictures::Make(const wxString& text, const wxFont& font, const wxColour& colour)
{
    // With a 12-point font the margin is 4 + 12/4 = 7, so a 50x15 extent gives a 64x29 picture.
    const int margin = Margin(font);
    wxBitmap scratch(8, 8, 24);
    wxMemoryDC measure(scratch);
    measure.SetFont(font);
    const wxSize extent = measure.GetMultiLineTextExtent(text);
    // The scratch bitmap is deselected before it goes out of scope.
    measure.SelectObject(wxNullBitmap);

    wxBitmap picture(extent.x + 2 * margin, extent.y + 2 * margin, 32);
    picture.UseAlpha();
    {
        // Every channel is zeroed, so wherever no glyph is drawn the picture stays transparent. If
        // raw access fails, an invalid bitmap is returned and Draw falls back to drawing the text
        // directly.
        wxAlphaPixelData pixels(picture);
        if (!pixels)
            return wxBitmap();
        wxAlphaPixelData::Iterator row(pixels);
        for (int y = 0; y < pixels.GetHeight(); ++y, row.OffsetY(pixels, 1))
        {
            wxAlphaPixelData::Iterator pixel = row;
            for (int x = 0; x < pixels.GetWidth(); ++x, ++pixel)
            {
                pixel.Red() = 0;
                pixel.Green() = 0;
                pixel.Blue() = 0;
                pixel.Alpha() = 0;
            }
        }
    }
    wxMemoryDC render(picture);
    render.SetFont(font);
    render.SetTextForeground(colour);
    // Drawing at the margin leaves room for glyph parts that reach past the measured extent.
    render.DrawText(text, margin, margin);
    render.SelectObject(wxNullBitmap);
    return picture;
}

void TextPictures::Draw(wxDC& dc, const wxString& text, const wxFont& font, const wxColour& colour,
                        const wxPoint& at, const wxRect* within)
{
    if (text.IsEmpty() || !DrawsLikeItsPictures(dc))
    {
        dc.SetFont(font);
        dc.SetTextForeground(colour);
        dc.DrawText(text, at);
        return;
    }
    Kept* kept = NULL;
    for (Kept& candidate : m_kept)
        if (candidate.colour == colour && (candidate.font.IsSameAs(font) || candidate.font == font))
        {
            kept = &candidate;
            break;
        }
    if (kept == NULL)
    {
        m_kept.push_back(Kept());
        kept = &m_kept.back();
        kept->font = font;
        kept->colour = colour;
    }
    auto known = kept->pictures.find(text);
    if (known == kept->pictures.end())
    {
        const wxBitmap picture = Make(text, font, colour);
        if (!picture.IsOk())
        {
            dc.SetFont(font);
            dc.SetTextForeground(colour);
            dc.DrawText(text, at);
            return;
        }
        // When full, every entry's pictures are dropped but the entries stay. The count restarts
        // at 0 and becomes 1 with the new picture.
        if (m_count >= m_most)
        {
            // Full: the pictures kept go, and are made again as they come back.
            for (Kept& other : m_kept)
                other.pictures.clear();
            m_count = 0;
        }
        known = kept->pictures.emplace(text, picture).first;
        ++m_count;
    }
    const int margin = Margin(font);
    // The area starts one margin up and left of `at`, so the text's top-left lands on `at`.
    const wxRect area(at.x - margin, at.y - margin, known->second.GetWidth(), known->second.GetHeight());
    // The picture is already kept even when it is skipped here.
    if (within != NULL && !within->Intersects(area))
        return;
    // Passing true draws with the picture's transparency.
    dc.DrawBitmap(known->second, area.GetPosition(), true);
}
