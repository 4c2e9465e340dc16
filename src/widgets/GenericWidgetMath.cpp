#include "GenericWidgetMath.h"
#include "WidgetType.h"

#include <wx/filename.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <limits>

namespace WidgetMath
{
namespace
{
bool IsUsableStep(float step)
{
    return std::isfinite(step) && step > 0;
}
}

int TruncToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

int PinnedSum(int a, int b)
{
    return TruncToInt(static_cast<double>(a) + b);
}

bool IsDrawable(double x, double y)
{
    return std::fabs(x) <= MAX_DRAWN_COORDINATE && std::fabs(y) <= MAX_DRAWN_COORDINATE;
}

bool PartPosition(int x, int y, int offsetX, int offsetY, wxPoint& at)
{
    const double partX = static_cast<double>(x) + offsetX;
    const double partY = static_cast<double>(y) + offsetY;
    if (!IsDrawable(partX, partY))
        return false;
    at = wxPoint(static_cast<int>(partX), static_cast<int>(partY));
    return true;
}

float SanitizeGraphicalScale(float scale)
{
    if (!std::isfinite(scale) || scale <= 0)
        return 1.0f;
    return scale;
}

float GraphicalScaleFromSlider(int sliderValue)
{
    if (sliderValue == 50)
        return 1.0f;
    if (sliderValue > 50)
        return 25.0f / static_cast<float>(sliderValue - 25);
    return static_cast<float>(75 - sliderValue) / 25.0f;
}

int ScaledOffset(int offset, float scale)
{
    return TruncToInt(offset / scale);
}

int ValueFontPointSize(float scale)
{
    float size = 11 / std::max(scale, SMALLEST_SIZE_SCALE);
    if (size >= 7)
        return TruncToInt(size);
    return 7;
}

wxSize ChartSize(float scale)
{
    const float bounded = std::max(scale, SMALLEST_SIZE_SCALE);
    return wxSize(TruncToInt(550 / bounded), TruncToInt(300 / bounded));
}

int ChartButtonsTop(float scale, int widgetY)
{
    return TruncToInt(300 / std::max(scale, SMALLEST_SIZE_SCALE) + static_cast<double>(widgetY));
}

wxImage ScalePicture(const wxImage& picture, float scale)
{
    if (!picture.IsOk())
        return wxImage();
    int width = TruncToInt(picture.GetWidth() / scale);
    int height = TruncToInt(picture.GetHeight() / scale);
    if (width <= 0 || height <= 0 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE)
        return wxImage();
    return picture.Scale(width, height, wxIMAGE_QUALITY_NORMAL);
}

bool ComputeScaleSteps(const WidgetType& type, float scale, float lower, float higher, float sensibility,
                       float textSensibility, float& tickStep, float& labelStep)
{
    if (!(sensibility > 0) || !(textSensibility > 0))
        return false;
    if (type.l_type == wxT("linear") && type.l_x >= 0 && type.l_y1 >= 0 && type.l_y2 >= 0)
    {
        // A linear scale runs from -|lower| to higher.
        float travel = type.l_y2 / scale - type.l_y1 / scale;
        float range = std::fabs(lower) + higher;
        tickStep = travel / (range / sensibility);
        labelStep = travel / (range / textSensibility);
        return true;
    }
    if (type.l_type == wxT("circular") && type.l_radius >= 0)
    {
        float arc = std::fabs(type.minAngle) + type.maxAngle;
        float range = higher - lower;
        tickStep = arc / (range / sensibility);
        labelStep = arc / (range / textSensibility);
        return true;
    }
    return false;
}

float EngineeringValue(float value, float scaleFactor, float offsetFactor)
{
    return value * scaleFactor + offsetFactor;
}

float ClampValue(float value, float scaleFactor, float offsetFactor, float lower, float higher)
{
    // A template can hold a range upside down (min 5, max -10). Clamped to
    // it as it stands, a value would go to one end at one paint and to the
    // other at the next; the range is taken the right way up instead.
    if (lower > higher)
        std::swap(lower, higher);
    float engineering = EngineeringValue(value, scaleFactor, offsetFactor);
    if (engineering > higher)
        return higher / scaleFactor;
    if (engineering < lower)
        return lower / scaleFactor;
    return value;
}

float NeedleAngle(float value, float scaleFactor, float offsetFactor, float lower, float higher, float minAngle,
                  float maxAngle)
{
    return minAngle + (maxAngle - minAngle) * ((value - lower) * scaleFactor + offsetFactor) / (higher - lower);
}

BarGeometry ComputeBar(float value, float scaleFactor, float offsetFactor, float lower, float higher, int l_y1,
                       int l_y2, int barX, int barY, int barWidth, float scale, int widgetX, int widgetY)
{
    BarGeometry bar;
    bar.pixelsPerUnit = static_cast<float>(l_y2 - l_y1) / (higher + std::fabs(lower));
    // The offset counts in pixels, after the conversion to pixels.
    bar.heightPixels = (std::fabs(lower) + value) * bar.pixelsPerUnit * scaleFactor + offsetFactor;
    bar.rect = wxRect(TruncToInt(barX / scale + widgetX), TruncToInt(barY / scale + widgetY - bar.heightPixels / scale),
                      TruncToInt(barWidth / scale), TruncToInt(bar.heightPixels / scale));

    // The filled rectangle is turned round for a negative height in double
    // precision: a height beyond the int range (a value of -1e30) has no int
    // to turn it round with.
    const double limit = MAX_DRAWN_COORDINATE;
    const float heightScaled = bar.heightPixels / scale;
    const double left = std::trunc(static_cast<double>(barX / scale + widgetX));
    const double width = std::trunc(static_cast<double>(barWidth / scale));
    double top = 0, bottom = 0;
    if (std::fabs(heightScaled) <= limit)
    {
        const double rectTop = std::trunc(static_cast<double>(barY / scale + widgetY - heightScaled));
        const double rectHeight = std::trunc(static_cast<double>(heightScaled));
        top = rectHeight >= 0 ? rectTop : rectTop + rectHeight;
        bottom = top + std::fabs(rectHeight);
    }
    else if (!std::isnan(heightScaled))
    {
        // Beyond every edge: the bar runs from its base to the edge.
        const double base = std::trunc(static_cast<double>(barY / scale + widgetY));
        top = heightScaled > 0 ? -limit : base;
        bottom = heightScaled > 0 ? base : limit;
    }
    // Whatever the value, the scale factor, the offset or the range, the fill
    // stays in the bar's frame: the height the whole range fills, l_y2 - l_y1
    // type pixels from the base, never over what lies around the bar.
    const double frameBase = std::trunc(static_cast<double>(barY / scale + widgetY));
    const double frameEnd =
        std::trunc(static_cast<double>(barY / scale + widgetY) - (static_cast<double>(l_y2) - l_y1) / scale);
    top = std::max({top, std::min(frameBase, frameEnd), -limit});
    bottom = std::min({bottom, std::max(frameBase, frameEnd), limit});
    if (bottom > top && std::fabs(left) <= limit && std::fabs(left + width) <= limit)
        bar.filled = wxRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                            static_cast<int>(bottom - top));
    return bar;
}

