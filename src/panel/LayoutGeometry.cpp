#include "LayoutGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

int SnapToGrid(int value)
{
    // C++ division truncates, so the remainder carries the sign of the value.
    const int remainder = value % LAYOUT_GRID_STEP;
    if (remainder <= 6)
        return value - remainder;
    return value - remainder + LAYOUT_GRID_STEP;
}

namespace
{
// Panel coordinates are far smaller than this; dropped positions beyond it
// are pinned to it first, so that no sum below overflows.
const long long FARTHEST_DROP = 1 << 28;

int Pinned(long long value)
{
    return int(std::max(-FARTHEST_DROP, std::min(FARTHEST_DROP, value)));
}

int KeepWithin(int value, int lowest, int highest, bool onGrid)
{
    if (highest < lowest)
        highest = lowest;
    if (value < lowest)
    {
        int line = lowest - lowest % LAYOUT_GRID_STEP;
        if (line < lowest)
            line += LAYOUT_GRID_STEP;
        return onGrid && line <= highest ? line : lowest;
    }
    if (value > highest)
    {
        int line = highest - highest % LAYOUT_GRID_STEP;
        if (line > highest)
            line -= LAYOUT_GRID_STEP;
        return onGrid && line >= lowest ? line : highest;
    }
    return value;
}
}

LayoutPoint PlaceDrop(long long x, long long y, int widgetWidth, int panelWidth, int panelHeight, bool snap)
{
    int left = Pinned(x);
    int top = Pinned(y);
    if (snap)
    {
        left = SnapToGrid(left);
        top = SnapToGrid(top);
    }
    const int width = Pinned(std::max(widgetWidth, 0));
    left = KeepWithin(left, WIDGET_BUTTON_INSET - width, Pinned(panelWidth) - width, snap);
    top = KeepWithin(top, 0, Pinned(panelHeight) - WIDGET_BUTTON_REACH, snap);
    return LayoutPoint{left, top};
}

bool BeyondMoveThreshold(int pressX, int pressY, int pointerX, int pointerY)
{
    return std::abs(pointerX - pressX) > LAYOUT_MOVE_THRESHOLD || std::abs(pointerY - pressY) > LAYOUT_MOVE_THRESHOLD;
}

bool RectContains(const LayoutRect& rect, int x, int y)
{
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

int PickHit(const std::vector<int>& hitWidths)
{
    if (hitWidths.empty())
        return -1;
    // Every hit is measured against the first one, not against the narrowest
    // so far: a small widget placed on a big one wins over the big one.
    const int firstWidth = hitWidths[0];
    int chosen = 0;
    for (size_t i = 0; i < hitWidths.size(); ++i)
        if (hitWidths[i] < firstWidth)
            chosen = int(i);
    return chosen;
}

int FindHitIndex(const std::vector<LayoutRect>& rects, int x, int y)
{
    std::vector<int> hitIndexes;
    std::vector<int> hitWidths;
    for (size_t i = 0; i < rects.size(); ++i)
    {
        if (RectContains(rects[i], x, y))
        {
            hitIndexes.push_back(int(i));
            hitWidths.push_back(rects[i].width);
        }
    }
    const int picked = PickHit(hitWidths);
    return picked < 0 ? -1 : hitIndexes[picked];
}

namespace
{
// Truncates toward zero; a picture of absurd aspect cannot push the result
// past what an int holds.
int TruncatePixels(float value)
{
    if (value >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(value);
}
}

void FillScaledSize(int panelWidth, int panelHeight, int pictureWidth, int pictureHeight, int& scaledWidth,
                    int& scaledHeight)
{
    const float aspect = float(pictureWidth) / float(pictureHeight);
    scaledWidth = panelWidth;
    scaledHeight = TruncatePixels(float(panelWidth) / aspect);
    if (scaledHeight < panelHeight)
    {
        scaledWidth = TruncatePixels(aspect * float(panelHeight));
        scaledHeight = panelHeight;
    }
}

BackgroundPlan PlanBackground(int mode, int panelWidth, int panelHeight, int pictureWidth, int pictureHeight)
{
    BackgroundPlan plan{pictureWidth, pictureHeight, {}};
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return plan;

    switch (mode)
    {
    case BACKGROUND_PLAIN:
        plan.origins.push_back({0, 0});
        break;
    case BACKGROUND_FILL:
        FillScaledSize(panelWidth, panelHeight, pictureWidth, pictureHeight, plan.width, plan.height);
        if (plan.width > 0 && plan.height > 0)
            plan.origins.push_back({0, 0});
        break;
    case BACKGROUND_SCALE:
        plan.width = panelWidth;
        plan.height = panelHeight;
        if (plan.width > 0 && plan.height > 0)
            plan.origins.push_back({0, 0});
        break;
    case BACKGROUND_REPEAT:
    {
        // One column and one row more than fit whole, so that the partly
        // covered strip at the right and bottom edges is filled too.
        const int columns = panelWidth / pictureWidth;
        const int rows = panelHeight / pictureHeight;
        for (int column = 0; column <= columns; ++column)
            for (int row = 0; row <= rows; ++row)
                plan.origins.push_back({column * pictureWidth, row * pictureHeight});
        break;
    }
    default:
        break;
    }
    return plan;
}

std::vector<int> GridRows(int layoutTop, int panelHeight)
{
    std::vector<int> rows;
    for (int y = layoutTop; y < panelHeight; y += LAYOUT_GRID_STEP)
        rows.push_back(y);
    return rows;
}

std::vector<int> GridColumns(int panelWidth)
{
    std::vector<int> columns;
    for (int x = 0; x < panelWidth; x += LAYOUT_GRID_STEP)
        columns.push_back(x);
    return columns;
}
