/*
 * Tests the editor panel: how it draws its background, logo, title and grid, which widget it finds
 * under a point, how it moves widgets with the mouse, and how it copies a chosen background
 * picture into an icons folder. Each fixture derives from EditorPanelTest, whose MakePanel,
 * Render, AddWidget and picture helpers build a panel and read back what it draws. Drawn output is
 * compared with DrawBackgroundFresh, a plain reference drawing, or with expected colours at chosen
 * pixels. Mouse tests push wx mouse events through the panel's event handler and then read its
 * move fields, where state 0 is idle, 1 pressed and 2 moving. The background tests write a picture
 * under chosen/ and check the files under icons/ through m_dir.
 */
#include "PanelTestSupport.h"
#include "LivePanelTestSupport.h"
#include "PrivateDisplay.h"
#include "StartPanel.h"
#include "WindowPixels.h"

#include <wx/filename.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// The background drawn the plain way, as it would be without any kept
// bitmap: scaled anew, and every tile drawn on its own.
wxImage DrawBackgroundFresh(const wxImage& picture, int mode, const wxSize& panel)
{
    // A 24-bit bitmap the panel's size, cleared to black. Any pixel no branch draws stays black,
    // and the coverage test depends on that.
    wxBitmap bitmap(panel, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        // An invalid picture forces mode -1, which matches no branch, so only the black fill
        // remains. The tests build their "no background" references this way.
        if (!picture.IsOk())
            mode = -1;
        // Width and height are zero without a picture. Mode 3 divides by them, but it cannot be
        // reached then because mode was forced to -1.
        const int width = picture.IsOk() ? picture.GetWidth() : 0;
        const int height = picture.IsOk() ? picture.GetHeight() : 0;
        if (mode == 0)
            dc.DrawBitmap(wxBitmap(picture), 0, 0, true);
        else if (mode == 1)
        {
            // Fill: scale to the panel width, and if that leaves the panel's height uncovered,
            // scale to the height instead. A 400 x 100 picture on 250 x 120 has aspect 4, so
            // height 250 / 4 = 62 < 120, giving 480 x 120. A 100 x 200 picture gives 250 x 500,
            // which already covers the panel.
            const float aspect = float(width) / float(height);
            int scaledWidth = panel.GetWidth();
            int scaledHeight = int(panel.GetWidth() / aspect);
            if (scaledHeight < panel.GetHeight())
            {
                scaledWidth = int(aspect * panel.GetHeight());
                scaledHeight = panel.GetHeight();
            }
            // Drawn at the origin, so the part of the scaled picture beyond the panel is cut off
            // on the right or at the bottom.
            dc.DrawBitmap(wxBitmap(picture.Scale(scaledWidth, scaledHeight)), 0, 0, true);
        }
        else if (mode == 2)
            dc.DrawBitmap(wxBitmap(picture.Scale(panel.GetWidth(), panel.GetHeight())), 0, 0, true);
        else if (mode == 3)
        {
            // The <= adds one more column and row for the partial tile at the edge. 250 / 100 = 2
            // and 120 / 50 = 2 give a 3 x 3 grid of tiles. A 300 x 200 picture gives 0 and 0, so a
            // single tile is drawn.
            for (int column = 0; column <= panel.GetWidth() / width; ++column)
                for (int row = 0; row <= panel.GetHeight() / height; ++row)
                    dc.DrawBitmap(wxBitmap(picture), column * width, row * height, true);
        }
    }
    // The inner block ends before this line, so the memory DC is gone and no longer holds the
    // bitmap when it is converted.
    return bitmap.ConvertToImage();
}

// Gives every pixel its own alpha, (x * 13 + y * 5) % 256. Pixel (2, 1) gets 31 and pixel (0, 0)
// is fully transparent, so these pictures test blending over black rather than plain copies.
wxImage WithAlphaRamp(wxImage picture)
{
    picture.SetAlpha();
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x)
            picture.SetAlpha(x, y, (unsigned char)((x * 13 + y * 5) % 256));
    return picture;
}

// Allows up to 3 steps of difference per colour channel and ignores alpha. This absorbs rounding
// where drawn lines blend.
bool Near(const wxColour& actual, const wxColour& expected)
{
    return std::abs(actual.Red() - expected.Red()) <= 3 && std::abs(actual.Green() - expected.Green()) <= 3 &&
           std::abs(actual.Blue() - expected.Blue()) <= 3;
}

// Exact black only. The coverage check uses it to tell drawn pixels from untouched background.
bool IsBlack(const wxColour& colour)
{
    return colour.Red() == 0 && colour.Green() == 0 && colour.Blue() == 0;
}

// Grid lines are expected in this mid grey; the logo and title pictures use pure red and green so
// they stand out from everything else.
const wxColour GRID_GREY(128, 128, 128);
const wxColour LOGO_RED(255, 0, 0);
const wxColour TITLE_GREEN(0, 255, 0);

class LayoutDrawingTest : public EditorPanelTest
{
};
}

