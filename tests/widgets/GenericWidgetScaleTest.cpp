// The dynamic scale: circular ticks, numbers and red zones, the linear tick
// column, and settings that must never hang a paint.

#include "GenericWidgetMath.h"
#include "WidgetTestKit.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace kit;
using namespace WidgetMath;

namespace
{
// The line colour set on the example scales; outside red zones every tick front is expected to
// equal it exactly.
const wxColour YELLOW(255, 255, 0);
// Back-line colour expected under ticks whose previous tick is not red, including under a red tick
// itself, because the back line lags one tick.
const wxColour GREY(150, 150, 150);
// Front colour expected for ticks inside a red zone, whatever line colour the scale has.
const wxColour RED(255, 0, 0);
// Back colour expected only for the tick that follows a red tick.
const wxColour DARK_RED(150, 0, 0);

// The example dial: -45 to 225 degrees, 0 to 100, a tick every 10 and a
// number every 20, centred in a 200 x 200 picture with radius 100.
CircularScaleInput ExampleDial()
{
    // Every field the circular layout reads is given a known value, so each test copies this dial
    // and changes only what its rows vary.
    CircularScaleInput in;
    in.widgetX = 0;
    in.widgetY = 0;
    in.backgroundWidth = 200;
    in.backgroundHeight = 200;
    // The centre is given as fractions of the picture: 0.5 of 200 puts it at (100, 100) with the
    // widget at the origin and scale 1.
    in.centreX = 0.5f;
    in.centreY = 0.5f;
    in.radius = 100;
    in.scale = 1;
    in.minAngle = -45;
    in.maxAngle = 225;
    // The 270-degree arc over 0..100 with a tick every 10 has 270 / 10 = 27 degrees per tick, and
    // a number every 20 gives 270 / 5 = 54.
    in.tickStep = 27;
    in.labelStep = 54;
    in.sensibility = 10;
    in.textSensibility = 20;
    in.lower = 0;
    in.lineColour = YELLOW;
    // No red zones, so every tick keeps the line colour over a grey back line.
    in.redZones = 0;
    return in;
}

LinearScaleInput ExampleColumn()
{
    // The 200 pixels from y 20 to 220 over 0..100 give a tick every 200 / 10 = 20 pixels and a
    // number every 200 / 5 = 40.
    LinearScaleInput in;
    in.widgetX = 0;
    in.widgetY = 0;
    in.x = 5;
    in.y1 = 20;
    in.y2 = 220;
    in.scale = 1;
    in.tickStep = 20;
    in.labelStep = 40;
    in.sensibility = 10;
    in.textSensibility = 20;
    // The column takes only the top value; its numbers count down from it, as the linear rows
    // below expect.
    in.higher = 100;
    in.lineColour = YELLOW;
    return in;
}

// Where a scale angle points: 0 left, 90 up, 180 right.
wxRealPoint Toward(double degrees, double radius, wxRealPoint centre)
{
    // Screen y grows downwards, so subtracting the sine moves up: Toward(90, 100, (100, 100)) is
    // (100, 0) and Toward(0, 100, (100, 100)) is (0, 100).
    double radians = degrees * M_PI / 180;
    return wxRealPoint(centre.x - radius * std::cos(radians), centre.y - radius * std::sin(radians));
}

::testing::AssertionResult WithinAPixel(const wxPoint& actual, const wxRealPoint& expected)
{
    // Layout points are whole pixels while expected points are exact, so up to one pixel of
    // difference on each axis is accepted.
    if (std::fabs(actual.x - expected.x) <= 1.0 && std::fabs(actual.y - expected.y) <= 1.0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << actual.x << ", " << actual.y << "), expected about ("
                                         << expected.x << ", " << expected.y << ")";
}

std::string MajorPattern(const ScaleLayout& layout)
{
    // One character per tick in order, 'M' for a major tick and '-' for a minor one, so "M-M"
    // means major ticks at both ends.
    std::string pattern;
    for (const ScaleTick& tick : layout.ticks)
        pattern += tick.major ? 'M' : '-';
    return pattern;
}
}

TEST(GenericWidgetScale, CircularExampleHasElevenTicksAndSixNumbers)
{
    // Eleven ticks because both ends of the arc get one: ten 27-degree steps from -45 land exactly
    // on 225.
    ScaleLayout layout = CircularScale(ExampleDial());
    ASSERT_EQ(layout.ticks.size(), 11u);
    // Every second tick is major, since the 54-degree label step is two tick steps.
    EXPECT_EQ(MajorPattern(layout), "M-M-M-M-M-M");
    const wxRealPoint centre(100, 100);
    for (size_t i = 0; i < layout.ticks.size(); ++i)
    {
        // Tick i sits at -45 + 27i degrees; tick 4, for example, at 63.
        double degrees = -45 + 27.0 * i;
        // Major ticks reach 20 pixels in from the radius and minor ones 15.
        double inner = layout.ticks[i].major ? 80 : 85;
        EXPECT_TRUE(WithinAPixel(layout.ticks[i].outer, Toward(degrees, 100, centre))) << "tick " << i;
        EXPECT_TRUE(WithinAPixel(layout.ticks[i].inner, Toward(degrees, inner, centre))) << "tick " << i;
        // With zero red zones, each front is the line colour and each back is grey.
        EXPECT_EQ(layout.ticks[i].frontColour, YELLOW) << "tick " << i;
        EXPECT_EQ(layout.ticks[i].backColour, GREY) << "tick " << i;
    }

    const int values[] = {0, 20, 40, 60, 80, 100};
    // Numbers fall on the major ticks: value 20 * i at -45 + 54i degrees, so 60 sits at 117.
    const double angles[] = {-45, 9, 63, 117, 171, 225};
    ASSERT_EQ(layout.numbers.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(layout.numbers[i].value, values[i]);
        // Anchored at radius 60 and moved 15 pixels left and up.
        wxRealPoint anchor = Toward(angles[i], 60, centre);
        // For number 0 at -45 degrees the anchor is about (57.6, 142.4), so the expected top-left
        // is about (42.6, 127.4).
        EXPECT_TRUE(WithinAPixel(layout.numbers[i].topLeft, wxRealPoint(anchor.x - 15, anchor.y - 15)))
            << "number " << values[i] << " at " << angles[i] << " degrees";
    }
}

TEST(GenericWidgetScale, CircularGeometryFollowsWidgetPositionAndGraphicalScale)
{
    // Ticks at 0, 90 and 180 degrees, a number at 0 and 180.
    const struct
    {
        float scale;
        wxPoint widget;
        double outer, majorInner, minorInner, numberRadius, numberShift;
    } rows[] = {{1, {0, 0}, 100, 80, 85, 60, 15}, {2, {0, 0}, 50, 40, 42.5, 30, 7.5}, {1, {30, 40}, 100, 80, 85, 60, 15},
                {0.5f, {0, 0}, 200, 160, 170, 120, 30}};
    // The expected geometry is divided by the graphical scale: at scale 2 the radius 100 becomes
    // 50 and the 15-pixel shift 7.5, at 0.5 they become 200 and 30, while a widget offset only
    // moves the centre.
    for (const auto& row : rows)
    {
        CircularScaleInput in = ExampleDial();
        in.widgetX = row.widget.x;
        in.widgetY = row.widget.y;
        in.scale = row.scale;
        in.minAngle = 0;
        in.maxAngle = 180;
        // A 90-degree step over the 180-degree arc gives ticks at 0, 90 and 180, and the
        // 180-degree label step makes only the two ends major.
        in.tickStep = 90;
        in.labelStep = 180;
        // A picture of 200 / scale keeps the centre at 100 / scale from the widget corner; for
        // scale 0.5 that is a 400 x 400 picture with centre (200, 200).
        in.backgroundWidth = static_cast<int>(200 / row.scale);
        in.backgroundHeight = static_cast<int>(200 / row.scale);
        ScaleLayout layout = CircularScale(in);
        SCOPED_TRACE(testing::Message() << "scale " << row.scale << " widget at (" << row.widget.x << ", "
                                        << row.widget.y << ")");
        ASSERT_EQ(MajorPattern(layout), "M-M");
        // The widget position is added to the centre after the scaling, so (30, 40) at scale 1
        // gives (130, 140).
        wxRealPoint centre(row.widget.x + 100 / row.scale, row.widget.y + 100 / row.scale);
        const double degrees[] = {0, 90, 180};
        for (int i = 0; i < 3; ++i)
        {
            double inner = layout.ticks[i].major ? row.majorInner : row.minorInner;
            EXPECT_TRUE(WithinAPixel(layout.ticks[i].outer, Toward(degrees[i], row.outer, centre))) << "tick " << i;
            EXPECT_TRUE(WithinAPixel(layout.ticks[i].inner, Toward(degrees[i], inner, centre))) << "tick " << i;
        }
        ASSERT_EQ(layout.numbers.size(), 2u);
        for (int i = 0; i < 2; ++i)
        {
            // Number 0 goes to 0 degrees and number 1 to 180, that is left and right of the
            // centre.
            wxRealPoint anchor = Toward(180.0 * i, row.numberRadius, centre);
            EXPECT_TRUE(WithinAPixel(layout.numbers[i].topLeft,
                                     wxRealPoint(anchor.x - row.numberShift, anchor.y - row.numberShift)))
                << "number " << i;
        }
    }
}

TEST(GenericWidgetScale, RedZonesColourTheStartOrEndOfTheArcWithTheBackLineOneTickLate)
{
    // One character per tick. Front: r red, y line colour. Back: g grey, d dark red.
    const struct
    {
        int zones;
        const char* front;
        const char* back;
    } rows[] = {
        {0, "yyyyyyyyyyy", "ggggggggggg"}, {1, "ryyyyyyyyyy", "gdggggggggg"}, {2, "yyyyyyyyyrr", "ggggggggggd"},
        {3, "ryyyyyyyyrr", "gdggggggggd"}, {7, "yyyyyyyyyyy", "ggggggggggg"}, {-1, "yyyyyyyyyyy", "ggggggggggg"},
    };
    // Zones 1 redden tick 0, zones 2 ticks 9 and 10, zones 3 both, and 7 or -1 redden nothing; the
    // back string is the front shifted one tick later, so tick 0 is never dark red and red tick 9
    // keeps a grey back.
    for (const auto& row : rows)
    {
        CircularScaleInput in = ExampleDial();
        in.redZones = row.zones;
        ScaleLayout layout = CircularScale(in);
        std::string front, back;
        for (const ScaleTick& tick : layout.ticks)
        {
            // Any colour other than the four expected becomes '?', which fails the string
            // comparison.
            front += tick.frontColour == RED ? 'r' : tick.frontColour == YELLOW ? 'y' : '?';
            back += tick.backColour == GREY ? 'g' : tick.backColour == DARK_RED ? 'd' : '?';
        }
        EXPECT_EQ(front, row.front) << "zones " << row.zones << ", front lines";
        EXPECT_EQ(back, row.back) << "zones " << row.zones << ", back lines";
    }
}

// One linear case: its inputs, the expected major pattern, ticks at firstTickY + tickSpacing * i
// on a fixed x, and the numbers with their own first y, spacing and x.
struct LinearRow
{
    float scale;
    wxPoint widget;
    float lower, higher, sensibility, textSensibility;
    int y1, y2;
    const char* majors;
    int firstTickY, tickSpacing, tickX;
    std::vector<int> numbers;
    int firstNumberY, numberSpacing, numberX;
};

TEST(GenericWidgetScale, LinearColumnRunsFromTheTopWithNumbersFromHigherDown)
{
    // At scale 1 ticks start at y1 and each number sits 15 right of and 10 above its tick; at
    // scale 2 the column coordinates halve (x 5 / 2 gives 2) but those offsets do not, so numbers
    // go to (17, 0); a widget offset of (3, 4) at scale 2 puts the first tick at (5, 14); the last
    // row's 100 pixels over -50..50 in steps of 25 give four major ticks and five numbers.
    const LinearRow rows[] = {
        {1, {0, 0}, 0, 100, 10, 20, 20, 220, "M-M-M-M-M-", 20, 20, 5, {100, 80, 60, 40, 20, 0}, 10, 40, 20},
        {2, {0, 0}, 0, 100, 10, 20, 20, 220, "M-M-M-M-M-", 10, 10, 2, {100, 80, 60, 40, 20, 0}, 0, 20, 17},
        {1, {30, 40}, 0, 100, 10, 20, 20, 220, "M-M-M-M-M-", 60, 20, 35, {100, 80, 60, 40, 20, 0}, 50, 40, 50},
        {2, {3, 4}, 0, 100, 10, 20, 20, 220, "M-M-M-M-M-", 14, 10, 5, {100, 80, 60, 40, 20, 0}, 4, 20, 20},
        {1, {0, 0}, -50, 50, 25, 25, 10, 110, "MMMM", 10, 25, 5, {50, 25, 0, -25, -50}, 0, 25, 20},
    };
    for (const LinearRow& row : rows)
    {
        WidgetType type(wxT("t"), 0, 100);
        type.l_type = wxT("linear");
        type.l_x = 5;
        type.l_y1 = row.y1;
        type.l_y2 = row.y2;
        LinearScaleInput in = ExampleColumn();
        // The steps come from ComputeScaleSteps with each row's settings, not from ExampleColumn,
        // and every row here must be accepted.
        ASSERT_TRUE(ComputeScaleSteps(type, row.scale, row.lower, row.higher, row.sensibility, row.textSensibility,
                                      in.tickStep, in.labelStep));
        in.widgetX = row.widget.x;
        in.widgetY = row.widget.y;
        in.scale = row.scale;
        in.y1 = row.y1;
        in.y2 = row.y2;
        in.sensibility = row.sensibility;
        in.textSensibility = row.textSensibility;
        in.higher = row.higher;
        ScaleLayout layout = LinearScale(in);
        SCOPED_TRACE(testing::Message() << "scale " << row.scale << " range " << row.lower << ".." << row.higher
                                        << " widget at (" << row.widget.x << ", " << row.widget.y << ")");
        // Ten ticks reach y 200 only: the bottom end at y2 gets number 0 but no tick.
        EXPECT_EQ(MajorPattern(layout), row.majors);
        for (size_t i = 0; i < layout.ticks.size(); ++i)
        {
            // Tick i lies at firstTickY + tickSpacing * i; in the first row tick 3 is at y 80.
            int y = row.firstTickY + row.tickSpacing * static_cast<int>(i);
            EXPECT_EQ(layout.ticks[i].outer, wxPoint(row.tickX, y)) << "tick " << i;
            // Tick lengths are not scaled.
            int length = layout.ticks[i].major ? 10 : 5;
            EXPECT_EQ(layout.ticks[i].inner.y, y) << "tick " << i;
            // The tick runs to the right of the column by its length, within a pixel.
            EXPECT_NEAR(layout.ticks[i].inner.x, row.tickX + length, 1) << "tick " << i;
        }
        ASSERT_EQ(layout.numbers.size(), row.numbers.size());
        for (size_t i = 0; i < layout.numbers.size(); ++i)
        {
            EXPECT_EQ(layout.numbers[i].value, row.numbers[i]) << "number " << i;
            EXPECT_EQ(layout.numbers[i].topLeft,
                      wxPoint(row.numberX, row.firstNumberY + row.numberSpacing * static_cast<int>(i)))
                << "number " << i;
        }
    }
}

// drawsNothing separates settings that must give an empty layout from those with tiny positive
// steps, which must stop at the mark cap.
struct BrokenScaleRow
{
    const char* what;
    bool circular;
    float lower, higher, sensibility, minAngle, maxAngle;
    bool drawsNothing;
};

TEST(GenericWidgetScale, SettingsThatGiveNoUsableStepNeverHangAndStayBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The angles matter only to the circular rows; the linear rows pass zeros.
    const BrokenScaleRow rows[] = {
        {"higher below lower", true, 100, 0, 10, -45, 225, true},
        {"empty range", true, 50, 50, 10, -45, 225, true},
        {"no arc", true, 0, 100, 10, 0, 0, true},
        {"negative arc", true, 0, 100, 10, -10, -20, true},
        {"endless range", true, 0, inf, 10, -45, 225, true},
        {"steps too small to move the angle", true, 0, 100, 1e-7f, -45, 225, false},
        {"negative linear range", false, 0, -10, 10, 0, 0, true},
        {"empty linear range", false, 0, 0, 10, 0, 0, true},
        {"steps far below a pixel", false, 0, 100, 1e-9f, 0, 0, false},
    };
    for (const BrokenScaleRow& row : rows)
    {
        WidgetType type(wxT("t"), 0, 100);
        type.l_type = row.circular ? wxT("circular") : wxT("linear");
        type.l_radius = 80;
        type.l_x = 5;
        type.l_y1 = 20;
        type.l_y2 = 220;
        type.minAngle = row.minAngle;
        type.maxAngle = row.maxAngle;
        // Both steps start at zero so the layout receives defined values even when the call leaves
        // them untouched.
        float tickStep = 0, labelStep = 0;
        // The returned flag is ignored on purpose of this check: the layout functions must cope
        // with whatever steps result.
        ComputeScaleSteps(type, 1, row.lower, row.higher, row.sensibility, row.sensibility, tickStep, labelStep);
        ScaleLayout layout;
        if (row.circular)
        {
            CircularScaleInput in = ExampleDial();
            in.minAngle = row.minAngle;
            in.maxAngle = row.maxAngle;
            in.tickStep = tickStep;
            in.labelStep = labelStep;
            in.sensibility = row.sensibility;
            in.textSensibility = row.sensibility;
            layout = CircularScale(in);
        }
        else
        {
            LinearScaleInput in = ExampleColumn();
            in.tickStep = tickStep;
            in.labelStep = labelStep;
            in.sensibility = row.sensibility;
            in.textSensibility = row.sensibility;
            layout = LinearScale(in);
        }
        SCOPED_TRACE(row.what);
        if (row.drawsNothing)
        {
            EXPECT_TRUE(layout.ticks.empty()) << layout.ticks.size() << " ticks";
            EXPECT_TRUE(layout.numbers.empty()) << layout.numbers.size() << " numbers";
        }
        else
        {
            // A step of 1e-7 over 0..100 would need 1e9 ticks; the layout is expected to stop at
            // exactly MAX_SCALE_MARKS instead of running on.
            EXPECT_EQ(layout.ticks.size(), size_t(MAX_SCALE_MARKS));
        }
        // Whatever the row, numbers never exceed the same cap.
        EXPECT_LE(layout.numbers.size(), size_t(MAX_SCALE_MARKS));
    }
}

TEST(GenericWidgetScale, WidgetWithBrokenSettingsStillPaints)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(200, 200);
    type->l_type = wxT("circular");
    type->l_radius = 90;
    type->minAngle = -45;
    type->maxAngle = 225;
    type->scaleCentreX = 0.5f;
    type->scaleCentreY = 0.5f;
    Settings settings;
    settings.lower = 100;
    settings.higher = 0;
    settings.sensibility = 10;
    settings.textSensibility = 20;
    GenericWidget* widget = window.Add(type.get(), settings);
    Canvas canvas;
    widget->DrawDynamicScale(canvas.DC());
    // Higher below lower must leave every pixel of the 400 x 400 canvas at its fill colour.
    EXPECT_EQ(CountDiffering(canvas.Snapshot(), wxRect(0, 0, 400, 400), canvas.Fill()), 0);
}

