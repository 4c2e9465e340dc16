/*
 * Loads an image by piping it through the convert command as an 8-bit binary PPM stream, checks
 * the header and keeps the raw bytes row by row, three per pixel. Pixel packs one pixel's bytes
 * into a number, and Differing, Colours and Near each clip their area to the picture before
 * walking it with Pixel. A picture whose load failed keeps width and height at zero, so every area
 * clips to nothing and every count comes out zero.
 */
#include "ScreenPicture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace
{
// Reads the next number of a binary PPM header, skipping blanks and comments.
bool HeaderNumber(FILE* in, int* number)
{
    // Blanks are skipped, and a '#' discards the rest of its line before reading goes on.
    int c = std::fgetc(in);
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#')
    {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = std::fgetc(in);
        c = std::fgetc(in);
    }
    // A non-digit here, such as EOF on a cut-off header, fails the parse. The digit loop consumes
    // the one byte after the number, so after the third number the stream stands at the pixel
    // data.
    if (c < '0' || c > '9')
        return false;
    *number = 0;
    while (c >= '0' && c <= '9')
    {
        *number = *number * 10 + (c - '0');
        c = std::fgetc(in);
    }
    return true;
}

// Cuts the area to the picture's bounds. Example: x=-5, width 20 in a 10-wide picture gives right
// 10, x 0, width 10; x=12, width 3 gives right 10, x 12, width max(-2,0)=0.
ScreenPicture::Area Clip(ScreenPicture::Area area, int width, int height)
{
    const int right = std::min(area.x + area.width, width), bottom = std::min(area.y + area.height, height);
    area.x = std::max(area.x, 0);
    area.y = std::max(area.y, 0);
    area.width = std::max(right - area.x, 0);
    area.height = std::max(bottom - area.y, 0);
    return area;
}
}

ScreenPicture::ScreenPicture(const std::string& path)
{
    // Eight bits a channel, whatever the file holds.
    FILE* in = popen(("convert '" + path + "' -depth 8 ppm:- 2>/dev/null").c_str(), "r");
    if (in == nullptr)
        return;
    int maximum = 0, width = 0, height = 0;
    // Only P6 with a maximum of 255 is accepted, which is what -depth 8 asks convert to produce.
    if (std::fgetc(in) == 'P' && std::fgetc(in) == '6' && HeaderNumber(in, &width) && HeaderNumber(in, &height) &&
        HeaderNumber(in, &maximum) && maximum == 255 && width > 0 && height > 0)
    {
        // Multiplying as size_t keeps a large width times height from overflowing int.
        m_rgb.resize(size_t(width) * size_t(height) * 3);
        // A short read clears the bytes and leaves width and height at zero, so Loaded stays
        // false.
        if (std::fread(m_rgb.data(), 1, m_rgb.size(), in) == m_rgb.size())
        {
            m_width = width;
            m_height = height;
        }
        else
            m_rgb.clear();
    }
    pclose(in);
}

uint32_t ScreenPicture::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    // Row-major, three bytes a pixel: in a 4-wide picture, pixel (2,1) starts at byte (1*4+2)*3 =
    // 18.
    const uint8_t* p = &m_rgb[(size_t(y) * size_t(m_width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

long ScreenPicture::Differing(const ScreenPicture& a, const ScreenPicture& b, const Area& area)
{
    // Clipping to both pictures compares only pixels that both of them hold.
    const Area inside = Clip(Clip(area, a.m_width, a.m_height), b.m_width, b.m_height);
    long count = 0;
    for (int y = inside.y; y < inside.y + inside.height; ++y)
        for (int x = inside.x; x < inside.x + inside.width; ++x)
            count += a.Pixel(x, y) != b.Pixel(x, y);
    return count;
}

size_t ScreenPicture::Colours(const Area& area) const
{
    const Area inside = Clip(area, m_width, m_height);
    // The set keeps each packed colour once, so its size is the number of distinct colours.
    std::set<uint32_t> colours;
    for (int y = inside.y; y < inside.y + inside.height; ++y)
        for (int x = inside.x; x < inside.x + inside.width; ++x)
            colours.insert(Pixel(x, y));
    return colours.size();
}

long ScreenPicture::Near(uint32_t colour, int tolerance, const Area& area) const
{
    const Area inside = Clip(area, m_width, m_height);
    long count = 0;
    for (int y = inside.y; y < inside.y + inside.height; ++y)
        for (int x = inside.x; x < inside.x + inside.width; ++x)
        {
            const uint32_t p = Pixel(x, y);
            bool near = true;
            // Shifts 0, 8 and 16 test blue, green and red. Example: colour 0x808080 with tolerance
            // 8 against pixel 0x888078 gives differences 8, 0 and 8, so the pixel counts.
            for (int shift = 0; shift <= 16; shift += 8)
                near = near && std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) <= tolerance;
            count += near;
        }
    return count;
}