// Each row sets the panel size, the picture and the mode. The render must match the reference
// exactly, and then every pixel is checked to be black exactly where the row expects no coverage.
TEST_F(LayoutDrawingTest, BackgroundModesCoverThePanelAsTheirModeSays)
{
    struct Row
    {
        const char* name;
        int mode;
        wxSize picture;
        wxSize panel;
        // Rows with alpha skip the coverage check: their fully transparent pixels leave black
        // inside the picture.
        bool alpha;
        // Where the picture should show, in panel pixels; the rest stays black.
        wxRect covered;
    };
    const Row rows[] = {
        {"plain, smaller than the panel", 0, wxSize(100, 50), wxSize(250, 120), false, wxRect(0, 0, 100, 50)},
        {"plain, larger than the panel", 0, wxSize(400, 300), wxSize(250, 120), false, wxRect(0, 0, 250, 120)},
        {"fill, picture wider than the panel", 1, wxSize(400, 100), wxSize(250, 120), false, wxRect(0, 0, 250, 120)},
        {"fill, picture narrower than the panel", 1, wxSize(100, 200), wxSize(250, 120), false,
         wxRect(0, 0, 250, 120)},
        {"scale", 2, wxSize(100, 50), wxSize(250, 120), false, wxRect(0, 0, 250, 120)},
        {"repeat, 3 x 3 tiles", 3, wxSize(100, 50), wxSize(250, 120), false, wxRect(0, 0, 250, 120)},
        {"repeat, picture larger than the panel", 3, wxSize(300, 200), wxSize(250, 120), false,
         wxRect(0, 0, 250, 120)},
        {"repeat, transparent tiles", 3, wxSize(7, 5), wxSize(250, 120), true, wxRect(0, 0, 0, 0)},
        {"fill, transparent picture", 1, wxSize(40, 30), wxSize(250, 120), true, wxRect(0, 0, 0, 0)},
        {"unknown mode", 5, wxSize(100, 50), wxSize(250, 120), false, wxRect(0, 0, 0, 0)},
    };
    // The panel is made small and resized per row, so each row also checks drawing after a resize.
    MakePanel(10, 10);
    for (const Row& row : rows)
    {
        m_panel->SetSize(row.panel);
        wxImage picture = PositionPicture(row.picture.GetWidth(), row.picture.GetHeight());
        if (row.alpha)
            picture = WithAlphaRamp(picture);
        m_panel->m_backgroundImage = picture;
        m_panel->m_backgroundMode = row.mode;

        const wxImage drawn = Render();
        EXPECT_EQ(FirstDifference(drawn, DrawBackgroundFresh(picture, row.mode, row.panel)), "") << row.name;
        if (row.alpha)
            continue;
        for (int y = 0; y < row.panel.GetHeight(); ++y)
            for (int x = 0; x < row.panel.GetWidth(); ++x)
                if (IsBlack(PixelAt(drawn, x, y)) == row.covered.Contains(x, y))
                {
                    ADD_FAILURE() << row.name << ": pixel (" << x << "," << y << ") is "
                                  << ColourText(PixelAt(drawn, x, y)) << ", which it should "
                                  << (row.covered.Contains(x, y) ? "not " : "") << "be";
                    // Setting y to the height and breaking leaves both loops, so each row reports
                    // only its first wrong pixel.
                    y = row.panel.GetHeight();
                    break;
                }
    }
}

// With 100 x 50 tiles from the origin, panel pixel (230, 110) must equal tile pixel (30, 10).
// ASSERT stops at the first mismatch instead of logging up to 30000 failures.
TEST_F(LayoutDrawingTest, RepeatedTilesStartAtTheOriginAndRunColumnByColumn)
{
    MakePanel(250, 120);
    const wxImage picture = PositionPicture(100, 50);
    m_panel->m_backgroundImage = picture;
    m_panel->m_backgroundMode = 3;

    const wxImage drawn = Render();
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 250; ++x)
            ASSERT_EQ(ColourText(PixelAt(drawn, x, y)), ColourText(PixelAt(picture, x % 100, y % 50)))
                << "pixel (" << x << "," << y << ") is not the tile's pixel (" << x % 100 << "," << y % 50 << ")";
}

TEST_F(LayoutDrawingTest, FillCutsTheWiderPictureOnTheRightAndTheNarrowerAtTheBottom)
{
    struct Row
    {
        const char* name;
        wxSize picture;
        wxSize scaled;
    };
    // The scaled sizes follow the fill rule: 400 x 100 becomes 480 x 120 and is cut on the right,
    // while 100 x 200 becomes 250 x 500 and is cut at the bottom.
    const Row rows[] = {
        {"wider", wxSize(400, 100), wxSize(480, 120)},
        {"narrower", wxSize(100, 200), wxSize(250, 500)},
    };
    MakePanel(250, 120);
    m_panel->m_backgroundMode = 1;
    for (const Row& row : rows)
    {
        const wxImage picture = PositionPicture(row.picture.GetWidth(), row.picture.GetHeight());
        m_panel->m_backgroundImage = picture;
        const wxImage scaled = picture.Scale(row.scaled.GetWidth(), row.scaled.GetHeight());
        const wxImage drawn = Render();
        // The four panel corners lie inside both scaled sizes, so each must show the scaled
        // picture's pixel at the same position.
        for (const wxPoint& corner : {wxPoint(0, 0), wxPoint(249, 0), wxPoint(0, 119), wxPoint(249, 119)})
            EXPECT_EQ(ColourText(PixelAt(drawn, corner.x, corner.y)), ColourText(PixelAt(scaled, corner.x, corner.y)))
                << row.name << " picture at panel corner (" << corner.x << "," << corner.y << ")";
    }
}

// Each step changes one thing: picture, mode or panel size. It then expects exactly what a fresh
// drawing gives, so a kept bitmap that was not rebuilt shows up as a difference.
TEST_F(LayoutDrawingTest, KeptBitmapsFollowANewPictureModeAndPanelSize)
{
    MakePanel(250, 120);
    const wxImage first = PositionPicture(100, 50);
    // The second picture differs in size, colour and alpha from the first, so a kept bitmap from
    // the first cannot pass for it.
    const wxImage second = WithAlphaRamp(PlainPicture(60, 90, wxColour(10, 200, 30)));

    struct Step
    {
        const char* name;
        // A pointer lets the rows refer to the two local pictures without copying them.
        const wxImage* picture;
        int mode;
        wxSize panel;
    };
    const Step steps[] = {
        {"first picture, fill", &first, 1, wxSize(250, 120)},
        {"drawn again unchanged", &first, 1, wxSize(250, 120)},
        {"panel resized", &first, 1, wxSize(180, 200)},
        {"mode changed", &first, 3, wxSize(180, 200)},
        {"picture replaced", &second, 3, wxSize(180, 200)},
        {"picture replaced, scale", &second, 2, wxSize(180, 200)},
        {"back to the first picture", &first, 2, wxSize(180, 200)},
        {"plain", &first, 0, wxSize(180, 200)},
    };
    for (const Step& step : steps)
    {
        m_panel->SetSize(step.panel);
        m_panel->m_backgroundImage = *step.picture;
        m_panel->m_backgroundMode = step.mode;
        EXPECT_EQ(FirstDifference(Render(), DrawBackgroundFresh(*step.picture, step.mode, step.panel)), "")
            << step.name;
    }

    // A picture changed in place (not replaced) must not be drawn stale.
    m_panel->m_backgroundImage.SetRGB(wxRect(0, 0, 20, 20), 255, 255, 0);
    // The last step left mode 0, so the reference is the plain drawing of the edited picture.
    EXPECT_EQ(FirstDifference(Render(), DrawBackgroundFresh(m_panel->m_backgroundImage, 0, wxSize(180, 200))), "")
        << "picture changed in place";

    m_panel->m_backgroundImage = wxImage();
    // An empty image must leave only black, like the -1 reference.
    EXPECT_EQ(FirstDifference(Render(), DrawBackgroundFresh(wxImage(), -1, wxSize(180, 200))), "")
        << "picture removed";
}