bool IsAlarm(float engineeringValue, float minAlert, float maxAlert)
{
    return engineeringValue <= minAlert || engineeringValue >= maxAlert;
}

LampPicture ChooseLampPicture(bool alarm, int ledType, time_t now, time_t& lastToggle, bool& blinkOn)
{
    if (!alarm)
        return LAMP_DARK;
    if (ledType == 1)
        return LAMP_LIT;
    if (std::difftime(now, lastToggle) <= 1)
        return LAMP_NONE;
    if (!blinkOn)
    {
        lastToggle = now;
        blinkOn = true;
        return LAMP_LIT;
    }
    // The timer is not restarted here, so the next paint in alarm lights it again.
    blinkOn = false;
    return LAMP_DARK;
}

wxString FormatValueText(const wxString& textValue, double engineeringValue, const wxString& unit)
{
    // The arithmetic gives NaN with either sign (0/0 is a negative one
    // here): a value that is not a number reads "nan" whichever it is.
    if (std::isnan(engineeringValue))
        engineeringValue = std::numeric_limits<double>::quiet_NaN();
    wxString text = textValue.IsEmpty() ? wxString::Format(wxT("%0.2f"), engineeringValue) : textValue;
    return text + wxT(" ") + unit;
}

bool IsMajorTick(float index, float ratio)
{
    return std::fmod(index, ratio) == 0;
}

