// Draws the installation pictures: the widget types of the catalogue (with
// their editor previews), the edit and close buttons, the maker's logo, the
// title banner, the default background and the start page's logo, picture
// and Connect button.
//
// Run by hand from the repository root whenever a picture changes, then commit
// the pictures together with the catalogue (the build never regenerates them):
//   xvfb-run -a build/tools/picture_generator data
//   build/tools/catalogue_writer tools/catalogue/types.xml data/types.dat
// The geometry below must agree with tools/catalogue/types.xml.
//
// Every picture is opaque except the needles: a widget draws its background
// converted to the screen's depth, which drops transparency, so the
// instruments are square tiles, and each lamp picture carries the piece of
// background it covers.

#include "common.h"

#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
const double Pi = 3.14159265358979323846;

// One look for the whole set: graphite bezels, a deep blue-black face, a
// light instrument window for the values (their text is drawn dark grey),
// an orange needle and a teal accent.
const wxColour BezelLight(92, 100, 110);
const wxColour BezelDark(24, 27, 32);
const wxColour FaceCentre(36, 44, 54);
const wxColour FaceEdge(9, 11, 14);
const wxColour PlateTop(44, 50, 58);
const wxColour PlateBottom(20, 23, 28);
const wxColour WindowTop(220, 228, 220);
const wxColour WindowBottom(180, 192, 183);
const wxColour TroughColour(7, 9, 11);
const wxColour Accent(34, 205, 185);
const wxColour AccentLight(140, 245, 232);
const wxColour NeedleColour(255, 106, 43);
const wxColour NeedleLight(255, 178, 120);
const wxColour PrintColour(226, 232, 238);
const wxColour PrintMinor(140, 152, 165);
const wxColour ZoneRed(226, 60, 44);

// The value text and label as the widget draws them: 11 point bold.
wxFont WidgetFont()
{
    return wxFont(wxFontInfo(11).Family(wxFONTFAMILY_DEFAULT).Bold());
}

wxFont PixelFont(int pixels, bool bold = true)
{
    wxFontInfo info(wxSize(0, pixels));
    info.Family(wxFONTFAMILY_SWISS);
    if (bold)
        info.Bold();
    return wxFont(info);
}

wxColour WithAlpha(const wxColour& colour, int alpha)
{
    return wxColour(colour.Red(), colour.Green(), colour.Blue(), alpha);
}

wxColour Mix(const wxColour& a, const wxColour& b, double t)
{
    auto channel = [t](int x, int y) { return static_cast<unsigned char>(std::lround(x + (y - x) * t)); };
    return wxColour(channel(a.Red(), b.Red()), channel(a.Green(), b.Green()), channel(a.Blue(), b.Blue()),
                    channel(a.Alpha(), b.Alpha()));
}

// A fully transparent picture to draw on.
wxImage NewCanvas(int width, int height)
{
    wxImage image(width, height, true);
    image.InitAlpha();
    std::fill(image.GetAlpha(), image.GetAlpha() + width * height, 0);
    return image;
}

// An opaque picture to draw on.
wxImage NewOpaque(int width, int height)
{
    return wxImage(width, height, true);
}

// The context writes back into the picture when it goes, so every drawing
// happens inside a scope that ends before the picture is saved.
using Context = std::unique_ptr<wxGraphicsContext>;

Context Draw(wxImage& image)
{
    Context gc(wxGraphicsContext::Create(image));
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    gc->SetInterpolationQuality(wxINTERPOLATION_BEST);
    return gc;
}

// Screen direction of a dial angle: 0 points left and angles grow clockwise,
// the convention of the widget's needle and its dynamic scale.
wxPoint2DDouble DialDirection(double degrees)
{
    double theta = (degrees + 180) * Pi / 180;
    return wxPoint2DDouble(std::cos(theta), std::sin(theta));
}

void FillCircle(wxGraphicsContext& gc, double cx, double cy, double r, const wxGraphicsBrush& brush)
{
    gc.SetPen(wxNullPen);
    gc.SetBrush(brush);
    wxGraphicsPath path = gc.CreatePath();
    path.AddCircle(cx, cy, r);
    gc.FillPath(path);
}

void FillRoundRect(wxGraphicsContext& gc, double x, double y, double w, double h, double r,
                   const wxGraphicsBrush& brush)
{
    gc.SetPen(wxNullPen);
    gc.SetBrush(brush);
    wxGraphicsPath path = gc.CreatePath();
    path.AddRoundedRectangle(x, y, w, h, r);
    gc.FillPath(path);
}

wxGraphicsBrush VerticalGradient(wxGraphicsContext& gc, double y1, double y2, const wxColour& top,
                                 const wxColour& bottom)
{
    return gc.CreateLinearGradientBrush(0, y1, 0, y2, top, bottom);
}

void StrokeArc(wxGraphicsContext& gc, double cx, double cy, double r, double fromDial, double toDial,
               const wxColour& colour, double width)
{
    // Dial angles run clockwise from the left; the path's angles run
    // clockwise from the right, so they differ by half a turn.
    wxGraphicsPath path = gc.CreatePath();
    path.AddArc(cx, cy, r, (fromDial + 180) * Pi / 180, (toDial + 180) * Pi / 180, true);
    gc.SetBrush(wxNullBrush);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(colour, width).Cap(wxCAP_BUTT)));
    gc.StrokePath(path);
}

// Light instrument window in which the widget writes its value.
void DrawValueWindow(wxGraphicsContext& gc, double x, double y, double w, double h)
{
    FillRoundRect(gc, x - 1, y - 1, w + 2, h + 2, 5, gc.CreateBrush(wxBrush(wxColour(4, 5, 7))));
    FillRoundRect(gc, x, y, w, h, 4, VerticalGradient(gc, y, y + h, WindowTop, WindowBottom));
    // A soft shade along the top edge makes the glass look set in.
    FillRoundRect(gc, x, y, w, 4, 3,
                  VerticalGradient(gc, y, y + 4, wxColour(0, 0, 0, 70), wxColour(0, 0, 0, 0)));
}

// Round bezel of graphite with a chamfered inner ring and a dark face.
void DrawRoundBezel(wxGraphicsContext& gc, double cx, double cy, double outer, double face)
{
    double ring = (outer - face) * 0.4;
    FillCircle(gc, cx, cy + 1.5, outer + 1.5,
               gc.CreateRadialGradientBrush(cx, cy + 1.5, cx, cy + 1.5, outer + 1.5,
                                            wxColour(0, 0, 0, 150), wxColour(0, 0, 0, 0)));
    FillCircle(gc, cx, cy, outer, VerticalGradient(gc, cy - outer, cy + outer, BezelLight, BezelDark));
    FillCircle(gc, cx, cy, face + ring,
               VerticalGradient(gc, cy - outer, cy + outer, wxColour(14, 16, 19), wxColour(70, 78, 88)));
    FillCircle(gc, cx, cy, face,
               gc.CreateRadialGradientBrush(cx, cy - face * 0.25, cx, cy, face * 1.05, FaceCentre, FaceEdge));
}