TEST_F(LayoutDrawingTest, ExtremeFillPictureIsDrawnWithoutAHugeBitmap)
{
    // 20000 x 1 on 250 x 120 would scale to 2,400,000 x 120: far beyond what
    // a bitmap can hold. Only the part inside the panel is made.
    MakePanel(250, 120);
    // A 20000 x 1 picture has aspect 20000. Height 250 / 20000 truncates to 0 < 120, so the fill
    // rule asks for 2,400,000 x 120, that is 120 panel pixels per picture column.
    m_panel->m_backgroundImage = PositionPicture(20000, 1);
    m_panel->m_backgroundMode = 1;
    const wxImage drawn = Render();
    // Each picture column is about 120 pixels wide once the height is
    // filled; the points stay clear of the column borders.
    for (int y : {0, 60, 119})
        for (int x : {0, 100, 180, 249})
            EXPECT_EQ(ColourText(PixelAt(drawn, x, y)), ColourText(PixelAt(m_panel->m_backgroundImage, x / 120, 0)))
                << "pixel (" << x << "," << y << ") should show picture column " << x / 120;
}

TEST_F(LayoutDrawingTest, LogoSitsInTheTopRightCornerAndFollowsThePanelWidth)
{
    MakePanel(250, 120);
    m_panel->m_logoImage = PlainPicture(40, 20, LOGO_RED);
    // Two widths show that the logo moves with the right edge rather than staying at a fixed x.
    for (int width : {250, 300})
    {
        m_panel->SetSize(width, 120);
        const wxImage drawn = Render();
        // For width 250 the logo covers x 210 to 249 and y 0 to 19. The scan takes a 60-wide strip
        // so that pixels just left of and below the logo are checked too.
        const wxRect logo(width - 40, 0, 40, 20);
        for (int y = 0; y < 30; ++y)
            for (int x = width - 60; x < width; ++x)
                ASSERT_EQ(PixelAt(drawn, x, y) == LOGO_RED, logo.Contains(x, y))
                    << "panel width " << width << ", pixel (" << x << "," << y << ") is "
                    << ColourText(PixelAt(drawn, x, y));
    }
}

TEST_F(LayoutDrawingTest, TitlePictureReplacesTheTitleText)
{
    MakePanel(250, 120);
    m_panel->m_title = wxT("Pressure line");

    // Text: white, starting at (10, 10), nothing white above or left of it.
    wxImage drawn = Render();
    // Collects the count and top-left bound of the pure white pixels, which make up the drawn
    // title text.
    int whitePixels = 0;
    int left = 250;
    int top = 120;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 250; ++x)
            if (PixelAt(drawn, x, y) == *wxWHITE)
            {
                ++whitePixels;
                left = std::min(left, x);
                top = std::min(top, y);
            }
    // More than 20 white pixels, starting within x 10 to 15 and y 10 to 24: the text begins near
    // (10, 10).
    EXPECT_GT(whitePixels, 20) << "the title text should be drawn in white";
    EXPECT_GE(left, 10) << "title text starts left of x = 10";
    EXPECT_GE(top, 10) << "title text starts above y = 10";
    EXPECT_LT(left, 16) << "title text starts too far right";
    EXPECT_LT(top, 25) << "title text starts too far down";

    // Picture: at (0, 0), and no text at all.
    m_panel->m_titleImage = PlainPicture(60, 25, TITLE_GREEN);
    // With a title picture set, only its 60 x 25 green rectangle at the origin may be green, and
    // no white text may appear anywhere.
    drawn = Render();
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 250; ++x)
        {
            const bool inPicture = x < 60 && y < 25;
            ASSERT_EQ(PixelAt(drawn, x, y) == TITLE_GREEN, inPicture)
                << "pixel (" << x << "," << y << ") is " << ColourText(PixelAt(drawn, x, y));
            ASSERT_NE(PixelAt(drawn, x, y), *wxWHITE) << "title text drawn beside the title picture at (" << x
                                                      << "," << y << ")";
        }
}

TEST_F(LayoutDrawingTest, GridLinesLieOnMultiplesOfFifteenFromTheLayoutTop)
{
    MakePanel(200, 130);
    // The grid is off by default, so the first render must be plain black.
    EXPECT_EQ(FirstDifference(Render(), DrawBackgroundFresh(wxImage(), -1, wxSize(200, 130))), "")
        << "grid drawn while hidden";

    m_panel->m_showGrid = true;
    const wxImage drawn = Render();
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // Lines run only from y = 30 down. Horizontal lines lie at y = 30, 45 and so on, and
            // vertical lines at multiples of 15 in x below that. So (15, 20) stays black and (15,
            // 40) is grey.
            const bool onGrid = y >= 30 && (y % 15 == 0 || x % 15 == 0);
            const wxColour expected = onGrid ? GRID_GREY : *wxBLACK;
            // Where two lines cross, blending may round a step off the grey.
            ASSERT_TRUE(Near(PixelAt(drawn, x, y), expected))
                << "pixel (" << x << "," << y << ") is " << ColourText(PixelAt(drawn, x, y)) << ", expected "
                << ColourText(expected);
        }
}

TEST_F(LayoutDrawingTest, UnknownModeStillDrawsLogoTitleAndGrid)
{
    MakePanel(200, 130);
    m_panel->m_backgroundImage = PlainPicture(200, 130, wxColour(0, 0, 200));
    // Mode 4 matches no background mode, so the blue picture must not appear. (100, 20) lies above
    // the grid's top at y = 30 and stays black.
    m_panel->m_backgroundMode = 4;
    m_panel->m_logoImage = PlainPicture(20, 10, LOGO_RED);
    m_panel->m_titleImage = PlainPicture(10, 10, TITLE_GREEN);
    m_panel->m_showGrid = true;
    const wxImage drawn = Render();
    EXPECT_EQ(ColourText(PixelAt(drawn, 100, 20)), ColourText(*wxBLACK)) << "background drawn in mode 4";
    // The 20-wide logo covers x 180 to 199 at the top, the title picture covers (5, 5), and y = 45
    // is a grid line.
    EXPECT_EQ(ColourText(PixelAt(drawn, 190, 5)), ColourText(LOGO_RED));
    EXPECT_EQ(ColourText(PixelAt(drawn, 5, 5)), ColourText(TITLE_GREEN));
    EXPECT_TRUE(Near(PixelAt(drawn, 100, 45), GRID_GREY)) << ColourText(PixelAt(drawn, 100, 45));
}

