#ifndef VELQUIN_TEXTPICTURES_H
#define VELQUIN_TEXTPICTURES_H

#include "common.h"

#include <wx/hashmap.h>

#include <unordered_map>
#include <vector>

// Whether the context draws a picture of a text or a line exactly as it would
// draw the text or line itself: not on a filled text background, not resized
// and with plain copying. Kept pictures are used only on such a context.
inline bool DrawsLikeItsPictures(const wxDC& dc)
{
    double userX, userY, logicalX, logicalY;
    dc.GetUserScale(&userX, &userY);
    dc.GetLogicalScale(&logicalX, &logicalY);
    return dc.GetBackgroundMode() == wxBRUSHSTYLE_TRANSPARENT && dc.GetLogicalFunction() == wxCOPY && userX == 1 &&
           userY == 1 && logicalX == 1 && logicalY == 1;
}

// Texts as a context would draw them, kept as pictures with transparency
// around the glyphs: drawing such a picture gives the pixels of drawing the
// text on a context that draws like its pictures (DrawsLikeItsPictures), at
// a fraction of the cost of laying the text out again. Kept per text, font
// and colour, at most a given number of them.
class TextPictures
{
public:
    explicit TextPictures(size_t most = 256);

    // Draws the text with its top left corner at `at`, from its kept
    // picture (made now if need be), or the context's own way where a
    // picture would not give its pixels. A picture that lies wholly outside
    // `within` (the context's clipping box, say) is left out.
    void Draw(wxDC& dc, const wxString& text, const wxFont& font, const wxColour& colour, const wxPoint& at,
              const wxRect* within = NULL);

    size_t Count() const { return m_count; }

    // The picture of a text: the glyphs on a transparent ground, with
    // Margin(font) pixels around the text's extent; invalid where it cannot
    // be made.
    static wxBitmap Make(const wxString& text, const wxFont& font, const wxColour& colour);
    // Room around a text for glyph parts that reach past its extent.
    static int Margin(const wxFont& font) { return 4 + font.GetPointSize() / 4; }

private:
    struct Kept
    {
        wxFont font;
        wxColour colour;
        std::unordered_map<wxString, wxBitmap, wxStringHash, wxStringEqual> pictures;
    };
    size_t m_most;
    size_t m_count = 0;
    std::vector<Kept> m_kept;
};

#endif