// Faint reflection of a cover glass, brightest near the top of the dial and
// fading out without an edge.
void DrawGlass(wxGraphicsContext& gc, double cx, double cy, double face)
{
    double glowY = cy - face * 0.55;
    FillCircle(gc, cx, cy, face,
               gc.CreateRadialGradientBrush(cx, glowY, cx, glowY, face * 0.85, wxColour(255, 255, 255, 22),
                                            wxColour(255, 255, 255, 0)));
}

// A small recessed socket for a lamp picture.
void DrawLampSocket(wxGraphicsContext& gc, double cx, double cy, double r)
{
    FillCircle(gc, cx, cy, r + 2, VerticalGradient(gc, cy - r, cy + r, wxColour(6, 7, 9), wxColour(80, 88, 98)));
}

// Needle pointing left (dial angle 0) with its hub; the widget turns it about
// the pivot, which lies on the hub's centre.
wxImage MakeNeedle(int width, int height, double pivotX, double tipX, double hubRadius)
{
    wxImage image = NewCanvas(width, height);
    {
        Context gc = Draw(image);
        double cy = height / 2.0;
        double tail = pivotX + hubRadius + 2;
        // Shadow first, slightly offset, so the needle seems to float.
        wxGraphicsPath shadow = gc->CreatePath();
        shadow.MoveToPoint(tipX + 1, cy + 1.5);
        shadow.AddLineToPoint(pivotX + 1, cy - 3.5 + 1.5);
        shadow.AddLineToPoint(tail + 1, cy - 2 + 1.5);
        shadow.AddLineToPoint(tail + 1, cy + 2 + 1.5);
        shadow.AddLineToPoint(pivotX + 1, cy + 3.5 + 1.5);
        shadow.CloseSubpath();
        gc->SetPen(wxNullPen);
        gc->SetBrush(gc->CreateBrush(wxBrush(wxColour(0, 0, 0, 90))));
        gc->FillPath(shadow);

        wxGraphicsPath blade = gc->CreatePath();
        blade.MoveToPoint(tipX, cy);
        blade.AddLineToPoint(pivotX, cy - 3.5);
        blade.AddLineToPoint(tail, cy - 2);
        blade.AddLineToPoint(tail, cy + 2);
        blade.AddLineToPoint(pivotX, cy + 3.5);
        blade.CloseSubpath();
        gc->SetBrush(gc->CreateLinearGradientBrush(0, cy - 3.5, 0, cy + 3.5, NeedleLight, NeedleColour));
        gc->FillPath(blade);
        // A bright spine along the blade.
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(wxColour(255, 230, 200, 200), 0.8)));
        gc->StrokeLine(tipX + 3, cy, pivotX - hubRadius, cy);

        FillCircle(*gc, pivotX, cy + 1, hubRadius + 1, gc->CreateBrush(wxBrush(wxColour(0, 0, 0, 110))));
        FillCircle(*gc, pivotX, cy, hubRadius,
                   gc->CreateLinearGradientBrush(0, cy - hubRadius, 0, cy + hubRadius, wxColour(110, 118, 128),
                                                 wxColour(22, 25, 30)));
        FillCircle(*gc, pivotX, cy, hubRadius * 0.55,
                   gc->CreateRadialGradientBrush(pivotX - 1, cy - 1, pivotX, cy, hubRadius * 0.55,
                                                 wxColour(70, 78, 88), wxColour(12, 14, 17)));
        FillCircle(*gc, pivotX, cy, 1.6, gc->CreateBrush(wxBrush(NeedleColour)));
    }
    return image;
}

// A round glass lamp: lit it glows red, dark it shows its tinted glass.
wxImage MakeLamp(int size, bool lit)
{
    wxImage image = NewCanvas(size, size);
    {
        Context gc = Draw(image);
        double c = size / 2.0;
        double r = size * 0.44;
        if (lit)
        {
            FillCircle(*gc, c, c, size / 2.0,
                       gc->CreateRadialGradientBrush(c, c, c, c, size / 2.0, wxColour(255, 60, 40, 150),
                                                     wxColour(255, 40, 20, 0)));
        }
        FillCircle(*gc, c, c, r + size * 0.04,
                   VerticalGradient(*gc, c - r, c + r, wxColour(12, 13, 15), wxColour(90, 98, 108)));
        wxGraphicsGradientStops glass = lit ? wxGraphicsGradientStops(wxColour(255, 236, 220), wxColour(150, 12, 6))
                                            : wxGraphicsGradientStops(wxColour(120, 52, 48), wxColour(22, 6, 6));
        if (lit)
        {
            glass.Add(wxColour(255, 120, 90), 0.25);
            glass.Add(wxColour(240, 38, 22), 0.6);
        }
        else
        {
            glass.Add(wxColour(78, 24, 20), 0.45);
        }
        gc->SetPen(wxNullPen);
        gc->SetBrush(gc->CreateRadialGradientBrush(c - r * 0.2, c - r * 0.25, c, c, r, glass));
        wxGraphicsPath lens = gc->CreatePath();
        lens.AddCircle(c, c, r);
        gc->FillPath(lens);
        // Specular highlight of the dome.
        gc->SetBrush(VerticalGradient(*gc, c - r * 0.9, c - r * 0.1, wxColour(255, 255, 255, lit ? 150 : 70),
                                      wxColour(255, 255, 255, 0)));
        wxGraphicsPath shine = gc->CreatePath();
        shine.AddEllipse(c - r * 0.6, c - r * 0.88, r * 1.2, r * 0.75);
        gc->FillPath(shine);
    }
    return image;
}

void DrawCentredText(wxGraphicsContext& gc, const wxString& text, double cx, double cy)
{
    double w, h, descent, leading;
    gc.GetTextExtent(text, &w, &h, &descent, &leading);
    gc.DrawText(text, cx - w / 2, cy - h / 2);
}

// The square tile every instrument is mounted on: brushed graphite with a
// bevelled edge; the dials also get a screw in each corner.
void DrawTile(wxGraphicsContext& gc, double w, double h, bool screws = false)
{
    gc.SetPen(wxNullPen);
    gc.SetBrush(VerticalGradient(gc, 0, h, PlateTop, PlateBottom));
    gc.DrawRectangle(0, 0, w, h);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(wxColour(255, 255, 255, 28), 1)));
    gc.StrokeLine(0.5, h - 1, 0.5, 0.5);
    gc.StrokeLine(0.5, 0.5, w - 1, 0.5);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(wxColour(0, 0, 0, 150), 1)));
    gc.StrokeLine(w - 0.5, 0.5, w - 0.5, h - 0.5);
    gc.StrokeLine(0.5, h - 0.5, w - 0.5, h - 0.5);
    if (!screws)
        return;
    const double inset = 11, r = 4;
    for (double x : {inset, w - inset})
    {
        for (double y : {inset, h - inset})
        {
            FillCircle(gc, x, y + 0.8, r + 0.8, gc.CreateBrush(wxBrush(wxColour(0, 0, 0, 120))));
            FillCircle(gc, x, y, r, VerticalGradient(gc, y - r, y + r, wxColour(120, 128, 138), wxColour(40, 45, 52)));
            gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(wxColour(22, 25, 30), 1.2)));
            gc.StrokeLine(x - r * 0.7, y + r * 0.7, x + r * 0.7, y - r * 0.7);
        }
    }
}

