/*
 * Reads and writes panel templates held as wxWidgets XML documents. LoadTemplateFile and
 * LoadTemplateBytes parse through the bounded reader and then refuse a document with too many
 * widgets. ReadTemplateDocument turns the elements under "root" into items in document order, and
 * RenumberUnusableWidgetIds can then fix widget ids in those records. For saving,
 * UpdateTemplateDocument edits the same parsed tree in place with ReadWidget's counterpart
 * WriteWidget, and SerializeTemplate turns the tree into bytes. The only shared data is the
 * constant table of input type names.
 */
#include "TemplateDocument.h"
#include "BoundedXml.h"
#include "GenericWidgetMath.h"
#include "TextNumbers.h"

#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <cstdio>

// Its input type "CSV" is none of the names in InputTypeNames, so reading this template yields
// inputType -1, and its widgetList holds no widgets.
const char DefaultTemplateText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><background filename=\"icons/background.jpg\" type=\"0\"/>"
    "<input type=\"CSV\"/><title string=\"Velquin\" image=\"\"/><widgetList /></root>";

namespace
{
// The index is the input type code; InputTypeFromName and InputTypeName both loop or check against
// the count 4, which must match this array.
const wxString InputTypeNames[] = {wxT("INPUT_ASCII"), wxT("INPUT_BINARY"), wxT("INPUT_MODBUS"), wxT("CANBUS_ROSK")};

// Checking the node type keeps text and comment nodes from matching an element name.
bool IsElement(const wxXmlNode* node, const wxString& name)
{
    return node->GetType() == wxXML_ELEMENT_NODE && node->GetName() == name;
}

// Only a missing attribute gives `absent`; a present but empty attribute yields its empty text.
wxString Attribute(const wxXmlNode* node, const wxString& name, const wxString& absent)
{
    wxString value;
    return node->GetAttribute(name, &value) ? value : absent;
}

int IntAttribute(const wxXmlNode* node, const wxString& name, const wxString& absent)
{
    return ParseDecimalInt(Attribute(node, name, absent));
}

float FloatAttribute(const wxXmlNode* node, const wxString& name, const wxString& absent)
{
    return float(ParseDecimalDouble(Attribute(node, name, absent)));
}

// Matching is exact and case-sensitive, so "Fixed" or "BLINK" gives -1.
int LedTypeFromWord(const wxString& word)
{
    if (word == wxT("blink"))
        return 0;
    if (word == wxT("fixed"))
        return 1;
    return -1;
}

// The child elements are read before the widget's own attributes. If a widget has several
// dynamicScale or chart children, each one overwrites the fields, so the last one wins. Hue and
// colour are not read here: colourText keeps the raw text for the panel.
TemplateWidgetRecord ReadWidget(const wxXmlNode* node)
{
    TemplateWidgetRecord widget;
    widget.typeName = Attribute(node, wxT("type"), wxEmptyString);
    for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
    {
        if (IsElement(child, wxT("dynamicScale")))
        {
            widget.lower = FloatAttribute(child, wxT("l_lower"), wxEmptyString);
            widget.higher = FloatAttribute(child, wxT("l_higher"), wxEmptyString);
            widget.sensibility = FloatAttribute(child, wxT("l_sensibility"), wxEmptyString);
            widget.textSensibility = FloatAttribute(child, wxT("l_textsensibility"), wxEmptyString);
            widget.colourText = Attribute(child, wxT("l_colour"), wxEmptyString);
            widget.redZones = IntAttribute(child, wxT("l_fscala"), wxT("0"));
        }
        else if (IsElement(child, wxT("chart")))
        {
            widget.axisNameX = Attribute(child, wxT("labelX"), wxEmptyString);
            widget.axisNameY = Attribute(child, wxT("labelY"), wxEmptyString);
            // A widget without a chart child keeps chartMode -1, and WriteWidget writes a chart
            // element only for chartMode >= 0, so a widget saved and reloaded still has no chart.
            widget.chartMode = IntAttribute(child, wxT("type"), wxEmptyString);
        }
    }
    widget.x = IntAttribute(node, wxT("x"), wxT("0"));
    widget.y = IntAttribute(node, wxT("y"), wxT("0"));
    widget.id = IntAttribute(node, wxT("id"), wxT("0"));
    widget.signal = IntAttribute(node, wxT("signal"), wxT("0"));
    widget.label = Attribute(node, wxT("label"), wxEmptyString);
    widget.unit = Attribute(node, wxT("unit"), wxEmptyString);
    widget.scaleFactor = FloatAttribute(node, wxT("scaleFactor"), wxT("1.0"));
    widget.offsetFactor = FloatAttribute(node, wxT("offsetFactor"), wxT("0.0"));
    widget.graphicalScale = FloatAttribute(node, wxT("graphicalScaleFactor"), wxT("1.0"));
    // A missing or unknown led_type gives -1. WriteWidget writes "blink" for every value except 1,
    // so -1 is saved as "blink".
    widget.ledType = LedTypeFromWord(Attribute(node, wxT("led_type"), wxEmptyString));
    widget.maxAlert = FloatAttribute(node, wxT("maxAlert"), wxEmptyString);
    widget.minAlert = FloatAttribute(node, wxT("minAlert"), wxEmptyString);
    return widget;
}

// The toolkit's parent-taking node constructor puts the node first; the
// file's order needs it last.
wxXmlNode* AppendElement(wxXmlNode* parent, const wxString& name)
{
    wxXmlNode* node = new wxXmlNode(wxXML_ELEMENT_NODE, name);
    parent->AddChild(node);
    return node;
}

// Only changes attributes already present and adds none; a missing attribute leaves the node
// unchanged. Every attribute with that name is set.
void SetExistingAttribute(wxXmlNode* node, const wxString& name, const wxString& value)
{
    for (wxXmlAttribute* attribute = node->GetAttributes(); attribute; attribute = attribute->GetNext())
        if (attribute->GetName() == name)
            attribute->SetValue(value);
}

// The attributes are written in a fixed order. Scale and offset get six decimals and the other
// floats two, so a scaleFactor of 0.5 is written as "0.500000" and a minAlert of 3.14159 as
// "3.14". The written colour comes from `colour`, not from `colourText`.
wxXmlNode* WriteWidget(wxXmlNode* list, const TemplateWidgetRecord& widget)
{
    wxXmlNode* node = AppendElement(list, wxT("widget"));
    node->AddAttribute(wxT("id"), wxString::Format(wxT("%d"), widget.id));
    node->AddAttribute(wxT("type"), widget.typeName);
    node->AddAttribute(wxT("x"), wxString::Format(wxT("%d"), widget.x));
    node->AddAttribute(wxT("y"), wxString::Format(wxT("%d"), widget.y));
    node->AddAttribute(wxT("signal"), wxString::Format(wxT("%d"), widget.signal));
    node->AddAttribute(wxT("label"), widget.label);
    node->AddAttribute(wxT("unit"), widget.unit);
    node->AddAttribute(wxT("scaleFactor"), FormatFixed(widget.scaleFactor, 6));
    node->AddAttribute(wxT("offsetFactor"), FormatFixed(widget.offsetFactor, 6));
    node->AddAttribute(wxT("graphicalScaleFactor"), FormatFixed(widget.graphicalScale, 2));
    node->AddAttribute(wxT("rotateHue"), FormatFixed(widget.hue, 2));
    node->AddAttribute(wxT("minAlert"), FormatFixed(widget.minAlert, 2));
    node->AddAttribute(wxT("maxAlert"), FormatFixed(widget.maxAlert, 2));
    node->AddAttribute(wxT("led_type"), widget.ledType == 1 ? wxT("fixed") : wxT("blink"));

    wxXmlNode* scale = AppendElement(node, wxT("dynamicScale"));
    scale->AddAttribute(wxT("l_lower"), FormatFixed(widget.lower, 2));
    scale->AddAttribute(wxT("l_higher"), FormatFixed(widget.higher, 2));
    scale->AddAttribute(wxT("l_sensibility"), FormatFixed(widget.sensibility, 2));
    scale->AddAttribute(wxT("l_textsensibility"), FormatFixed(widget.textSensibility, 2));
    scale->AddAttribute(wxT("l_colour"), ColourText(widget.colour));
    scale->AddAttribute(wxT("l_fscala"), wxString::Format(wxT("%d"), widget.redZones));

    if (widget.chartMode >= 0)
    {
        wxXmlNode* chart = AppendElement(node, wxT("chart"));
        chart->AddAttribute(wxT("labelX"), widget.axisNameX);
        chart->AddAttribute(wxT("labelY"), widget.axisNameY);
        chart->AddAttribute(wxT("type"), wxString::Format(wxT("%d"), widget.chartMode));
    }
    return node;
}
}

