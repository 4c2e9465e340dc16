/*
 * Tests reading, size-limiting and rewriting XML templates. ReadTemplateDocument turns each known
 * child of the root into a TemplateItem in document order. It flags whether the root is named root
 * and whether all four required elements are present. LoadTemplateBytes and LoadTemplateFile parse
 * text and refuse files past the depth, size, node or widget limits, giving the reason.
 * UpdateTemplateDocument writes a TemplateState and the widgets returned by a callback back into
 * an already loaded document, keeping elements and attributes it does not own. SerializeTemplate
 * produces the saved bytes.
 */
#include "TemplateDocument.h"
#include "BoundedXml.h"
#include "InputField.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>
#include <wx/xml/xml.h>

#include <functional>
#include <string>

namespace
{
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// A parse failure is reported, but an empty document is still read, so the calling test goes on
// with no items.
TemplateContent ReadText(const std::string& text)
{
    wxXmlDocument document;
    EXPECT_TRUE(LoadTemplateBytes(text, document)) << "not well-formed: " << text;
    return ReadTemplateDocument(document);
}

// Wraps one widget in a template that holds all four required elements, so only the widget varies.
std::string WithWidget(const std::string& widget)
{
    return "<root><background/><input/><title/><widgetList>" + widget + "</widgetList></root>";
}

// Returns the first widget of the first non-empty widget list. After a failure it returns a
// default record, so the caller's comparisons still run.
TemplateWidgetRecord ReadWidgetText(const std::string& widget)
{
    const TemplateContent content = ReadText(WithWidget(widget));
    for (const TemplateItem& item : content.items)
        if (item.kind == TemplateItem::WIDGET_LIST && !item.widgets.empty())
            return item.widgets.front();
    ADD_FAILURE() << "no widget read from " << widget;
    return TemplateWidgetRecord();
}

std::string Saved(wxXmlDocument& document)
{
    std::string bytes;
    EXPECT_TRUE(SerializeTemplate(document, bytes));
    return bytes;
}
}

TEST(TemplateReading, DefaultTextIsCompleteWithoutInputOrWidgets)
{
    // The constant is compared byte for byte, so any change to it, even whitespace, fails here.
    EXPECT_STREQ(DefaultTemplateText,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><background filename=\"icons/background.jpg\" "
                 "type=\"0\"/><input type=\"CSV\"/><title string=\"Velquin\" image=\"\"/><widgetList /></root>")
        << "the default template is one line, byte for byte";
    const TemplateContent content = ReadText(DefaultTemplateText);
    ASSERT_TRUE(content.rootIsRoot);
    EXPECT_TRUE(content.complete);
    ASSERT_EQ(content.items.size(), 4u);
    EXPECT_EQ(content.items[0].kind, TemplateItem::BACKGROUND);
    EXPECT_EQ(Utf8(content.items[0].backgroundFile), "icons/background.jpg");
    EXPECT_EQ(content.items[0].backgroundMode, 0);
    EXPECT_EQ(content.items[1].kind, TemplateItem::INPUT);
    // Input types are read only from their exact names; any other text gives -1.
    EXPECT_EQ(content.items[1].inputType, -1) << "\"CSV\" names no input type";
    EXPECT_EQ(Utf8(content.items[2].title), "Velquin");
    // An empty image attribute counts as no picture.
    EXPECT_FALSE(content.items[2].titleImage);
    EXPECT_TRUE(content.items[3].widgets.empty());
}

