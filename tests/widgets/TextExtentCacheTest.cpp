// Kept text extents are what the drawing context itself measures, for the
// font they were measured in, however full the cache has become.

#include "TextExtentCache.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include <string>
#include <vector>

namespace
{
struct Measured
{
    wxCoord width = 0, height = 0, descent = 0, leading = 0;
};

Measured MeasuredBy(wxDC& dc, const wxString& text, const wxFont& font)
{
    Measured measured;
    dc.GetTextExtent(text, &measured.width, &measured.height, &measured.descent, &measured.leading, &font);
    return measured;
}
}

TEST(TextExtentCache, EveryTextHasTheExtentItsContextMeasuresInItsFont)
{
    wxBitmap bitmap(64, 64, 24);
    wxMemoryDC dc(bitmap);
    // Fonts that differ, and two that are made apart but describe the same font.
    const std::vector<wxFont> fonts = {
        wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL),
        wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD),
        wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL),
        wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL),
    };
    const std::vector<wxString> texts = {wxT("0.5"), wxT("12.50 km/h"), wxT("Temperature [°C]"), wxT("W"),
                                         wxT(""), wxT("two\nlines")};
    // Room for every text, and so little that the cache runs full over and over.
    for (size_t most : {100u, 5u})
    {
        TextExtentCache cache(most);
        for (int round = 0; round < 3; ++round)
            for (const wxFont& font : fonts)
                for (const wxString& text : texts)
                {
                    SCOPED_TRACE(testing::Message() << "\"" << text.utf8_str().data() << "\" in "
                                                    << font.GetNativeFontInfoDesc().utf8_str().data() << ", round "
                                                    << round << ", " << most << " kept");
                    const Measured expected = MeasuredBy(dc, text, font);
                    const TextExtentCache::Extent kept = cache.TextExtent(dc, text, font);
                    EXPECT_EQ(kept.width, expected.width);
                    EXPECT_EQ(kept.height, expected.height);
                    EXPECT_EQ(kept.descent, expected.descent);
                    EXPECT_EQ(kept.leading, expected.leading);

                    dc.SetFont(font);
                    const wxSize lines = dc.GetMultiLineTextExtent(text);
                    // Measuring in another font leaves the context's own font as it was.
                    dc.SetFont(fonts[2]);
                    EXPECT_EQ(cache.MultiLineExtent(dc, text, font), lines);
                    EXPECT_TRUE(dc.GetFont().IsSameAs(fonts[2]));
                    EXPECT_LE(cache.Count(), most);
                }
    }
}

TEST(TextExtentCache, ATextIsMeasuredOnlyOnceWhileItIsKept)
{
    wxBitmap bitmap(64, 64, 24);
    wxMemoryDC dc(bitmap);
    const wxFont font(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    TextExtentCache cache(100);
    for (int value = 0; value < 50; ++value)
        cache.TextExtent(dc, wxString::Format(wxT("%d"), value), font);
    EXPECT_EQ(cache.Count(), 50u);
    // The same texts again: nothing new is kept.
    for (int value = 0; value < 50; ++value)
        cache.TextExtent(dc, wxString::Format(wxT("%d"), value), font);
    EXPECT_EQ(cache.Count(), 50u);
    // A font made apart that describes the same font shares them.
    const wxFont same(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    cache.TextExtent(dc, wxT("7"), same);
    EXPECT_EQ(cache.Count(), 50u);
}