TEST_F(LayoutDrawingTest, NothingIsDrawnBeforeThePanelIsReady)
{
    MakePanel(200, 130);
    m_panel->m_backgroundImage = PlainPicture(50, 50, wxColour(0, 0, 200));
    m_panel->m_logoImage = PlainPicture(20, 10, LOGO_RED);
    m_panel->m_title = wxT("Title");
    m_panel->m_showGrid = true;
    m_panel->m_ready = false;
    // A panel that is not ready must draw none of its parts: background, logo, title or grid.
    EXPECT_EQ(FirstDifference(Render(), DrawBackgroundFresh(wxImage(), -1, wxSize(200, 130))), "");
    // Neither the immediate redraw nor a paint may fail on a panel that is not ready.
    m_panel->Redraw();
    m_panel->Refresh();
    m_panel->Update();
}

TEST_F(LayoutDrawingTest, RedrawAndPaintDrawOnTheWindow)
{
    if (!OnPrivateDisplay())
    {
        // What the display shows is read back: no other test's window may lie over ours.
        EXPECT_EQ(RunOnPrivateDisplay("LayoutDrawingTest.RedrawAndPaintDrawOnTheWindow"), 0);
        return;
    }
    MakePanel(200, 130);
    // Drawn as a live panel draws, where the draw mode decides which chart samples.
    m_panel->m_editorMode = false;
    // A live panel that has shown a packet.
    m_panel->m_shownReports = 1;
    // One time-dependent and one event-dependent chart side by side. Their sample counts show
    // which kind of drawing took place.
    GenericWidget* timeChart = AddWidget(0, 10, 40, 50, 30, wxColour(220, 0, 0));
    GenericWidget* eventChart = AddWidget(1, 100, 40, 50, 30, wxColour(0, 0, 220));
    timeChart->m_chartMode = CHART_TIME_DEPENDENT;
    eventChart->m_chartMode = CHART_EVENT_DEPENDENT;
    m_panel->m_backgroundImage = PositionPicture(100, 50);
    m_panel->m_backgroundMode = 3;
    // The start panel is hidden before the window is shown, so the window read back is the layout
    // panel.
    MainWindow::GetInstance()->m_startPanel->Hide();
    PaintCounter counter(m_panel);
    m_panel->GetParent()->Show();
    m_panel->GetParent()->Raise();
    // Waits until paints stop arriving before the first read-back; the test stops here if they
    // never do.
    ASSERT_TRUE(PumpUntilNoPaintFor(counter, 300, 10000));

    const wxImage before = WindowPixels(m_panel);
    // Render is given CHART_NONE as its draw mode. The counts checked below take it that these
    // reference renders add no samples.
    ASSERT_EQ(FirstDifference(before, Render(CHART_NONE)), "") << "the window does not show the layout";
    // The counts are taken after painting settled, so the expectations below count only what
    // follows.
    const size_t timeSamples = timeChart->m_chartValues.size();
    const size_t eventSamples = eventChart->m_chartValues.size();

    // A redraw of the panel's own accord (here for the grid switch): its
    // sample is taken at once, and the window shows the change through the
    // toolkit's paint, the one way that reaches the screen on every display
    // backend, Wayland included; nothing is drawn on the window before it.
    counter.paints = 0;
    m_panel->m_showGrid = true;
    m_panel->Redraw();
    EXPECT_EQ(eventChart->m_chartValues.size(), eventSamples + 1) << "a redraw takes an event-dependent sample";
    EXPECT_EQ(timeChart->m_chartValues.size(), timeSamples) << "a redraw took a time-dependent sample";
    // Right after Redraw the window must still show the old frame.
    EXPECT_EQ(FirstDifference(WindowPixels(m_panel), before), "") << "the redraw drew on the window itself";
    ASSERT_TRUE(PumpEventsUntil([&] { return counter.paints > 0; }, 3000)) << "no paint followed the redraw";
    // More events are pumped after the first paint, so a second paint would be counted before the
    // check for exactly one.
    PumpEvents(100);
    EXPECT_EQ(counter.paints, 1);
    // The grid changed the drawing, so the comparison on the next line cannot pass just because
    // nothing changed.
    EXPECT_NE(FirstDifference(Render(CHART_NONE), before), "");
    EXPECT_EQ(FirstDifference(WindowPixels(m_panel), Render(CHART_NONE)), "") << "the window misses the redraw";
    // The paint that showed the frame took one time-dependent sample. The event-dependent chart
    // keeps the one its redraw took.
    EXPECT_EQ(timeChart->m_chartValues.size(), timeSamples + 1) << "the frame shown takes one time-dependent sample";
    EXPECT_EQ(eventChart->m_chartValues.size(), eventSamples + 1);

    // A paint of the toolkit's own (the window was uncovered, say).
    m_panel->m_showGrid = false;
    // Refresh followed by Update paints at once. With the grid off again, the window must match
    // the first frame, and only the time-dependent chart gains a sample.
    m_panel->Refresh();
    m_panel->Update();
    EXPECT_EQ(timeChart->m_chartValues.size(), timeSamples + 2) << "a paint takes a time-dependent sample";
    EXPECT_EQ(eventChart->m_chartValues.size(), eventSamples + 1) << "a paint took an event-dependent sample";
    EXPECT_EQ(FirstDifference(WindowPixels(m_panel), before), "") << "the window misses the paint";
}

TEST_F(LayoutDrawingTest, WidgetsAreDrawnInListOrderOverTheBackgroundAndGrid)
{
    MakePanel(200, 130);
    m_panel->m_backgroundImage = PlainPicture(200, 130, wxColour(0, 0, 90));
    m_panel->m_showGrid = true;
    const wxColour red(220, 0, 0);
    const wxColour blue(0, 0, 220);
    struct Row
    {
        const char* name;
        bool redFirst;
        wxColour overlap;
    };
    // Both rows put red at (20, 40) and blue at (40, 50), each 50 x 30; only their list order
    // differs. The overlap at (45, 55) must show whichever comes later.
    const Row rows[] = {{"red, then blue", true, blue}, {"blue, then red", false, red}};
    for (const Row& row : rows)
    {
        // Removes the previous row's widgets so list order starts fresh.
        m_panel->ClearWidgets();
        AddWidget(0, row.redFirst ? 20 : 40, row.redFirst ? 40 : 50, 50, 30, row.redFirst ? red : blue);
        AddWidget(1, row.redFirst ? 40 : 20, row.redFirst ? 50 : 40, 50, 30, row.redFirst ? blue : red);
        const wxImage drawn = Render();
        EXPECT_EQ(ColourText(PixelAt(drawn, 45, 55)), ColourText(row.overlap)) << row.name << ": overlap";
        EXPECT_EQ(ColourText(PixelAt(drawn, 25, 45)), ColourText(red)) << row.name << ": red alone";
        // (85, 75) lies on the grid line y = 75, so the widget must be drawn over the grid. (152,
        // 101) is on no line (152 % 15 = 2, 101 % 15 = 11) and shows the background.
        EXPECT_EQ(ColourText(PixelAt(drawn, 85, 75)), ColourText(blue)) << row.name << ": blue alone, on a grid line";
        EXPECT_EQ(ColourText(PixelAt(drawn, 152, 101)), ColourText(wxColour(0, 0, 90))) << row.name
                                                                                     << ": background";
    }
}