TEST(TemplateReading, ElementAttributesAndTheirAbsentForms)
{
    struct Case
    {
        const char* element;
        std::function<std::string(const TemplateItem&)> read;
        const char* expected;
    };
    // Each lambda turns one item field into text, so one table of strings can cover fields of
    // different types.
    auto file = [](const TemplateItem& i) { return Utf8(i.backgroundFile); };
    auto mode = [](const TemplateItem& i) { return std::to_string(i.backgroundMode); };
    auto input = [](const TemplateItem& i) { return std::to_string(i.inputType); };
    auto title = [](const TemplateItem& i) { return Utf8(i.title); };
    auto image = [](const TemplateItem& i) { return std::string(i.titleImage ? "picture" : "none"); };
    // Each template holds one element, so none can be complete. An absent attribute takes a
    // default, such as "default-value" for the file or "Demo" for the title. A present but empty
    // one keeps its empty value, or 0 for a number. "3x" reads as 3 from its leading digits, and
    // input names must match case exactly.
    const Case cases[] = {
        {"<background/>", file, "default-value"},
        {"<background/>", mode, "0"},
        {"<background type=\"3x\"/>", mode, "3"},
        {"<background type=\"\"/>", mode, "0"},
        {"<background type=\"17\"/>", mode, "17"},
        {"<input type=\"INPUT_ASCII\"/>", input, "0"},
        {"<input type=\"INPUT_BINARY\"/>", input, "1"},
        {"<input type=\"INPUT_MODBUS\"/>", input, "2"},
        {"<input type=\"CANBUS_ROSK\"/>", input, "3"},
        {"<input type=\"input_ascii\"/>", input, "-1"},
        {"<input/>", input, "-1"},
        {"<title/>", title, "Demo"},
        {"<title string=\"\"/>", title, ""},
        {"<title image=\"other.png\"/>", image, "picture"},
        {"<title image=\"\"/>", image, "none"},
        {"<title/>", image, "none"},
    };
    for (const Case& c : cases)
    {
        const TemplateContent content = ReadText(std::string("<root>") + c.element + "</root>");
        ASSERT_EQ(content.items.size(), 1u) << c.element;
        EXPECT_EQ(c.read(content.items[0]), c.expected) << c.element;
        EXPECT_FALSE(content.complete) << c.element;
    }
}

