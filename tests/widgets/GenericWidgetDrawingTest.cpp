// A widget's drawing: background, needle and clamp, vertical bar, alert lamp
// and its blinking, value text and label, selection frame. Widgets draw into
// a memory context whose pixels the tests read.

#include "GenericWidgetMath.h"
#include "WidgetTestKit.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace kit;
using namespace WidgetMath;

namespace
{
// Quiet NaN used as a value with no number; the rows below expect it to give no needle angle, no
// alarm and a dark lamp.
const float NaN = std::numeric_limits<float>::quiet_NaN();
// Pure colours, so the pixel checks can tell the needle, the lit lamp, the dark lamp and the
// canvas fill apart by closeness alone.
const wxColour NEEDLE(255, 0, 0);
const wxColour LIT(0, 255, 0);
const wxColour DARK(200, 0, 0);

// A 200 x 200 dial whose 40-pixel needle points left from its pivot at the
// picture's right end, the pivot sitting at (100, 100) of the dial.
std::unique_ptr<WidgetType> DialType()
{
    // The picture spans x 60 to 100 and y 98 to 102, and the pivot fractions (1.0, 0.5) put the
    // pivot at 60 + 40 = 100 and 98 + 4 / 2 = 100. The arc from -45 to 225 is 270 degrees wide, so
    // a fraction f of the range gives -45 + 270 f degrees.
    std::unique_ptr<WidgetType> type = PlainType(200, 200);
    type->needle = NeedlePicture(40, 4, NEEDLE);
    type->needleX = 60;
    type->needleY = 98;
    type->minAngle = -45;
    type->maxAngle = 225;
    type->pivotX = 1.0f;
    type->pivotY = 0.5f;
    return type;
}

std::unique_ptr<WidgetType> LampType()
{
    // The lamp pictures are 10 by 10 and sit 20 across and 30 down from the widget's corner, so a
    // widget placed at (5, 6) shows its lamp over (25, 36) to (34, 45).
    std::unique_ptr<WidgetType> type = PlainType(100, 100);
    type->alertOn = SolidPicture(10, 10, LIT);
    type->alertOff = SolidPicture(10, 10, DARK);
    type->alertX = 20;
    type->alertY = 30;
    return type;
}

wxImage DrawNeedleAt(GenericWidget* widget, float value)
{
    // A new canvas for each call, so the snapshot holds this paint alone; only what the widget
    // keeps inside itself carries over from one call to the next.
    Canvas canvas;
    widget->m_value = value;
    widget->DrawIndicator(canvas.DC());
    return canvas.Snapshot();
}
}

TEST(GenericWidgetDrawing, NeedleAngleFollowsTheValueAndTheFractionRule)
{
    const struct
    {
        float value, scaleFactor, offset, lower, higher, minAngle, maxAngle, degrees;
    } rows[] = {
        {50, 1, 0, 0, 100, -45, 225, 90},   {0, 1, 0, 0, 100, -45, 225, -45}, {100, 1, 0, 0, 100, -45, 225, 225},
        {25, 1, 0, 0, 100, 0, 180, 45},     {-10, 1, 0, -10, 10, 0, 100, 0},
        // (v - L) * sf + of, not E - L: 0.4 of the arc, where E would give 0.5.
        {30, 2, 0, 10, 110, 0, 100, 40},    {30, 1, 10, 10, 110, 0, 100, 30},
    };
    // Each row checks minAngle + ((value - lower) * scaleFactor + offset) / (higher - lower) *
    // (maxAngle - minAngle): the first row gives 50 / 100 = 0.5 and -45 + 0.5 * 270 = 90, the
    // sixth gives (30 - 10) * 2 = 40 of 100 and so 40 degrees, the seventh (30 - 10) + 10 = 30 of
    // 100 and so 30 degrees.
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(NeedleAngle(row.value, row.scaleFactor, row.offset, row.lower, row.higher, row.minAngle,
                                    row.maxAngle),
                        row.degrees)
            << "value " << row.value << " sf " << row.scaleFactor << " of " << row.offset;
}

TEST(GenericWidgetDrawing, NeedleTurnsClockwiseFromWhereItsPictureIsDrawn)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = DialType();
    GenericWidget* widget = window.Add(type.get());
    // The pivot stays at (100, 100); the tip lies 40 pixels out.
    const struct
    {
        float value;
        const char* direction;
        wxPoint needlePoint;
        // Three points at the same 28-pixel distance from the pivot in other directions, where the
        // needle must not be.
        wxPoint elsewhere[3];
    } rows[] = {
        {50, "up (90 degrees)", {100, 72}, {{72, 100}, {128, 100}, {100, 128}}},
        {0, "down-left (-45 degrees)", {80, 120}, {{72, 100}, {120, 120}, {80, 80}}},
        {100, "down-right (225 degrees)", {120, 120}, {{80, 120}, {128, 100}, {100, 72}}},
        {100.0f * 45 / 270, "left (0 degrees)", {72, 100}, {{100, 72}, {128, 100}, {80, 120}}},
    };
    // Angles turn clockwise on screen from the picture's leftward direction: 90 degrees points up,
    // so (100, 72), 28 pixels above the pivot, must be red. The last value, 100 * 45 / 270, is 45
    // / 270 of the range and gives -45 + 45 = 0, the needle as drawn.
    for (const auto& row : rows)
    {
        wxImage drawn = DrawNeedleAt(widget, row.value);
        wxColour at = PixelAt(drawn, row.needlePoint.x, row.needlePoint.y);
        EXPECT_TRUE(IsNear(at, NEEDLE, 40)) << "value " << row.value << " should point " << row.direction
                                            << ", found " << Describe(at) << " on the needle's line";
        // The stray points are checked with the wider tolerance 100, so even a pixel only partly
        // blended toward the needle's red counts as needle there.
        for (const wxPoint& point : row.elsewhere)
            EXPECT_FALSE(IsNear(PixelAt(drawn, point.x, point.y), NEEDLE, 100))
                << "value " << row.value << ": needle found at (" << point.x << ", " << point.y << ")";
    }
}