// Comparison is exact and case-sensitive; the position in the table is the code.
int InputTypeFromName(const wxString& name)
{
    for (int code = 0; code < 4; ++code)
        if (name == InputTypeNames[code])
            return code;
    return -1;
}

wxString InputTypeName(int inputType)
{
    return inputType >= 0 && inputType < 4 ? InputTypeNames[inputType] : wxString();
}

namespace
{
// Counted the way the reader builds them: every widget of every list.
bool WithinWidgetLimit(const wxXmlDocument& document, wxString* refusal)
{
    // A document whose root is not "root" passes here, because ReadTemplateDocument builds no
    // widgets from it.
    const wxXmlNode* root = document.GetRoot();
    if (root == NULL || root->GetName() != wxT("root"))
        return true;
    std::size_t widgets = 0;
    for (const wxXmlNode* child = root->GetChildren(); child; child = child->GetNext())
        if (IsElement(child, wxT("widgetList")))
            for (const wxXmlNode* widget = child->GetChildren(); widget; widget = widget->GetNext())
                if (IsElement(widget, wxT("widget")) && ++widgets > MaxTemplateWidgets)
                {
                    if (refusal)
                        *refusal = wxString::Format(wxT("it holds more than %lu widgets"),
                                                    (unsigned long)MaxTemplateWidgets);
                    return false;
                }
    return true;
}

bool Usable(XmlReadResult result, wxXmlDocument& document, wxString* refusal)
{
    if (result != XML_READ)
        return false;
    if (WithinWidgetLimit(document, refusal))
        return true;
    // A refused document is left with no root node, so a caller that ignores the false return
    // reads nothing from it.
    document.SetDocumentNode(NULL);
    return false;
}
}