TEST(TemplateReading, WidgetAttributesTakeDefaultsOnlyWhenAbsent)
{
    struct Case
    {
        const char* widget;
        std::function<double(const TemplateWidgetRecord&)> read;
        double expected;
    };
    auto x = [](const TemplateWidgetRecord& w) { return w.x; };
    auto id = [](const TemplateWidgetRecord& w) { return w.id; };
    auto signal = [](const TemplateWidgetRecord& w) { return w.signal; };
    auto scale = [](const TemplateWidgetRecord& w) { return w.scaleFactor; };
    auto offset = [](const TemplateWidgetRecord& w) { return w.offsetFactor; };
    auto graphical = [](const TemplateWidgetRecord& w) { return w.graphicalScale; };
    auto hue = [](const TemplateWidgetRecord& w) { return w.hue; };
    auto minAlert = [](const TemplateWidgetRecord& w) { return w.minAlert; };
    auto maxAlert = [](const TemplateWidgetRecord& w) { return w.maxAlert; };
    auto led = [](const TemplateWidgetRecord& w) { return w.ledType; };
    auto lower = [](const TemplateWidgetRecord& w) { return w.lower; };
    auto textSens = [](const TemplateWidgetRecord& w) { return w.textSensibility; };
    auto zones = [](const TemplateWidgetRecord& w) { return w.redZones; };
    auto chart = [](const TemplateWidgetRecord& w) { return w.chartMode; };
    // The contrast is between absent and empty. A missing scaleFactor gives 1.0, but an empty one
    // gives 0.0. With no dynamicScale, lower and textSensibility stay -1. An empty dynamicScale
    // sets them to 0. With no chart, chartMode is -1; an empty chart gives 0. led_type accepts
    // only "blink" (0) and "fixed" (1), case-sensitive.
    const Case cases[] = {
        {"<widget/>", x, 0},
        {"<widget x=\"12abc\"/>", x, 12},
        {"<widget x=\"-5\"/>", x, -5},
        {"<widget/>", id, 0},
        {"<widget id=\"7\"/>", id, 7},
        {"<widget signal=\"x\"/>", signal, 0},
        {"<widget/>", scale, 1.0},
        {"<widget scaleFactor=\"\"/>", scale, 0.0},
        {"<widget scaleFactor=\"2.5\"/>", scale, 2.5},
        {"<widget/>", offset, 0.0},
        {"<widget offsetFactor=\"-1.25\"/>", offset, -1.25},
        {"<widget/>", graphical, 1.0},
        {"<widget graphicalScaleFactor=\"0\"/>", graphical, 0.0},
        {"<widget rotateHue=\"0.5\"/>", hue, 0.0},      // never read back
        {"<widget/>", minAlert, 0.0},
        {"<widget minAlert=\"3.5\" maxAlert=\"9\"/>", minAlert, 3.5},
        {"<widget minAlert=\"3.5\" maxAlert=\"9\"/>", maxAlert, 9.0},
        {"<widget/>", led, -1},
        {"<widget led_type=\"blink\"/>", led, 0},
        {"<widget led_type=\"fixed\"/>", led, 1},
        {"<widget led_type=\"Fixed\"/>", led, -1},
        {"<widget/>", lower, -1.0},
        {"<widget/>", textSens, -1.0},
        {"<widget><dynamicScale/></widget>", lower, 0.0},
        {"<widget><dynamicScale/></widget>", textSens, 0.0},
        {"<widget><dynamicScale/></widget>", zones, 0},
        {"<widget><dynamicScale l_lower=\"-20\" l_textsensibility=\"5\" l_fscala=\"3\"/></widget>", lower, -20},
        {"<widget><dynamicScale l_lower=\"-20\" l_textsensibility=\"5\" l_fscala=\"3\"/></widget>", textSens, 5},
        {"<widget><dynamicScale l_lower=\"-20\" l_textsensibility=\"5\" l_fscala=\"3\"/></widget>", zones, 3},
        {"<widget/>", chart, -1},
        {"<widget><chart/></widget>", chart, 0},
        {"<widget><chart type=\"1\"/></widget>", chart, 1},
        {"<widget><chart type=\"\"/></widget>", chart, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.read(ReadWidgetText(c.widget)), c.expected) << c.widget;

    // The unknown other child is skipped, and colour text is kept as written rather than parsed.
    const TemplateWidgetRecord texts = ReadWidgetText(
        "<widget type=\"Round Gauge\" label=\"Oil\" unit=\"bar\"><other/>"
        "<dynamicScale l_colour=\"rgb(1, 2, 3)\"/><chart labelX=\"t\" labelY=\"v\"/></widget>");
    EXPECT_EQ(Utf8(texts.typeName), "Round Gauge");
    EXPECT_EQ(Utf8(texts.label), "Oil");
    EXPECT_EQ(Utf8(texts.unit), "bar");
    EXPECT_EQ(Utf8(texts.colourText), "rgb(1, 2, 3)");
    EXPECT_EQ(Utf8(texts.axisNameX), "t");
    EXPECT_EQ(Utf8(texts.axisNameY), "v");
}

TEST(TemplateReading, CompletenessNeedsAllFourElementsUnderARootNamedRoot)
{
    struct Case
    {
        const char* text;
        bool rootIsRoot;
        bool complete;
    };
    // Completeness requires all four child names, in any order and with other elements allowed.
    // Names are case-sensitive, so "widgetlist" or a root named "Root" fails.
    const Case cases[] = {
        {"<root><background/><input/><title/><widgetList/></root>", true, true},
        {"<root><widgetList/><title/><other/><input/><background/></root>", true, true},
        {"<root><input/><title/><widgetList/></root>", true, false},
        {"<root><background/><title/><widgetList/></root>", true, false},
        {"<root><background/><input/><widgetList/></root>", true, false},
        {"<root><background/><input/><title/></root>", true, false},
        {"<root><background/><input/><title/><widgetlist/></root>", true, false},
        {"<root/>", true, false},
        {"<Root><background/><input/><title/><widgetList/></Root>", false, false},
    };
    for (const Case& c : cases)
    {
        const TemplateContent content = ReadText(c.text);
        EXPECT_EQ(content.rootIsRoot, c.rootIsRoot) << c.text;
        EXPECT_EQ(content.complete, c.complete) << c.text;
    }
    EXPECT_TRUE(ReadText("<Root><background/></Root>").items.empty()) << "nothing is read under another root";
}

TEST(TemplateReading, RepeatedElementsAreHandledInDocumentOrder)
{
    // Items follow document order, one per element, repeats included: a.png background,
    // widgetList, ASCII input, b.png background, binary input, widgetList, title, giving seven.
    const TemplateContent content = ReadText(
        "<root><background filename=\"a.png\"/><widgetList><widget id=\"1\"/></widgetList>"
        "<input type=\"INPUT_ASCII\"/><background filename=\"b.png\"/><input type=\"INPUT_BINARY\"/>"
        "<widgetList><widget id=\"2\"/><note/><widget id=\"3\"/></widgetList><title/></root>");
    ASSERT_EQ(content.items.size(), 7u);
    EXPECT_TRUE(content.complete);
    EXPECT_EQ(Utf8(content.items[3].backgroundFile), "b.png");
    EXPECT_EQ(content.items[2].inputType, 0);
    EXPECT_EQ(content.items[4].inputType, 1);
    // The note element inside the second list is skipped, so widget id 3 ends up second.
    ASSERT_EQ(content.items[5].widgets.size(), 2u) << "only widget children are widgets";
    EXPECT_EQ(content.items[5].widgets[1].id, 3);
}

TEST(TemplateReading, BrokenTextIsNotLoaded)
{
    // Empty text, plain words, an unclosed root, a closing tag differing only in case, and a bare
    // declaration all fail to load.
    const char* texts[] = {"", "not xml", "<root>", "<root></Root>", "<?xml version=\"1.0\"?>"};
    for (const char* text : texts)
    {
        wxXmlDocument document;
        EXPECT_FALSE(LoadTemplateBytes(text, document)) << "\"" << text << "\"";
    }
    TempWorkDir dir;
    wxXmlDocument document;
    EXPECT_FALSE(LoadTemplateFile(wxT("missing.xml"), document));
}

namespace
{
// Produces depth levels counting the root. Nested(3) is root, then two levels of a. Reserving
// eight bytes a level avoids repeated growth for 200,000 levels.
std::string Nested(int depth)
{
    std::string text = "<root>";
    text.reserve(std::size_t(depth) * 8);
    for (int level = 1; level < depth; ++level)
        text += "<a>";
    for (int level = 1; level < depth; ++level)
        text += "</a>";
    return text + "</root>";
}

// A complete template holding count widgets, for the widget limit.
std::string Widgets(std::size_t count)
{
    std::string widgets;
    for (std::size_t i = 0; i < count; ++i)
        widgets += "<widget type=\"Lamp\"/>";
    return "<root><background/><input/><title/><widgetList>" + widgets + "</widgetList></root>";
}

// Root plus count empty children, so count + 1 element nodes in all.
std::string Elements(std::size_t count)
{
    std::string text = "<root>";
    for (std::size_t i = 0; i < count; ++i)
        text += "<a/>";
    return text + "</root>";
}

// A well-formed template of exactly `size` bytes, most of it one attribute.
std::string OneLongAttribute(std::size_t size)
{
    const std::string head = "<root><title string=\"";
    const std::string tail = "\"/></root>";
    // The head is 21 bytes and the tail 10, so size - 31 bytes of 'v' fill the attribute.
    return head + std::string(size - head.size() - tail.size(), 'v') + tail;
}
}

TEST(TemplateLimits, FilesBeyondDepthSizeNodesOrWidgetsAreRefusedWithTheirReason)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* refusal;   // empty: the file is read
    } cases[] = {
        {"200,000 nested elements", Nested(200000), "its elements are nested deeper than 32 levels"},
        {"33 levels", Nested(MaxXmlDepth + 1), "its elements are nested deeper than 32 levels"},
        {"32 levels", Nested(MaxXmlDepth), ""},
        {"one byte beyond 4 MB", OneLongAttribute(MaxXmlFileBytes + 1), "it is larger than 4 MB"},
        {"exactly 4 MB", OneLongAttribute(MaxXmlFileBytes), ""},
        {"one node too many", Elements(MaxXmlNodes), "it holds more than 100000 XML nodes"},
        {"as many nodes as allowed", Elements(MaxXmlNodes - 1), ""},
        {"one widget too many", Widgets(MaxTemplateWidgets + 1), "it holds more than 1000 widgets"},
        {"as many widgets as allowed", Widgets(MaxTemplateWidgets), ""},
    };
    TempWorkDir dir;
    for (const auto& c : cases)
    {
        // The same file name is overwritten per case, so each load sees only that case's text.
        dir.Write("template.xml", c.text);
        wxXmlDocument document;
        wxString refusal;
        const bool read = LoadTemplateFile(wxT("template.xml"), document, &refusal);
        EXPECT_EQ(Utf8(refusal), c.refusal) << c.what;
        // An empty expected refusal means the file must load; any reason means it must not.
        EXPECT_EQ(read, *c.refusal == '\0') << c.what;
        // A refused load must also leave the document with no root.
        EXPECT_EQ(document.GetRoot() != NULL, read) << c.what << ": a refused file left a tree behind";
    }
}