TEST(GenericWidgetDrawing, NeedleDrawnAgainAtTheSameAngleLooksTheSameAsAFreshOne)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = DialType();
    Settings settings;
    settings.x = 11;
    settings.y = 7;
    GenericWidget* reused = window.Add(type.get(), settings);
    // Each angle is painted twice in a row, and 30 comes back after 70, so whatever the reused
    // widget keeps from one paint is compared with a widget that never painted; both sit at (11,
    // 7), away from the origin.
    const float values[] = {30, 30, 70, 70, 30};
    for (float value : values)
    {
        // A new widget with the same type and settings, removed after the comparison, so it has no
        // earlier paint to draw on.
        GenericWidget* fresh = window.Add(type.get(), settings);
        EXPECT_TRUE(SamePixels(DrawNeedleAt(reused, value), DrawNeedleAt(fresh, value))) << "value " << value;
        window.Remove(fresh);
    }
}

TEST(GenericWidgetDrawing, NeedleKeptFromTheLastPaintFollowsHueSizeAndPlaceChanges)
{
    const struct
    {
        const char* what;
        std::function<void(GenericWidget*)> change;
    } rows[] = {
        {"hue turned", [](GenericWidget* w) { SlideHue(w, 50); }},
        {"grown", [](GenericWidget* w) { SlideSize(w, 75); }},
        {"moved", [](GenericWidget* w) { w->MoveTo(wxPoint(31, 17)); }},
        {"back to its own size", [](GenericWidget* w) { SlideSize(w, 50); }},
    };
    PanelWindow window;
    std::unique_ptr<WidgetType> type = DialType();
    // A needle of many colours, so that a hue turn shows.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 4; ++y)
            type->needle.SetRGB(x, y, static_cast<unsigned char>(x * 6), 40, static_cast<unsigned char>(250 - x * 6));
    GenericWidget* kept = window.Add(type.get());
    GenericWidget* fresh = window.Add(type.get());
    // The kept widget paints angle 30 once before any change, so each row's first paint finds a
    // needle already made for this very angle.
    wxImage before = DrawNeedleAt(kept, 30);
    for (const auto& row : rows)
    {
        // Rows run in order on the same two widgets, so each change stacks on those before: the
        // move is made to a widget already hue-turned and grown.
        row.change(kept);
        row.change(fresh);
        // The kept widget drew this angle before; the fresh one's needle is
        // rotated again for each paint by forgetting what it kept.
        for (int paint = 0; paint < 2; ++paint)
        {
            wxImage fromKept = DrawNeedleAt(kept, 30);
            fresh->m_needleImage = fresh->m_needleImage.Copy();
            EXPECT_TRUE(SamePixels(fromKept, DrawNeedleAt(fresh, 30))) << row.what << ", paint " << paint;
            // Both widgets changed alike: the change itself must show.
            EXPECT_FALSE(SamePixels(fromKept, before)) << row.what << ": the needle looks as before the change";
        }
        // Each row is compared with how the needle looked after the row before it, so a change
        // that does not show fails even when earlier changes showed.
        before = DrawNeedleAt(kept, 30);
    }
}

TEST(GenericWidgetDrawing, ValueWithoutAngleDrawsNoNeedle)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = DialType();
    GenericWidget* widget = window.Add(type.get());
    // Equal ends leave higher - lower = 0, a range with no width, so no fraction of it can be
    // taken.
    widget->m_lower = 50;
    widget->m_higher = 50;
    wxImage drawn = DrawNeedleAt(widget, 50);
    // The whole 400 by 400 canvas is counted at tolerance 60, so a needle pixel anywhere fails the
    // check.
    EXPECT_EQ(CountNear(drawn, wxRect(0, 0, 400, 400), NEEDLE, 60), 0) << "a range of nothing gives no angle";

    // With the range 50 to 100 valid again, only the NaN value stands between the widget and an
    // angle.
    widget->m_higher = 100;
    drawn = DrawNeedleAt(widget, NaN);
    EXPECT_EQ(CountNear(drawn, wxRect(0, 0, 400, 400), NEEDLE, 60), 0) << "NaN gives no angle";
}

// One clamp case: needle picks the dial type over the plain one, stored is m_value after the
// paint, and text is the formatted engineering value with an empty unit, hence the trailing space.
struct ClampRow
{
    float value, scaleFactor, offset, sensibility;
    bool needle;
    float stored;
    const char* text;
};

TEST(GenericWidgetDrawing, ClampKeepsTheEngineeringValueInsideTheScaleRange)
{
    // When E = value * sf + of leaves the range, m_value becomes the range end divided by sf: 150
    // gives 100 / 1 = 100, and 60 with sf 2 (E = 120) gives 100 / 2 = 50, whose E is 100 again. In
    // the third row E = 105 and the stored 100 shows as 100 + 10 = 110.
    const ClampRow rows[] = {
        {150, 1, 0, 10, false, 100, "100.00 "},
        {60, 2, 0, 10, false, 50, "100.00 "},
        // The offset takes no part in the replacement value.
        {95, 1, 10, 10, false, 100, "110.00 "},
        {-20, 1, 0, 10, false, 0, "0.00 "},
        {-20, 1, 5, 10, false, 0, "5.00 "},
        {40, 1, 0, 10, false, 40, "40.00 "},
        // Without a scale or a needle nothing is clamped.
        {150, 1, 0, -1, false, 150, "150.00 "},
        {150, 1, 0, -1, true, 100, "100.00 "},
    };
    PanelWindow window;
    std::unique_ptr<WidgetType> dial = DialType();
    std::unique_ptr<WidgetType> plain = PlainType();
    for (const ClampRow& row : rows)
    {
        Settings settings;
        settings.scaleFactor = row.scaleFactor;
        settings.offsetFactor = row.offset;
        settings.sensibility = row.sensibility;
        settings.textSensibility = row.sensibility;
        // Each row gets its own widget, removed at the end of the loop, so a clamp from one row
        // never carries into the next.
        GenericWidget* widget = window.Add(row.needle ? dial.get() : plain.get(), settings);
        widget->m_value = row.value;
        Canvas canvas;
        // m_value was set just before this call and is checked just after it, so the clamp has to
        // happen inside the paint.
        widget->DrawIndicator(canvas.DC());
        SCOPED_TRACE(testing::Message() << "value " << row.value << " sf " << row.scaleFactor << " of "
                                        << row.offset << (row.needle ? " with needle" : ""));
        EXPECT_FLOAT_EQ(widget->m_value, row.stored);
        // Rebuilt from the stored value in double, so the text follows what the paint stored; the
        // offset shows here although the clamp left it out.
        double engineering = static_cast<double>(widget->m_value) * widget->m_scaleFactor + widget->m_offsetFactor;
        EXPECT_EQ(FormatValueText(widget->m_textValue, engineering, widget->m_unit), wxString(row.text));
        window.Remove(widget);
    }
}