TEST(GenericWidgetScale, CircularScaleIsDrawnWithBackAndFrontLinesAndNumbers)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(200, 200);
    type->l_type = wxT("circular");
    type->l_radius = 100;
    type->minAngle = 0;
    type->maxAngle = 180;
    type->scaleCentreX = 0.5f;
    type->scaleCentreY = 0.5f;
    Settings settings;
    // With the widget at (50, 50) the dial centre is (150, 150) and the 100-pixel arc runs from x
    // 50 to 250.
    settings.x = 50;
    settings.y = 50;
    // Steps of 50 over the dial's values put ticks at 0, 90 and 180 degrees, and numbers every 100
    // only at the two ends.
    settings.sensibility = 50;
    settings.textSensibility = 100;
    settings.colour = YELLOW;
    settings.redZones = 2;
    GenericWidget* widget = window.Add(type.get(), settings);
    Canvas canvas;
    widget->DrawDynamicScale(canvas.DC());
    wxImage drawn = canvas.Snapshot();

    // Left tick (0 degrees) from x 50 to 70 at y 150, in the line colour over a grey back line.
    EXPECT_GT(CountNear(drawn, wxRect(52, 147, 16, 7), YELLOW), 16) << "left major tick";
    // Grey appears only at the edges, where the back line is wider than the front.
    EXPECT_GT(CountNear(drawn, wxRect(52, 147, 16, 7), GREY), 0) << "its wider grey back line";
    // Top tick (90 degrees), minor: from y 50 to 65.
    EXPECT_GT(CountNear(drawn, wxRect(146, 52, 7, 12), YELLOW), 8) << "top minor tick";
    // y 67 to 76 lies past the minor tick's end at 65 but within the reach a 20-long major tick
    // would have.
    EXPECT_EQ(CountNear(drawn, wxRect(146, 67, 7, 10), YELLOW), 0) << "a minor tick is 15 long";
    // Right tick (180 degrees) lies in the end zone: red, but its back line
    // still has the colour chosen for the tick before, grey.
    EXPECT_GT(CountNear(drawn, wxRect(232, 147, 16, 7), RED), 16) << "right tick in the red zone";
    // The red zone's end tick shows grey at its edges and no dark red, because the tick before it
    // was not red.
    EXPECT_GT(CountNear(drawn, wxRect(232, 147, 16, 7), GREY), 0) << "its back line lags behind";
    EXPECT_EQ(CountNear(drawn, wxRect(232, 147, 16, 7), DARK_RED), 0) << "its back line lags behind";
    EXPECT_EQ(CountNear(drawn, wxRect(232, 147, 16, 7), YELLOW), 0);
    // Numbers "0" near (75, 135) and "100" near (195, 135), in the line colour.
    EXPECT_GT(CountNear(drawn, wxRect(75, 135, 20, 20), YELLOW, 60), 4) << "number 0";
    // Number 0 is anchored 60 from the centre at (90, 150), less 15 each way; number 100 likewise
    // at (195, 135), in a wider box for three digits.
    EXPECT_GT(CountNear(drawn, wxRect(195, 135, 40, 20), YELLOW, 60), 4) << "number 100";
}