TEST_F(LayoutDrawingTest, DrawModeDecidesWhichChartsTakeASample)
{
    MakePanel(200, 130);
    GenericWidget* timeChart = AddWidget(0, 0, 40, 20, 20);
    GenericWidget* eventChart = AddWidget(1, 30, 40, 20, 20);
    GenericWidget* noChart = AddWidget(2, 60, 40, 20, 20);
    timeChart->m_chartMode = CHART_TIME_DEPENDENT;
    eventChart->m_chartMode = CHART_EVENT_DEPENDENT;
    noChart->m_chartMode = CHART_NONE;
    // Samples are taken only on a live panel, and only once it has shown
    // a packet: before that the widgets hold no reading.
    m_panel->m_editorMode = false;
    // Draw mode 0 and draw mode 1 both take no sample while m_shownReports is zero.
    Render(0);
    Render(1);
    EXPECT_EQ(timeChart->m_chartValues.size() + eventChart->m_chartValues.size(), 0u)
        << "a sample before the module's first packet";
    m_panel->m_shownReports = 1;

    // Two mode 0 renders and one mode 1 render: the time chart gains 2 samples, the event chart 1,
    // and the chart set to CHART_NONE none.
    Render(0);
    Render(0);
    Render(1);
    EXPECT_EQ(timeChart->m_chartValues.size(), 2u) << "time dependent chart: one sample per paint";
    EXPECT_EQ(eventChart->m_chartValues.size(), 1u) << "event dependent chart: one sample per redraw";
    EXPECT_EQ(noChart->m_chartValues.size(), 0u);
    m_panel->m_editorMode = true;
}

class HitTest : public EditorPanelTest
{
};

TEST_F(HitTest, FindsTheWidgetTheUserMeansAmongOverlaps)
{
    struct Row
    {
        const char* name;
        std::vector<int> widths; // every widget at (10, 10), 40 high
        wxPoint point;
        int expected; // index in the list, -1 for none
    };
    // All widgets sit at (10, 10), 40 high, and only the widths and list order vary. The edge rows
    // show the area is half-open: x 10 to 69 and y 10 to 49 are inside for width 60, while x = 70
    // and y = 50 are not.
    const Row rows[] = {
        {"no widget", {}, wxPoint(20, 20), -1},
        {"one widget", {60}, wxPoint(20, 20), 0},
        {"100, 50, 80", {100, 50, 80}, wxPoint(20, 20), 2},
        {"100, 50", {100, 50}, wxPoint(20, 20), 1},
        {"50, 100", {50, 100}, wxPoint(20, 20), 0},
        {"equal widths", {70, 70}, wxPoint(20, 20), 0},
        {"only the wide one under the point", {100, 50}, wxPoint(80, 20), 0},
        {"left and top edges are inside", {60}, wxPoint(10, 10), 0},
        {"last pixel inside", {60}, wxPoint(69, 49), 0},
        {"right edge is outside", {60}, wxPoint(70, 20), -1},
        {"bottom edge is outside", {60}, wxPoint(20, 50), -1},
    };
    MakePanel(300, 200);
    for (const Row& row : rows)
    {
        // Widgets from the previous row are deleted and the list emptied, so each row starts with
        // only its own widgets.
        for (GenericWidget* widget : m_panel->m_widgets)
            delete widget;
        m_panel->m_widgets.clear();
        for (size_t i = 0; i < row.widths.size(); ++i)
            AddWidget(int(i), 10, 10, row.widths[i], 40);
        GenericWidget* found = m_panel->FindWidgetAt(row.point);
        // The expected pointer comes from the row's list index, or NULL when no widget should be
        // found.
        GenericWidget* expected = row.expected < 0 ? NULL : m_panel->m_widgets[row.expected];
        EXPECT_EQ(found, expected) << row.name << ": got "
                                   << (found ? std::to_string(found->m_id) : std::string("none"));
    }
}

class MouseEditorTest : public EditorPanelTest
{
protected:
    // Sends one mouse event to the panel; true when the panel passed it on.
    bool Send(wxEventType type, int x, int y, bool leftHeld)
    {
        wxMouseEvent event(type);
        event.SetEventObject(m_panel);
        event.SetPosition(wxPoint(x, y));
        // Sets the button-held state that the panel reads to tell a drag from a hover.
        event.m_leftDown = leftHeld;
        // ProcessEvent returns true when a handler processed the event. The negation turns that
        // into "passed on".
        return !m_panel->GetEventHandler()->ProcessEvent(event);
    }
    bool Press(int x, int y) { return Send(wxEVT_LEFT_DOWN, x, y, true); }
    bool Drag(int x, int y) { return Send(wxEVT_MOTION, x, y, true); }
    bool Hover(int x, int y) { return Send(wxEVT_MOTION, x, y, false); }
    bool Release(int x, int y) { return Send(wxEVT_LEFT_UP, x, y, false); }

    void SetUp() override
    {
        EditorPanelTest::SetUp();
        // A shown 400 x 300 panel holding one 60 x 40 widget at (10, 10), which every mouse test
        // starts from.
        MakePanel(400, 300);
        m_panel->GetParent()->Show();
        m_widget = AddWidget(0, 10, 10, 60, 40);
    }

    void TearDown() override
    {
        // A test that stopped in the middle of a move must not leave the
        // pointer captured for the next one.
        if (m_panel != NULL && m_panel->m_moveImage != NULL)
            Release(0, 0);
        EditorPanelTest::TearDown();
    }

    GenericWidget* m_widget = NULL;
};

TEST_F(MouseEditorTest, PressOnEmptySpaceIsPassedOnAndChangesNothing)
{
    // A press outside every widget is passed on and leaves the panel idle, with no widget
    // remembered and no move started.
    EXPECT_TRUE(Press(200, 200)) << "press on empty space was consumed";
    EXPECT_EQ(m_panel->m_moveState, 0);
    EXPECT_EQ(m_panel->m_movingWidget, nullptr);
    EXPECT_TRUE(Drag(220, 220)) << "motion after a press on empty space was consumed";
    EXPECT_EQ(m_panel->m_moveImage, nullptr);
    EXPECT_TRUE(Release(220, 220)) << "release after a press on empty space was consumed";
    EXPECT_EQ(m_widget->m_x, 10);
    EXPECT_EQ(m_widget->m_y, 10);
}