// One bar case: y1 and y2 are the type's l_y1 and l_y2, whose difference is the frame's height in
// pixels; widget is the widget's place, and rect the bar in panel pixels after scaling.
struct BarRow
{
    float value, scaleFactor, offset, lower, higher;
    int y1, y2;
    float scale;
    wxPoint widget;
    float pixelsPerUnit, height;
    wxRect rect;
};

TEST(GenericWidgetDrawing, BarGrowsUpFromItsBaseByPixelsPerUnit)
{
    // Bar base at (10, 150) of the type, 20 pixels wide.
    const BarRow rows[] = {
        {0, 1, 0, -50, 50, 10, 110, 1, {0, 0}, 1, 50, {10, 100, 20, 50}},
        {-50, 1, 0, -50, 50, 10, 110, 1, {0, 0}, 1, 0, {10, 150, 20, 0}},
        {50, 1, 0, -50, 50, 10, 110, 1, {0, 0}, 1, 100, {10, 50, 20, 100}},
        // The offset is added in pixels, after the multiplication by ppu.
        {10, 1, 5, 0, 100, 0, 200, 1, {0, 0}, 2, 25, {10, 125, 20, 25}},
        {10, 2, 0, 0, 100, 0, 200, 1, {0, 0}, 2, 40, {10, 110, 20, 40}},
        {0, 1, 0, -50, 50, 10, 110, 2, {7, 9}, 1, 50, {12, 59, 10, 25}},
        {-17, 1, 0, -50, 50, 10, 110, 2, {7, 9}, 1, 33, {12, 67, 10, 16}},
    };
    // The base (10, 150) and width 20 go in as the eighth to tenth arguments. pixelsPerUnit is (y2
    // - y1) / (higher - lower): 100 / 100 = 1, or 200 / 100 = 2. The height is (value - lower) *
    // sf * ppu + offset: (10 - 0) * 1 * 2 + 5 = 25 in the fourth row, (10 - 0) * 2 * 2 = 40 in the
    // fifth.
    for (const BarRow& row : rows)
    {
        BarGeometry bar = ComputeBar(row.value, row.scaleFactor, row.offset, row.lower, row.higher, row.y1, row.y2,
                                     10, 150, 20, row.scale, row.widget.x, row.widget.y);
        SCOPED_TRACE(testing::Message() << "value " << row.value << " range " << row.lower << ".." << row.higher
                                        << " scale " << row.scale);
        EXPECT_FLOAT_EQ(bar.pixelsPerUnit, row.pixelsPerUnit);
        EXPECT_FLOAT_EQ(bar.heightPixels, row.height);
        // At scale 2 the type's pixels are halved, halves dropped, and the widget's place (7, 9)
        // added: for -17 the height is 33, the top 9 + (150 - 33) / 2 = 9 + 58 = 67, the left 7 +
        // 10 / 2 = 12, the size 10 by 33 / 2 = 16.
        EXPECT_EQ(bar.rect, row.rect);
    }
}

TEST(GenericWidgetDrawing, BarFillStaysInItsFrameWhateverRangeFactorOrOffset)
{
    // Bar base at (10, 150) of the type, 20 pixels wide, its frame the
    // l_y2 - l_y1 pixels above the base.
    const struct
    {
        const char* what;
        float value, scaleFactor, offset, lower, higher;
        int y1, y2;
        float scale;
        wxRect filled;
    } rows[] = {
        {"within the range", 25, 1, 0, 0, 100, 0, 100, 1, {10, 125, 20, 25}},
        {"a scale factor beyond the range", 80, 2, 0, 0, 100, 0, 100, 1, {10, 50, 20, 100}},
        {"an offset beyond the top", 90, 1, 40, 0, 100, 0, 100, 1, {10, 50, 20, 100}},
        {"an offset below the base", 10, 1, -40, 0, 100, 0, 100, 1, {}},
        {"half the size", 150, 1, 0, 0, 100, 0, 100, 2, {5, 25, 10, 50}},
        // Min 5, max -10: ppu is negative and the heights turn round.
        {"an upside-down range, top end", -10, 1, 0, 5, -10, 0, 100, 1, {10, 50, 20, 100}},
        {"an upside-down range, low end", 5, 1, 0, 5, -10, 0, 100, 1, {}},
        {"an upside-down range, beyond", -1e30f, 1, 0, 5, -10, 0, 100, 1, {10, 50, 20, 100}},
        // A type whose l_y2 lies above l_y1 has its frame below the base.
        {"a frame below the base", 30, 1, 0, 0, 100, 100, 0, 1, {10, 150, 20, 30}},
        {"a frame below the base, beyond", 300, 1, 0, 0, 100, 100, 0, 1, {10, 150, 20, 100}},
    };
    // The frame runs from y 50 to 150 here. With sf 2, 80 reaches 160 pixels and is cut to the top
    // 100; 10 - 40 = -30 pixels leaves an empty rectangle. With min 5 and max -10, ppu is 100 /
    // -15, so -10 gives (-10 - 5) * -6.67 = 100, the full frame, and 5 gives 0.
    for (const auto& row : rows)
    {
        BarGeometry bar = ComputeBar(row.value, row.scaleFactor, row.offset, row.lower, row.higher, row.y1, row.y2,
                                     10, 150, 20, row.scale, 0, 0);
        // At scale 2 the full frame is halved to 10 by 50 from (5, 25); with l_y2 below l_y1 the
        // frame hangs under the base, so 30 fills y 150 to 180 and 300 is cut at 100 pixels.
        EXPECT_EQ(bar.filled, row.filled) << row.what;
    }
}

