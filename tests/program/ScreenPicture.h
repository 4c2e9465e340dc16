#ifndef VELQUIN_SCREENPICTURE_H
#define VELQUIN_SCREENPICTURE_H

#include <cstdint>
#include <string>
#include <vector>

// A screenshot read back as pixels (through ImageMagick's converter), to
// tell a live panel from a blank window and a changing value from a still
// one.
class ScreenPicture
{
public:
    struct Area
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    ScreenPicture() = default;
    explicit ScreenPicture(const std::string& path);

    bool Loaded() const { return m_width > 0 && m_height > 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Area Whole() const { return Area{0, 0, m_width, m_height}; }
    // Red, green and blue packed as 0xRRGGBB; 0 outside the picture.
    uint32_t Pixel(int x, int y) const;

    // Pixels of the area (cut to both pictures) that differ between them.
    static long Differing(const ScreenPicture& a, const ScreenPicture& b, const Area& area);
    // How many colours the area holds: a blank window has one or two.
    size_t Colours(const Area& area) const;
    // Pixels of the area whose colour is near the given one (each channel
    // within the tolerance).
    long Near(uint32_t colour, int tolerance, const Area& area) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_rgb;
};

#endif