// A picture that would need transparency, laid onto the piece of background
// that it covers at the given place.
wxImage OnBackground(const wxImage& background, const wxImage& picture, const wxPoint& at)
{
    wxImage piece = background.GetSubImage(wxRect(at, picture.GetSize()));
    if (piece.HasAlpha())
        piece.ClearAlpha();
    {
        Context gc = Draw(piece);
        gc->DrawBitmap(gc->CreateBitmapFromImage(picture), 0, 0, picture.GetWidth(), picture.GetHeight());
    }
    return piece;
}

struct Saved
{
    wxString file;
    wxImage image;
};

// ---- the catalogue's types -------------------------------------------------

// Round Gauge: 240 x 240, no printed ticks; the widget draws a circular scale
// of radius 100 about the centre (catalogue: l_radius 100, offsetX/Y 0.5).
const int RoundSize = 240;
const double RoundCentre = 120;
const int RoundScaleRadius = 100;
// Needle 112 x 20 pivoting at (98, 10), fractions 0.875 and 0.5 that are
// exact in binary; placed at (22, 110) the pivot falls on the dial centre.
const int RoundNeedleW = 112, RoundNeedleH = 20, RoundPivotX = 98;
const int RoundNeedleX = 22, RoundNeedleY = 110;
const wxRect RoundWindow(70, 170, 100, 24);
const wxPoint RoundDisplay(74, 173);
const wxPoint RoundLabel(90, 84);
const int RoundLampSize = 18;
const wxPoint RoundLamp(111, 198);

wxImage MakeRoundGaugeBackground()
{
    wxImage image = NewOpaque(RoundSize, RoundSize);
    {
        Context gc = Draw(image);
        DrawTile(*gc, RoundSize, RoundSize, true);
        DrawRoundBezel(*gc, RoundCentre, RoundCentre, 116, 105);
        // Guide ring under the ticks that the widget draws, and a thin inner
        // ring; both subdued so any tick colour reads over them.
        StrokeArc(*gc, RoundCentre, RoundCentre, RoundScaleRadius + 2, -45, 225, wxColour(52, 62, 74), 2);
        StrokeArc(*gc, RoundCentre, RoundCentre, RoundScaleRadius - 24, -45, 225, wxColour(30, 37, 45), 1);
        DrawValueWindow(*gc, RoundWindow.x, RoundWindow.y, RoundWindow.width, RoundWindow.height);
        DrawLampSocket(*gc, RoundLamp.x + RoundLampSize / 2.0, RoundLamp.y + RoundLampSize / 2.0,
                       RoundLampSize / 2.0);
        DrawGlass(*gc, RoundCentre, RoundCentre, 105);
    }
    return image;
}

// Printed Gauge: 200 x 200 with its own scale 0..100 over dial angles -45..225.
const int PrintedSize = 200;
const double PrintedCentre = 100;
const int PrintedNeedleW = 96, PrintedNeedleH = 16, PrintedPivotX = 84;
const int PrintedNeedleX = 16, PrintedNeedleY = 92;
const wxRect PrintedWindow(60, 148, 80, 22);
const wxPoint PrintedDisplay(64, 151);
const wxPoint PrintedLabel(70, 62);

wxImage MakePrintedGaugeBackground()
{
    wxImage image = NewOpaque(PrintedSize, PrintedSize);
    {
        Context gc = Draw(image);
        const double c = PrintedCentre;
        DrawTile(*gc, PrintedSize, PrintedSize, true);
        DrawRoundBezel(*gc, c, c, 97, 88);
        // Red band over the top 15 % of the range.
        StrokeArc(*gc, c, c, 86, -45 + 270 * 0.85, 225, ZoneRed, 3);
        for (int step = 0; step <= 50; ++step)
        {
            double dial = -45 + 270.0 * step / 50;
            bool major = step % 5 == 0;
            wxPoint2DDouble d = DialDirection(dial);
            double outer = 84, inner = major ? 72 : 78;
            gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(major ? PrintColour : PrintMinor, major ? 2.2 : 1.0)
                                         .Cap(wxCAP_BUTT)));
            gc->StrokeLine(c + outer * d.m_x, c + outer * d.m_y, c + inner * d.m_x, c + inner * d.m_y);
        }
        gc->SetFont(PixelFont(12), PrintColour);
        for (int value = 0; value <= 100; value += 10)
        {
            wxPoint2DDouble d = DialDirection(-45 + 2.7 * value);
            DrawCentredText(*gc, wxString::Format("%d", value), c + 60 * d.m_x, c + 60 * d.m_y);
        }
        DrawValueWindow(*gc, PrintedWindow.x, PrintedWindow.y, PrintedWindow.width, PrintedWindow.height);
        DrawGlass(*gc, c, c, 88);
    }
    return image;
}

// Vertical Bar: 80 x 260. The bar is 24 pixels wide from x 6 and grows up
// from y 210 (verticalBar x 6, y 210) over the travel of the linear scale
// from l_y1 40 to l_y2 210, whose ticks start at l_x 34; the numbers the
// widget writes from x 49 ("100" is 30 pixels wide) just fit the tile.
const int BarW = 80, BarH = 260;
const int BarX = 6, BarWidth = 24, BarBase = 210, BarTop = 40, BarTickX = 34;
const int BarSegment = 8;
const wxRect BarWindow(3, 224, 74, 26);
const wxPoint BarDisplay(6, 228);
const wxPoint BarLabel(6, 8);

wxImage MakeBarBackground()
{
    wxImage image = NewOpaque(BarW, BarH);
    {
        Context gc = Draw(image);
        DrawTile(*gc, BarW, BarH);
        FillRoundRect(*gc, BarX - 3, BarTop - 4, BarWidth + 6, BarBase - BarTop + 8, 4,
                      VerticalGradient(*gc, BarTop, BarBase, wxColour(0, 0, 0), wxColour(64, 72, 82)));
        FillRoundRect(*gc, BarX - 2, BarTop - 3, BarWidth + 4, BarBase - BarTop + 6, 3,
                      gc->CreateBrush(wxBrush(TroughColour)));
        // The fill's segments fall wherever the drawing origin puts them,
        // so the trough stays plain; a faint sheen marks its glass.
        FillRoundRect(*gc, BarX, BarTop - 1, BarWidth / 3.0, BarBase - BarTop + 2, 1,
                      gc->CreateLinearGradientBrush(BarX, 0, BarX + BarWidth / 3.0, 0, wxColour(255, 255, 255, 10),
                                                    wxColour(255, 255, 255, 0)));
        DrawValueWindow(*gc, BarWindow.x, BarWindow.y, BarWindow.width, BarWindow.height);
    }
    return image;
}