TEST(GenericWidgetScale, LinearScaleIsDrawnAsATickColumnWithNumbers)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(100, 250);
    type->l_type = wxT("linear");
    type->l_x = 5;
    type->l_y1 = 20;
    type->l_y2 = 220;
    Settings settings;
    settings.sensibility = 10;
    settings.textSensibility = 20;
    settings.colour = YELLOW;
    GenericWidget* widget = window.Add(type.get(), settings);
    Canvas canvas;
    widget->DrawDynamicScale(canvas.DC());
    wxImage drawn = canvas.Snapshot();

    // The boxes follow the column's own coordinates: the major tick at y 20 runs from x 5 to 15.
    EXPECT_GT(CountNear(drawn, wxRect(5, 18, 11, 5), YELLOW), 10) << "major tick at y 20, 10 long";
    EXPECT_GE(CountNear(drawn, wxRect(5, 38, 6, 5), YELLOW), 4) << "minor tick at y 40";
    EXPECT_EQ(CountNear(drawn, wxRect(12, 38, 5, 5), YELLOW), 0) << "a minor tick is 5 long";
    EXPECT_EQ(CountNear(drawn, wxRect(5, 25, 12, 10), YELLOW), 0) << "nothing between the ticks";
    // Ticks stop at y 200, so no yellow lies near y2 = 220 even though number 0 sits there.
    EXPECT_EQ(CountNear(drawn, wxRect(0, 216, 18, 8), YELLOW), 0) << "no tick at the bottom end";
    // Number 100 is expected around (20, 10), 15 right of and 10 above the top tick.
    EXPECT_GT(CountNear(drawn, wxRect(20, 10, 40, 20), YELLOW, 60), 4) << "number 100 at the top";
    EXPECT_GT(CountNear(drawn, wxRect(20, 210, 40, 20), YELLOW, 60), 4) << "number 0 at the bottom";
}