TEST_F(MouseEditorTest, PressOnAWidgetRemembersItAndAPlainReleaseLeavesItInPlace)
{
    // A press on the widget is consumed. The panel records the press point and the widget and
    // enters state 1 without moving anything yet.
    EXPECT_FALSE(Press(20, 25)) << "press on a widget was passed on";
    EXPECT_EQ(m_panel->m_moveState, 1);
    EXPECT_EQ(m_panel->m_pressX, 20);
    EXPECT_EQ(m_panel->m_pressY, 25);
    EXPECT_EQ(m_panel->m_movingWidget, m_widget);
    // Motion without the button held is passed on and does not start a move.
    EXPECT_TRUE(Hover(40, 40)) << "motion without a button held was consumed";
    EXPECT_EQ(m_panel->m_moveState, 1);

    EXPECT_FALSE(Release(40, 40)) << "release of a press was passed on";
    EXPECT_EQ(m_panel->m_moveState, 0);
    EXPECT_EQ(m_panel->m_movingWidget, nullptr);
    EXPECT_EQ(m_widget->m_x, 10);
    EXPECT_EQ(m_widget->m_y, 10);
    EXPECT_TRUE(m_widget->IsShown());
}

TEST_F(MouseEditorTest, MoveStartsOnlyWhenThePointerLeavesThePressPointByMoreThanTwoPixels)
{
    struct Row
    {
        int dx;
        int dy;
        bool moves;
    };
    // A move starts once either coordinate is more than 2 pixels from the press point: (2, 2)
    // stays pressed, while (3, 0) and (2, 3) start moving. While moving, the widget is hidden and
    // a floating picture exists.
    const Row rows[] = {{2, 2, false}, {-2, 2, false}, {0, 0, false}, {3, 0, true}, {0, -3, true}, {2, 3, true}};
    for (const Row& row : rows)
    {
        ASSERT_FALSE(Press(30, 30));
        EXPECT_FALSE(Drag(30 + row.dx, 30 + row.dy)) << "motion while pressed was passed on";
        EXPECT_EQ(m_panel->m_moveState, row.moves ? 2 : 1) << "after a motion of (" << row.dx << "," << row.dy << ")";
        EXPECT_EQ(m_panel->m_moveImage != NULL, row.moves) << "floating picture after (" << row.dx << "," << row.dy
                                                           << ")";
        EXPECT_EQ(m_widget->IsShown(), !row.moves) << "shown flag after (" << row.dx << "," << row.dy << ")";
        // Releasing ends the move. MoveTo then puts the widget back at (10, 10) so the next row
        // starts from the same place.
        Release(30, 30);
        m_widget->MoveTo(wxPoint(10, 10));
        EXPECT_EQ(m_panel->m_moveState, 0);
    }
}

TEST_F(MouseEditorTest, ReleaseMovesTheWidgetByThePointerOffsetAndSnapsOnlyWithTheGridShown)
{
    struct Row
    {
        const char* name;
        bool grid;
        bool snap;
        wxPoint release;
        wxPoint position;
    };
    // Pressed at (20, 25) on the widget at (10, 10), 60 x 40, on a panel of
    // 400 x 300.
    const Row rows[] = {
        {"no grid, no snap", false, false, wxPoint(33, 32), wxPoint(23, 17)},
        {"grid without snap", true, false, wxPoint(33, 32), wxPoint(23, 17)},
        {"snap with the grid hidden", false, true, wxPoint(33, 32), wxPoint(23, 17)},
        {"snap: 23 goes up, 17 goes down", true, true, wxPoint(33, 32), wxPoint(30, 15)},
        {"snap: 6 goes down, 7 goes up", true, true, wxPoint(16, 22), wxPoint(0, 15)},
        {"snap: negative values move toward zero", true, true, wxPoint(-6, 40), wxPoint(-15, 30)},
        // Dropped off the panel, the widget comes back just far enough for
        // its buttons at its top right corner to stay on the panel.
        {"dropped beyond the top left", false, false, wxPoint(-175, -175), wxPoint(-50, 0)},
        {"dropped beyond the bottom right", false, false, wxPoint(500, 400), wxPoint(340, 270)},
        {"dropped beyond with snap", true, true, wxPoint(500, 400), wxPoint(330, 270)},
    };
    for (const Row& row : rows)
    {
        // Each row starts from (10, 10) with its own grid and snap settings.
        m_widget->MoveTo(wxPoint(10, 10));
        m_panel->m_showGrid = row.grid;
        m_panel->m_snapToGrid = row.snap;
        ASSERT_FALSE(Press(20, 25));
        // The drag goes straight to the release point, so the move has started before the release.
        ASSERT_FALSE(Drag(row.release.x, row.release.y));
        ASSERT_EQ(m_panel->m_moveState, 2) << row.name << ": the move did not start";
        EXPECT_FALSE(Release(row.release.x, row.release.y)) << row.name << ": release was passed on";
        EXPECT_EQ(wxPoint(m_widget->m_x, m_widget->m_y), row.position)
            << row.name << ": widget at (" << m_widget->m_x << "," << m_widget->m_y << ")";
        // Each button can still be clicked, and the widget grabbed.
        const wxRect panelArea(m_panel->GetClientSize());
        for (const wxRect& button : {m_widget->EditButtonRect(), m_widget->CloseButtonRect()})
        {
            const wxRect reachable = button.Intersect(panelArea);
            EXPECT_TRUE(reachable.width >= 10 && reachable.height >= 10) << row.name;
        }
        // The widget must still be found 55 pixels right of its left edge, at its top. std::max
        // keeps the probe on the panel: a widget at x = -50 is probed at x = 5.
        EXPECT_NE(m_panel->FindWidgetAt(wxPoint(std::max(0, m_widget->m_x + 55), m_widget->m_y)), nullptr)
            << row.name;
        // After a release the panel is idle again: no floating picture, no moving widget, no
        // hover, and the widget shown.
        EXPECT_EQ(m_panel->m_moveState, 0) << row.name;
        EXPECT_EQ(m_panel->m_moveImage, nullptr) << row.name;
        EXPECT_EQ(m_panel->m_movingWidget, nullptr) << row.name;
        EXPECT_EQ(m_panel->m_hoverWidget, nullptr) << row.name;
        EXPECT_TRUE(m_widget->IsShown()) << row.name;
    }
}