TEST(GenericWidgetDrawing, UpsideDownRangeClampsToTheSameValueAtEveryPaint)
{
    // A hand-written template can hold min 5 and max -10; the value text
    // must settle, not change from one end to the other at each paint.
    const struct
    {
        float value;
        const char* text;
    } rows[] = {{20, "5.00 "}, {-30, "-10.00 "}, {0, "0.00 "}};
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(100, 200);
    type->barX = 50;
    type->barY = 150;
    type->barColour = wxT("#FF8000");
    type->l_y1 = 0;
    type->l_y2 = 100;
    Settings settings;
    settings.lower = 5;
    settings.higher = -10;
    settings.sensibility = 1;
    settings.textSensibility = 5;
    GenericWidget* widget = window.Add(type.get(), settings);
    for (const auto& row : rows)
    {
        widget->m_value = row.value;
        // Three paints of one value: the clamp made by the first paint must hold in the next two,
        // 20 going to the top end 5 and -30 to -10, while 0 lies between the ends and stays.
        for (int paint = 0; paint < 3; ++paint)
        {
            Canvas canvas;
            widget->DrawIndicator(canvas.DC());
            double engineering = static_cast<double>(widget->m_value) * widget->m_scaleFactor + widget->m_offsetFactor;
            EXPECT_EQ(FormatValueText(widget->m_textValue, engineering, widget->m_unit), wxString(row.text))
                << "value " << row.value << ", paint " << paint;
            wxImage drawn = canvas.Snapshot();
            // The frame is the 20 by 100 rectangle from (50, 50): the colour-only width of 20 and
            // l_y2 - l_y1 = 100 above the base at y 150. Changed pixels on the whole canvas less
            // those in the frame must be none.
            EXPECT_EQ(CountDiffering(drawn, wxRect(0, 0, 400, 400), canvas.Fill()) -
                          CountDiffering(drawn, wxRect(50, 50, 20, 100), canvas.Fill()),
                      0)
                << "value " << row.value << ", paint " << paint << ": the fill left the bar's frame";
        }
    }
}

// colourText is the type's bar colour text; picture adds a blue 8 by 30 bar picture to the type.
struct BarDrawRow
{
    const char* colourText;
    bool picture;
    float value;
    wxRect filled;  // empty: nothing drawn
    wxColour colour;
};

TEST(GenericWidgetDrawing, BarIsFilledWithItsPictureOrItsColour)
{
    const wxColour orange(255, 128, 0);
    const wxColour blue(0, 0, 255);
    // The base is at (50, 150) and the range fills 100 pixels above it, so 40 fills y 110 to 150,
    // and 100 the whole frame from y 50.
    const BarDrawRow rows[] = {
        // A colour-only bar is 20 pixels wide; a picture sets the width.
        {"#FF8000", false, 40, {50, 110, 20, 40}, orange},
        {"#FF8000", true, 40, {50, 110, 8, 40}, blue},
        {"", true, 100, {50, 50, 8, 100}, blue},
        {"#FF8000", false, 0, {}, orange},
        // Nothing clamps a widget without scale or needle, yet the fill stays
        // in the frame that the range fills, 100 pixels above the base: empty
        // below the range, full above it, whatever the height.
        {"#FF8000", false, -10, {}, orange},
        {"", true, -25, {}, blue},
        {"#FF8000", false, 150, {50, 50, 20, 100}, orange},
        {"#FF8000", false, -1e30f, {}, orange},
        {"#FF8000", false, 1e30f, {50, 50, 20, 100}, orange},
        {"no such colour", false, 40, {}, orange},
        {"", false, 40, {}, orange},
    };
    PanelWindow window;
    for (const BarDrawRow& row : rows)
    {
        // A new type for each row, since rows differ in the type's bar colour and picture; the
        // widget built from it is removed at the end of the row.
        std::unique_ptr<WidgetType> type = PlainType(100, 200);
        type->barX = 50;
        type->barY = 150;
        type->barColour = wxString::FromUTF8(row.colourText);
        if (row.picture)
            type->barImage = SolidPicture(8, 30, blue);
        type->l_y1 = 0;
        type->l_y2 = 100;
        GenericWidget* widget = window.Add(type.get());
        widget->m_value = row.value;
        Canvas canvas;
        widget->DrawIndicator(canvas.DC());
        wxImage drawn = canvas.Snapshot();
        SCOPED_TRACE(testing::Message() << "colour \"" << row.colourText << "\"" << (row.picture ? " picture" : "")
                                        << " value " << row.value);
        if (row.filled.IsEmpty())
        {
            EXPECT_EQ(CountDiffering(drawn, wxRect(0, 0, 400, 400), canvas.Fill()), 0) << "no bar expected";
        }
        else
        {
            // The box round every changed pixel must be the bar exactly, and each pixel inside it
            // near the bar's colour: 20 * 40 = 800 of them in the first row.
            EXPECT_EQ(BoundsOfDiffering(drawn, canvas.Fill()), row.filled);
            EXPECT_EQ(CountNear(drawn, row.filled, row.colour), row.filled.width * row.filled.height);
        }
        window.Remove(widget);
    }
}