double ScaleAngleRadians(double degrees)
{
    return (degrees + 180) * M_PI / 180;
}

ScaleLayout CircularScale(const CircularScaleInput& in)
{
    ScaleLayout layout;
    if (!IsUsableStep(in.tickStep) || !IsUsableStep(in.labelStep))
        return layout;
    // A radius beyond any picture's size (a tiny graphical scale), or a scale
    // out of the drawable range, is not drawn at all.
    const double reach = std::fabs(static_cast<double>(in.radius) / in.scale);
    const double centreX = static_cast<double>(in.widgetX) + in.backgroundWidth * static_cast<double>(in.centreX);
    const double centreY = static_cast<double>(in.widgetY) + in.backgroundHeight * static_cast<double>(in.centreY);
    if (!(reach <= MAX_PICTURE_SIDE) || !IsDrawable(std::fabs(centreX) + reach + 40, std::fabs(centreY) + reach + 40))
        return layout;

    const wxColour grey(150, 150, 150);
    const wxColour red(255, 0, 0);
    const wxColour darkRed(150, 0, 0);
    float cx = in.backgroundWidth * in.centreX;
    float cy = in.backgroundHeight * in.centreY;
    float radius = in.radius / in.scale;
    float ratio = in.textSensibility / in.sensibility;
    float arc = in.maxAngle - in.minAngle;

    wxColour front = in.lineColour;
    wxColour back = grey;
    float angle = in.minAngle;
    float index = 0;
    float walked = 0;
    while (std::trunc(angle) <= in.maxAngle && static_cast<int>(layout.ticks.size()) < MAX_SCALE_MARKS)
    {
        ScaleTick tick;
        tick.major = IsMajorTick(index, ratio);
        float innerRadius = radius - (tick.major ? 20 : 15) / in.scale;
        double theta = ScaleAngleRadians(angle);
        double cosTheta = std::cos(theta);
        double sinTheta = std::sin(theta);
        tick.outer = wxPoint(PinnedSum(in.widgetX, TruncToInt(cx + radius * cosTheta)),
                             PinnedSum(in.widgetY, TruncToInt(cy + radius * sinTheta)));
        tick.inner = wxPoint(PinnedSum(in.widgetX, TruncToInt(cx + innerRadius * cosTheta)),
                             PinnedSum(in.widgetY, TruncToInt(cy + innerRadius * sinTheta)));
        // The back line is drawn before this tick's zone is known, so it
        // carries the colour chosen for the tick before.
        tick.backColour = back;
        if (in.redZones >= 1 && in.redZones <= 3)
        {
            bool atStart = walked < arc * 8 / 100;
            bool atEnd = walked > arc - arc * 15 / 100;
            bool isRed = (in.redZones == 1 && atStart) || (in.redZones == 2 && atEnd) ||
                         (in.redZones == 3 && (atStart || atEnd));
            front = isRed ? red : in.lineColour;
            back = isRed ? darkRed : grey;
        }
        else
        {
            front = in.lineColour;
        }
        tick.frontColour = front;
        layout.ticks.push_back(tick);
        angle += in.tickStep;
        index += 1;
        walked += in.tickStep;
    }

    angle = in.minAngle;
    int value = TruncToInt(in.lower);
    float numberRadius = (in.radius - 40) / in.scale;
    while (std::trunc(angle) <= in.maxAngle && static_cast<int>(layout.numbers.size()) < MAX_SCALE_MARKS)
    {
        double theta = ScaleAngleRadians(angle);
        float anchorX = cx + numberRadius * std::cos(theta);
        float anchorY = cy + numberRadius * std::sin(theta);
        ScaleNumber number;
        number.topLeft = wxPoint(TruncToInt(anchorX + in.widgetX - 15 / in.scale),
                                 TruncToInt(anchorY + in.widgetY - 15 / in.scale));
        number.value = value;
        layout.numbers.push_back(number);
        angle += in.labelStep;
        value = TruncToInt(value + in.textSensibility);
    }
    return layout;
}