TEST(TemplateLimits, LongAttributeUpToTheSizeLimitIsReadWhole)
{
    TempWorkDir dir;
    dir.Write("template.xml", OneLongAttribute(MaxXmlFileBytes));
    wxXmlDocument document;
    ASSERT_TRUE(LoadTemplateFile(wxT("template.xml"), document));
    const TemplateContent content = ReadTemplateDocument(document);
    ASSERT_EQ(content.items.size(), 1u);
    // Markup is 31 bytes, so the title keeps MaxXmlFileBytes - 31 characters, the attribute uncut.
    const std::size_t markup = std::string("<root><title string=\"\"/></root>").size();
    EXPECT_EQ(content.items[0].title.length(), MaxXmlFileBytes - markup);
}

TEST(TemplateParsing, CommentsTextAndInstructionsSurviveASave)
{
    wxXmlDocument document;
    ASSERT_TRUE(LoadTemplateBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->\n<root>\n"
                                  "  <note>a &amp; b<![CDATA[<raw>]]></note>\n  <?tool run?>\n"
                                  "  <background filename=\"b.jpg\" type=\"0\"/>\n</root>\n",
                                  document));
    const std::string saved = Saved(document);
    // Comments, escaped text, CDATA and processing instructions must each come back in the saved
    // bytes.
    for (const char* part : {"<!-- kept -->", "<note>a &amp; b", "<![CDATA[<raw>]]>", "<?tool run?>"})
        EXPECT_NE(saved.find(part), std::string::npos) << part << " is missing from\n" << saved;
}

