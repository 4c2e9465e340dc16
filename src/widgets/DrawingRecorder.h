#ifndef VELQUIN_DRAWINGRECORDER_H
#define VELQUIN_DRAWINGRECORDER_H

#include "common.h"

#include <vector>

class TextExtentCache;

// A drawing context that draws nothing: it keeps the lines, texts and clips
// that code written for a real context (a plot layer) asks of it, with the
// pen, font and colours of each, so that the drawing can be played on the
// real context afterwards in another way, or compared with the one before.
// It measures texts as the real context does, through a cache of what that
// context measured. Anything else asked of it (a rectangle, a picture, a
// change of scale or drawing mode) is only noted: such a drawing is not
// kept, and the code must draw on the real context itself.
class DrawingRecorder : public wxDC
{
public:
    enum StepKind
    {
        LINE,
        TEXT,
        ROTATED_TEXT,
        CLIP,
        UNCLIP
    };
    struct Step
    {
        StepKind kind = LINE;
        // A line's ends; a text's top left corner; a clip's rectangle (x, y,
        // width, height).
        wxCoord x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        double angle = 0;
        // Of a line: its pen (Pen); of a text: the text and its look (Text).
        size_t look = 0;
    };
    struct TextLook
    {
        wxString text;
        wxFont font;
        wxColour foreground;
        wxColour background;
        int backgroundMode = wxBRUSHSTYLE_TRANSPARENT;
    };

    DrawingRecorder();

    // Starts a recording of a drawing meant for `target`: the recorder takes
    // its size and its drawing state, and measures on it through `extents`.
    // Both must outlive the recording.
    void Start(wxDC& target, TextExtentCache& extents);

    const std::vector<Step>& Steps() const;
    const wxPen& Pen(const Step& line) const;
    const TextLook& Text(const Step& text) const;
    // Something was drawn or set that the recording does not keep.
    bool Other() const;
    // Whether two recordings draw the same, step for step.
    bool SameDrawing(const DrawingRecorder& other) const;

    // Whether the context maps coordinates one to one with plain copying,
    // as the recorder does: a recording made for it is drawn on it as
    // recorded.
    static bool PlainContext(const wxDC& dc);

    class Impl;

private:
    Impl& Recording() const;
};

#endif