TEST_F(MouseEditorTest, HoverFollowsTheShownWidgetUnderThePointer)
{
    GenericWidget* other = AddWidget(1, 200, 100, 50, 50);
    ASSERT_FALSE(Press(20, 20));
    // (40, 40) is over the moved widget's own place. That widget is hidden, so nothing counts as
    // entered.
    ASSERT_FALSE(Drag(40, 40));
    ASSERT_EQ(m_panel->m_moveState, 2);
    // Over the widget being moved itself: it is not shown, so nothing is entered.
    EXPECT_EQ(m_panel->m_hoverWidget, nullptr);

    EXPECT_FALSE(Drag(210, 110));
    EXPECT_EQ(m_panel->m_hoverWidget, other) << "entering the other widget";
    EXPECT_FALSE(Drag(220, 120));
    EXPECT_EQ(m_panel->m_hoverWidget, other) << "staying on the other widget";
    EXPECT_FALSE(Drag(350, 250));
    EXPECT_EQ(m_panel->m_hoverWidget, nullptr) << "leaving to empty space";
    EXPECT_FALSE(Drag(215, 115));
    EXPECT_EQ(m_panel->m_hoverWidget, other) << "entering again";

    EXPECT_FALSE(Release(215, 115));
    EXPECT_EQ(m_panel->m_hoverWidget, nullptr);
    // Press (20, 20) and release (215, 115) give an offset of (195, 95), moving the widget from
    // (10, 10) to (205, 105).
    EXPECT_EQ(wxPoint(m_widget->m_x, m_widget->m_y), wxPoint(205, 105));
}

TEST_F(MouseEditorTest, WidgetsAreDrawnWhileOneIsMoved)
{
    // Drawing during a move must not trip over the hidden widget.
    ASSERT_FALSE(Press(20, 20));
    ASSERT_FALSE(Drag(60, 60));
    m_panel->Redraw();
    EXPECT_FALSE(Release(60, 60));
}

namespace
{
// What the toolkit does when another program grabs the pointer.
struct PointerThief : public wxWindow
{
    static void Grab() { NotifyCaptureLost(); }
};
}

TEST_F(MouseEditorTest, LostPointerEndsTheMoveWithTheWidgetInPlace)
{
    ASSERT_FALSE(Press(20, 20));
    ASSERT_FALSE(Drag(60, 60));
    ASSERT_EQ(m_panel->m_moveState, 2);
    ASSERT_TRUE(m_panel->HasCapture());

    PointerThief::Grab();
    // Losing the pointer ends the move at once: the state is reset, the floating picture is gone
    // and the widget is shown where it was.
    EXPECT_EQ(m_panel->m_moveState, 0);
    EXPECT_EQ(m_panel->m_moveImage, nullptr);
    EXPECT_EQ(m_panel->m_movingWidget, nullptr);
    EXPECT_TRUE(m_widget->IsShown());
    // With no move in progress, the release is passed on and the widget stays at (10, 10).
    EXPECT_TRUE(Release(60, 60)) << "the release after a lost move was consumed";
    EXPECT_EQ(wxPoint(m_widget->m_x, m_widget->m_y), wxPoint(10, 10));

    // The next move works as before.
    ASSERT_FALSE(Press(20, 20));
    // A 10-pixel drag moves the widget to (20, 10), so the lost capture left nothing behind that
    // blocks the next move.
    ASSERT_FALSE(Drag(30, 20));
    EXPECT_FALSE(Release(30, 20));
    EXPECT_EQ(wxPoint(m_widget->m_x, m_widget->m_y), wxPoint(20, 10));
}

TEST_F(MouseEditorTest, PanelDestroyedInTheMiddleOfAMove)
{
    AddWidget(1, 200, 100, 50, 50);
    ASSERT_FALSE(Press(20, 20));
    ASSERT_FALSE(Drag(60, 60));
    // The pointer is over the second widget, so the panel is destroyed while it still holds both a
    // moving and a hovered widget.
    ASSERT_FALSE(Drag(210, 110));
    ASSERT_EQ(m_panel->m_hoverWidget, m_panel->m_widgets[1]);
    m_panel->Destroy();
    // Clearing m_panel keeps TearDown from sending a release to the destroyed panel; events are
    // then pumped with the move left unfinished.
    m_panel = NULL;
    PumpEvents(50);
}

TEST_F(MouseEditorTest, SnapSwitchWorksOnlyWhileTheGridIsShown)
{
    struct Row
    {
        bool grid;
        bool snapBefore;
        bool snapAfter;
    };
    // ToggleSnapToGrid flips snap only while the grid is shown. With the grid hidden, snap keeps
    // its value, and the grid setting itself never changes.
    const Row rows[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, false}};
    for (const Row& row : rows)
    {
        m_panel->m_showGrid = row.grid;
        m_panel->m_snapToGrid = row.snapBefore;
        m_panel->ToggleSnapToGrid();
        EXPECT_EQ(m_panel->m_snapToGrid, row.snapAfter) << "grid " << row.grid << ", snap " << row.snapBefore;
        EXPECT_EQ(m_panel->m_showGrid, row.grid);
    }
    m_panel->m_showGrid = false;
    // ToggleGrid flips the grid each time it is called.
    m_panel->ToggleGrid();
    EXPECT_TRUE(m_panel->m_showGrid);
    m_panel->ToggleGrid();
    EXPECT_FALSE(m_panel->m_showGrid);
}

class BackgroundChangeTest : public EditorPanelTest
{
protected:
    void SetUp() override
    {
        EditorPanelTest::SetUp();
        MakePanel(200, 100);
        wxMkdir(wxT("chosen"));
        // A 30 x 20 picture saved as chosen/sky.png. Its bytes are kept so every copy can be
        // compared with the file as chosen.
        m_picture = PositionPicture(30, 20);
        ASSERT_TRUE(m_picture.SaveFile(wxT("chosen/sky.png"), wxBITMAP_TYPE_PNG));
        m_pictureBytes = m_dir->Read("chosen/sky.png");
    }

    // The working folder as UTF-8, used to build the absolute paths passed to SetBackground.
    std::string Cwd() const { return std::string(wxGetCwd().utf8_str()); }

    wxImage m_picture;
    std::string m_pictureBytes;
};

