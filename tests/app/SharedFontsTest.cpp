// The fonts that several windows share, and when they are made.

#include "TestSupport.h"
#include "common.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
// Runs the program with the given environment settings in front and returns
// what it wrote to its standard streams.
std::string ProgramOutput(const std::string& environment)
{
    const std::string command = "env " + environment + " '" + VELQUIN_PROGRAM + "' 2>&1";
    std::string output;
    FILE* program = popen(command.c_str(), "r");
    if (program == NULL)
        return output;
    char chunk[512];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof(chunk), program)) > 0)
        output.append(chunk, count);
    pclose(program);
    return output;
}
}

TEST(SharedFonts, SixFontsOfTheDefaultFamilyInTheirOrder)
{
    struct Row
    {
        int index;
        int points;
        wxFontWeight weight;
        wxFontStyle style;
    };
    const Row rows[] = {
        {FONT_TITLE_20_BOLD, 20, wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL},
        {FONT_11_BOLD, 11, wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL},
        {FONT_10_BOLD, 10, wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL},
        {FONT_9_BOLD, 9, wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL},
        {FONT_8_BOLD, 8, wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL},
        {FONT_8_ITALIC, 8, wxFONTWEIGHT_NORMAL, wxFONTSTYLE_ITALIC},
    };
    for (const Row& row : rows)
    {
        const wxFont& font = SharedFonts[row.index];
        ASSERT_TRUE(font.IsOk()) << "font " << row.index;
        EXPECT_EQ(font.GetPointSize(), row.points) << "font " << row.index;
        EXPECT_EQ(font.GetWeight(), row.weight) << "font " << row.index;
        EXPECT_EQ(font.GetStyle(), row.style) << "font " << row.index;
        EXPECT_FALSE(font.GetUnderlined()) << "font " << row.index;
        EXPECT_EQ(&SharedFonts[row.index], &font) << "font " << row.index << " is made once and kept";
    }
}

TEST(SharedFonts, ProgramDoesNoFontWorkBeforeTheToolkitStarts)
{
    // Without a display the toolkit's start fails at once, so whatever the
    // font machinery (which reports its configuration loads under FC_DEBUG)
    // did by then happened before main.
    TempWorkDir dir(true);
    const std::string output = ProgramOutput("-u DISPLAY -u WAYLAND_DISPLAY FC_DEBUG=1024");
    ASSERT_NE(output.find("Unable to initialize GTK"), std::string::npos)
        << "the program did not reach the toolkit's start:\n" << output;
    EXPECT_EQ(output.find("Loading config file"), std::string::npos)
        << "fonts were made before the toolkit started:\n" << output;
}