// Fill of the bar: the widget tiles it from the drawing origin, so it varies
// only down its height; a lit segment and a dark gap repeat without a seam
// wherever a tile starts.
wxImage MakeBarFill()
{
    wxImage image(BarWidth, BarSegment);
    for (int y = 0; y < BarSegment; ++y)
    {
        wxColour colour = y >= BarSegment - 2 ? TroughColour
                          : y == 0            ? AccentLight
                                              : Mix(Accent, wxColour(16, 140, 126), (y - 1) / 4.0);
        for (int x = 0; x < BarWidth; ++x)
            image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
    }
    return image;
}

// Alarm Lamp: a 120 x 100 plate with a 64 x 64 lamp at (28, 8).
const int LampPlateW = 120, LampPlateH = 100, LampSize = 64;
const wxPoint LampAt(28, 8);
const wxPoint LampLabel(10, 78);

wxImage MakeLampPlate()
{
    wxImage image = NewOpaque(LampPlateW, LampPlateH);
    {
        Context gc = Draw(image);
        DrawTile(*gc, LampPlateW, LampPlateH);
        DrawLampSocket(*gc, LampAt.x + LampSize / 2.0, LampAt.y + LampSize / 2.0, LampSize * 0.47);
        FillRoundRect(*gc, 8, 76, LampPlateW - 16, 1, 0, gc->CreateBrush(wxBrush(wxColour(60, 68, 78))));
    }
    return image;
}

// Value Display: 180 x 70, label at the top and a wide value window.
const int ValueW = 180, ValueH = 70;
const wxRect ValueWindow(8, 27, 164, 34);
const wxPoint ValueDisplay(16, 35);
const wxPoint ValueLabel(10, 6);

wxImage MakeValueDisplay()
{
    wxImage image = NewOpaque(ValueW, ValueH);
    {
        Context gc = Draw(image);
        DrawTile(*gc, ValueW, ValueH);
        DrawValueWindow(*gc, ValueWindow.x, ValueWindow.y, ValueWindow.width, ValueWindow.height);
        FillCircle(*gc, ValueW - 14, 14, 3, gc->CreateBrush(wxBrush(Accent)));
    }
    return image;
}

// Line Chart: the live chart window covers 550 x 300 at the widget's place
// and its four buttons sit below it from y 300; in the editor this picture
// stands in for both.
const int ChartW = 560, ChartH = 330, PlotW = 550, PlotH = 300;
const wxPoint ChartLabel(372, 302);

wxImage MakeChart()
{
    wxImage image = NewOpaque(ChartW, ChartH);
    {
        Context gc = Draw(image);
        DrawTile(*gc, ChartW, ChartH);
        FillRoundRect(*gc, 0, 0, PlotW, PlotH, 6, gc->CreateBrush(wxBrush(wxColour(8, 10, 13))));
        // The chart's margins: 50 left and bottom, 10 top and right.
        const double left = 50, top = 10, right = PlotW - 10, bottom = PlotH - 50;
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(wxColour(30, 37, 45), 1)));
        for (int i = 0; i <= 10; ++i)
        {
            double x = left + (right - left) * i / 10;
            gc->StrokeLine(x, top, x, bottom);
        }
        for (int i = 0; i <= 6; ++i)
        {
            double y = top + (bottom - top) * i / 6;
            gc->StrokeLine(left, y, right, y);
        }
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(wxColour(96, 96, 96), 1)));
        gc->StrokeLine(left, bottom, right, bottom);
        gc->StrokeLine(left, top, left, bottom);
        // A sample trace with a soft fill beneath it.
        wxGraphicsPath trace = gc->CreatePath();
        wxGraphicsPath area = gc->CreatePath();
        area.MoveToPoint(left, bottom);
        for (int i = 0; i <= 200; ++i)
        {
            double t = i / 200.0;
            double x = left + (right - left) * t;
            double v = 0.5 + 0.28 * std::sin(t * 2 * Pi * 1.6) + 0.12 * std::sin(t * 2 * Pi * 5.3 + 0.7);
            double y = bottom - (bottom - top) * v;
            if (i == 0)
                trace.MoveToPoint(x, y);
            else
                trace.AddLineToPoint(x, y);
            area.AddLineToPoint(x, y);
        }
        area.AddLineToPoint(right, bottom);
        area.CloseSubpath();
        gc->SetPen(wxNullPen);
        gc->SetBrush(VerticalGradient(*gc, top, bottom, WithAlpha(Accent, 70), WithAlpha(Accent, 0)));
        gc->FillPath(area);
        gc->SetBrush(wxNullBrush);
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(Accent, 2)));
        gc->StrokePath(trace);
        // Where the live chart puts its Clear, Theme, Grid and Screenshot buttons.
        const char* captions[] = {"Clear", "Theme", "Grid", "Screenshot"};
        gc->SetFont(PixelFont(11), wxColour(200, 208, 216));
        for (int i = 0; i < 4; ++i)
        {
            double x = 10 + 90 * i;
            FillRoundRect(*gc, x, PlotH, 80, 20, 3,
                          VerticalGradient(*gc, PlotH, PlotH + 20, wxColour(58, 66, 76), wxColour(30, 35, 41)));
            DrawCentredText(*gc, captions[i], x + 40, PlotH + 10);
        }
    }
    return image;
}

// ---- editor previews -------------------------------------------------------
// Each preview shows the instrument as the widget draws it, composed with the
// widget's own rules (needle turned about its pivot with wxImage::Rotate, the
// dynamic scale's tick geometry), so a look at the previews also checks the
// catalogue geometry.

const int PreviewSize = 100;

void DrawImageAt(wxGraphicsContext& gc, const wxImage& image, double x, double y)
{
    wxGraphicsBitmap bitmap = gc.CreateBitmapFromImage(image);
    gc.DrawBitmap(bitmap, x, y, image.GetWidth(), image.GetHeight());
}

void DrawNeedleAt(wxGraphicsContext& gc, const wxImage& needle, int needleX, int needleY, double fraction)
{
    double dial = -45 + 270 * fraction;
    float radians = static_cast<float>(-dial * Pi / 180);
    wxPoint pivot(static_cast<int>(needle.GetWidth() * 0.875f), static_cast<int>(needle.GetHeight() * 0.5f));
    wxPoint offset;
    wxImage turned = needle.Rotate(radians, pivot, true, &offset);
    DrawImageAt(gc, turned, needleX + offset.x, needleY + offset.y);
}

void DrawWidgetText(wxGraphicsContext& gc, const wxString& text, const wxPoint& at, const wxColour& colour)
{
    gc.SetFont(WidgetFont(), colour);
    gc.DrawText(text, at.x, at.y);
}