bool LoadTemplateFile(const wxString& path, wxXmlDocument& document, wxString* refusal)
{
    // Cleared first so that text left from an earlier call does not survive a failure that sets no
    // refusal.
    if (refusal)
        refusal->clear();
    return Usable(ReadBoundedXmlFile(path, document, refusal), document, refusal);
}

bool LoadTemplateBytes(const std::string& bytes, wxXmlDocument& document, wxString* refusal)
{
    if (refusal)
        refusal->clear();
    return Usable(ReadBoundedXmlBytes(bytes, document, refusal), document, refusal);
}

// Elements that repeat give one item each, and unknown elements and non-element nodes are skipped.
// `complete` needs each of the four names at least once.
TemplateContent ReadTemplateDocument(const wxXmlDocument& document)
{
    TemplateContent content;
    const wxXmlNode* root = document.GetRoot();
    if (root == NULL || root->GetName() != wxT("root"))
        return content;
    content.rootIsRoot = true;

    bool background = false, input = false, title = false, widgetList = false;
    for (const wxXmlNode* child = root->GetChildren(); child; child = child->GetNext())
    {
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        TemplateItem item;
        const wxString& name = child->GetName();
        if (name == wxT("background"))
        {
            item.kind = TemplateItem::BACKGROUND;
            item.backgroundFile = Attribute(child, wxT("filename"), wxT("default-value"));
            item.backgroundMode = IntAttribute(child, wxT("type"), wxT("0"));
            background = true;
        }
        else if (name == wxT("input"))
        {
            item.kind = TemplateItem::INPUT;
            // A missing type attribute falls back to "default-value", which matches no name and so
            // gives inputType -1.
            item.inputType = InputTypeFromName(Attribute(child, wxT("type"), wxT("default-value")));
            input = true;
        }
        else if (name == wxT("title"))
        {
            item.kind = TemplateItem::TITLE;
            item.title = Attribute(child, wxT("string"), wxT("Demo"));
            // The attribute is a switch: the picture is always icons/title.png.
            item.titleImage = !Attribute(child, wxT("image"), wxEmptyString).empty();
            title = true;
        }
        else if (name == wxT("widgetList"))
        {
            item.kind = TemplateItem::WIDGET_LIST;
            for (const wxXmlNode* widget = child->GetChildren(); widget; widget = widget->GetNext())
                if (IsElement(widget, wxT("widget")))
                    item.widgets.push_back(ReadWidget(widget));
            widgetList = true;
        }
        else
            continue;
        content.items.push_back(std::move(item));
    }
    content.complete = background && input && title && widgetList;
    return content;
}

// Two passes: every usable id is gathered first, so a new id cannot clash with a usable id that
// appears later in the document. Each new id is added to the list before the next widget is
// renumbered, so two unusable widgets never get the same new id.
void RenumberUnusableWidgetIds(TemplateContent& content)
{
    std::vector<int> ids;
    for (const TemplateItem& item : content.items)
        for (const TemplateWidgetRecord& widget : item.widgets)
            if (WidgetMath::IsUsableWidgetId(widget.id))
                ids.push_back(widget.id);
    for (TemplateItem& item : content.items)
        for (TemplateWidgetRecord& widget : item.widgets)
            if (!WidgetMath::IsUsableWidgetId(widget.id))
            {
                widget.id = WidgetMath::NextWidgetId(ids);
                ids.push_back(widget.id);
            }
}