TEST(GenericWidgetDrawing, OffsetsAndPositionsAtTheEndOfTheIntRangeDrawNothingAndDoNotOverflow)
{
    // Sums of a position and an offset each near the end of the int range
    // must neither overflow (the sanitizer build reports it) nor land on
    // the canvas by wrapping round.
    const struct
    {
        const char* what;
        int x, y;
        int offset;   // needle, lamp, value text and label offset, scale radius of the type
        float graphicalScale;
        const char* label;  // the label's place does not follow the scale
    } rows[] = {
        {"offsets at the end of the range", 100, 100, INT_MAX, 1, "Label"},
        {"position at the end of the range", INT_MAX - 10, INT_MAX - 10, 30, 1, "Label"},
        {"position at the start of the range", INT_MIN + 10, INT_MIN + 10, 30, 1, "Label"},
        {"offsets pinned by a tiny scale", 100, 100, 30, 1e-30f, ""},
    };
    PanelWindow window;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::unique_ptr<WidgetType> type = DialType();
        type->background = SolidPicture(4, 4, wxColour(0, 90, 0));
        // Every offset of the type takes the row's value, so with INT_MAX each part's place would
        // be the position 100 plus INT_MAX, past the end of the int range.
        type->needleX = type->needleY = row.offset;
        type->alertOn = SolidPicture(10, 10, LIT);
        type->alertOff = SolidPicture(10, 10, DARK);
        type->alertX = type->alertY = row.offset;
        type->displayX = type->displayY = row.offset;
        type->labelX = type->labelY = row.offset;
        type->l_type = wxT("circular");
        type->l_radius = row.offset;
        type->scaleCentreX = type->scaleCentreY = 0.5f;
        Settings settings;
        settings.x = row.x;
        settings.y = row.y;
        // The label's place ignores the scale, so in the tiny-scale row an offset of 30 would put
        // it at (130, 130), on the canvas and outside the widget's own picture; its text is left
        // empty there.
        settings.label = wxString::FromUTF8(row.label);
        settings.sensibility = 10;
        settings.textSensibility = 20;
        // Offsets are divided by the scale, as the bar rows show by halving at 2, so 30 at scale
        // 1e-30 would be 3e31 pixels, far past INT_MAX.
        settings.graphicalScale = row.graphicalScale;
        GenericWidget* widget = window.Add(type.get(), settings);
        // The needle keeps its picture whatever the scale, so that its sum is made.
        widget->m_needleImage = type->needle;
        widget->m_alertOnImage = type->alertOn;
        widget->m_alertOffImage = type->alertOff;
        widget->m_value = 50;
        // Both limits at 0 put the value in alarm, as the alarm rows show, and led type 1 is the
        // steady lamp, so the lamp is drawn and its place summed.
        widget->m_minAlert = 0;
        widget->m_maxAlert = 0;
        widget->m_ledType = 1;
        // Edit mode and placed buttons bring the selection frame and the buttons into the paint as
        // well.
        widget->SetEditMode(true);
        widget->PlaceButtons();

        Canvas canvas;
        DrawAsThePanelDoes(widget, canvas.DC());
        // Only the widget's own picture and frame may show.
        const wxImage drawn = canvas.Snapshot();
        // Only the 4 by 4 background at the widget's place, clipped to the canvas, may change; at
        // INT_MAX - 10 that place lies off the canvas, the clipped rectangle is empty and nothing
        // at all may show.
        const wxRect own = wxRect(row.x, row.y, 4, 4).Intersect(wxRect(0, 0, 400, 400));
        EXPECT_EQ(CountDiffering(drawn, wxRect(0, 0, 400, 400), canvas.Fill()) -
                      CountDiffering(drawn, own, canvas.Fill()),
                  0)
            << "a part was drawn away from its place";
        window.Remove(widget);
    }
}

TEST(GenericWidgetDrawing, AlertLimitsAlarmThemselvesAndNaNNever)
{
    const struct
    {
        float value, minAlert, maxAlert;
        bool alarm;
    } rows[] = {{50, 10, 90, false}, {10, 10, 90, true}, {90, 10, 90, true},   {9.9f, 10, 90, true},
                {90.1f, 10, 90, true}, {50, 0, 0, true},  {-5, 0, 0, true},     {50, 90, 10, true},
                {NaN, 10, 90, false},  {NaN, 0, 0, false}};
    // Limits count as alarm: 10 and 90 alarm with limits 10 and 90, as do 9.9 and 90.1, while 50
    // does not. Limits both 0 put 50 and -5 in alarm, as does a minimum above the maximum; NaN
    // alarms with neither.
    for (const auto& row : rows)
        EXPECT_EQ(IsAlarm(row.value, row.minAlert, row.maxAlert), row.alarm)
            << "E " << row.value << " limits " << row.minAlert << ", " << row.maxAlert;
}

TEST(GenericWidgetDrawing, SteadyLampShowsLitInAlarmAndDarkOtherwise)
{
    const struct
    {
        float value, offset, minAlert, maxAlert;
        const wxColour* expected;
    } rows[] = {{50, 0, 10, 90, &DARK}, {10, 0, 10, 90, &LIT}, {90, 0, 10, 90, &LIT},
                {45, 45, 10, 90, &LIT}, {NaN, 0, 10, 90, &DARK}, {50, 0, 0, 0, &LIT}};
    PanelWindow window;
    std::unique_ptr<WidgetType> type = LampType();
    for (const auto& row : rows)
    {
        Settings settings;
        settings.x = 5;
        settings.y = 6;
        // Limits apply to the engineering value: 45 with offset 45 gives 90, on the upper limit,
        // so the lamp is lit though 45 alone lies inside.
        settings.offsetFactor = row.offset;
        GenericWidget* widget = window.Add(type.get(), settings);
        widget->m_ledType = 1;
        widget->m_minAlert = row.minAlert;
        widget->m_maxAlert = row.maxAlert;
        widget->m_value = row.value;
        Canvas canvas;
        widget->DrawAlert(canvas.DC());
        wxImage drawn = canvas.Snapshot();
        EXPECT_EQ(CountNear(drawn, wxRect(25, 36, 10, 10), *row.expected), 100)
            << "value " << row.value << " offset " << row.offset << " limits " << row.minAlert << ", "
            << row.maxAlert << ": lamp shows " << Describe(PixelAt(drawn, 30, 40));
        // Nothing but the lamp is drawn: the box of all changed pixels is the lamp's own 10 by 10.
        EXPECT_EQ(BoundsOfDiffering(drawn, canvas.Fill()), wxRect(25, 36, 10, 10));
        window.Remove(widget);
    }
}