TEST_F(BackgroundChangeTest, ChosenPictureIsCopiedIntoIconsAndShown)
{
    // The absolute source path, the plain file name and the mode. The panel must record the copy
    // under icons/, load it, and draw it in mode 3 like the reference.
    m_panel->SetBackground(wxString::FromUTF8(Cwd() + "/chosen/sky.png"), wxT("sky.png"), 3);
    EXPECT_EQ(m_panel->m_backgroundFile, wxString(wxT("icons/sky.png")));
    EXPECT_EQ(m_dir->Read("icons/sky.png"), m_pictureBytes) << "copy differs from the chosen file";
    EXPECT_EQ(m_dir->Read("chosen/sky.png"), m_pictureBytes) << "chosen file was changed";
    // The copy must not leave its ".part" temporary file behind.
    EXPECT_FALSE(m_dir->Exists("icons/sky.png.part")) << "temporary copy left behind";
    ASSERT_TRUE(m_panel->m_backgroundImage.IsOk());
    EXPECT_EQ(m_panel->m_backgroundImage.GetSize(), wxSize(30, 20));
    EXPECT_EQ(m_panel->m_backgroundMode, 3);
    EXPECT_EQ(FirstDifference(Render(), DrawBackgroundFresh(m_picture, 3, wxSize(200, 100))), "");
}

TEST_F(BackgroundChangeTest, ExistingCopyIsReplaced)
{
    // A file already at the target is replaced by the chosen picture's bytes.
    m_dir->Write("icons/sky.png", "an older picture");
    m_panel->SetBackground(wxString::FromUTF8(Cwd() + "/chosen/sky.png"), wxT("sky.png"), 0);
    EXPECT_EQ(m_dir->Read("icons/sky.png"), m_pictureBytes);
    EXPECT_TRUE(m_panel->m_backgroundImage.IsOk());
}

TEST_F(BackgroundChangeTest, PictureAlreadyInIconsIsNeverCopiedOntoItself)
{
    // The picture is moved into icons/, so chosen/sky.png is gone, and chosen/link.png is a
    // symbolic link to it. Every row names the target file by another route.
    ASSERT_EQ(0, rename("chosen/sky.png", "icons/sky.png"));
    ASSERT_EQ(0, symlink((Cwd() + "/icons/sky.png").c_str(), "chosen/link.png"));
    struct Row
    {
        const char* name;
        std::string path;
    };
    const Row rows[] = {
        {"exactly the target path", Cwd() + "/icons/sky.png"},
        {"relative path", "icons/sky.png"},
        {"dot folder", "./icons/sky.png"},
        {"doubled separator", Cwd() + "//icons/sky.png"},
        {"through the parent folder", Cwd() + "/icons/../icons/sky.png"},
        {"through a link", Cwd() + "/chosen/link.png"},
    };
    for (const Row& row : rows)
    {
        // The image is emptied first, so IsOk afterwards proves the picture was loaded again.
        m_panel->m_backgroundImage = wxImage();
        m_panel->SetBackground(wxString::FromUTF8(row.path), wxT("sky.png"), 2);
        // The target file's bytes must be unchanged, so it was never copied onto itself.
        EXPECT_EQ(m_dir->Read("icons/sky.png"), m_pictureBytes) << row.name << ": the picture was changed";
        EXPECT_EQ(m_panel->m_backgroundFile, wxString(wxT("icons/sky.png"))) << row.name;
        EXPECT_TRUE(m_panel->m_backgroundImage.IsOk()) << row.name << ": the picture did not load";
        EXPECT_EQ(m_panel->m_backgroundMode, 2) << row.name;
    }
}

TEST_F(BackgroundChangeTest, FailedCopyKeepsTheBackgroundItHad)
{
    // A working background in mode 1. Every failure below must leave its file name, image and mode
    // as they are.
    m_panel->SetBackground(wxString::FromUTF8(Cwd() + "/chosen/sky.png"), wxT("sky.png"), 1);
    ASSERT_TRUE(m_panel->m_backgroundImage.IsOk());

    struct Row
    {
        const char* name;
        std::string path;
        std::string fileName;
    };
    const Row rows[] = {
        {"chosen file missing", Cwd() + "/chosen/none.png", "none.png"},
        {"chosen path is a folder", Cwd() + "/chosen", "chosen"},
    };
    for (const Row& row : rows)
    {
        m_panel->SetBackground(wxString::FromUTF8(row.path), wxString::FromUTF8(row.fileName), 3);
        EXPECT_EQ(m_panel->m_backgroundFile, wxString(wxT("icons/sky.png"))) << row.name;
        EXPECT_TRUE(m_panel->m_backgroundImage.IsOk()) << row.name;
        EXPECT_EQ(m_panel->m_backgroundMode, 1) << row.name;
        // A failed copy leaves neither a file nor a ".part" file under icons/.
        EXPECT_FALSE(m_dir->Exists("icons/" + row.fileName)) << row.name << ": a copy was made";
        EXPECT_FALSE(m_dir->Exists("icons/" + row.fileName + ".part")) << row.name << ": temporary copy left";
    }

    // No icons folder to copy into: the chosen file stays untouched too.
    wxFileName::Rmdir(wxT("icons"), wxPATH_RMDIR_RECURSIVE);
    // With no icons folder, the copy fails, mode 1 stays, and the chosen file keeps its bytes.
    m_panel->SetBackground(wxString::FromUTF8(Cwd() + "/chosen/sky.png"), wxT("sky.png"), 3);
    EXPECT_EQ(m_panel->m_backgroundMode, 1) << "icons folder missing";
    EXPECT_EQ(m_dir->Read("chosen/sky.png"), m_pictureBytes);
}

TEST_F(BackgroundChangeTest, FileThatIsNoPictureLeavesNoBackground)
{
    m_dir->Write("chosen/notes.png", "this is not a picture");
    // The copy succeeds and the file name is recorded, but the bytes do not load as a picture. The
    // image is then invalid and the panel draws plain black.
    m_panel->SetBackground(wxString::FromUTF8(Cwd() + "/chosen/notes.png"), wxT("notes.png"), 0);
    EXPECT_EQ(m_panel->m_backgroundFile, wxString(wxT("icons/notes.png")));
    EXPECT_FALSE(m_panel->m_backgroundImage.IsOk());
    EXPECT_EQ(FirstDifference(Render(), DrawBackgroundFresh(wxImage(), -1, wxSize(200, 100))), "");
}

TEST_F(BackgroundChangeTest, FolderInTheFileNameDoesNotLeadOutOfIcons)
{
    // The file name contains a parent-folder step. Only its last part is used, so the copy lands
    // in icons/escaped.png and nothing is written beside icons/.
    m_panel->SetBackground(wxString::FromUTF8(Cwd() + "/chosen/sky.png"), wxT("../escaped.png"), 0);
    EXPECT_FALSE(m_dir->Exists("escaped.png"));
    EXPECT_EQ(m_panel->m_backgroundFile, wxString(wxT("icons/escaped.png")));
    EXPECT_EQ(m_dir->Read("icons/escaped.png"), m_pictureBytes);
}