TEST(TemplateParsing, AnEncodingThatTheParserDoesNotKnowItselfIsConverted)
{
    wxXmlDocument document;
    // The parser must turn the non-UTF-8 byte into the one character that encoding maps it to.
    ASSERT_TRUE(LoadTemplateBytes("<?xml version=\"1.0\" encoding=\"windows-1252\"?><root><title string=\"\x80\"/></root>",
                                  document));
    EXPECT_EQ(document.GetRoot()->GetChildren()->GetAttribute(wxT("string")), wxString(wxUniChar(0x20AC)));
}

TEST(TemplateValues, PicturePathsNumbersAndColoursInTheirWrittenForms)
{
    // Backslashes become forward slashes; a path already using slashes is kept as given.
    EXPECT_EQ(Utf8(PicturePath(wxT("icons\\background.jpg"))), "icons/background.jpg");
    EXPECT_EQ(Utf8(PicturePath(wxT("/abs/icons/x.png"))), "/abs/icons/x.png");

    struct NumberCase
    {
        double value;
        int decimals;
        const char* expected;
    };
    // Rounding works on the binary value. The double nearest 2.675 is slightly below it, so it
    // prints 2.67. The float nearest 0.333 still prints 0.33. 1e30 shows every digit of its exact
    // double value.
    const NumberCase numbers[] = {
        {1.0, 6, "1.000000"}, {0.0, 6, "0.000000"}, {0.333f, 2, "0.33"}, {-1.0, 2, "-1.00"},
        {2.675, 2, "2.67"}, {1e30, 2, "1000000000000000019884624838656.00"},
    };
    for (const NumberCase& c : numbers)
        EXPECT_EQ(Utf8(FormatFixed(c.value, c.decimals)), c.expected) << c.value;

    // Some colours are written by name and others as rgb(r, g, b). A default-constructed colour,
    // which is not valid, writes empty text.
    EXPECT_EQ(Utf8(ColourText(*wxRED)), "red");
    EXPECT_EQ(Utf8(ColourText(wxColour(255, 255, 255))), "white");
    EXPECT_EQ(Utf8(ColourText(wxColour(1, 2, 3))), "rgb(1, 2, 3)");
    EXPECT_EQ(Utf8(ColourText(wxColour())), "");

    // Codes 0 to 3 must survive a trip through their names; codes outside that give an empty name.
    for (int code = 0; code < 4; ++code)
        EXPECT_EQ(InputTypeFromName(InputTypeName(code)), code);
    EXPECT_EQ(Utf8(InputTypeName(4)), "");
    EXPECT_EQ(Utf8(InputTypeName(-1)), "");
}