ScaleLayout LinearScale(const LinearScaleInput& in)
{
    ScaleLayout layout;
    if (!IsUsableStep(in.tickStep) || !IsUsableStep(in.labelStep))
        return layout;
    // As for the circular scale: nothing beyond any picture's size or out of
    // the drawable range.
    const double extentX = static_cast<double>(in.x) / in.scale;
    const double extentY = static_cast<double>(in.y2) / in.scale;
    if (!(extentX <= MAX_PICTURE_SIDE) || !(extentY <= MAX_PICTURE_SIDE) ||
        !IsDrawable(std::fabs(static_cast<double>(in.widgetX)) + extentX + 100,
                    std::fabs(static_cast<double>(in.widgetY)) + extentY + 100))
        return layout;

    float ratio = in.textSensibility / in.sensibility;
    float columnX = in.x / in.scale + in.widgetX;
    float bottom = in.y2 / in.scale;
    float y = in.y1 / in.scale;
    float index = 0;
    // Tick lengths are in screen pixels whatever the graphical scale.
    while (y < bottom && static_cast<int>(layout.ticks.size()) < MAX_SCALE_MARKS)
    {
        ScaleTick tick;
        tick.major = IsMajorTick(index, ratio);
        int length = tick.major ? 10 : 5;
        int tickY = TruncToInt(y + in.widgetY);
        tick.outer = wxPoint(TruncToInt(columnX), tickY);
        tick.inner = wxPoint(TruncToInt(columnX + length), tickY);
        tick.backColour = in.lineColour;
        tick.frontColour = in.lineColour;
        layout.ticks.push_back(tick);
        y += in.tickStep;
        index += 1;
    }

    y = in.y1 / in.scale - 10;
    int value = TruncToInt(in.higher);
    while (y <= bottom - 10 && static_cast<int>(layout.numbers.size()) < MAX_SCALE_MARKS)
    {
        ScaleNumber number;
        number.topLeft = wxPoint(TruncToInt(in.x / in.scale + in.widgetX + 15), TruncToInt(y + in.widgetY));
        number.value = value;
        layout.numbers.push_back(number);
        y += in.labelStep;
        value = TruncToInt(value - in.textSensibility);
    }
    return layout;
}

double ChartSampleTime(const timeval& start, const timeval& now)
{
    // 64 bits: microseconds since the time base overflow 32 bits after 2,147 s.
    int64_t elapsedMicros = (static_cast<int64_t>(now.tv_sec) - start.tv_sec) * 1000000 +
                            (static_cast<int64_t>(now.tv_usec) - start.tv_usec);
    int64_t elapsedMillis = elapsedMicros / 1000;
    return elapsedMillis / 1000.0;
}

wxBitmapType ScreenshotTypeForPath(const wxString& path)
{
    wxString extension = wxFileName(path).GetExt();
    if (extension.CmpNoCase(wxT("jpeg")) == 0 || extension.CmpNoCase(wxT("jpg")) == 0)
        return wxBITMAP_TYPE_JPEG;
    if (extension.CmpNoCase(wxT("png")) == 0)
        return wxBITMAP_TYPE_PNG;
    return wxBITMAP_TYPE_BMP;
}

bool IsUsableWidgetId(int id)
{
    return id >= -LOWEST_CONTROL_OFFSET && id <= HIGHEST_CONTROL_ID - HIGHEST_CONTROL_OFFSET;
}

int NextWidgetId(const std::vector<int>& ids)
{
    // Starting below zero keeps a layout of negative ids from handing out a
    // negative id to the next widget.
    int highest = -1;
    for (int id : ids)
        highest = std::max(highest, id);
    if (highest < HIGHEST_CONTROL_ID - HIGHEST_CONTROL_OFFSET)
        return highest + 1;
    std::vector<int> taken(ids);
    std::sort(taken.begin(), taken.end());
    int candidate = 0;
    for (int id : taken)
    {
        if (id == candidate)
            ++candidate;
        else if (id > candidate)
            break;
    }
    return candidate;
}

int LeadingInteger(const wxString& text)
{
    long value = std::wcstol(text.wc_str(), NULL, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
}