TEST(GenericWidgetScale, NoScaleKindOrNoSensibilityDrawsNothing)
{
    const struct
    {
        const char* kind;
        float sensibility;
    } rows[] = {{"none", 10}, {"", 10}, {"Circular", 10}, {"circular", -1}, {"linear", -1}, {"linear", 0}};
    PanelWindow window;
    // The kind is compared exactly, so "Circular" with a capital counts as no scale, just as a
    // zero or negative sensibility does.
    for (const auto& row : rows)
    {
        std::unique_ptr<WidgetType> type = PlainType(200, 250);
        type->l_type = wxString::FromUTF8(row.kind);
        type->l_radius = 80;
        type->l_x = 5;
        type->l_y1 = 20;
        type->l_y2 = 220;
        type->minAngle = -45;
        type->maxAngle = 225;
        type->scaleCentreX = 0.5f;
        type->scaleCentreY = 0.5f;
        Settings settings;
        settings.sensibility = row.sensibility;
        settings.textSensibility = 20;
        GenericWidget* widget = window.Add(type.get(), settings);
        Canvas canvas;
        widget->DrawDynamicScale(canvas.DC());
        EXPECT_EQ(CountDiffering(canvas.Snapshot(), wxRect(0, 0, 400, 400), canvas.Fill()), 0)
            << "kind \"" << row.kind << "\" sensibility " << row.sensibility;
        // Each row's widget is removed before its type, held by this iteration's unique_ptr, is
        // destroyed.
        window.Remove(widget);
    }
}