// Forward slashes pass through unchanged, and on a platform whose separator is a backslash the
// text stays as stored.
wxString PicturePath(const wxString& stored)
{
    wxString path = stored;
    path.Replace(wxT("\\"), wxString(wxFileName::GetPathSeparator()));
    return path;
}

// Builds a format such as "%0.2f" from `decimals`, then measures the output before writing it, so
// output of any length fits. For example, 12.5 with 2 decimals gives "12.50".
wxString FormatFixed(double value, int decimals)
{
    char format[16];
    std::snprintf(format, sizeof(format), "%%0.%df", decimals);
    // With a null buffer and size 0, snprintf writes nothing and returns the length the text would
    // take, not counting the terminator.
    const int needed = std::snprintf(NULL, 0, format, value);
    if (needed < 0)
        return wxString();
    std::vector<char> text(std::size_t(needed) + 1);
    std::snprintf(text.data(), text.size(), format, value);
    // A locale with a decimal comma must not leak into the file.
    for (char& c : text)
        if (c == ',')
            c = '.';
    return wxString::FromUTF8(text.data());
}

wxString ColourText(const wxColour& colour)
{
    // An unset colour gives empty text, so the l_colour attribute is written empty.
    if (!colour.IsOk())
        return wxString();
    return colour.GetAsString(wxC2S_NAME | wxC2S_CSS_SYNTAX).Lower();
}

// Only elements already present are edited. The title element is left as it stands, and missing
// background, title and input elements are appended after the root's last child. No widgetList is
// ever created, so if the document has none, `widgets` is never called and no widget is saved.
bool UpdateTemplateDocument(wxXmlDocument& document, const TemplateState& state,
                            const std::function<std::vector<TemplateWidgetRecord>()>& widgets)
{
    wxXmlNode* root = document.GetRoot();
    if (root == NULL || root->GetName() != wxT("root"))
        return false;

    bool background = false, title = false, input = false, widgetsWritten = false;
    for (wxXmlNode* child = root->GetChildren(); child; child = child->GetNext())
    {
        if (IsElement(child, wxT("background")))
        {
            // Because SetExistingAttribute adds nothing, a background element lacking filename or
            // type stays without it.
            SetExistingAttribute(child, wxT("filename"), state.backgroundFile);
            SetExistingAttribute(child, wxT("type"), wxString::Format(wxT("%d"), state.backgroundMode));
            background = true;
        }
        else if (IsElement(child, wxT("title")))
            title = true;
        else if (IsElement(child, wxT("input")))
        {
            // An input element without a type would lose the panel's input
            // type on the next load, so it gets one.
            if (child->HasAttribute(wxT("type")))
                SetExistingAttribute(child, wxT("type"), InputTypeName(state.inputType));
            else
                child->AddAttribute(wxT("type"), InputTypeName(state.inputType));
            input = true;
        }
        else if (IsElement(child, wxT("widgetList")))
        {
            // Every child is removed, including text and comment nodes. RemoveChild only detaches
            // the node, so it is deleted here.
            while (wxXmlNode* old = child->GetChildren())
            {
                child->RemoveChild(old);
                delete old;
            }
            // The reader builds the widgets of every list, so each widget is
            // written once, into the first list; later lists stay, empty.
            if (!widgetsWritten)
            {
                for (const TemplateWidgetRecord& widget : widgets())
                    WriteWidget(child, widget);
                widgetsWritten = true;
            }
        }
    }

    if (!background)
    {
        wxXmlNode* node = AppendElement(root, wxT("background"));
        node->AddAttribute(wxT("filename"), state.backgroundFile);
        node->AddAttribute(wxT("type"), wxString::Format(wxT("%d"), state.backgroundMode));
    }
    if (!title)
    {
        wxXmlNode* node = AppendElement(root, wxT("title"));
        // Only the string attribute is written. With no image attribute, ReadTemplateDocument
        // reads titleImage as false.
        node->AddAttribute(wxT("string"), wxT("Velquin"));
    }
    if (!input)
    {
        wxXmlNode* node = AppendElement(root, wxT("input"));
        node->AddAttribute(wxT("type"), InputTypeName(state.inputType));
    }
    return true;
}

bool SerializeTemplate(const wxXmlDocument& document, std::string& bytes)
{
    wxMemoryOutputStream stream;
    // The indent step of 1 sets the layout of the saved text.
    if (!document.Save(stream, 1))
        return false;
    bytes.resize(stream.GetLength());
    // The copy is skipped for an empty stream, which leaves `bytes` empty while still reporting
    // success.
    if (!bytes.empty())
        stream.CopyTo(&bytes[0], bytes.size());
    return true;
}