// Circular dynamic scale 0..100, a tick every 10 and a number every 20.
void DrawCircularScale(wxGraphicsContext& gc)
{
    const double step = 27;
    for (int i = 0; i <= 10; ++i)
    {
        bool major = i % 2 == 0;
        wxPoint2DDouble d = DialDirection(-45 + step * i);
        double inner = RoundScaleRadius - (major ? 20 : 15);
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(wxColour(150, 150, 150), major ? 3 : 2)));
        gc.StrokeLine(RoundCentre + RoundScaleRadius * d.m_x, RoundCentre + RoundScaleRadius * d.m_y,
                      RoundCentre + inner * d.m_x, RoundCentre + inner * d.m_y);
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(*wxWHITE, major ? 2 : 1)));
        gc.StrokeLine(RoundCentre + RoundScaleRadius * d.m_x, RoundCentre + RoundScaleRadius * d.m_y,
                      RoundCentre + inner * d.m_x, RoundCentre + inner * d.m_y);
    }
    gc.SetFont(WidgetFont(), *wxWHITE);
    for (int i = 0; i <= 5; ++i)
    {
        wxPoint2DDouble d = DialDirection(-45 + 54 * i);
        double anchor = RoundScaleRadius - 40;
        gc.DrawText(wxString::Format("%d", i * 20), static_cast<int>(RoundCentre + anchor * d.m_x - 15),
                    static_cast<int>(RoundCentre + anchor * d.m_y - 15));
    }
}

// Linear dynamic scale 0..100 from l_y1 to l_y2, a tick every 10, a number every 20.
void DrawLinearScale(wxGraphicsContext& gc)
{
    double tickStep = (BarBase - BarTop) / 10.0;
    for (int i = 0; i < 10; ++i)
    {
        bool major = i % 2 == 0;
        double y = static_cast<int>(BarTop + tickStep * i);
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(*wxWHITE, major ? 2 : 1)));
        gc.StrokeLine(BarTickX, y, BarTickX + (major ? 10 : 5), y);
    }
    gc.SetFont(WidgetFont(), *wxWHITE);
    for (int i = 0; i <= 5; ++i)
        gc.DrawText(wxString::Format("%d", 100 - 20 * i), BarTickX + 15,
                    static_cast<int>(BarTop - 10 + tickStep * 2 * i));
}

// Scales a full-size composition into the 100 x 100 preview, centred.
wxImage FitPreview(const wxImage& full)
{
    double scale = std::min(double(PreviewSize) / full.GetWidth(), double(PreviewSize) / full.GetHeight());
    int w = std::max(1, static_cast<int>(std::lround(full.GetWidth() * scale)));
    int h = std::max(1, static_cast<int>(std::lround(full.GetHeight() * scale)));
    wxImage small = full.Scale(w, h, wxIMAGE_QUALITY_HIGH);
    wxImage preview = NewOpaque(PreviewSize, PreviewSize);
    {
        Context gc = Draw(preview);
        gc->SetPen(wxNullPen);
        gc->SetBrush(VerticalGradient(*gc, 0, PreviewSize, wxColour(30, 35, 42), wxColour(16, 18, 22)));
        gc->DrawRectangle(0, 0, PreviewSize, PreviewSize);
        DrawImageAt(*gc, small, (PreviewSize - w) / 2, (PreviewSize - h) / 2);
    }
    return preview;
}

wxImage ComposeRoundGauge(const wxImage& background, const wxImage& needle, const wxImage& lampOff)
{
    wxImage full = NewOpaque(RoundSize, RoundSize);
    {
        Context gc = Draw(full);
        DrawImageAt(*gc, background, 0, 0);
        DrawCircularScale(*gc);
        DrawNeedleAt(*gc, needle, RoundNeedleX, RoundNeedleY, 0.62);
        DrawImageAt(*gc, lampOff, RoundLamp.x, RoundLamp.y);
        DrawWidgetText(*gc, "62.00 km/h", RoundDisplay, wxColour(80, 80, 80));
        DrawWidgetText(*gc, "Speed", RoundLabel, *wxWHITE);
    }
    return full;
}

wxImage ComposePrintedGauge(const wxImage& background, const wxImage& needle)
{
    wxImage full = NewOpaque(PrintedSize, PrintedSize);
    {
        Context gc = Draw(full);
        DrawImageAt(*gc, background, 0, 0);
        DrawNeedleAt(*gc, needle, PrintedNeedleX, PrintedNeedleY, 0.38);
        DrawWidgetText(*gc, "38.00 %", PrintedDisplay, wxColour(80, 80, 80));
        DrawWidgetText(*gc, "Level", PrintedLabel, *wxWHITE);
    }
    return full;
}

wxImage ComposeBar(const wxImage& background, const wxImage& fill)
{
    wxImage full = NewOpaque(BarW, BarH);
    {
        Context gc = Draw(full);
        DrawImageAt(*gc, background, 0, 0);
        DrawLinearScale(*gc);
        // As a pattern brush does: tiles laid from the origin, cut to the bar.
        int height = static_cast<int>((BarBase - BarTop) * 0.7);
        gc->Clip(BarX, BarBase - height, BarWidth, height);
        for (int y = 0; y < BarBase; y += BarSegment)
            DrawImageAt(*gc, fill, BarX, y);
        gc->ResetClip();
        DrawWidgetText(*gc, "70.00 %", BarDisplay, wxColour(80, 80, 80));
        DrawWidgetText(*gc, "Tank", BarLabel, *wxWHITE);
    }
    return full;
}

wxImage ComposeLamp(const wxImage& plate, const wxImage& lampOn)
{
    wxImage full = plate.Copy();
    {
        Context gc = Draw(full);
        DrawImageAt(*gc, lampOn, LampAt.x, LampAt.y);
        DrawWidgetText(*gc, "Overheat", LampLabel, *wxWHITE);
    }
    return full;
}

wxImage ComposeValueDisplay(const wxImage& background)
{
    wxImage full = background.Copy();
    {
        Context gc = Draw(full);
        DrawWidgetText(*gc, "12.60 V", ValueDisplay, wxColour(80, 80, 80));
        DrawWidgetText(*gc, "Battery", ValueLabel, *wxWHITE);
    }
    return full;
}

// ---- program pictures ------------------------------------------------------

// The widget's close button, 20 x 20, matching the square edit button.
wxImage MakeCloseIcon()
{
    wxImage image = NewOpaque(20, 20);
    {
        Context gc = Draw(image);
        gc->SetPen(wxNullPen);
        gc->SetBrush(gc->CreateBrush(wxBrush(wxColour(90, 14, 10))));
        gc->DrawRectangle(0, 0, 20, 20);
        gc->SetBrush(VerticalGradient(*gc, 1, 19, wxColour(240, 90, 70), wxColour(176, 32, 22)));
        gc->DrawRectangle(1, 1, 18, 18);
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(*wxWHITE, 2).Cap(wxCAP_ROUND)));
        gc->StrokeLine(6.5, 6.5, 13.5, 13.5);
        gc->StrokeLine(13.5, 6.5, 6.5, 13.5);
    }
    return image;
}