namespace
{
// A dial whose scale lies wholly on its opaque picture, and a column that
// does the same.
std::unique_ptr<WidgetType> ScaledType(bool circular)
{
    // A radius of 90 around (100, 120) stays 10 pixels inside the 200-wide picture, and the column
    // at x 10 from y 30 to 220 lies inside 200 x 240 too.
    std::unique_ptr<WidgetType> type = PlainType(200, 240, wxColour(20, 40, 90));
    if (circular)
    {
        type->l_type = wxT("circular");
        type->l_radius = 90;
        type->minAngle = -45;
        type->maxAngle = 225;
        type->scaleCentreX = 0.5f;
        type->scaleCentreY = 0.5f;
    }
    else
    {
        type->l_type = wxT("linear");
        type->l_x = 10;
        type->l_y1 = 30;
        type->l_y2 = 220;
    }
    return type;
}

// What the panel draws for the two first steps of a widget.
wxImage DrawBackgroundAndScale(GenericWidget* widget)
{
    Canvas canvas;
    // The same two calls, in the same order, on one canvas as the panel paint makes them.
    widget->DrawBackground(canvas.DC());
    widget->DrawDynamicScale(canvas.DC());
    return canvas.Snapshot();
}

// The same, drawn step by step on the canvas itself.
wxImage DrawScaleOverPicture(GenericWidget* widget)
{
    Canvas canvas;
    // The widget's m_bgImage is blitted without a mask at its position, then the scale is drawn
    // over it.
    canvas.DC().DrawBitmap(wxBitmap(widget->m_bgImage), widget->m_x, widget->m_y, false);
    widget->DrawDynamicScale(canvas.DC());
    return canvas.Snapshot();
}

void ExpectSameAsDrawnOnThePanel(GenericWidget* widget, const char* when)
{
    wxImage kept = DrawBackgroundAndScale(widget);
    wxImage direct = DrawScaleOverPicture(widget);
    // Both routes must give identical pixels, not merely similar ones.
    EXPECT_TRUE(SamePixels(kept, direct)) << when;
}
}