// Values handed in between two frames, in order, and what the lamp shows at
// the next frame and the one after it.
TEST(GenericWidgetDrawing, AlarmOfAnyValueSinceTheLastFrameLightsTheLampForTheNextFrame)
{
    const struct
    {
        std::vector<float> values;
        const wxColour* nextFrame;
        const wxColour* frameAfter;  // with no value handed in meanwhile
    } rows[] = {{{50, 95, 50}, &LIT, &DARK},  {{95, 50}, &LIT, &DARK},   {{50, 50}, &DARK, &DARK},
                {{50, 95}, &LIT, &LIT},       {{5, 95, 95}, &LIT, &LIT}, {{NaN, 50}, &DARK, &DARK}};
    PanelWindow window;
    std::unique_ptr<WidgetType> type = LampType();
    for (const auto& row : rows)
    {
        GenericWidget* widget = window.Add(type.get());
        widget->m_ledType = 1;
        widget->m_minAlert = 10;
        widget->m_maxAlert = 90;
        // NoteAlarm follows each value, so an alarm of a value later replaced is still noted: 95
        // between two values of 50 lights the next frame.
        for (float value : row.values)
        {
            widget->m_value = value;
            widget->NoteAlarm();
        }
        std::string values;
        for (float value : row.values)
            values += std::to_string(value) + " ";
        Canvas canvas;
        const WidgetLook shown = widget->TakeLook(canvas.DC());
        widget->DrawLook(canvas.DC(), shown);
        // The frame is taken as a look and drawn from it; AlarmShown then marks the held alarm as
        // shown, so the frame after follows the current value only: dark after a last 50, lit
        // after 95.
        widget->AlarmShown();
        EXPECT_EQ(CountNear(canvas.Snapshot(), wxRect(20, 30, 10, 10), *row.nextFrame), 100)
            << "next frame after the values " << values;
        // The lamp that showed a past alarm has to be painted again.
        EXPECT_EQ(widget->InputsDifferFrom(shown), shown.alarmHeld) << values;

        // No value handed in: the canvas is cleared and the lamp drawn again from the widget's own
        // state.
        canvas.Clear();
        widget->DrawAlert(canvas.DC());
        EXPECT_EQ(CountNear(canvas.Snapshot(), wxRect(20, 30, 10, 10), *row.frameAfter), 100)
            << "the frame after that, values " << values;
        window.Remove(widget);
    }
}

TEST(GenericWidgetDrawing, BlinkingLampInAlarmFollowsTheWholeSecondClock)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = LampType();
    GenericWidget* widget = window.Add(type.get());
    // Led type 0 blinks, unlike the steady type 1 of the other lamp rows; both limits at 0 keep
    // the value in alarm throughout.
    widget->m_ledType = 0;
    widget->m_minAlert = 0;
    widget->m_maxAlert = 0;
    double now = 1000;
    // The clock gives whole seconds, so paints half a second apart read the same time in pairs:
    // 1000 and 1000.5 both read 1000.
    widget->m_blinkClock = [&now] { return static_cast<time_t>(std::floor(now)); };

    // Painted every half second from t = 0: '-' nothing, 'L' lit, 'D' dark.
    const std::string expected = "----L---DL--DL";
    std::string seen;
    Canvas canvas;
    for (size_t paint = 0; paint < expected.size(); ++paint)
    {
        now = 1000 + 0.5 * paint;
        canvas.Clear();
        widget->DrawAlert(canvas.DC());
        wxColour lamp = PixelAt(canvas.Snapshot(), 25, 35);
        // '?' marks a colour near none of the three, which never matches the expected string.
        seen += IsNear(lamp, LIT) ? 'L' : IsNear(lamp, DARK) ? 'D' : IsNear(lamp, canvas.Fill()) ? '-' : '?';
    }
    EXPECT_EQ(seen, expected) << "one character per half second from t = 0";
}

TEST(GenericWidgetDrawing, FirstAlertDrawStartsTheBlinkTimerEvenWithoutLamp)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType();
    GenericWidget* widget = window.Add(type.get());
    widget->m_blinkClock = [] { return time_t(4242); };
    Canvas canvas;
    widget->DrawAlert(canvas.DC());
    // The type has no lamp pictures, yet the first draw still clears m_firstDraw and records the
    // clock's 4242.
    EXPECT_FALSE(widget->m_firstDraw);
    EXPECT_EQ(widget->m_lastToggle, time_t(4242));
    widget->m_blinkClock = [] { return time_t(5000); };
    widget->DrawAlert(canvas.DC());
    EXPECT_EQ(widget->m_lastToggle, time_t(4242)) << "only the first draw sets the timer";
}

TEST(GenericWidgetDrawing, ValueTextFormats)
{
    const struct
    {
        const char* textValue;
        double value;
        const char* unit;
        const char* text;
    } rows[] = {{"", 3.14159, "V", "3.14 V"},        {"", 3.14159, "", "3.14 "},
                {"ERROR", 3.14159, "V", "ERROR V"},  {"", 1234.5, "rpm", "1234.50 rpm"},
                {"", -2.0, "bar", "-2.00 bar"},      {"open", 0, "", "open "},
                // Infinities and NaN of either sign, as a formula gives them.
                {"", HUGE_VAL, "V", "inf V"},        {"", -HUGE_VAL, "V", "-inf V"},
                {"", std::nan(""), "V", "nan V"},    {"", -std::nan(""), "V", "nan V"}};
    // Two decimals, a space and the unit; a non-empty text value takes the number's place, an
    // empty unit leaves the trailing space, infinities show as inf with their sign and NaN as nan
    // whatever its sign.
    for (const auto& row : rows)
        EXPECT_EQ(FormatValueText(wxString::FromUTF8(row.textValue), row.value, wxString::FromUTF8(row.unit)),
                  wxString::FromUTF8(row.text));
}

