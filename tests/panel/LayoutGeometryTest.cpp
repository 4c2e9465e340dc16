#include "LayoutGeometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string Describe(const std::vector<LayoutPoint>& points)
{
    std::string text;
    for (const LayoutPoint& point : points)
        text += "(" + std::to_string(point.x) + "," + std::to_string(point.y) + ")";
    return text.empty() ? "none" : text;
}

std::string Describe(const std::vector<int>& values)
{
    std::string text;
    for (int value : values)
        text += std::to_string(value) + " ";
    return text.empty() ? "none" : text;
}
}

TEST(LayoutGeometry, SnapRoundsRemaindersUpToSixDownAndNegativesTowardZero)
{
    struct Row
    {
        int value;
        int snapped;
    };
    const Row rows[] = {
        {0, 0},   {6, 0},   {7, 15},   {14, 15},  {15, 15},  {21, 15},  {22, 30},
        {30, 30}, {-1, 0},  {-7, 0},   {-8, 0},   {-14, 0},  {-15, -15}, {-16, -15},
        {-22, -15}, {-23, -15}, {-30, -30}, {452, 450}, {457, 465},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SnapToGrid(row.value), row.snapped) << "snapping " << row.value;
}

TEST(LayoutGeometry, DropKeepsTheWidgetsButtonsOnThePanel)
{
    // A widget 60 wide on a panel of 400 x 300: its left edge from -50 (10
    // pixels left on the panel) to 340 (its right edge at the panel's), its
    // top from 0 to 270 (its edit button ends 30 below its top).
    struct Row
    {
        const char* name;
        long long x, y;
        int width;
        bool snap;
        LayoutPoint placed;
    };
    const Row rows[] = {
        {"inside", 23, 17, 60, false, {23, 17}},
        {"at every bound", -50, 270, 60, false, {-50, 270}},
        {"beyond the top left", -185, -190, 60, false, {-50, 0}},
        {"beyond the bottom right", 490, 385, 60, false, {340, 270}},
        {"snapped inside", 23, 17, 60, true, {30, 15}},
        {"snapped, negative toward zero", -16, 22, 60, true, {-15, 30}},
        // Brought back onto the nearest grid line within the bounds.
        {"snapped beyond the top left", -110, -115, 60, true, {-45, 0}},
        {"snapped beyond the bottom right", 490, 385, 60, true, {330, 270}},
        // A widget wider than the panel: its buttons stay at the right edge.
        {"wider than the panel", 100, 10, 500, false, {-100, 10}},
        {"wider than the panel, far left", -1000, 10, 500, false, {-490, 10}},
        // Far beyond the int range, and a widget without a picture.
        {"far beyond", 1LL << 40, -(1LL << 40), 60, true, {330, 0}},
        {"no picture", -40, 10, 0, false, {10, 10}},
    };
    for (const Row& row : rows)
    {
        const LayoutPoint placed = PlaceDrop(row.x, row.y, row.width, 400, 300, row.snap);
        EXPECT_EQ(placed.x, row.placed.x) << row.name;
        EXPECT_EQ(placed.y, row.placed.y) << row.name;
    }
    // A panel 20 wide leaves a widget 8 wide the places 2 to 12, with no grid
    // line among them: the bound itself.
    const LayoutPoint offGrid = PlaceDrop(100, 0, 8, 20, 300, true);
    EXPECT_EQ(offGrid.x, 12);
    EXPECT_EQ(offGrid.y, 0);
    // A panel too small for the buttons: the widget goes to its lowest place.
    const LayoutPoint cramped = PlaceDrop(100, 100, 60, 5, 20, false);
    EXPECT_EQ(cramped.x, -50);
    EXPECT_EQ(cramped.y, 0);
}