TEST(GenericWidgetScale, ScaleKeptOnTheBackgroundLooksAsIfDrawnOnThePanel)
{
    PanelWindow window;
    for (bool circular : {true, false})
    {
        std::unique_ptr<WidgetType> type = ScaledType(circular);
        Settings settings;
        settings.x = 37;
        settings.y = 21;
        settings.sensibility = 5;
        settings.textSensibility = 20;
        settings.colour = YELLOW;
        settings.redZones = 3;
        GenericWidget* widget = window.Add(type.get(), settings);
        SCOPED_TRACE(circular ? "circular" : "linear");

        Canvas pictureOnly;
        widget->DrawBackground(pictureOnly.DC());
        // Before any DrawDynamicScale, the picture alone already shows yellow within the widget's
        // 200 x 240 box.
        EXPECT_GT(CountNear(pictureOnly.Snapshot(), wxRect(37, 21, 200, 240), YELLOW, 60), 20)
            << "the scale comes with the picture";

        // Painting twice checks that state left by the first paint does not change the second.
        for (int paint = 0; paint < 2; ++paint)
            ExpectSameAsDrawnOnThePanel(widget, "paint");

        // New settings and a new place are drawn as such, not from before.
        widget->SetDynamicScale(0, 50, 10, 10, wxColour(0, 255, 255), 0);
        ExpectSameAsDrawnOnThePanel(widget, "after new settings");
        widget->MoveTo(wxPoint(5, 60));
        ExpectSameAsDrawnOnThePanel(widget, "after a move");
        // Written straight into the field without SetDynamicScale, so the drawing must still match
        // when no setter was called.
        widget->m_lineColour = YELLOW;
        ExpectSameAsDrawnOnThePanel(widget, "after the colour field was set directly");
        window.Remove(widget);
    }
}

TEST(GenericWidgetScale, ScaleOverTransparentPictureOrBeyondItIsDrawnOnThePanel)
{
    const struct
    {
        const char* what;
        bool alpha;
        int radius;
    } rows[] = {{"picture with transparency", true, 90}, {"scale reaching past the picture", false, 120}};
    PanelWindow window;
    // Radius 120 from the centre x 100 reaches past the 200-wide picture.
    for (const auto& row : rows)
    {
        std::unique_ptr<WidgetType> type = ScaledType(true);
        type->l_radius = row.radius;
        if (row.alpha)
            type->background = SolidPicture(200, 240, wxColour(20, 40, 90), true);
        Settings settings;
        settings.x = 80;
        settings.y = 80;
        settings.sensibility = 5;
        settings.textSensibility = 20;
        settings.colour = YELLOW;
        GenericWidget* widget = window.Add(type.get(), settings);
        SCOPED_TRACE(row.what);

        Canvas pictureOnly;
        widget->DrawBackground(pictureOnly.DC());
        // Here the picture alone carries no yellow, yet the full draw does: the scale is drawn on
        // the panel instead.
        EXPECT_EQ(CountNear(pictureOnly.Snapshot(), wxRect(0, 0, 400, 400), YELLOW, 60), 0);
        wxImage full = DrawBackgroundAndScale(widget);
        EXPECT_GT(CountNear(full, wxRect(0, 0, 400, 400), YELLOW, 60), 20);
        ExpectSameAsDrawnOnThePanel(widget, row.what);
        window.Remove(widget);
    }
}