TEST(TemplateWriting, RewritesWhatThePanelOwnsAndKeepsTheRest)
{
    wxXmlDocument document;
    ASSERT_TRUE(LoadTemplateBytes(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<root><notes keep=\"yes\"><n>text</n></notes>"
        "<background type=\"0\" extra=\"e\" filename=\"old.jpg\"/>"
        "<title string=\"Mine\" image=\"x\"/><input type=\"INPUT_ASCII\"/>"
        "<widgetList><widget id=\"9\" type=\"Old\"/></widgetList></root>",
        document));

    TemplateState state;
    state.backgroundFile = "icons/new.jpg";
    state.backgroundMode = 2;
    state.inputType = INPUT_BINARY;
    // Counts callback calls, since widgets should be built once per update.
    int calls = 0;
    auto widgets = [&calls]() {
        ++calls;
        TemplateWidgetRecord plain;
        plain.id = 3;
        plain.typeName = "Round Gauge";
        plain.x = 10;
        plain.y = -4;
        plain.signal = 2;
        plain.label = "A&B";
        plain.unit = wxString::FromUTF8("\xC2\xB0" "C");
        // 0.333 is written with two decimals as 0.33. The hue is still written as rotateHue even
        // though reading ignores it.
        plain.graphicalScale = 0.333f;
        plain.hue = 0.25f;
        plain.colour = *wxRED;
        TemplateWidgetRecord charted = plain;
        charted.id = 4;
        charted.ledType = 1;
        charted.chartMode = 1;
        charted.axisNameX = "t";
        charted.axisNameY = "v";
        // An invalid colour gives an empty l_colour, as ColourText showed.
        charted.colour = wxColour();
        return std::vector<TemplateWidgetRecord>{plain, charted};
    };
    ASSERT_TRUE(UpdateTemplateDocument(document, state, widgets));
    EXPECT_EQ(calls, 1);

    // Unknown notes and the extra attribute stay where they were. Background keeps its attribute
    // order with new values, and the title is untouched. Input is renamed INPUT_BINARY, and the
    // old widget list is replaced. Output indents one space a level and escapes &. Only the record
    // with a chart mode set gets a chart element.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<root>\n"
        " <notes keep=\"yes\">\n"
        "  <n>text</n>\n"
        " </notes>\n"
        " <background type=\"2\" extra=\"e\" filename=\"icons/new.jpg\"/>\n"
        " <title string=\"Mine\" image=\"x\"/>\n"
        " <input type=\"INPUT_BINARY\"/>\n"
        " <widgetList>\n"
        "  <widget id=\"3\" type=\"Round Gauge\" x=\"10\" y=\"-4\" signal=\"2\" label=\"A&amp;B\" unit=\"\xC2\xB0" "C\" "
        "scaleFactor=\"1.000000\" offsetFactor=\"0.000000\" graphicalScaleFactor=\"0.33\" rotateHue=\"0.25\" "
        "minAlert=\"0.00\" maxAlert=\"0.00\" led_type=\"blink\">\n"
        "   <dynamicScale l_lower=\"-1.00\" l_higher=\"-1.00\" l_sensibility=\"-1.00\" l_textsensibility=\"-1.00\" "
        "l_colour=\"red\" l_fscala=\"0\"/>\n"
        "  </widget>\n"
        "  <widget id=\"4\" type=\"Round Gauge\" x=\"10\" y=\"-4\" signal=\"2\" label=\"A&amp;B\" unit=\"\xC2\xB0" "C\" "
        "scaleFactor=\"1.000000\" offsetFactor=\"0.000000\" graphicalScaleFactor=\"0.33\" rotateHue=\"0.25\" "
        "minAlert=\"0.00\" maxAlert=\"0.00\" led_type=\"fixed\">\n"
        "   <dynamicScale l_lower=\"-1.00\" l_higher=\"-1.00\" l_sensibility=\"-1.00\" l_textsensibility=\"-1.00\" "
        "l_colour=\"\" l_fscala=\"0\"/>\n"
        "   <chart labelX=\"t\" labelY=\"v\" type=\"1\"/>\n"
        "  </widget>\n"
        " </widgetList>\n"
        "</root>\n";
    EXPECT_EQ(Saved(document), expected);
}