TEST(LayoutGeometry, MoveStartsOnlyBeyondTwoPixelsOnEitherAxis)
{
    struct Row
    {
        int dx;
        int dy;
        bool moves;
    };
    const Row rows[] = {
        {0, 0, false},  {2, 2, false},  {-2, -2, false}, {2, -2, false}, {3, 0, true},
        {0, 3, true},   {-3, 0, true},  {0, -3, true},   {3, 3, true},   {2, 3, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BeyondMoveThreshold(100, 50, 100 + row.dx, 50 + row.dy), row.moves)
            << "pointer moved by (" << row.dx << "," << row.dy << ")";
}

TEST(LayoutGeometry, RectangleIncludesLeftAndTopEdgesButNotRightAndBottom)
{
    const LayoutRect rect{10, 20, 30, 40};
    struct Row
    {
        int x;
        int y;
        bool inside;
    };
    const Row rows[] = {
        {10, 20, true},  {39, 59, true},  {40, 30, false}, {30, 60, false}, {9, 30, false},
        {20, 19, false}, {39, 20, true},  {10, 59, true},  {40, 60, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RectContains(rect, row.x, row.y), row.inside) << "point (" << row.x << "," << row.y << ")";
}

TEST(LayoutGeometry, HitAmongOverlapsIsTheLastNarrowerThanTheFirst)
{
    struct Row
    {
        std::vector<int> widths;
        int picked;
    };
    const Row rows[] = {
        {{}, -1},
        {{70}, 0},
        {{100, 50, 80}, 2},
        {{100, 50}, 1},
        {{50, 100}, 0},
        {{80, 80}, 0},
        {{100, 120, 90}, 2},
        // Compared with the first, not with the narrowest so far.
        {{100, 40, 90, 120}, 2},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PickHit(row.widths), row.picked) << "widths " << Describe(row.widths);
}

TEST(LayoutGeometry, HitTestOverALayoutSkipsRectanglesNotUnderThePoint)
{
    const std::vector<LayoutRect> layout = {
        {0, 0, 100, 50},    // 0: big, under every point below but the last
        {200, 0, 10, 10},   // 1: elsewhere, narrower but not hit
        {0, 0, 50, 50},     // 2
        {20, 0, 80, 50},    // 3
    };
    struct Row
    {
        int x;
        int y;
        int index;
    };
    const Row rows[] = {
        {10, 10, 2},   // 0 and 2 hit: 2 is narrower
        {30, 10, 3},   // 0, 2 and 3 hit: 3 is the last narrower than 0
        {60, 10, 3},   // 0 and 3 hit
        {99, 49, 3},   // the last pixel of 0 and 3
        {100, 10, -1}, // right edge of 0 and 3
        {205, 5, 1},
        {5, 50, -1},   // bottom edge
    };
    for (const Row& row : rows)
        EXPECT_EQ(FindHitIndex(layout, row.x, row.y), row.index) << "point (" << row.x << "," << row.y << ")";
}

TEST(LayoutGeometry, BackgroundPlanPerMode)
{
    struct Row
    {
        const char* name;
        int mode;
        int panelWidth, panelHeight, pictureWidth, pictureHeight;
        int width, height;
        std::vector<LayoutPoint> origins;
    };
    const Row rows[] = {
        {"plain", 0, 250, 120, 100, 50, 100, 50, {{0, 0}}},
        {"plain, larger than the panel", 0, 250, 120, 400, 300, 400, 300, {{0, 0}}},
        // 400/100 = 4: 250/4 = 62 rows is short of 120, so the height is filled
        // and the width becomes 4 * 120 = 480, cut off on the right.
        {"fill, wider picture", 1, 250, 120, 400, 100, 480, 120, {{0, 0}}},
        // Aspect 0.5: 250/0.5 = 500 covers the height, cut off at the bottom.
        {"fill, narrower picture", 1, 250, 120, 100, 200, 250, 500, {{0, 0}}},
        {"fill, same aspect", 1, 250, 120, 500, 240, 250, 120, {{0, 0}}},
        // Aspect 3/7 held as a float: 250 / 0.42857143 truncates to 583.
        {"fill, truncation", 1, 250, 120, 3, 7, 250, 583, {{0, 0}}},
        {"fill, absurdly tall picture", 1, 3000, 120, 1, 2000000000, 3000, 2147483647, {{0, 0}}},
        {"scale", 2, 250, 120, 100, 50, 250, 120, {{0, 0}}},
        {"repeat", 3, 250, 120, 100, 50, 100, 50,
         {{0, 0}, {0, 50}, {0, 100}, {100, 0}, {100, 50}, {100, 100}, {200, 0}, {200, 50}, {200, 100}}},
        {"repeat, exact fit still adds a row and a column", 3, 200, 100, 100, 50, 100, 50,
         {{0, 0}, {0, 50}, {0, 100}, {100, 0}, {100, 50}, {100, 100}, {200, 0}, {200, 50}, {200, 100}}},
        {"repeat, larger than the panel", 3, 250, 120, 300, 200, 300, 200, {{0, 0}}},
        {"unknown mode", 4, 250, 120, 100, 50, 100, 50, {}},
        {"negative mode", -1, 250, 120, 100, 50, 100, 50, {}},
        {"scale on a panel of no size", 2, 0, 0, 100, 50, 0, 0, {}},
        {"fill on a panel of no size", 1, 0, 0, 100, 50, 0, 0, {}},
    };
    for (const Row& row : rows)
    {
        const BackgroundPlan plan =
            PlanBackground(row.mode, row.panelWidth, row.panelHeight, row.pictureWidth, row.pictureHeight);
        EXPECT_EQ(plan.width, row.width) << row.name;
        EXPECT_EQ(plan.height, row.height) << row.name;
        EXPECT_EQ(Describe(plan.origins), Describe(row.origins)) << row.name;
    }
}

TEST(LayoutGeometry, GridLinesFallOnMultiplesOfFifteenBelowTheTitleBand)
{
    EXPECT_EQ(Describe(GridRows(30, 100)), Describe(std::vector<int>{30, 45, 60, 75, 90}));
    EXPECT_EQ(Describe(GridRows(30, 90)), Describe(std::vector<int>{30, 45, 60, 75}));
    EXPECT_EQ(Describe(GridRows(30, 30)), Describe(std::vector<int>{}));
    EXPECT_EQ(Describe(GridColumns(46)), Describe(std::vector<int>{0, 15, 30, 45}));
    EXPECT_EQ(Describe(GridColumns(45)), Describe(std::vector<int>{0, 15, 30}));
    EXPECT_EQ(Describe(GridColumns(0)), Describe(std::vector<int>{}));
}