TEST(GenericWidgetScale, ScaleKeptOnTheBackgroundFollowsHueSizeAndEditModeChanges)
{
    const struct
    {
        const char* what;
        std::function<void(GenericWidget*)> change;
    } rows[] = {
        {"hue turned", [](GenericWidget* w) { SlideHue(w, 40); }},
        {"hue turned again", [](GenericWidget* w) { SlideHue(w, -25); }},
        {"shrunk", [](GenericWidget* w) { SlideSize(w, 40); }},
        {"back to its own size", [](GenericWidget* w) { SlideSize(w, 50); }},
        {"edit mode on", [](GenericWidget* w) { w->SetEditMode(true); }},
        {"edit mode off", [](GenericWidget* w) { w->SetEditMode(false); }},
    };
    PanelWindow window;
    for (bool circular : {true, false})
    {
        // The opaque type is made first and its picture then overwritten pixel by pixel; x and y
        // stay under 256, so each channel cast keeps its value.
        std::unique_ptr<WidgetType> type = ScaledType(circular);
        // A picture of many colours, so that a hue turn shows everywhere.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 200; ++x)
                type->background.SetRGB(x, y, static_cast<unsigned char>(x), static_cast<unsigned char>(y), 90);
        Settings settings;
        settings.x = 30;
        settings.y = 12;
        settings.sensibility = 5;
        settings.textSensibility = 20;
        settings.colour = YELLOW;
        settings.redZones = 2;
        GenericWidget* widget = window.Add(type.get(), settings);
        SCOPED_TRACE(circular ? "circular" : "linear");
        ExpectSameAsDrawnOnThePanel(widget, "before any change");
        for (const auto& row : rows)
        {
            row.change(widget);
            // Each change is checked twice, for the first paint after it and for a repeat.
            ExpectSameAsDrawnOnThePanel(widget, row.what);
            ExpectSameAsDrawnOnThePanel(widget, row.what);
        }
        window.Remove(widget);
    }
}

TEST(GenericWidgetScale, ScaleKeptOnTheBackgroundIsNotUsedWhereTheContextWouldDrawItOtherwise)
{
    const struct
    {
        const char* what;
        std::function<void(wxDC&)> prepare;
    } rows[] = {
        {"numbers on a filled text background",
         [](wxDC& dc) {
             // In solid mode text gets a magenta box behind it; both routes must then agree on how
             // the numbers look.
             dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
             dc.SetTextBackground(wxColour(255, 0, 255));
         }},
        {"context drawing at twice the size", [](wxDC& dc) { dc.SetUserScale(2, 2); }},
    };
    PanelWindow window;
    std::unique_ptr<WidgetType> type = ScaledType(true);
    Settings settings;
    settings.x = 10;
    settings.y = 10;
    settings.sensibility = 5;
    settings.textSensibility = 20;
    settings.colour = YELLOW;
    GenericWidget* widget = window.Add(type.get(), settings);
    // Each row prepares two fresh canvases the same way, so only the drawing route differs between
    // them.
    for (const auto& row : rows)
    {
        Canvas kept;
        row.prepare(kept.DC());
        widget->DrawBackground(kept.DC());
        widget->DrawDynamicScale(kept.DC());

        Canvas direct;
        row.prepare(direct.DC());
        direct.DC().DrawBitmap(wxBitmap(widget->m_bgImage), widget->m_x, widget->m_y, false);
        widget->DrawDynamicScale(direct.DC());
        EXPECT_TRUE(SamePixels(kept.Snapshot(), direct.Snapshot())) << row.what;
    }
}

namespace
{
// A ground of a different colour at every pixel: any difference in how line
// and glyph edges are blended shows.
void PaintShadedGround(wxDC& dc)
{
    wxImage shaded(400, 400);
    // The channel casts wrap modulo 256, so x * 3 at x = 100 gives 300 stored as 44, and
    // neighbouring pixels differ across the whole ground.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            shaded.SetRGB(x, y, static_cast<unsigned char>(x * 3), static_cast<unsigned char>(y * 5),
                          static_cast<unsigned char>(x + y));
    dc.DrawBitmap(wxBitmap(shaded), 0, 0, false);
}

