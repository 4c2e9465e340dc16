#ifndef VELQUIN_GENERICWIDGETMATH_H
#define VELQUIN_GENERICWIDGETMATH_H

// The arithmetic behind a widget's looks, kept apart from the window code so
// that it can be checked without a display: picture scaling, the needle, the
// bar, the alert lamp, the value text, the tick scales and the chart clock.

#include "common.h"

#include <sys/time.h>
#include <ctime>
#include <vector>

class WidgetType;

namespace WidgetMath
{
// Floating point to pixels truncates toward zero everywhere in the drawing.
// Values outside the int range (or NaN, which reads 0) are pinned to the
// range instead of being undefined.
int TruncToInt(double value);

// a + b, pinned to the int range like TruncToInt: positions come from
// templates and offsets from the graphical scale, either may be near the end
// of the range.
int PinnedSum(int a, int b);

// Drawing contexts keep coordinates in fewer bits than an int and wrap what
// lies beyond: a part of a widget that lands further than this from the
// origin is not drawn (no screen reaches it).
const int MAX_DRAWN_COORDINATE = 1 << 22;
bool IsDrawable(double x, double y);

// Where a part of a widget lands: its position plus the part's offset.
// False when the part cannot be drawn there.
bool PartPosition(int x, int y, int offsetX, int offsetY, wxPoint& at);

// Sizes made from the graphical scale stay bounded whatever the scale: a
// picture larger than this on either side is not made...
const int MAX_PICTURE_SIDE = 10000;
// ...and the sizes that are no pictures (the value font, the chart) follow
// the scale down to this one only: four times their natural size, beyond the
// three times that the size slider gives.
const float SMALLEST_SIZE_SCALE = 0.25f;

// A graphical scale of 0, below 0 or not finite would give pictures without
// a size: such a scale counts as 1.0.
float SanitizeGraphicalScale(float scale);

// Size slider position (0 to 100) to graphical scale; 50 is the type's size.
float GraphicalScaleFromSlider(int sliderValue);

// trunc(offset / scale)
int ScaledOffset(int offset, float scale);

// Point size of the value text: 11 points divided by the scale, at least 7.
int ValueFontPointSize(float scale);

// The chart window's size: 550 x 300 divided by the scale; and the top of
// the chart buttons, which sit right below it.
wxSize ChartSize(float scale);
int ChartButtonsTop(float scale, int widgetY);

// The picture scaled by 1 / scale at normal quality; an invalid picture, or
// one whose scaled size would be empty or absurdly large, gives an invalid one.
wxImage ScalePicture(const wxImage& picture, float scale);

// Tick and label steps of a widget's dynamic scale: degrees for a circular
// scale, scaled pixels for a linear one. False when the type and settings
// make no scale, and the steps are then left alone.
bool ComputeScaleSteps(const WidgetType& type, float scale, float lower, float higher, float sensibility,
                       float textSensibility, float& tickStep, float& labelStep);

// The engineering value E = value * scaleFactor + offset.
float EngineeringValue(float value, float scaleFactor, float offsetFactor);

// The raw value after the clamp to the scale range [lower, higher] of the
// engineering value, a range upside down taken the right way up; the offset
// takes no part in the replacement.
float ClampValue(float value, float scaleFactor, float offsetFactor, float lower, float higher);

// Needle angle in degrees, clockwise from the direction the needle picture
// is drawn in.
float NeedleAngle(float value, float scaleFactor, float offsetFactor, float lower, float higher, float minAngle,
                  float maxAngle);

// The vertical bar: it grows upward from (barX, barY) of the type.
struct BarGeometry
{
    float pixelsPerUnit;
    float heightPixels;  // B, unscaled
    wxRect rect;         // on the panel
    // What is filled: rect reaching up from the base, or down from it for a
    // negative height, kept within the bar's frame (the l_y2 - l_y1 pixels
    // above the base that the whole range fills) and the drawable coordinates.
    wxRect filled;
};
BarGeometry ComputeBar(float value, float scaleFactor, float offsetFactor, float lower, float higher, int l_y1,
                       int l_y2, int barX, int barY, int barWidth, float scale, int widgetX, int widgetY);

// Width in type pixels of a bar filled with a colour only: nothing else
// gives such a bar a width.
const int COLOUR_BAR_WIDTH = 20;

// The alert limits alarm themselves; NaN never alarms.
bool IsAlarm(float engineeringValue, float minAlert, float maxAlert);

enum LampPicture
{
    LAMP_NONE,  // the lamp is left out of this paint
    LAMP_LIT,
    LAMP_DARK
};

// Which lamp picture a paint shows, stepping the blink state of a blinking
// lamp (ledType other than 1). now and lastToggle are whole seconds.
LampPicture ChooseLampPicture(bool alarm, int ledType, time_t now, time_t& lastToggle, bool& blinkOn);

// The value text: the text value when there is one, else "%0.2f" of E, then
// a blank and the unit.
wxString FormatValueText(const wxString& textValue, double engineeringValue, const wxString& unit);

// Scales never draw more ticks or numbers than this, whatever their settings.
const int MAX_SCALE_MARKS = 10000;

// One tick of a dynamic scale, in panel coordinates.
struct ScaleTick
{
    wxPoint outer;
    wxPoint inner;
    bool major;
    wxColour backColour;  // circular scales draw a wider back line first
    wxColour frontColour;
};

struct ScaleNumber
{
    wxPoint topLeft;
    int value;
};

struct ScaleLayout
{
    std::vector<ScaleTick> ticks;
    std::vector<ScaleNumber> numbers;
};

// Whether tick number index is a major one for the ratio of text
// sensibility to sensibility.
bool IsMajorTick(float index, float ratio);

struct CircularScaleInput
{
    int widgetX, widgetY;
    int backgroundWidth, backgroundHeight;  // of the scaled picture
    float centreX, centreY;                 // fractions of the background
    int radius;                             // unscaled
    float scale;
    float minAngle, maxAngle;
    float tickStep, labelStep;              // degrees
    float sensibility, textSensibility;
    float lower;
    wxColour lineColour;
    int redZones;
};
// Empty when a step is zero, negative or not finite.
ScaleLayout CircularScale(const CircularScaleInput& in);

struct LinearScaleInput
{
    int widgetX, widgetY;
    int x, y1, y2;                          // unscaled
    float scale;
    float tickStep, labelStep;              // scaled pixels
    float sensibility, textSensibility;
    float higher;
    wxColour lineColour;
};
ScaleLayout LinearScale(const LinearScaleInput& in);

// Direction of a scale angle in degrees on screen: 0 left, 90 up, 180 right.
double ScaleAngleRadians(double degrees);

// Seconds since the chart's time base, in whole milliseconds.
double ChartSampleTime(const timeval& start, const timeval& now);

// Picture type of a chart screenshot from the chosen file's extension.
wxBitmapType ScreenshotTypeForPath(const wxString& path);

// The leading decimal integer of a text, 0 when there is none.
int LeadingInteger(const wxString& text);

// A widget's controls carry its id plus an offset from 130 (close button) to
// 830 (chart grid button), and the toolkit takes control ids from 0 to 32766
// only: these are the widget ids whose controls it can carry.
const int LOWEST_CONTROL_OFFSET = 130;
const int HIGHEST_CONTROL_OFFSET = 830;
const int HIGHEST_CONTROL_ID = 32766;
bool IsUsableWidgetId(int id);

// The id for a new widget among widgets of these ids: the highest plus one
// (0 when none is above -1); when that is no usable id, the lowest unused
// one from 0 up.
int NextWidgetId(const std::vector<int>& ids);
}

#endif