// The widget's edit button, 20 x 20; a JPEG has no transparency, so the
// face fills the whole square.
wxImage MakeEditIcon()
{
    wxImage image(20, 20);
    {
        Context gc = Draw(image);
        gc->SetPen(wxNullPen);
        gc->SetBrush(VerticalGradient(*gc, 0, 20, wxColour(40, 170, 156), wxColour(16, 104, 96)));
        gc->DrawRectangle(0, 0, 20, 20);
        // A pencil lying from the lower left to the upper right.
        gc->Translate(10, 10);
        gc->Rotate(-Pi / 4);
        gc->SetBrush(gc->CreateBrush(wxBrush(*wxWHITE)));
        gc->DrawRectangle(-5, -2, 9, 4);
        wxGraphicsPath tip = gc->CreatePath();
        tip.MoveToPoint(-5, -2);
        tip.AddLineToPoint(-8.5, 0);
        tip.AddLineToPoint(-5, 2);
        tip.CloseSubpath();
        gc->FillPath(tip);
        gc->SetBrush(gc->CreateBrush(wxBrush(wxColour(255, 170, 120))));
        gc->DrawRectangle(5, -2, 2.5, 4);
    }
    return image;
}

// The maker's nameplate for the panel's top right corner, 140 x 40.
wxImage MakeLogo()
{
    wxImage image = NewOpaque(140, 40);
    {
        Context gc = Draw(image);
        DrawTile(*gc, 140, 40);
        // The mark: a dial arc with a needle.
        StrokeArc(*gc, 20, 22, 13, -30, 210, Accent, 3);
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(NeedleColour, 2.5).Cap(wxCAP_ROUND)));
        wxPoint2DDouble d = DialDirection(130);
        gc->StrokeLine(20, 22, 20 + 11 * d.m_x, 22 + 11 * d.m_y);
        FillCircle(*gc, 20, 22, 2.5, gc->CreateBrush(wxBrush(*wxWHITE)));
        gc->SetFont(PixelFont(17), wxColour(236, 240, 244));
        gc->DrawText("QUORVEL", 40, 7);
        gc->SetFont(PixelFont(10, false), wxColour(150, 162, 176));
        gc->DrawText("SENSOR SYSTEMS", 41, 25);
    }
    return image;
}

// The picture of the start-settings dialog, 128 x 128 on a transparent
// ground: a graphite cog wheel around the instrument face with its needle.
wxImage MakeSettingsIcon()
{
    wxImage image = NewCanvas(128, 128);
    {
        Context gc = Draw(image);
        const double centre = 64;
        const int teeth = 10;
        wxGraphicsPath wheel = gc->CreatePath();
        for (int i = 0; i < teeth * 4; ++i)
        {
            // Each tooth: two points out on the rim, two in at its foot.
            const double angle = (i - 0.5) * Pi / (teeth * 2);
            const double radius = (i % 4 == 1 || i % 4 == 2) ? 60 : 50;
            const wxPoint2DDouble point(centre + radius * std::cos(angle), centre + radius * std::sin(angle));
            if (i == 0)
                wheel.MoveToPoint(point);
            else
                wheel.AddLineToPoint(point);
        }
        wheel.CloseSubpath();
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(BezelDark, 2)));
        gc->SetBrush(VerticalGradient(*gc, 4, 124, BezelLight, BezelDark));
        gc->DrawPath(wheel);
        FillCircle(*gc, centre, centre, 36, VerticalGradient(*gc, 28, 100, FaceCentre, FaceEdge));
        StrokeArc(*gc, centre, centre, 28, -30, 210, Accent, 4);
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(NeedleColour, 4).Cap(wxCAP_ROUND)));
        const wxPoint2DDouble direction = DialDirection(140);
        gc->StrokeLine(centre, centre, centre + 24 * direction.m_x, centre + 24 * direction.m_y);
        FillCircle(*gc, centre, centre, 5, gc->CreateBrush(wxBrush(PrintColour)));
    }
    return image;
}

// Title banner for templates that ask for a title picture, 360 x 44.
wxImage MakeTitle()
{
    wxImage image = NewOpaque(360, 44);
    {
        Context gc = Draw(image);
        DrawTile(*gc, 360, 44);
        gc->SetPen(wxNullPen);
        gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, 360, 0, Accent, Mix(Accent, PlateBottom, 0.9)));
        gc->DrawRectangle(1, 41, 358, 2);
        gc->SetFont(PixelFont(24), wxColour(240, 244, 248));
        gc->DrawText("Velquin", 14, 7);
        double w, h, descent, leading;
        gc->GetTextExtent("Velquin", &w, &h, &descent, &leading);
        gc->SetFont(PixelFont(12, false), wxColour(150, 162, 176));
        gc->DrawText("LIVE INSTRUMENT PANEL", 14 + w + 14, 18);
    }
    return image;
}

// Default panel background, 1024 x 768: a dark graphite gradient with a
// vignette and a fine grain, so that large empty areas do not band.
wxImage MakeBackground()
{
    const int w = 1024, h = 768;
    wxImage image(w, h);
    {
        Context gc = Draw(image);
        gc->SetPen(wxNullPen);
        gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, 0, h, wxColour(33, 38, 46), wxColour(13, 15, 19)));
        gc->DrawRectangle(0, 0, w, h);
        gc->SetBrush(gc->CreateRadialGradientBrush(w * 0.5, h * 0.35, w * 0.5, h * 0.35, w * 0.75,
                                                   wxColour(60, 72, 86, 60), wxColour(0, 0, 0, 0)));
        gc->DrawRectangle(0, 0, w, h);
        gc->SetBrush(gc->CreateRadialGradientBrush(w * 0.5, h * 0.5, w * 0.5, h * 0.5, w * 0.72,
                                                   wxColour(0, 0, 0, 0), wxColour(0, 0, 0, 110)));
        gc->DrawRectangle(0, 0, w, h);
        // Faint engineering grid every 32 pixels.
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(wxColour(255, 255, 255, 7), 1)));
        for (int x = 16; x < w; x += 32)
            gc->StrokeLine(x + 0.5, 0, x + 0.5, h);
        for (int y = 16; y < h; y += 32)
            gc->StrokeLine(0, y + 0.5, w, y + 0.5);
    }
    std::mt19937 grain(20261214);
    std::uniform_int_distribution<int> noise(-3, 3);
    unsigned char* rgb = image.GetData();
    for (int i = 0; i < w * h; ++i)
    {
        int n = noise(grain);
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = static_cast<unsigned char>(std::clamp(rgb[3 * i + c] + n, 0, 255));
    }
    return image;
}

// ---- start page ------------------------------------------------------------
// The start page is white: its pictures are JPEGs drawn on white, so that
// they sit on the page without a visible edge.

const wxColour PageWhite(255, 255, 255);
const wxColour InkDark(38, 44, 52);
const wxColour InkSoft(118, 128, 140);

wxImage NewWhite(int width, int height)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 255, 255, 255);
    return image;
}

