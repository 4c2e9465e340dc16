#ifndef VELQUIN_GENERICWIDGETCACHE_H
#define VELQUIN_GENERICWIDGETCACHE_H

// What a widget keeps between paints so that a paint only draws: turning a
// picture into a bitmap, and rotating the needle, cost far more than drawing.
// Used by the widget's own sources only.

#include "GenericWidget.h"
#include "TextExtentCache.h"
#include "TextPictures.h"

// A bitmap made from a picture, made again only when the picture changes.
// The cache holds a reference to the picture it was made from: every change
// of a picture through the toolkit either assigns a new one or, the data
// being shared, gives the picture its own copy first, so a differing
// reference is exactly a changed picture.
class PictureBitmap
{
public:
    const wxBitmap& Get(const wxImage& picture)
    {
        if (!m_source.IsOk() || !m_source.IsSameAs(picture))
        {
            m_source = picture;
            m_bitmap = wxBitmap(picture);
        }
        return m_bitmap;
    }
    void Forget()
    {
        m_source = wxImage();
        m_bitmap = wxBitmap();
    }

private:
    wxImage m_source;
    wxBitmap m_bitmap;
};

// The needle as last rotated: a paint at the same angle reuses it.
class RotatedNeedle
{
public:
    // Whether the cached rotation is of this picture, angle and pivot.
    bool Matches(const wxImage& picture, float angle, const wxPoint& pivot) const
    {
        return m_valid && m_source.IsSameAs(picture) && m_angle == angle && m_pivot == pivot;
    }
    void Store(const wxImage& picture, float angle, const wxPoint& pivot, const wxImage& rotated,
               const wxPoint& offset)
    {
        m_source = picture;
        m_angle = angle;
        m_pivot = pivot;
        m_bitmap = wxBitmap(rotated);
        m_offset = offset;
        m_valid = true;
    }
    void Forget()
    {
        m_valid = false;
        m_source = wxImage();
        m_bitmap = wxBitmap();
    }
    const wxBitmap& Bitmap() const { return m_bitmap; }
    const wxPoint& Offset() const { return m_offset; }

private:
    bool m_valid = false;
    wxImage m_source;
    float m_angle = 0;
    wxPoint m_pivot;
    wxBitmap m_bitmap;
    wxPoint m_offset;
};

// A text as the context would draw it, kept as a picture with transparency
// around the glyphs: drawing that picture gives the pixels of drawing the
// text, at a fraction of the cost. A text that changes on every paint gains
// nothing from it, so such a text is kept only once it has been drawn the
// same twice running.
class TextStamp
{
public:
    // keepAtOnce: the text rarely changes (a label), keep it from the first paint.
    void Draw(wxDC& dc, const wxString& text, const wxFont& font, const wxColour& colour, const wxPoint& at,
              bool keepAtOnce);
    void Forget()
    {
        m_drawn = false;
        m_picture = wxBitmap();
    }
    // Room around a text for glyph parts that reach past its extent.
    static int Margin(const wxFont& font) { return TextPictures::Margin(font); }

private:
    bool m_drawn = false;
    wxString m_text;
    wxFont m_font;
    wxColour m_colour;
    wxBitmap m_picture;
    int m_margin = 0;
};

// The background picture with the dynamic scale already drawn on it. The
// scale does not depend on the value, so it is drawn once rather than on
// every paint. That gives the very pixels of drawing the scale over the
// background on the panel only when the background is opaque (what lies
// under it on the panel is then exactly the picture) and the whole scale
// lies on it; otherwise the scale is drawn on the panel each time.
class ScaleComposite
{
public:
    // Everything the scale is drawn from, besides the type and the picture.
    struct Settings
    {
        int x, y;
        float graphicalScale, tickStep, labelStep, lower, higher, sensibility, textSensibility;
        wxColour lineColour;
        int redZones;
        bool operator==(const Settings& other) const
        {
            return x == other.x && y == other.y && graphicalScale == other.graphicalScale &&
                   tickStep == other.tickStep && labelStep == other.labelStep && lower == other.lower &&
                   higher == other.higher && sensibility == other.sensibility &&
                   textSensibility == other.textSensibility && lineColour == other.lineColour &&
                   redZones == other.redZones;
        }
    };

    bool Matches(const Settings& settings, const wxImage& background, const wxFont& font) const
    {
        return m_made && m_settings == settings && m_background.IsSameAs(background) && m_font.IsSameAs(font);
    }
    void Store(const Settings& settings, const wxImage& background, const wxFont& font, const wxBitmap& composite)
    {
        m_made = true;
        m_settings = settings;
        m_background = background;
        m_font = font;
        m_composite = composite;
    }
    void Forget()
    {
        m_made = false;
        m_background = wxImage();
        m_composite = wxBitmap();
    }
    // Invalid when the scale must be drawn on the panel.
    const wxBitmap& Composite() const { return m_composite; }

private:
    bool m_made = false;
    Settings m_settings;
    wxImage m_background;
    wxFont m_font;
    wxBitmap m_composite;
};

struct GenericWidget::DrawingCache
{
    PictureBitmap background;
    PictureBitmap alertOn;
    PictureBitmap alertOff;
    PictureBitmap barPattern;
    RotatedNeedle needle;
    ScaleComposite scale;
    TextStamp valueText;
    TextStamp label;
    // The numbers of the dynamic scale where it is drawn on the panel.
    TextPictures scaleNumbers{64};
    // The extents of the value texts measured for looks: a value comes back
    // to the texts it has shown.
    TextExtentCache valueExtents;
    // The context on which DrawBackground last drew the composite, so that
    // the DrawDynamicScale following it in the same paint draws nothing more.
    const wxDC* scaleDrawnWithBackground = NULL;

    void Forget()
    {
        background.Forget();
        alertOn.Forget();
        alertOff.Forget();
        barPattern.Forget();
        needle.Forget();
        scale.Forget();
        valueText.Forget();
        label.Forget();
        scaleNumbers = TextPictures(64);
        valueExtents.Forget();
    }
};

// The composite for the widget's current settings, made when they changed;
// null when the scale cannot be drawn on the background beforehand.
const wxBitmap* BackgroundWithScale(const GenericWidget& widget, ScaleComposite& cache);

#endif