TEST(TemplateWriting, AddsMissingElementsInOrderButNoWidgetList)
{
    struct Case
    {
        const char* text;
        int inputType;
        const char* expected;
    };
    // Missing elements are appended after the existing ones in the order background, title, input.
    // An existing background gets only its type set, with no filename added. Code 9 has no name
    // and writes empty type text. A widgetList is never created.
    const Case cases[] = {
        {"<root/>", INPUT_ASCII,
         "<root>\n <background filename=\"bg.png\" type=\"1\"/>\n <title string=\"Velquin\"/>\n"
         " <input type=\"INPUT_ASCII\"/>\n</root>\n"},
        {"<root><background type=\"5\"/><input/></root>", 9,
         "<root>\n <background type=\"1\"/>\n <input type=\"\"/>\n <title string=\"Velquin\"/>\n</root>\n"},
        {"<root><widgetList/><title/><input type=\"X\"/></root>", CANBUS_ROSK,
         "<root>\n <widgetList/>\n <title/>\n <input type=\"CANBUS_ROSK\"/>\n"
         " <background filename=\"bg.png\" type=\"1\"/>\n</root>\n"},
    };
    for (const Case& c : cases)
    {
        wxXmlDocument document;
        ASSERT_TRUE(LoadTemplateBytes(c.text, document)) << c.text;
        TemplateState state;
        state.backgroundFile = "bg.png";
        state.backgroundMode = 1;
        state.inputType = c.inputType;
        bool asked = false;
        ASSERT_TRUE(UpdateTemplateDocument(document, state, [&asked]() {
            asked = true;
            return std::vector<TemplateWidgetRecord>();
        }));
        const std::string saved = Saved(document);
        // The comparison starts at the root, skipping the declaration before it.
        const std::string body = saved.substr(saved.find("<root"));
        EXPECT_EQ(body, c.expected) << c.text;
        EXPECT_EQ(asked, std::string(c.text).find("widgetList") != std::string::npos)
            << "widgets are asked for only when a widgetList is written: " << c.text;
    }

    wxXmlDocument wrong;
    ASSERT_TRUE(LoadTemplateBytes("<Root/>", wrong));
    // A root not named root is refused rather than rewritten.
    EXPECT_FALSE(UpdateTemplateDocument(wrong, TemplateState(), [] { return std::vector<TemplateWidgetRecord>(); }));
}

TEST(TemplateWriting, WrittenWidgetsReadBackAsTheyWere)
{
    wxXmlDocument document;
    ASSERT_TRUE(LoadTemplateBytes(DefaultTemplateText, document));
    TemplateWidgetRecord widget;
    widget.id = 12;
    widget.typeName = "Line Chart";
    widget.x = 30;
    widget.y = 40;
    widget.signal = 5;
    widget.label = "Temp";
    widget.unit = "C";
    widget.scaleFactor = 0.5f;
    widget.offsetFactor = -3.25f;
    widget.graphicalScale = 1.5f;
    widget.minAlert = 1.25f;
    widget.maxAlert = 99.5f;
    widget.ledType = 0;
    widget.lower = 0;
    widget.higher = 120;
    widget.sensibility = 10;
    widget.textSensibility = 20;
    widget.colour = wxColour(10, 20, 30);
    widget.redZones = 2;
    widget.chartMode = 0;
    widget.axisNameX = "time";
    widget.axisNameY = "temp";
    // Writes one fully set widget into the default template, then reads the saved bytes back.
    ASSERT_TRUE(UpdateTemplateDocument(document, TemplateState(), [&] { return std::vector<TemplateWidgetRecord>{widget}; }));

    const TemplateContent content = ReadText(Saved(document));
    ASSERT_TRUE(content.complete);
    const TemplateWidgetRecord& back = content.items.back().widgets.at(0);
    EXPECT_EQ(back.id, 12);
    EXPECT_EQ(Utf8(back.typeName), "Line Chart");
    EXPECT_EQ(back.x, 30);
    EXPECT_EQ(back.y, 40);
    EXPECT_EQ(back.signal, 5);
    EXPECT_EQ(back.scaleFactor, 0.5f);
    EXPECT_EQ(back.offsetFactor, -3.25f);
    EXPECT_EQ(back.graphicalScale, 1.5f);
    EXPECT_EQ(back.minAlert, 1.25f);
    EXPECT_EQ(back.maxAlert, 99.5f);
    EXPECT_EQ(back.ledType, 0);
    EXPECT_EQ(back.higher, 120.0f);
    EXPECT_EQ(back.textSensibility, 20.0f);
    // The colour reads back as its written text, not as a colour.
    EXPECT_EQ(Utf8(back.colourText), "rgb(10, 20, 30)");
    EXPECT_EQ(back.redZones, 2);
    EXPECT_EQ(back.chartMode, 0);
    EXPECT_EQ(Utf8(back.axisNameY), "temp");
    // The hue was written but is not read, so it returns as 0.
    EXPECT_EQ(back.hue, 0.0f);
}
