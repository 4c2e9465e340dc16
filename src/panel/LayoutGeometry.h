#ifndef VELQUIN_LAYOUTGEOMETRY_H
#define VELQUIN_LAYOUTGEOMETRY_H

// The arithmetic of the layout editor and of the panel's background, kept
// apart from the window so that it can be checked without a display.

#include <vector>

// Distance between grid lines, and so the snap step, in pixels.
const int LAYOUT_GRID_STEP = 15;

// A press turns into a move once the pointer has gone further than this
// from the press point along either axis.
const int LAYOUT_MOVE_THRESHOLD = 2;

enum BackgroundMode
{
    BACKGROUND_PLAIN = 0,
    BACKGROUND_FILL = 1,
    BACKGROUND_SCALE = 2,
    BACKGROUND_REPEAT = 3
};

struct LayoutPoint
{
    int x;
    int y;
};

struct LayoutRect
{
    int x;
    int y;
    int width;
    int height;
};

// Moves one coordinate onto the grid: remainders 0 to 6 go down, 7 to 14 go
// up; the remainder keeps the coordinate's sign, so negative values always
// move toward zero.
int SnapToGrid(int value);

// A widget's edit and close buttons (20 x 20 each) stand at its top right
// corner, their left edges this far inside its right edge; the edit button
// ends this far below its top.
const int WIDGET_BUTTON_INSET = 10;
const int WIDGET_BUTTON_REACH = 30;

// Where a widget of this width, dropped at (x, y), lands on a panel of this
// size: snapped to the grid when asked, then brought back just far enough
// that its buttons stay on the panel (its right edge at most at the panel's
// and at least WIDGET_BUTTON_INSET inside it, its top edge from 0 to
// WIDGET_BUTTON_REACH above the bottom), so that a widget dragged off the
// panel can still be reached. A snapped position brought back stays on the
// grid where the grid has a line within those bounds.
LayoutPoint PlaceDrop(long long x, long long y, int widgetWidth, int panelWidth, int panelHeight, bool snap);

// True when the pointer has left the press point far enough to start a move.
bool BeyondMoveThreshold(int pressX, int pressY, int pointerX, int pointerY);

// Left and top edges belong to the rectangle, right and bottom edges do not.
bool RectContains(const LayoutRect& rect, int x, int y);

// Among overlapping hits (given by their widths, in list order) the one the
// user most likely means: the last hit narrower than the first, or the first
// when none is. Returns the index into hitWidths, -1 when it is empty.
int PickHit(const std::vector<int>& hitWidths);

// The hit test over a whole layout: index into rects of the rectangle under
// the point, -1 for none.
int FindHitIndex(const std::vector<LayoutRect>& rects, int x, int y);

// How the background picture covers the panel: the size the picture is
// scaled to (its own size when it is not scaled) and where each copy of it
// goes. No origins means no background is drawn.
struct BackgroundPlan
{
    int width;
    int height;
    std::vector<LayoutPoint> origins;
};

BackgroundPlan PlanBackground(int mode, int panelWidth, int panelHeight, int pictureWidth, int pictureHeight);

// Size of a picture scaled to cover the whole panel with its aspect kept
// (the "Fill" mode); the part beyond the right or bottom edge is cut off.
void FillScaledSize(int panelWidth, int panelHeight, int pictureWidth, int pictureHeight, int& scaledWidth,
                    int& scaledHeight);

// Where the grid lines go: horizontal lines from the top of the layout area
// every step while above the bottom, vertical lines from the left edge every
// step while left of the right edge.
std::vector<int> GridRows(int layoutTop, int panelHeight);
std::vector<int> GridColumns(int panelWidth);

#endif