// The maker's dial mark: an arc with a needle on a dark rounded square.
void DrawMark(wxGraphicsContext& gc, double x, double y, double size)
{
    const double r = size * 0.2;
    FillRoundRect(gc, x, y + 1.5, size, size, r, gc.CreateBrush(wxBrush(wxColour(0, 0, 0, 40))));
    FillRoundRect(gc, x, y, size, size, r, VerticalGradient(gc, y, y + size, PlateTop, PlateBottom));
    const double cx = x + size / 2, cy = y + size * 0.56;
    StrokeArc(gc, cx, cy, size * 0.32, -30, 210, Accent, size * 0.08);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(NeedleColour, size * 0.065).Cap(wxCAP_ROUND)));
    wxPoint2DDouble d = DialDirection(130);
    gc.StrokeLine(cx, cy, cx + size * 0.27 * d.m_x, cy + size * 0.27 * d.m_y);
    FillCircle(gc, cx, cy, size * 0.065, gc.CreateBrush(wxBrush(*wxWHITE)));
}

// The maker's logo for the start page's top right corner, 200 x 50.
wxImage MakeStartLogo()
{
    wxImage image = NewWhite(200, 50);
    {
        Context gc = Draw(image);
        DrawMark(*gc, 6, 6, 38);
        gc->SetFont(PixelFont(24), InkDark);
        gc->DrawText("QUORVEL", 54, 4);
        gc->SetFont(PixelFont(10, false), InkSoft);
        gc->DrawText("SENSOR SYSTEMS", 56, 32);
        gc->SetPen(wxNullPen);
        gc->SetBrush(gc->CreateLinearGradientBrush(54, 0, 196, 0, Accent, Mix(Accent, PageWhite, 0.85)));
        gc->DrawRectangle(54, 29, 140, 1.5);
    }
    return image;
}

// The start page's picture, 320 x 251: a Wi-Fi sensor module, its antenna
// sending, a small gauge on its face.
wxImage MakeModulePicture()
{
    const int w = 320, h = 251;
    wxImage image = NewWhite(w, h);
    {
        Context gc = Draw(image);
        // A pale stage fading into the page, and the module's shadow on it.
        FillCircle(*gc, 150, 150, 150,
                   gc->CreateRadialGradientBrush(150, 150, 150, 150, 150, wxColour(228, 240, 240),
                                                 wxColour(255, 255, 255)));
        gc->SetBrush(gc->CreateRadialGradientBrush(150, 218, 150, 218, 125, wxColour(0, 0, 0, 70),
                                                   wxColour(0, 0, 0, 0)));
        gc->SetPen(wxNullPen);
        gc->DrawEllipse(25, 205, 250, 26);

        // The antenna: a rod standing on the right of the lid, a cap on top,
        // and the radio waves around it.
        const double antennaX = 226, antennaTop = 38, antennaFoot = 84;
        FillRoundRect(*gc, antennaX - 5, antennaTop, 10, antennaFoot - antennaTop + 6, 5,
                      gc->CreateLinearGradientBrush(antennaX - 5, 0, antennaX + 5, 0, wxColour(70, 78, 88),
                                                    wxColour(16, 18, 22)));
        FillCircle(*gc, antennaX, antennaTop, 7,
                   gc->CreateRadialGradientBrush(antennaX - 2, antennaTop - 2, antennaX, antennaTop, 8,
                                                 AccentLight, Accent));
        for (int i = 0; i < 3; ++i)
        {
            const double r = 16 + 13 * i;
            const int alpha = 230 - 60 * i;
            for (double side : {0.0, 180.0})
            {
                wxGraphicsPath wave = gc->CreatePath();
                const double centre = side * Pi / 180;
                wave.AddArc(antennaX, antennaTop, r, centre - 0.55, centre + 0.55, true);
                gc->SetBrush(wxNullBrush);
                gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(WithAlpha(Accent, alpha), 3.2).Cap(wxCAP_ROUND)));
                gc->StrokePath(wave);
            }
        }

        // The case: graphite, lit from above, with a bevelled lid edge.
        const double x = 40, y = 84, cw = 220, ch = 124;
        FillRoundRect(*gc, x, y, cw, ch, 14, VerticalGradient(*gc, y, y + ch, BezelLight, BezelDark));
        FillRoundRect(*gc, x + 3, y + 3, cw - 6, ch - 6, 12,
                      VerticalGradient(*gc, y, y + ch, wxColour(58, 65, 74), wxColour(22, 25, 30)));
        FillRoundRect(*gc, x + 3, y + 3, cw - 6, 24, 12,
                      VerticalGradient(*gc, y, y + 27, wxColour(255, 255, 255, 40), wxColour(255, 255, 255, 0)));

        // The face: a small dial and the value window of an instrument.
        DrawRoundBezel(*gc, x + 52, y + 64, 36, 29);
        for (int i = 0; i <= 10; ++i)
        {
            wxPoint2DDouble d = DialDirection(-45 + 27 * i);
            const double inner = i % 5 == 0 ? 20 : 24;
            gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(i >= 8 ? ZoneRed : PrintColour, i % 5 == 0 ? 2 : 1)));
            gc->StrokeLine(x + 52 + 27 * d.m_x, y + 64 + 27 * d.m_y, x + 52 + inner * d.m_x,
                           y + 64 + inner * d.m_y);
        }
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(NeedleColour, 2.5).Cap(wxCAP_ROUND)));
        wxPoint2DDouble needle = DialDirection(150);
        gc->StrokeLine(x + 52, y + 64, x + 52 + 22 * needle.m_x, y + 64 + 22 * needle.m_y);
        FillCircle(*gc, x + 52, y + 64, 4, gc->CreateBrush(wxBrush(wxColour(220, 226, 232))));
        DrawGlass(*gc, x + 52, y + 64, 29);

        DrawValueWindow(*gc, x + 104, y + 34, 96, 26);
        gc->SetFont(PixelFont(15), wxColour(60, 66, 72));
        DrawCentredText(*gc, wxString::FromUTF8("23.7 \xc2\xb0" "C"), x + 152, y + 47);
        gc->SetFont(PixelFont(12), wxColour(226, 232, 238));
        gc->DrawText("KORVO", x + 104, y + 14);
        gc->SetFont(PixelFont(9, false), PrintMinor);
        gc->DrawText("Wi-Fi SENSOR MODULE", x + 104, y + 70);

        // Status lamps: power, link, data.
        const wxColour lamps[] = {wxColour(90, 220, 110), Accent, NeedleColour};
        for (int i = 0; i < 3; ++i)
        {
            const double lx = x + 112 + 16 * i, ly = y + 98;
            FillCircle(*gc, lx, ly, 6, gc->CreateBrush(wxBrush(WithAlpha(lamps[i], 60))));
            FillCircle(*gc, lx, ly, 3.5,
                       gc->CreateRadialGradientBrush(lx - 1, ly - 1, lx, ly, 4, *wxWHITE, lamps[i]));
        }

        // The terminal strip along the lower right edge.
        for (int i = 0; i < 4; ++i)
        {
            const double tx = x + 168 + 12 * i, ty = y + 98;
            FillRoundRect(*gc, tx - 5, ty - 7, 10, 14, 2, gc->CreateBrush(wxBrush(wxColour(12, 14, 17))));
            FillCircle(*gc, tx, ty, 3.5,
                       VerticalGradient(*gc, ty - 4, ty + 4, wxColour(190, 196, 204), wxColour(90, 96, 104)));
            gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(wxColour(40, 44, 50), 1)));
            gc->StrokeLine(tx - 2.5, ty, tx + 2.5, ty);
        }
    }
    return image;
}

