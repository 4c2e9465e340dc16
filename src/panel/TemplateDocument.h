#ifndef VELQUIN_TEMPLATEDOCUMENT_H
#define VELQUIN_TEMPLATEDOCUMENT_H

#include "common.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class wxXmlDocument;

// The default template, written byte for byte when config.xml is unusable.
extern const char DefaultTemplateText[];

// Input type code from its template name, or -1 for any other word.
int InputTypeFromName(const wxString& name);
// Template name of an input type code; empty for a code outside 0 to 3.
wxString InputTypeName(int inputType);

// One widget element of a template, every setting as its attribute reads.
struct TemplateWidgetRecord
{
    wxString typeName;
    int id = 0;
    int x = 0;
    int y = 0;
    int signal = 0;
    wxString label;
    wxString unit;
    float scaleFactor = 1.0f;
    float offsetFactor = 0.0f;
    float graphicalScale = 1.0f;
    float hue = 0.0f;              // written only; a loaded widget starts unrotated
    float minAlert = 0.0f;
    float maxAlert = 0.0f;
    int ledType = -1;              // 0 blink, 1 fixed, -1 neither
    float lower = -1.0f;
    float higher = -1.0f;
    float sensibility = -1.0f;
    float textSensibility = -1.0f;
    wxString colourText;           // as read; turned into a colour by the panel
    wxColour colour;               // what the writer writes
    int redZones = 0;
    wxString axisNameX;
    wxString axisNameY;
    int chartMode = -1;
};

// One element under the root that the panel acts on, in document order.
struct TemplateItem
{
    enum Kind
    {
        BACKGROUND,
        INPUT,
        TITLE,
        WIDGET_LIST
    };

    Kind kind = BACKGROUND;
    wxString backgroundFile;
    int backgroundMode = 0;
    int inputType = -1;            // -1: no description to read
    wxString title;
    bool titleImage = false;
    std::vector<TemplateWidgetRecord> widgets;
};

struct TemplateContent
{
    bool rootIsRoot = false;
    bool complete = false;         // background, input, title and widgetList all met
    std::vector<TemplateItem> items;
};

// More widgets than any screen can show; each is a window with controls of
// its own, so a template beyond this is refused before any is built.
const std::size_t MaxTemplateWidgets = 1000;

// Loads a file or bytes as XML without any toolkit message; false when it
// cannot be read, is not well-formed, or goes beyond the limits of an XML
// file (BoundedXml.h) or of MaxTemplateWidgets. For a file beyond a limit
// `refusal` (when given) says which, in words for the user; otherwise it is
// left empty.
bool LoadTemplateFile(const wxString& path, wxXmlDocument& document, wxString* refusal = NULL);
bool LoadTemplateBytes(const std::string& bytes, wxXmlDocument& document, wxString* refusal = NULL);

// Reads a parsed template into records. Nothing else is read once the root
// turns out not to be "root".
TemplateContent ReadTemplateDocument(const wxXmlDocument& document);

// Widgets whose ids their controls cannot carry (outside the toolkit's
// range of control ids) get new ones, in document order, after every usable
// id of the template; usable ids stay as they stand.
void RenumberUnusableWidgetIds(TemplateContent& content);

// A path to a picture as stored in a template, with backslashes made into the
// separator of this platform.
wxString PicturePath(const wxString& stored);

// What the writer puts into a template.
struct TemplateState
{
    wxString backgroundFile;
    int backgroundMode = 0;
    int inputType = 0;
};

// Fixed-point forms of the written numbers, independent of the locale.
wxString FormatFixed(double value, int decimals);
// Colour as the writer writes it: its lower-case name, else rgb(r, g, b);
// empty for an unset colour.
wxString ColourText(const wxColour& colour);

// Rewrites a parsed template in place: background attributes, input type,
// the widgets (from `widgets`, called once, just before the first widgetList
// is written; every later widgetList is emptied) and the missing background,
// title and input elements. Everything else stays as it was. False when the
// root is not "root".
bool UpdateTemplateDocument(wxXmlDocument& document, const TemplateState& state,
                            const std::function<std::vector<TemplateWidgetRecord>()>& widgets);

// The document as the writer saves it: declaration, one element per line,
// indent step 1.
bool SerializeTemplate(const wxXmlDocument& document, std::string& bytes);

#endif