TEST(GenericWidgetDrawing, ValueTextFollowsTheScaleWhileTheLabelKeepsItsPlaceAndSize)
{
    const struct
    {
        float scale;
        const char* textValue;
        const char* expectedText;
        wxPoint valueAt;
        int valuePoints;
    } rows[] = {{1, "", "3.14 V", {52, 36}, 11}, {2, "", "3.14 V", {32, 21}, 7}, {1, "ERROR", "ERROR V", {52, 36}, 11}};
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(160, 200);
    type->displayX = 40;
    type->displayY = 30;
    type->labelX = 10;
    type->labelY = 150;
    for (const auto& row : rows)
    {
        Settings settings;
        settings.x = 12;
        settings.y = 6;
        settings.graphicalScale = row.scale;
        settings.label = wxT("Pump");
        settings.unit = wxT("V");
        // The value text lies at the widget's place plus the display offset divided by the scale:
        // (12 + 40, 6 + 30) = (52, 36) at scale 1, (12 + 20, 6 + 15) = (32, 21) at 2. The label
        // stays at (12 + 10, 6 + 150) = (22, 156) in 11 points.
        GenericWidget* widget = window.Add(type.get(), settings);
        widget->m_value = 3.14159f;
        widget->m_textValue = wxString::FromUTF8(row.textValue);
        Canvas drawn;
        widget->DrawDisplay(drawn.DC());

        // The reference draws grey value text and a white label in the default bold font, which
        // the widget's drawing must match pixel for pixel.
        Canvas reference;
        wxFont valueFont(row.valuePoints, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
        reference.DC().SetFont(valueFont);
        reference.DC().SetTextForeground(wxColour(80, 80, 80));
        reference.DC().DrawText(wxString::FromUTF8(row.expectedText), row.valueAt);
        reference.DC().SetFont(wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
        reference.DC().SetTextForeground(wxColour(255, 255, 255));
        reference.DC().DrawText(wxT("Pump"), 22, 156);

        EXPECT_TRUE(SamePixels(drawn.Snapshot(), reference.Snapshot()))
            << "scale " << row.scale << ": expected \"" << row.expectedText << "\" at (" << row.valueAt.x << ", "
            << row.valueAt.y << ") in " << row.valuePoints << " points and the label at (22, 156)";
        window.Remove(widget);
    }
}

TEST(GenericWidgetDrawing, TypeWithoutDisplayAndEmptyLabelDrawsNoText)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType();
    GenericWidget* widget = window.Add(type.get());
    widget->m_value = 12;
    Canvas canvas;
    widget->DrawDisplay(canvas.DC());
    // Nothing at all may differ from the fill, though the value 12 is set.
    EXPECT_EQ(CountDiffering(canvas.Snapshot(), wxRect(0, 0, 400, 400), canvas.Fill()), 0);
}

TEST(GenericWidgetDrawing, BackgroundAndSelectionFrameCoverTheScaledPicture)
{
    const wxColour white(255, 255, 255);
    const wxColour green(0, 90, 0);
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(120, 80, green);
    Settings settings;
    settings.x = 30;
    settings.y = 40;
    settings.graphicalScale = 2;
    GenericWidget* widget = window.Add(type.get(), settings);

    Canvas canvas;
    widget->DrawBackground(canvas.DC());
    widget->DrawSelection(canvas.DC());
    wxImage drawn = canvas.Snapshot();
    // At graphicalScale 2 the 120 by 80 picture is drawn 60 by 40 from the widget's place (30,
    // 40); out of edit mode each of its pixels is the picture's green.
    EXPECT_EQ(BoundsOfDiffering(drawn, canvas.Fill()), wxRect(30, 40, 60, 40));
    EXPECT_EQ(CountNear(drawn, wxRect(30, 40, 60, 40), green), 60 * 40) << "no frame out of edit mode";

    widget->SetEditMode(true);
    canvas.Clear();
    widget->DrawBackground(canvas.DC());
    widget->DrawSelection(canvas.DC());
    drawn = canvas.Snapshot();
    EXPECT_EQ(BoundsOfDiffering(drawn, canvas.Fill()), wxRect(30, 40, 60, 40)) << "the frame lies on the picture";
    // The toolkit softens the corners a little.
    EXPECT_EQ(CountNear(drawn, wxRect(30, 40, 60, 1), white, 24), 60) << "top edge";
    EXPECT_EQ(CountNear(drawn, wxRect(30, 79, 60, 1), white, 24), 60) << "bottom edge";
    EXPECT_EQ(CountNear(drawn, wxRect(30, 40, 1, 40), white, 24), 40) << "left edge";
    EXPECT_EQ(CountNear(drawn, wxRect(89, 40, 1, 40), white, 24), 40) << "right edge";
    // The inner 58 by 38, one pixel in from each edge, must stay the picture's green.
    EXPECT_EQ(CountNear(drawn, wxRect(31, 41, 58, 38), green), 58 * 38) << "the inside stays the picture";
}

TEST(GenericWidgetDrawing, TextsKeptBetweenPaintsLookTheSameAsTextsDrawnEachTime)
{
    // A picture with a different colour at every pixel shows any difference
    // in how the glyph edges are blended.
    wxImage shaded(160, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 160; ++x)
            shaded.SetRGB(x, y, static_cast<unsigned char>(x * 3), static_cast<unsigned char>(y * 5),
                          static_cast<unsigned char>(x + y));
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(160, 200);
    type->background = shaded;
    type->displayX = 40;
    type->displayY = 30;
    type->labelX = 10;
    type->labelY = 150;
    const struct
    {
        float scale;
        wxPoint valueAt;
        int valuePoints;
    } rows[] = {{1, {52, 36}, 11}, {1.0f / 3, {132, 96}, 33}};
    for (const auto& row : rows)
    {
        Settings settings;
        settings.x = 12;
        settings.y = 6;
        settings.graphicalScale = row.scale;
        settings.label = wxT("Pump");
        settings.unit = wxT("bar");
        GenericWidget* widget = window.Add(type.get(), settings);
        // The widget's own scaled background, drawn at its place (12, 6) under both canvases, so
        // the texts are blended onto the same pixels.
        wxBitmap background(widget->m_bgImage);
        // The same value three times (drawn, then kept), a new one, then it again.
        const float values[] = {3.25f, 3.25f, 3.25f, 7.5f, 7.5f, 7.5f};
        for (float value : values)
        {
            // Each paint uses a new canvas, so a text kept from an earlier paint must come out
            // exactly as drawing it afresh would.
            widget->m_value = value;
            Canvas drawn;
            drawn.DC().DrawBitmap(background, 12, 6, false);
            widget->DrawDisplay(drawn.DC());

            Canvas reference;
            reference.DC().DrawBitmap(background, 12, 6, false);
            reference.DC().SetFont(wxFont(row.valuePoints, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
            reference.DC().SetTextForeground(wxColour(80, 80, 80));
            // At scale 1/3 the value is expected at (12 + 40 * 3, 6 + 30 * 3) = (132, 96) in 33
            // points; the label stays at (22, 156) in 11.
            reference.DC().DrawText(FormatValueText(wxEmptyString, value, wxT("bar")), row.valueAt);
            reference.DC().SetFont(wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
            reference.DC().SetTextForeground(wxColour(255, 255, 255));
            reference.DC().DrawText(wxT("Pump"), 22, 156);
            EXPECT_TRUE(SamePixels(drawn.Snapshot(), reference.Snapshot()))
                << "scale " << row.scale << ", value " << value;
        }
        window.Remove(widget);
    }
}

TEST(GenericWidgetDrawing, TextsKeptBetweenPaintsAreNotUsedWhereTheContextWouldDrawThemOtherwise)
{
    const struct
    {
        const char* what;
        std::function<void(wxDC&)> prepare;
    } rows[] = {
        {"filled text background",
         [](wxDC& dc) {
             dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
             dc.SetTextBackground(wxColour(255, 0, 255));
         }},
        {"context drawing at twice the size", [](wxDC& dc) { dc.SetUserScale(2, 2); }},
    };
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(160, 100);
    type->displayX = 20;
    type->displayY = 20;
    type->labelX = 10;
    type->labelY = 60;
    Settings settings;
    settings.x = 5;
    settings.y = 5;
    settings.label = wxT("Pump");
    settings.unit = wxT("bar");
    GenericWidget* widget = window.Add(type.get(), settings);
    widget->m_value = 3.25f;
    for (const auto& row : rows)
    {
        // Three paints: the texts are kept as pictures by the last one.
        wxImage kept;
        for (int paint = 0; paint < 3; ++paint)
        {
            Canvas canvas;
            // The context is prepared the same way before every paint and before the reference, so
            // the texts kept from earlier paints must look as a context with a filled text
            // background or a user scale would draw them.
            row.prepare(canvas.DC());
            widget->DrawDisplay(canvas.DC());
            kept = canvas.Snapshot();
        }
        Canvas reference;
        row.prepare(reference.DC());
        reference.DC().SetFont(wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
        reference.DC().SetTextForeground(wxColour(80, 80, 80));
        // The value at (5 + 20, 5 + 20) and the label at (5 + 10, 5 + 60), the same 11-point font
        // for both.
        reference.DC().DrawText(wxT("3.25 bar"), 25, 25);
        reference.DC().SetTextForeground(wxColour(255, 255, 255));
        reference.DC().DrawText(wxT("Pump"), 15, 65);
        EXPECT_TRUE(SamePixels(kept, reference.Snapshot())) << row.what;
    }
}

TEST(GenericWidgetDrawing, ValueTextKeptAsPictureFollowsEveryChangeOfFontOrText)
{
    const struct
    {
        const char* what;
        std::function<void(GenericWidget*)> change;
        int points;
        const wxChar* text;
        wxPoint at;
    } rows[] = {
        {"kept", [](GenericWidget*) {}, 11, wxT("3.25 bar"), {25, 25}},
        {"grown three times", [](GenericWidget* w) { SlideSize(w, 100); }, 33,
         wxT("3.25 bar"), {65, 65}},
        {"font resized in place", [](GenericWidget* w) { w->m_valueFont.SetPointSize(20); }, 20, wxT("3.25 bar"),
         {65, 65}},
        {"unit changed", [](GenericWidget* w) { w->m_unit = wxT("psi"); }, 20, wxT("3.25 psi"), {65, 65}},
        {"text value", [](GenericWidget* w) { w->m_textValue = wxT("ERROR"); }, 20, wxT("ERROR psi"), {65, 65}},
        {"back to its own size", [](GenericWidget* w) { SlideSize(w, 50); }, 11,
         wxT("ERROR psi"), {25, 25}},
    };
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(160, 100);
    type->displayX = 20;
    type->displayY = 20;
    Settings settings;
    settings.x = 5;
    settings.y = 5;
    settings.unit = wxT("bar");
    GenericWidget* widget = window.Add(type.get(), settings);
    widget->m_value = 3.25f;
    // Rows run in order on one widget and each change stays: growing three times gives 11 * 3 = 33
    // points at (5 + 20 * 3, 5 + 20 * 3) = (65, 65), and the 20-point font and the unit psi carry
    // into later rows until the slide back returns 11 points at (25, 25).
    for (const auto& row : rows)
    {
        row.change(widget);
        Canvas reference;
        reference.DC().SetFont(wxFont(row.points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
        reference.DC().SetTextForeground(wxColour(80, 80, 80));
        reference.DC().DrawText(row.text, row.at);
        wxImage expected = reference.Snapshot();
        // The first paint draws the text, the next ones the kept picture.
        for (int paint = 0; paint < 3; ++paint)
        {
            Canvas canvas;
            widget->DrawDisplay(canvas.DC());
            EXPECT_TRUE(SamePixels(canvas.Snapshot(), expected)) << row.what << ", paint " << paint;
        }
    }
}