// The start page's Connect button face, 133 x 38. The toolkit's button draws
// its own rounded frame around the picture and shows only the middle of it,
// so the face runs to the edges and its plug and caption keep to the centre.
wxImage MakeConnectButton()
{
    const int w = 133, h = 38;
    wxImage image = NewWhite(w, h);
    {
        Context gc = Draw(image);
        gc->SetPen(wxNullPen);
        gc->SetBrush(VerticalGradient(*gc, 0, h, Mix(Accent, *wxWHITE, 0.2), Mix(Accent, *wxBLACK, 0.4)));
        gc->DrawRectangle(0, 0, w, h);
        gc->SetBrush(VerticalGradient(*gc, 0, h / 2.0, wxColour(255, 255, 255, 60), wxColour(255, 255, 255, 8)));
        gc->DrawRectangle(0, 0, w, h / 2.0);
        // A plug with its two pins, pointing right, on its cable.
        const double px = 32, py = h / 2.0;
        FillRoundRect(*gc, px - 8, py - 6, 11, 12, 3, gc->CreateBrush(wxBrush(*wxWHITE)));
        FillRoundRect(*gc, px + 3, py - 4.5, 6, 2.5, 1, gc->CreateBrush(wxBrush(*wxWHITE)));
        FillRoundRect(*gc, px + 3, py + 2, 6, 2.5, 1, gc->CreateBrush(wxBrush(*wxWHITE)));
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(*wxWHITE, 2.5).Cap(wxCAP_ROUND)));
        gc->StrokeLine(px - 8, py, px - 14, py);
        gc->SetFont(PixelFont(15), wxColour(0, 0, 0, 70));
        DrawCentredText(*gc, "Connect", 79, py + 1);
        gc->SetFont(PixelFont(15), *wxWHITE);
        DrawCentredText(*gc, "Connect", 79, py);
    }
    return image;
}

bool SavePicture(const wxString& folder, const Saved& picture)
{
    wxString path = folder + wxT("/") + picture.file;
    bool jpeg = picture.file.EndsWith(wxT(".jpg"));
    wxImage image = picture.image;
    if (jpeg)
    {
        if (image.HasAlpha())
            image.ClearAlpha();
        image.SetOption(wxIMAGE_OPTION_QUALITY, 92);
    }
    if (!image.SaveFile(path, jpeg ? wxBITMAP_TYPE_JPEG : wxBITMAP_TYPE_PNG))
    {
        std::fprintf(stderr, "cannot write %s\n", static_cast<const char*>(path.utf8_str()));
        return false;
    }
    std::printf("%s %dx%d\n", static_cast<const char*>(path.utf8_str()), image.GetWidth(), image.GetHeight());
    return true;
}

int Generate(const wxString& folder)
{
    if (!wxDirExists(folder + wxT("/icons")) && !wxMkdir(folder + wxT("/icons")))
    {
        std::fprintf(stderr, "cannot make %s/icons\n", static_cast<const char*>(folder.utf8_str()));
        return 1;
    }

    wxImage roundBackground = MakeRoundGaugeBackground();
    wxImage roundNeedle = MakeNeedle(RoundNeedleW, RoundNeedleH, RoundPivotX, 12, 9);
    wxImage roundLampOn = OnBackground(roundBackground, MakeLamp(RoundLampSize, true), RoundLamp);
    wxImage roundLampOff = OnBackground(roundBackground, MakeLamp(RoundLampSize, false), RoundLamp);
    wxImage printedBackground = MakePrintedGaugeBackground();
    wxImage printedNeedle = MakeNeedle(PrintedNeedleW, PrintedNeedleH, PrintedPivotX, 10, 7);
    wxImage barBackground = MakeBarBackground();
    wxImage barFill = MakeBarFill();
    wxImage lampPlate = MakeLampPlate();
    wxImage lampOn = OnBackground(lampPlate, MakeLamp(LampSize, true), LampAt);
    wxImage lampOff = OnBackground(lampPlate, MakeLamp(LampSize, false), LampAt);
    wxImage valueDisplay = MakeValueDisplay();
    wxImage chart = MakeChart();

    std::vector<Saved> pictures = {
        {"icons/round_gauge_bg.png", roundBackground},
        {"icons/round_gauge_needle.png", roundNeedle},
        {"icons/gauge_lamp_on.png", roundLampOn},
        {"icons/gauge_lamp_off.png", roundLampOff},
        {"icons/round_gauge_preview.png", FitPreview(ComposeRoundGauge(roundBackground, roundNeedle, roundLampOff))},
        {"icons/printed_gauge_bg.png", printedBackground},
        {"icons/printed_gauge_needle.png", printedNeedle},
        {"icons/printed_gauge_preview.png", FitPreview(ComposePrintedGauge(printedBackground, printedNeedle))},
        {"icons/vertical_bar_bg.png", barBackground},
        {"icons/vertical_bar_fill.png", barFill},
        {"icons/vertical_bar_preview.png", FitPreview(ComposeBar(barBackground, barFill))},
        {"icons/alarm_lamp_bg.png", lampPlate},
        {"icons/alarm_lamp_on.png", lampOn},
        {"icons/alarm_lamp_off.png", lampOff},
        {"icons/alarm_lamp_preview.png", FitPreview(ComposeLamp(lampPlate, lampOn))},
        {"icons/value_display_bg.png", valueDisplay},
        {"icons/value_display_preview.png", FitPreview(ComposeValueDisplay(valueDisplay))},
        {"icons/line_chart_bg.png", chart},
        {"icons/line_chart_preview.png", FitPreview(chart)},
        {"icons/close-icon.png", MakeCloseIcon()},
        {"icons/edit-icon.jpg", MakeEditIcon()},
        {"icons/logo_quorvel.png", MakeLogo()},
        {"icons/settings-icon.png", MakeSettingsIcon()},
        {"icons/title.png", MakeTitle()},
        {"icons/background.jpg", MakeBackground()},
        {"icons/logo.jpg", MakeStartLogo()},
        {"icons/korvo_panel_bg.jpg", MakeModulePicture()},
        {"icons/connectbtn.jpg", MakeConnectButton()},
    };
    for (const Saved& picture : pictures)
    {
        if (!SavePicture(folder, picture))
            return 1;
    }
    return 0;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s DATA_FOLDER   (the pictures go to DATA_FOLDER/icons)\n", argv[0]);
        return 2;
    }
    // Text and gradients need the toolkit's graphics layer, which needs a
    // display: run it under xvfb-run where there is none.
    wxString folder = wxString::FromUTF8(argv[1]);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start the toolkit (no display? run it under xvfb-run)\n");
        return 1;
    }
    // A toolkit assert would otherwise wait for a click in an invisible dialog.
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
        std::fprintf(stderr, "%s:%d: toolkit assert %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                     static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(msg.utf8_str()));
        std::exit(1);
    });
    wxInitAllImageHandlers();
    int result = Generate(folder);
    wxEntryCleanup();
    return result;
}
