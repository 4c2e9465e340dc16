#ifndef VELQUIN_GENERICWIDGETCACHE_H
#define VELQUIN_GENERICWIDGETCACHE_H

// What a widget keeps between paints so that a paint only draws: turning a
// picture into a bitmap, and rotating the needle, cost far more than drawing.
// Used by the widget's own sources only.

#include "GenericWidget.h"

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

struct GenericWidget::DrawingCache
{
    PictureBitmap background;
    PictureBitmap alertOn;
    PictureBitmap alertOff;
    PictureBitmap barPattern;
    RotatedNeedle needle;

    void Forget()
    {
        background.Forget();
        alertOn.Forget();
        alertOff.Forget();
        barPattern.Forget();
        needle.Forget();
    }
};

#endif