// The widget's scale drawn tick by tick and number by number with the
// toolkit's own lines and texts, from the layout the scale arithmetic gives.
void DrawScaleOneByOne(wxDC& dc, const GenericWidget& widget)
{
    // The inputs are read from the widget's present fields, so the reference follows any settings
    // changed before the call.
    const WidgetType& type = *widget.m_type;
    // Only one layout is filled by the kind; the other stays default-constructed, and both are
    // walked for numbers at the end.
    ScaleLayout layouts[2];
    if (type.l_type == wxT("circular"))
    {
        CircularScaleInput in;
        in.widgetX = widget.m_x;
        in.widgetY = widget.m_y;
        in.backgroundWidth = widget.m_bgImage.GetWidth();
        in.backgroundHeight = widget.m_bgImage.GetHeight();
        in.centreX = type.scaleCentreX;
        in.centreY = type.scaleCentreY;
        in.radius = type.l_radius;
        in.scale = widget.m_graphicalScale;
        in.minAngle = type.minAngle;
        in.maxAngle = type.maxAngle;
        in.tickStep = widget.m_tickStep;
        in.labelStep = widget.m_labelStep;
        in.sensibility = widget.m_sensibility;
        in.textSensibility = widget.m_textSensibility;
        in.lower = widget.m_lower;
        in.lineColour = widget.m_lineColour;
        in.redZones = widget.m_redZones;
        layouts[0] = CircularScale(in);
        for (const ScaleTick& tick : layouts[0].ticks)
        {
            // Each circular tick is a back line one pixel wider (3 major, 2 minor) with the front
            // line drawn after it, so the front covers its middle and the back shows at the edges.
            dc.SetPen(wxPen(tick.backColour, tick.major ? 3 : 2, wxPENSTYLE_SOLID));
            dc.DrawLine(tick.outer, tick.inner);
            dc.SetPen(wxPen(tick.frontColour, tick.major ? 2 : 1, wxPENSTYLE_SOLID));
            dc.DrawLine(tick.outer, tick.inner);
        }
    }
    else
    {
        LinearScaleInput in;
        in.widgetX = widget.m_x;
        in.widgetY = widget.m_y;
        in.x = type.l_x;
        in.y1 = type.l_y1;
        in.y2 = type.l_y2;
        in.scale = widget.m_graphicalScale;
        in.tickStep = widget.m_tickStep;
        in.labelStep = widget.m_labelStep;
        in.sensibility = widget.m_sensibility;
        in.textSensibility = widget.m_textSensibility;
        in.higher = widget.m_higher;
        in.lineColour = widget.m_lineColour;
        layouts[1] = LinearScale(in);
        for (const ScaleTick& tick : layouts[1].ticks)
        {
            // Column ticks are a single line in the widget's line colour; the layout's tick
            // colours are not used here.
            dc.SetPen(wxPen(widget.m_lineColour, tick.major ? 2 : 1, wxPENSTYLE_SOLID));
            dc.DrawLine(tick.outer, tick.inner);
        }
    }
    // Numbers take the widget's label font and line colour, even inside red zones, printed as
    // plain integers.
    dc.SetFont(widget.m_labelFont);
    dc.SetTextForeground(widget.m_lineColour);
    for (const ScaleLayout& layout : layouts)
        for (const ScaleNumber& number : layout.numbers)
            dc.DrawText(wxString::Format(wxT("%d"), number.value), number.topLeft);
}
}

// Where the scale cannot come with the picture it is drawn on the panel at
// every paint, its numbers from kept pictures and only what a clipped paint
// reaches: the pixels are those of drawing every tick and number.
TEST(GenericWidgetScale, ScaleDrawnOnThePanelHasThePixelsOfItsTicksAndNumbersDrawnOneByOne)
{
    const struct
    {
        const char* what;
        bool circular;
        wxColour colour;
        int redZones;
    } scales[] = {
        {"a yellow dial with red zones", true, YELLOW, 3},
        {"a blue dial", true, wxColour(20, 180, 255), 0},
        {"a yellow column", false, YELLOW, 0},
        {"a dark column", false, wxColour(40, 30, 90), 0},
    };
    // No clip, a clip across part of the ticks and numbers, a clip beside the scale.
    const wxRect clips[] = {wxRect(), wxRect(60, 90, 70, 120), wxRect(330, 330, 40, 40)};
    PanelWindow window;
    for (const auto& row : scales)
    {
        std::unique_ptr<WidgetType> type = ScaledType(row.circular);
        // A picture with transparency: the scale is drawn on the panel.
        type->background = SolidPicture(200, 240, wxColour(20, 40, 90), true);
        Settings settings;
        settings.x = 30;
        settings.y = 40;
        settings.sensibility = 5;
        settings.textSensibility = 20;
        settings.colour = row.colour;
        settings.redZones = row.redZones;
        GenericWidget* widget = window.Add(type.get(), settings);
        // Two paints per clip, so numbers kept from the first paint must match fresh drawing in
        // the second.
        for (const wxRect& clip : clips)
            for (int paint = 0; paint < 2; ++paint)
            {
                SCOPED_TRACE(testing::Message() << row.what << ", clip (" << clip.x << ", " << clip.y << ", "
                                                << clip.width << " x " << clip.height << "), paint " << paint + 1);
                Canvas drawn;
                // The same shaded ground lies under both canvases, so edge blending is compared
                // over varied colours.
                PaintShadedGround(drawn.DC());
                // An empty wxRect() stands for no clip; a region is set only for the others.
                if (!clip.IsEmpty())
                    drawn.DC().SetClippingRegion(clip);
                widget->DrawDynamicScale(drawn.DC());

                Canvas reference;
                PaintShadedGround(reference.DC());
                if (!clip.IsEmpty())
                    reference.DC().SetClippingRegion(clip);
                // The reference draws every tick and number under the same clip, so pixels outside
                // it stay ground on both canvases.
                DrawScaleOneByOne(reference.DC(), *widget);
                EXPECT_TRUE(SamePixels(drawn.Snapshot(), reference.Snapshot()));
            }
        // The widget is removed before this row's type is destroyed at the end of the iteration.
        window.Remove(widget);
    }
}
