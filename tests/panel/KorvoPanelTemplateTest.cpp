// An editor panel reading, saving and copying its template, reading its input
// descriptions and showing decoded packets in its widgets.

#include "ClosedFolder.h"
#include "GenericWidget.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "PanelEvents.h"
#include "SaveFaultInjection.h"
#include "TemplateDocument.h"
#include "TemplateFileNames.h"
#include "TestSupport.h"
#include "UnprivilegedSave.h"
#include "WidgetFactory.h"
#include "WidgetType.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Box texts the panel is expected to show: Reverting after a picked template it cannot read,
// Creating after a config.xml that is missing or unreadable, and Reinstall as the text thrown when
// the default cannot be written either, as the fall-back and unwritable tests below require.
const char Reverting[] = "Selected file is not a valid Velquin XML file. Reverting to config.xml";
const char Creating[] = "Selected file is not a valid Velquin XML file. Creating new config.xml";
const char Reinstall[] = "Error loading config.xml, please reinstall the application";
// Added to a box when an unreadable config.xml with some content was moved aside rather than
// written over. The empty-file row of the fall-back table expects the bare Creating text, so an
// empty file gets no such line.
const std::string KeptConfig = "\nThe unreadable file was kept as config.unreadable-1.xml.";

// The box of a save that the file system refused, and why.
std::string RefusedSave(const std::string& path, const std::string& reason)
{
    // The path goes in as the panel holds it, so a relative template path appears relative in the
    // box, as "config.xml" does in the failed-write test.
    return "Error saving template\n\nCannot save " + path + ": " + reason +
           ".\nTemplate > Save as can save the layout elsewhere.";
}
// Creating followed by the kept-file line, for rows where a config.xml with content was replaced
// by the default.
const std::string CreatingKeptConfig = Creating + KeptConfig;

// Converts a toolkit string to UTF-8 bytes so it can be compared with std::string expectations and
// printed in failure messages.
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The declaration text must match exactly, because saved files are compared byte for byte with
// expected strings that begin the same way.
std::string Declared(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
}

// A complete template without widgets whose title tells which file was read.
std::string Layout(const std::string& title, const std::string& input = "INPUT_ASCII")
{
    // The input word is pasted in as given. Callers pass words such as "INPUT_BINARY" or "CSV",
    // and a layout with "CSV" reads no description, as the input-element test shows.
    return Declared("<root><background filename=\"icons/background.jpg\" type=\"0\"/><input type=\"" + input +
                    "\"/><title string=\"" + title + "\" image=\"\"/><widgetList/></root>");
}

// Three payload records in order: integer id 1 named Count, a check record that must read OK, and
// float id 2 named Level with formula x*2. The data test sends "$,5;OK,1.5,#" and expects 5 for
// Count and 1.5*2 = 3 for Level.
const std::string AsciiDescription = Declared(
    "<root><header value=\"$\"/><separator value=\",;\"/><footer value=\"#\"/><payload count=\"3\">"
    "<data id=\"1\" type=\"integer\" name=\"Count\"/><data type=\"check\" value=\"OK\"/>"
    "<data id=\"2\" type=\"float\" name=\"Level\" formula=\"x*2\"/></payload></root>");
// An eight-bit header, then fields with ids 5 and 6. The header becomes a record of its own when
// read, so a binary load gives three records with id 5 at index 1.
const std::string BinaryDescription = Declared(
    "<root><header length=\"8\" value=\"10101010\"/><payload><data id=\"5\" type=\"integer\" length=\"12\"/>"
    "<data id=\"6\" type=\"float\" length=\"4\"/></payload></root>");

// Opens editor panels in a fresh working directory and records the boxes.
class PanelTemplate : public ::testing::Test
{
protected:
    // MainWindow::GetInstance is called before any panel is made, as in every test here. The
    // recorder starts at once, so boxes shown while a panel is being constructed are caught.
    PanelTemplate()
    {
        MainWindow::GetInstance();
        FreshBoxes();
    }

    // The old recorder must go first: its end restores the refusing box.
    void FreshBoxes()
    {
        m_boxes.reset();
        m_boxes.reset(new MessageBoxRecorder);
    }

    // Members are destroyed after this body in reverse order of declaration. Panels are therefore
    // closed while the recorder and working directory still exist, and events are pumped so closes
    // the toolkit queues can run first.
    ~PanelTemplate() override
    {
        for (KorvoPanel* panel : m_panels)
            panel->Close(true);
        PumpEvents(10);
    }

    // The panel, or NULL with the thrown text in `thrown`.
    KorvoPanel* Open(const wxString& path, wxString* thrown = NULL)
    {
        try
        {
            // A panel is added to m_panels only after its constructor has returned, so the
            // destructor closes only panels that were built. A throw adds nothing to the list.
            KorvoPanel* panel = new KorvoPanel(wxEmptyString, wxEmptyString, path, true);
            m_panels.push_back(panel);
            return panel;
        }
        catch (const wxString& text)
        {
            // thrown may be NULL where a test only needs the null result.
            if (thrown)
                *thrown = text;
            return NULL;
        }
    }

    // Messages only, in the order they were shown. Captions and styles are checked by the tests
    // themselves where they matter.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRecorder::Box& box : m_boxes->Boxes())
            texts.push_back(Utf8(box.message));
        return texts;
    }

    void Save(KorvoPanel* panel)
    {
        // ProcessEvent runs the handler at once, so the save and any box it shows are over when
        // this returns.
        wxCommandEvent request(EVT_SAVE_TEMPLATE, 120);
        request.SetInt(1);
        panel->GetEventHandler()->ProcessEvent(request);
    }

    // Each fixture works in a fresh directory, which is why relative names such as "config.xml"
    // are resolved there.
    TempWorkDir m_dir;
    std::unique_ptr<MessageBoxRecorder> m_boxes;
    std::vector<KorvoPanel*> m_panels;
};

// Same as BoxTexts, for tests without the fixture that keep a recorder of their own.
std::vector<std::string> BoxMessages(const MessageBoxRecorder& boxes)
{
    std::vector<std::string> texts;
    for (const MessageBoxRecorder::Box& box : boxes.Boxes())
        texts.push_back(Utf8(box.message));
    return texts;
}

bool CatalogueAvailable()
{
    // Widget-building tests skip when this is false. WidgetsNeedTheCatalogue runs only in that
    // case.
    return WidgetFactory::GetInstance() != NULL;
}
}

// The default template must load without a box, with the background, mode, title and empty widget
// list that the checks list. No description is read, so the field list stays empty.
TEST_F(PanelTemplate, DefaultTextLoadsWithoutABox)
{
    m_dir.Write("config.xml", DefaultTemplateText);
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(m_boxes->Boxes().empty()) << m_boxes->Describe();
    EXPECT_EQ(Utf8(panel->m_backgroundFile), "icons/background.jpg");
    EXPECT_EQ(panel->m_backgroundMode, 0);
    EXPECT_TRUE(panel->m_fields.empty());
    EXPECT_EQ(Utf8(panel->m_title), "Velquin");
    EXPECT_FALSE(panel->m_titleImage.IsOk());
    EXPECT_TRUE(panel->m_widgets.empty());
    EXPECT_EQ(panel->m_inputType, INPUT_ASCII) << "\"CSV\" leaves the initial input type";
}

// Each row starts from a clean set of files and a fresh recorder and opens one path. It then
// checks the boxes and their style, the layout shown, that the path is left at config.xml, and
// what happened to config.xml on disk.
TEST_F(PanelTemplate, FallBackChainShowsAtMostTwoBoxes)
{
    struct Row
    {
        const char* what;
        std::map<std::string, std::string> files;   // absent from the map: no such file
        std::string open;                            // empty: the absolute path of config.xml
        std::vector<std::string> boxes;
        std::string title;                           // of the layout shown
        bool configBecomesDefault;
    };
    const std::string notXml = "this is not XML";
    const std::string noTitle = Declared("<root><background/><input/><widgetList/></root>");
    const std::string noWidgetList = Declared("<root><background/><input/><title string=\"Odd\"/></root>");
    // The full-path row shows that config.xml named by its absolute path counts as a picked file:
    // the panel first reverts, then finds config.xml unreadable and replaces it, giving two boxes.
    const Row rows[] = {
        {"missing config.xml", {}, "config.xml", {Creating}, "Velquin", true},
        {"picked file not XML", {{"config.xml", Layout("Config")}, {"picked.xml", notXml}}, "picked.xml",
         {Reverting}, "Config", false},
        {"picked file missing", {{"config.xml", Layout("Config")}}, "picked.xml", {Reverting}, "Config", false},
        {"picked file without title", {{"config.xml", Layout("Config")}, {"picked.xml", noTitle}}, "picked.xml",
         {Reverting}, "Config", false},
        {"config.xml without widgetList", {{"config.xml", noWidgetList}}, "config.xml", {CreatingKeptConfig},
         "Velquin", true},
        {"picked and config.xml not XML", {{"config.xml", notXml}, {"picked.xml", notXml}}, "picked.xml",
         {Reverting, CreatingKeptConfig}, "Velquin", true},
        {"picked and config.xml incomplete", {{"config.xml", noTitle}, {"picked.xml", noTitle}}, "picked.xml",
         {Reverting, CreatingKeptConfig}, "Velquin", true},
        {"config.xml by its full path, not XML", {{"config.xml", notXml}}, "", {Reverting, CreatingKeptConfig},
         "Velquin", true},
        {"config.xml with an empty root", {{"config.xml", Declared("<root/>")}}, "config.xml", {CreatingKeptConfig},
         "Velquin", true},
        {"empty config.xml: nothing to keep", {{"config.xml", ""}}, "config.xml", {Creating}, "Velquin", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Removes the three files any row may leave behind, so a config.unreadable-1.xml from an
        // earlier row cannot satisfy a later row's check.
        std::remove(m_dir.File("config.xml").c_str());
        std::remove(m_dir.File("picked.xml").c_str());
        std::remove(m_dir.File("config.unreadable-1.xml").c_str());
        for (const auto& file : row.files)
            m_dir.Write(file.first, file.second);
        // Read before the open, because a replaced config.xml must reappear byte for byte as
        // config.unreadable-1.xml.
        const std::string configBefore = m_dir.Exists("config.xml") ? m_dir.Read("config.xml") : "";
        FreshBoxes();

        wxString thrown;
        // An empty open field means the absolute path of config.xml, built here from the working
        // directory.
        KorvoPanel* panel = Open(row.open.empty() ? wxString(m_dir.File("config.xml")) : wxString(row.open), &thrown);
        ASSERT_NE(panel, nullptr) << "threw \"" << Utf8(thrown) << "\"";
        EXPECT_EQ(BoxTexts(), row.boxes) << m_boxes->Describe();
        for (const MessageBoxRecorder::Box& box : m_boxes->Boxes())
        {
            EXPECT_EQ(Utf8(box.caption), "Error");
            EXPECT_EQ(box.style, wxOK | wxICON_ERROR);
        }
        EXPECT_EQ(Utf8(panel->m_title), row.title);
        EXPECT_EQ(Utf8(panel->m_templatePath), "config.xml") << "a fall-back leaves the path at config.xml";
        if (row.configBecomesDefault)
        {
            EXPECT_EQ(m_dir.Read("config.xml"), DefaultTemplateText) << "config.xml holds the default text byte for byte";
            // A missing or empty config.xml has nothing to keep, so no kept copy is looked for. In
            // the empty-file row the box has no kept line either.
            if (!configBefore.empty())
            {
                EXPECT_EQ(m_dir.Read("config.unreadable-1.xml"), configBefore) << "the replaced config.xml was lost";
            }
        }
        else
            EXPECT_EQ(m_dir.Read("config.xml"), configBefore) << "config.xml was not touched";
    }
}

// First with config.xml alone: one Creating box, then the throw. Then from a picked file: one
// Reverting box, and the throw follows with no second box because the default cannot be written.
TEST_F(PanelTemplate, UnwritableConfigThrowsTheReinstallText)
{
    // A directory in config.xml's place can be neither parsed nor replaced,
    // whoever runs the test.
    ASSERT_EQ(::mkdir(m_dir.File("config.xml").c_str(), 0755), 0);
    wxString thrown;
    EXPECT_EQ(Open("config.xml", &thrown), nullptr);
    EXPECT_EQ(Utf8(thrown), Reinstall);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Creating});

    FreshBoxes();
    m_dir.Write("picked.xml", "not XML");
    EXPECT_EQ(Open("picked.xml", &thrown), nullptr);
    EXPECT_EQ(Utf8(thrown), Reinstall);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Reverting}) << "one box, then the default cannot be written";
}

// The open runs in an inner scope, so the closed folder and asUser end before the checks.
// Afterwards config.xml must still be absent: the default was never written.
TEST_F(PanelTemplate, ReadOnlyDirectoryWithoutConfigThrowsTheReinstallText)
{
    wxString thrown;
    {
        // Reachable for nobody, where the test must take that user.
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
        ClosedFolder closed(m_dir.Path());
        std::unique_ptr<UnprivilegedSave> asUser(closed.ByRightsOnly() ? new UnprivilegedSave : nullptr);
        EXPECT_EQ(Open("config.xml", &thrown), nullptr);
    }
    EXPECT_FALSE(m_dir.Exists("config.xml"));
    EXPECT_EQ(Utf8(thrown), Reinstall);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Creating});
}

// Root names are compared exactly, so "template" and the differently cased "Root" are both
// refused. The panel is not made, and the reason is thrown rather than boxed, even though a
// readable config.xml is present.
TEST_F(PanelTemplate, WrongRootThrowsWhatIsWrongWithoutABox)
{
    m_dir.Write("config.xml", Layout("Config"));
    m_dir.Write("other.xml", Declared("<template><background/><input/><title/><widgetList/></template>"));
    m_dir.Write("config-root.xml", Declared("<Root><background/><input/><title/><widgetList/></Root>"));
    const char* paths[] = {"other.xml", "config-root.xml"};
    for (const char* path : paths)
    {
        wxString thrown = wxT("nothing thrown");
        EXPECT_EQ(Open(path, &thrown), nullptr);
        EXPECT_EQ(Utf8(thrown), std::string("Cannot read ") + path + ": its root element is not \"root\".");
        EXPECT_TRUE(m_boxes->Boxes().empty()) << m_boxes->Describe();
    }
}

// Two input elements are read in document order, each adding its description's records: 3 ASCII,
// then the binary header and 2 fields, 6 in all. The later element also sets the type, so it ends
// as INPUT_BINARY.
TEST_F(PanelTemplate, InputElementsReadTheirDescriptionsInOrder)
{
    m_dir.Write("input_ascii.xml", AsciiDescription);
    m_dir.Write("input_binary.xml", BinaryDescription);
    m_dir.Write("config.xml",
                Declared("<root><background/><input type=\"INPUT_ASCII\"/><title/>"
                         "<input type=\"INPUT_BINARY\"/><widgetList/></root>"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr) << m_boxes->Describe();
    EXPECT_EQ(panel->m_inputType, INPUT_BINARY);
    ASSERT_EQ(panel->m_fields.size(), 6u) << "three ASCII records, then header and two binary fields";
    EXPECT_EQ(panel->m_fields[0].id, 1);
    // Index 3 is the binary header record. The test expects its bit string 10101010 as checkBits
    // 0xAA, that is 170.
    EXPECT_EQ(panel->m_fields[3].checkBits, 0xAA);
    EXPECT_EQ(panel->m_fields[5].id, 6);
    EXPECT_EQ(Utf8(panel->m_asciiFrame.header), "$");

    // A word that names no input type reads nothing and keeps the type.
    panel->m_inputType = INPUT_MODBUS;
    m_dir.Write("config.xml", Declared("<root><background/><input type=\"CSV\"/><title/><widgetList/></root>"));
    // LoadTemplate reads the file at the panel's current path again. After it, the fields are
    // empty and the type set by hand stays, while empty background and title elements give the
    // values the test expects, "default-value" and "Demo".
    panel->LoadTemplate();
    EXPECT_TRUE(panel->m_fields.empty());
    EXPECT_EQ(panel->m_inputType, INPUT_MODBUS);
    EXPECT_EQ(Utf8(panel->m_backgroundFile), "default-value");
    EXPECT_EQ(Utf8(panel->m_title), "Demo");
}

// A description with the wrong root makes the open throw a text that names the description file.
// The panel is not made and no box comes first.
TEST_F(PanelTemplate, DescriptionWithWrongRootAbortsTheLoad)
{
    m_dir.Write("input_binary.xml", Declared("<desc><payload/></desc>"));
    m_dir.Write("config.xml", Layout("Config", "INPUT_BINARY"));
    wxString thrown = wxT("nothing thrown");
    EXPECT_EQ(Open("config.xml", &thrown), nullptr);
    EXPECT_EQ(Utf8(thrown), "Cannot read input_binary.xml: its root element is not \"root\".");
    EXPECT_TRUE(m_boxes->Boxes().empty()) << m_boxes->Describe();
}

// A type change replaces the fields with those of one description, while the ASCII framing read
// earlier, and a count set by hand, stay as they were.
TEST_F(PanelTemplate, InputTypeChangeReadsOneDescriptionAndKeepsTheAsciiFrame)
{
    m_dir.Write("input_ascii.xml", AsciiDescription);
    m_dir.Write("input_binary.xml", BinaryDescription);
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->m_fields.size(), 3u);
    // Set before the switch, so the check afterwards shows that reading the binary description did
    // not reset it.
    panel->m_asciiFrame.count = 3;

    panel->SetInputType(INPUT_BINARY);
    EXPECT_EQ(panel->m_inputType, INPUT_BINARY);
    ASSERT_EQ(panel->m_fields.size(), 3u);
    // Record 0 is the binary header, so field id 5 is record 1.
    EXPECT_EQ(panel->m_fields[1].id, 5);
    EXPECT_EQ(Utf8(panel->m_asciiFrame.header), "$");
    EXPECT_EQ(Utf8(panel->m_asciiFrame.separator), ",;");
    EXPECT_EQ(Utf8(panel->m_asciiFrame.footer), "#");
    EXPECT_EQ(panel->m_asciiFrame.count, 3);

    panel->SetInputType(CANBUS_ROSK);   // no such file: no fields, no box
    EXPECT_TRUE(panel->m_fields.empty());
    EXPECT_TRUE(m_boxes->Boxes().empty()) << m_boxes->Describe();

    // Code 9 matches no named type, and the test expects the ASCII description to be read for it,
    // giving 3 records.
    panel->SetInputType(9);             // any other code reads the ASCII description
    EXPECT_EQ(panel->m_inputType, 9);
    EXPECT_EQ(panel->m_fields.size(), 3u);

    // The chooser cannot take a throw: a wrong root is told in a box that
    // names the file.
    m_dir.Write("input_modbus.xml", Declared("<desc/>"));
    // Unlike a template load, the chooser reports the wrong root in a box captioned Error and is
    // left with no fields.
    panel->SetInputType(INPUT_MODBUS);
    EXPECT_TRUE(panel->m_fields.empty());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot read input_modbus.xml: its root element is not \"root\"."});
    EXPECT_EQ(Utf8(m_boxes->Boxes().at(0).caption), "Error");
}

// A 4 by 3 picture is saved twice under icons. The template names the background with a backslash
// and the title picture by an unrelated path.
TEST_F(PanelTemplate, PicturesLoadFromStoredPathsAndTheTitleSwitch)
{
    ::mkdir(m_dir.File("icons").c_str(), 0755);
    wxImage picture(4, 3);
    ASSERT_TRUE(picture.SaveFile(m_dir.File("icons/bg.png"), wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(picture.SaveFile(m_dir.File("icons/title.png"), wxBITMAP_TYPE_PNG));
    m_dir.Write("config.xml", Declared("<root><background filename=\"icons\\bg.png\" type=\"2\"/><input/>"
                                       "<title string=\"T\" image=\"some/other.png\"/><widgetList/></root>"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr) << m_boxes->Describe();
    EXPECT_TRUE(panel->m_backgroundImage.IsOk()) << "a backslash in a stored picture path reads as a separator";
    EXPECT_EQ(Utf8(panel->m_backgroundFile), "icons\\bg.png") << "the stored text itself stays";
    EXPECT_EQ(panel->m_backgroundMode, 2);
    // The title attribute only turns the picture on: icons/title.png is read whatever text it
    // holds, so "some/other.png" still loads it.
    EXPECT_TRUE(panel->m_titleImage.IsOk()) << "any image text loads icons/title.png";

    m_dir.Write("config.xml", Declared("<root><background filename=\"icons/none.png\"/><input/>"
                                       "<title string=\"T\" image=\"\"/><widgetList/></root>"));
    // Second load: a background file that does not exist and an empty image text both leave the
    // pictures unset, and no box is shown.
    panel->LoadTemplate();
    EXPECT_FALSE(panel->m_backgroundImage.IsOk()) << "a missing picture leaves no background";
    EXPECT_FALSE(panel->m_titleImage.IsOk()) << "an empty image leaves no title picture";
    EXPECT_TRUE(m_boxes->Boxes().empty()) << m_boxes->Describe();
}

// A widget is listed and made the moving and hover widget with a move state of 2. The load must
// empty the list and reset all of these, so nothing still refers to a widget from before the load.
TEST_F(PanelTemplate, LoadLeavesNoReferenceIntoTheOldWidgets)
{
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    std::unique_ptr<WidgetType> type(new WidgetType(wxT("test"), 0, 100));
    GenericWidget* widget = new GenericWidget(panel, type.get(), 0, 0, 0, 1, "", "", 1, 0, 1, -1, -1, -1, -1,
                                              wxColour(), 0, "", "", -1);
    panel->m_widgets.push_back(widget);
    panel->m_movingWidget = widget;
    panel->m_hoverWidget = widget;
    panel->m_moveState = 2;
    panel->LoadTemplate();
    EXPECT_TRUE(panel->m_widgets.empty());
    EXPECT_EQ(panel->m_movingWidget, nullptr);
    EXPECT_EQ(panel->m_hoverWidget, nullptr);
    EXPECT_EQ(panel->m_moveImage, nullptr);
    EXPECT_EQ(panel->m_moveState, 0);
}

// Runs only in a build without a catalogue. A widget element then makes the open fail with an
// empty thrown text.
TEST_F(PanelTemplate, WidgetsNeedTheCatalogue)
{
    if (CatalogueAvailable())
        GTEST_SKIP() << "a catalogue is installed";
    m_dir.Write("config.xml", Declared("<root><background/><input/><title/><widgetList>"
                                       "<widget type=\"Round Gauge\"/></widgetList></root>"));
    wxString thrown = wxT("nothing thrown");
    EXPECT_EQ(Open("config.xml", &thrown), nullptr);
    EXPECT_TRUE(thrown.empty()) << "the catalogue reports its own failure: \"" << Utf8(thrown) << "\"";
}

// The first widget shows how attributes are parsed: "12abc" gives 12, an empty scaleFactor gives
// 0, and "Fixed" gives -1 while "fixed" on the third element gives 1. Absent attributes take the
// defaults checked, such as graphical scale 1 and lower bound -1 without dynamicScale.
TEST(PanelTemplateWidgets, WidgetAttributesAndSkippedTypes)
{
    TempWorkDir dir(true);
    MainWindow::GetInstance();
    if (!CatalogueAvailable())
        GTEST_SKIP() << "no widget catalogue in this build";
    MessageBoxRecorder boxes;
    dir.Write("config.xml", Declared(
        "<root><background/><input/><title/><widgetList>"
        "<widget id=\"4\" type=\"Round Gauge\" x=\"12abc\" y=\"50\" signal=\"2\" label=\"L\" unit=\"U\" "
        "scaleFactor=\"\" maxAlert=\"9.5\" led_type=\"Fixed\" rotateHue=\"0.7\"/>"
        "<widget type=\"No Such Type\"/>"
        "<widget id=\"4\" type=\"Line Chart\" led_type=\"fixed\" graphicalScaleFactor=\"2\">"
        "<dynamicScale l_colour=\"red\" l_fscala=\"2\"/><chart labelX=\"t\"/></widget>"
        "</widgetList></root>"));
    // Made directly rather than through Open, so the test must close it and pump events itself at
    // the end.
    KorvoPanel* panel = new KorvoPanel(wxEmptyString, wxEmptyString, "config.xml", true);
    ASSERT_EQ(panel->m_widgets.size(), 2u) << "the unknown type is skipped, the widget after it is built";
    const GenericWidget* gauge = panel->m_widgets[0];
    EXPECT_EQ(gauge->m_id, 4);
    EXPECT_EQ(gauge->m_x, 12);
    EXPECT_EQ(gauge->m_y, 50);
    EXPECT_EQ(gauge->m_signal, 2);
    EXPECT_EQ(gauge->m_scaleFactor, 0.0f) << "an empty scaleFactor is 0";
    EXPECT_EQ(gauge->m_offsetFactor, 0.0f);
    EXPECT_EQ(gauge->m_graphicalScale, 1.0f);
    EXPECT_EQ(gauge->m_maxAlert, 9.5f);
    EXPECT_EQ(gauge->m_minAlert, 0.0f);
    EXPECT_EQ(gauge->m_ledType, -1);
    EXPECT_EQ(gauge->m_hue, 0.0f);
    EXPECT_EQ(gauge->m_lower, -1.0f) << "no dynamicScale element";
    EXPECT_EQ(gauge->m_chartMode, -1);
    EXPECT_TRUE(gauge->m_editMode);
    const GenericWidget* chart = panel->m_widgets[1];
    // Both widgets with id 4 are built and keep that id.
    EXPECT_EQ(chart->m_id, 4) << "duplicate ids are taken as they stand";
    EXPECT_EQ(chart->m_ledType, 1);
    EXPECT_EQ(chart->m_scaleFactor, 1.0f);
    EXPECT_EQ(chart->m_graphicalScale, 2.0f);
    // The chart's dynamicScale gives a lower bound of 0, the colour red from "red", and two red
    // zones from l_fscala.
    EXPECT_EQ(chart->m_lower, 0.0f);
    EXPECT_EQ(chart->m_redZones, 2);
    EXPECT_EQ(chart->m_lineColour, *wxRED);
    EXPECT_EQ(chart->m_chartMode, 0);
    EXPECT_EQ(Utf8(chart->m_axisNameX), "t");
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    panel->Close(true);
    PumpEvents(10);
}

// No template is written: the panel reads whatever config.xml the working directory holds. It must
// give ten widgets, eight ASCII records and background mode 1 without a box.
TEST(PanelTemplateWidgets, ShippedConfigOpensTheDemoLayout)
{
    TempWorkDir dir(true);
    MainWindow::GetInstance();
    if (!CatalogueAvailable())
        GTEST_SKIP() << "no widget catalogue in this build";
    MessageBoxRecorder boxes;
    KorvoPanel* panel = new KorvoPanel(wxEmptyString, wxEmptyString, "config.xml", true);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    EXPECT_EQ(panel->m_widgets.size(), 10u) << "every demo widget names a catalogue type";
    EXPECT_EQ(panel->m_inputType, INPUT_ASCII);
    EXPECT_EQ(panel->m_fields.size(), 8u);
    EXPECT_EQ(panel->m_backgroundMode, 1);
    // Each widget must sit at y 40 or more and at a non-negative x. Where it has a background
    // picture, it must end within 800 pixels.
    for (const GenericWidget* widget : panel->m_widgets)
    {
        EXPECT_GE(widget->m_y, 40) << "widget " << widget->m_id;
        EXPECT_GE(widget->m_x, 0) << "widget " << widget->m_id;
        if (widget->m_bgImage.IsOk())
        {
            EXPECT_LE(widget->m_x + widget->m_bgImage.GetWidth(), 800) << "widget " << widget->m_id;
        }
    }
    panel->Close(true);
    PumpEvents(10);
}

TEST(PanelTemplateWidgets, IdsTheToolkitCannotCarryAreRenumberedAtLoad)
{
    TempWorkDir dir(true);
    MainWindow::GetInstance();
    if (!CatalogueAvailable())
        GTEST_SKIP() << "no widget catalogue in this build";
    // A widget's controls carry its id plus 130 to 830; the toolkit takes
    // control ids from 0 to 32766 only, and asserts on any other.
    dir.Write("config.xml", Declared(
        "<root><background/><input/><title/><widgetList>"
        "<widget id=\"-200\" type=\"Round Gauge\"/><widget id=\"5\" type=\"Round Gauge\"/>"
        "<widget id=\"40000\" type=\"Vertical Bar\"/><widget id=\"2147483647\" type=\"Round Gauge\"/>"
        "<widget id=\"-130\" type=\"Round Gauge\"/><widget id=\"31936\" type=\"Round Gauge\"/>"
        "</widgetList></root>"));
    MessageBoxRecorder boxes;
    KorvoPanel* panel = new KorvoPanel(wxEmptyString, wxEmptyString, "config.xml", true);
    // An id is usable when id+130 and id+830 both fall in 0..32766, so 5, -130 (0 and 700) and
    // 31936 (32066 and 32766) stay. -200, 40000 and 2147483647 get the free ids 0, 1 and 2 in load
    // order, and the next id handed out is 3.
    std::vector<int> ids;
    for (const GenericWidget* widget : panel->m_widgets)
        ids.push_back(widget->m_id);
    // The lowest free ids, since none is left above the highest usable one.
    EXPECT_EQ(ids, (std::vector<int>{0, 5, 1, 2, -130, 31936})) << "usable ids stay as they stand";
    EXPECT_EQ(panel->GetNextWidgetId(), 3);

    // Each control finds its own widget again.
    for (GenericWidget* widget : panel->m_widgets)
    {
        // Edit buttons are made only now. Each close button's id is the widget id plus
        // ID_WIDGET_CLOSE, and subtracting it must find the same widget.
        widget->MakeEditButtons();
        EXPECT_EQ(widget->m_closeButton->GetId(), widget->m_id + ID_WIDGET_CLOSE);
        EXPECT_EQ(panel->FindWidget(widget->m_closeButton->GetId() - ID_WIDGET_CLOSE), widget);
    }
    // Closes the widget now numbered 1, formerly 40000, through the handler, with its own button
    // as the source. Five widgets remain, and none has id 1.
    wxCommandEvent close(wxEVT_BUTTON, 1 + ID_WIDGET_CLOSE);
    close.SetEventObject(panel->FindWidget(1)->m_closeButton);
    panel->OnWidgetClose(close);
    ASSERT_EQ(panel->m_widgets.size(), 5u);
    EXPECT_EQ(panel->FindWidget(1), nullptr) << "the close button of the former 40000 closed another widget";

    wxCommandEvent request(EVT_SAVE_TEMPLATE, 120);
    panel->GetEventHandler()->ProcessEvent(request);
    // The save writes the renumbered ids: neither unusable id appears in the file, and id 2 does.
    EXPECT_EQ(BoxMessages(boxes), std::vector<std::string>{"Template saved"});
    const std::string saved = dir.Read("config.xml");
    EXPECT_EQ(saved.find("40000"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("2147483647"), std::string::npos) << saved;
    EXPECT_NE(saved.find("id=\"2\""), std::string::npos) << saved;
    panel->Close(true);
    PumpEvents(10);
}

// Widgets spread over several widgetList elements, with other elements between them, must each be
// saved once. Three rounds of save then load must give the same ids, and the file must hold one
// widget element per id.
TEST(PanelTemplateWidgets, EveryWidgetIsSavedOnceWhateverTheNumberOfWidgetLists)
{
    TempWorkDir dir(true);
    MainWindow::GetInstance();
    if (!CatalogueAvailable())
        GTEST_SKIP() << "no widget catalogue in this build";
    const struct
    {
        const char* what;
        std::string lists;
        std::vector<int> ids;
    } rows[] = {
        {"one widget and an empty second list",
         "<widgetList><widget id=\"1\" type=\"Round Gauge\"/></widgetList><widgetList/>", {1}},
        {"widgets spread over three lists with other elements between",
         "<widgetList><widget id=\"1\" type=\"Round Gauge\"/></widgetList><notes/>"
         "<widgetList><widget id=\"2\" type=\"Vertical Bar\"/><widget id=\"3\" type=\"Round Gauge\"/>"
         "</widgetList><widgetList/>",
         {1, 2, 3}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        dir.Write("config.xml", Declared("<root><background/><input/><title/>" + row.lists + "</root>"));
        KorvoPanel* panel = new KorvoPanel(wxEmptyString, wxEmptyString, "config.xml", true);
        for (int round = 1; round <= 3; ++round)
        {
            MessageBoxRecorder boxes;
            wxCommandEvent request(EVT_SAVE_TEMPLATE, 120);
            panel->GetEventHandler()->ProcessEvent(request);
            ASSERT_EQ(BoxMessages(boxes), std::vector<std::string>{"Template saved"});
            panel->LoadTemplate();
            std::vector<int> ids;
            for (const GenericWidget* widget : panel->m_widgets)
                ids.push_back(widget->m_id);
            EXPECT_EQ(ids, row.ids) << "after save and load " << round << ":\n" << dir.Read("config.xml");
        }
        const std::string saved = dir.Read("config.xml");
        std::size_t widgetElements = 0;
        // Searches for "<widget " with its space so widgetList elements are not counted. Each
        // search starts one character past the last match.
        for (std::size_t at = saved.find("<widget "); at != std::string::npos; at = saved.find("<widget ", at + 1))
            ++widgetElements;
        EXPECT_EQ(widgetElements, row.ids.size()) << saved;
        panel->Close(true);
        PumpEvents(10);
    }
}

// mine.xml holds elements the panel does not know and a note inside the widget list. The save must
// keep them in place, rewrite the known attributes and add the new widget, as the expected text
// spells out byte for byte.
TEST_F(PanelTemplate, SaveRewritesInPlaceAndKeepsForeignElements)
{
    m_dir.Write("config.xml", Layout("Config"));
    m_dir.Write("mine.xml", Declared(
        "<root><notes keep=\"yes\"><n>text</n></notes><background type=\"0\" extra=\"e\" filename=\"x.png\"/>"
        "<title string=\"Mine\" image=\"\"/><input type=\"INPUT_ASCII\"/><widgetList><note/></widgetList>"
        "</root>"));
    KorvoPanel* panel = Open("mine.xml");
    ASSERT_NE(panel, nullptr) << m_boxes->Describe();
    std::unique_ptr<WidgetType> type(new WidgetType(wxT("Made Here"), 0, 100));
    GenericWidget* widget = new GenericWidget(panel, type.get(), 5, 6, 7, 1, "", "", 1, 0, 0.333f, -1, -1, -1,
                                              -1, wxColour(255, 0, 0), 0, "a", "b", 1);
    panel->m_widgets.push_back(widget);
    // The saved signal is taken from the hidden text field, so the field is made and set to 17
    // before saving. Afterwards m_signal itself is 17.
    widget->MakeHiddenControls();
    widget->m_signalText->SetValue(wxT("17"));
    panel->m_backgroundFile = "icons/new.jpg";
    panel->m_backgroundMode = 3;
    panel->m_inputType = INPUT_BINARY;

    Save(panel);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Template saved"}) << m_boxes->Describe();
    EXPECT_EQ(Utf8(m_boxes->Boxes().at(0).caption), "Info");
    EXPECT_EQ(m_boxes->Boxes().at(0).style, wxOK | wxICON_INFORMATION);
    EXPECT_EQ(widget->m_signal, 17) << "the signal comes from its text field";
    // Numbers are written with fixed decimals: six for scale and offset, two for the others, so
    // 0.333 is written as 0.33. Red is written by name.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<root>\n"
        " <notes keep=\"yes\">\n"
        "  <n>text</n>\n"
        " </notes>\n"
        " <background type=\"3\" extra=\"e\" filename=\"icons/new.jpg\"/>\n"
        " <title string=\"Mine\" image=\"\"/>\n"
        " <input type=\"INPUT_BINARY\"/>\n"
        " <widgetList>\n"
        "  <widget id=\"7\" type=\"Made Here\" x=\"5\" y=\"6\" signal=\"17\" label=\"\" unit=\"\" "
        "scaleFactor=\"1.000000\" offsetFactor=\"0.000000\" graphicalScaleFactor=\"0.33\" rotateHue=\"0.00\" "
        "minAlert=\"-1.00\" maxAlert=\"-1.00\" led_type=\"blink\">\n"
        "   <dynamicScale l_lower=\"-1.00\" l_higher=\"-1.00\" l_sensibility=\"-1.00\" l_textsensibility=\"-1.00\" "
        "l_colour=\"red\" l_fscala=\"0\"/>\n"
        "   <chart labelX=\"a\" labelY=\"b\" type=\"1\"/>\n"
        "  </widget>\n"
        " </widgetList>\n"
        "</root>\n";
    EXPECT_EQ(m_dir.Read("mine.xml"), expected);
    // The path stays at mine.xml, and config.xml is left as it was.
    EXPECT_EQ(Utf8(panel->m_templatePath), "mine.xml");
    EXPECT_EQ(m_dir.Read("config.xml"), Layout("Config"));

    // Without widgets the list empties, and the file still loads complete.
    panel->ClearWidgets();
    // If ClearWidgets left anything in the list, those widgets are deleted here, so the following
    // save sees no widgets either way.
    if (!panel->m_widgets.empty())
    {
        for (GenericWidget* each : panel->m_widgets)
            delete each;
        panel->m_widgets.clear();
    }
    FreshBoxes();
    Save(panel);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Template saved"});
    // An empty list is written as a self-closing widgetList. The next load must still accept the
    // file as complete: the title is read and no box is added.
    EXPECT_NE(m_dir.Read("mine.xml").find(" <widgetList/>\n"), std::string::npos) << m_dir.Read("mine.xml");
    panel->LoadTemplate();
    EXPECT_TRUE(panel->m_widgets.empty());
    EXPECT_EQ(Utf8(panel->m_title), "Mine");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Template saved"}) << "the saved file loads without a box";
}

TEST_F(PanelTemplate, SaveFailuresLeaveTheFileAsItWas)
{
    struct Row
    {
        const char* what;
        std::string content;   // empty: no file
    };
    const Row rows[] = {
        {"not XML", "garbage"},
        {"wrong root", Declared("<Root><background/></Root>")},
        {"missing file", ""},
    };
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::remove(m_dir.File("other.xml").c_str());
        if (!row.content.empty())
            m_dir.Write("other.xml", row.content);
        // Only the path changes; the layout being saved is the one loaded from config.xml.
        panel->m_templatePath = "other.xml";
        FreshBoxes();
        Save(panel);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error saving template"});
        EXPECT_EQ(Utf8(m_boxes->Boxes().at(0).caption), "Error");
        EXPECT_EQ(m_boxes->Boxes().at(0).style, wxOK | wxICON_ERROR);
        EXPECT_EQ(m_dir.Exists("other.xml"), !row.content.empty());
        if (!row.content.empty())
        {
            EXPECT_EQ(m_dir.Read("other.xml"), row.content);
        }
    }
    EXPECT_EQ(m_dir.Read("config.xml"), Layout("Config"));
}

// config.xml is broken after the open. The save then starts from the default layout with the
// panel's background and input, writes the default title Velquin rather than the panel's Config,
// and moves the broken text aside.
TEST_F(PanelTemplate, SaveOfAnUnreadableConfigStartsFromTheDefault)
{
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    m_dir.Write("config.xml", "broken");
    panel->m_inputType = INPUT_MODBUS;
    panel->m_backgroundFile = "icons/b.png";
    panel->m_backgroundMode = 1;
    Save(panel);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Template saved" + KeptConfig});
    EXPECT_EQ(m_dir.Read("config.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n <background filename=\"icons/b.png\" type=\"1\"/>\n"
              " <input type=\"INPUT_MODBUS\"/>\n <title string=\"Velquin\" image=\"\"/>\n <widgetList/>\n</root>\n");
    EXPECT_EQ(m_dir.Read("config.unreadable-1.xml"), "broken") << "the save wrote over what it could not read";
}

// Twenty widgets make the new text longer than the old template, so with the file size limit set
// to the old size the new copy cannot be written whole.
TEST_F(PanelTemplate, FailedWriteKeepsTheOldTemplateWhole)
{
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    std::unique_ptr<WidgetType> type(new WidgetType(wxT("Made Here"), 0, 100));
    for (int i = 0; i < 20; ++i)
        panel->m_widgets.push_back(new GenericWidget(panel, type.get(), i, i, i, 1, "", "", 1, 0, 1, -1, -1, -1, -1,
                                                     wxColour(), 0, "", "", -1));
    const std::string before = m_dir.Read("config.xml");

    // Files may grow no larger than the old template: the new one cannot be
    // written whole. This process is the test's own.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored above so that writing past the limit fails with File too large instead of
    // ending the process. Only the soft limit is lowered, and the old limits are put back right
    // after the save.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    limited.rlim_cur = before.size();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    Save(panel);
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(BoxTexts(), std::vector<std::string>{RefusedSave(
                              "config.xml", "the new content could not be written beside it (File too large)")});
    EXPECT_EQ(m_dir.Read("config.xml"), before) << "the old template must survive a failed save";
    // ls -A lists every entry except . and .., so the count must be 1. Only config.xml may remain;
    // a temporary copy left beside it fails the check.
    EXPECT_EQ(std::system(("test $(ls -A " + m_dir.Path() + " | wc -l) -eq 1").c_str()), 0)
        << "the temporary file was left behind";
}

// Each row empties the folder, writes a template with or without save-like files beside it, and
// opens it. It then checks the boxes, the layout shown, the files' contents afterwards, that no
// save leftovers stay, and which recovered file, if any, was made.
TEST_F(PanelTemplate, NextLoadNamesTheLayoutOfAnInterruptedSaveAndKeepsTheUnreadableFile)
{
    const std::string whole = Layout("Saved");
    // A rewrite in place that a kill stopped before its first byte.
    const std::string torn = "!" + whole.substr(1);
    // The first 40 characters of the new layout. Where both a whole and a cut save lie beside
    // config.xml, the recovered file must hold the whole one.
    const std::string cut = whole.substr(0, 40);
    const std::string recoveredLine = "\nThe layout of an interrupted save was kept as ";
    // Files that saves wrote beside their templates.
    const std::string configSaving = NewSavingName("config.xml");
    const std::string configSavingCut = NewSavingName("config.xml");
    const std::string pickedSaving = NewSavingName("picked.xml");
    struct Row
    {
        const char* what;
        std::map<std::string, std::string> files;
        std::string open;
        std::vector<std::string> boxes;
        std::map<std::string, std::string> after;   // what these files hold afterwards
        std::string title;                          // of the layout shown
        std::string recovered;                      // the file that holds the interrupted save
    };
    // In the first row config.xml is torn, so the panel falls back to the default. The whole save
    // is kept as config.recovered-1.xml, the torn text as config.unreadable-1.xml, and one box
    // tells of both.
    const Row rows[] = {
        {"torn config.xml",
         {{"config.xml", torn}, {configSaving, whole}, {configSavingCut, cut}},
         "config.xml",
         {std::string(Creating) + recoveredLine + "config.recovered-1.xml." + KeptConfig},
         {{"config.recovered-1.xml", whole}, {"config.unreadable-1.xml", torn}, {"config.xml", DefaultTemplateText}},
         "Velquin",
         "config.recovered-1.xml"},
        {"torn picked template",
         {{"config.xml", Layout("Config")}, {"picked.xml", torn}, {pickedSaving, whole}},
         "picked.xml",
         {std::string(Reverting) + recoveredLine + "picked.recovered-1.xml."},
         {{"picked.recovered-1.xml", whole}, {"picked.xml", torn}, {"config.xml", Layout("Config")}},
         "Config",
         "picked.recovered-1.xml"},
        // Killed after its new layout was whole, before it took the
        // template's place.
        {"readable config.xml beside a whole save it does not hold",
         {{"config.xml", Layout("Config")}, {configSaving, whole}, {configSavingCut, cut}},
         "config.xml",
         {"config.xml holds the layout from before a save that was cut short." + recoveredLine +
          "config.recovered-1.xml."},
         {{"config.xml", Layout("Config")}, {"config.recovered-1.xml", whole}},
         "Config",
         "config.recovered-1.xml"},
        // Killed after the template was whole again.
        {"readable config.xml that holds the save beside it",
         {{"config.xml", whole}, {configSaving, whole}},
         "config.xml",
         {},
         {{"config.xml", whole}},
         "Saved",
         ""},
        // Files of the user's whose names look like a save's: no save of
        // this program made them, so they are not told of and stay.
        {"readable config.xml beside a copy of the user's",
         {{"config.xml", Layout("Config")}, {"config.xml.saving-mycopy", whole}},
         "config.xml",
         {},
         {{"config.xml", Layout("Config")}, {"config.xml.saving-mycopy", whole}},
         "Config",
         ""},
        {"torn picked template beside a copy of the user's",
         {{"config.xml", Layout("Config")}, {"picked.xml", torn}, {"picked.xml.saving-backup", whole}},
         "picked.xml",
         {std::string(Reverting)},
         {{"picked.xml", torn}, {"picked.xml.saving-backup", whole}, {"config.xml", Layout("Config")}},
         "Config",
         ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        {
            // Names are gathered before any file is removed, so the listing is not changed while
            // it is being read.
            wxDir folder(wxString::FromUTF8(m_dir.Path().c_str()));
            wxString name;
            std::vector<std::string> names;
            for (bool more = folder.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = folder.GetNext(&name))
                names.push_back(Utf8(name));
            for (const std::string& file : names)
                std::remove(m_dir.File(file).c_str());
        }
        for (const auto& file : row.files)
            m_dir.Write(file.first, file.second);
        FreshBoxes();

        KorvoPanel* panel = Open(wxString::FromUTF8(row.open.c_str()));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(BoxTexts(), row.boxes) << m_boxes->Describe();
        EXPECT_EQ(Utf8(panel->m_title), row.title);
        for (const auto& file : row.after)
            EXPECT_EQ(m_dir.Read(file.first), file.second) << file.first;
        EXPECT_TRUE(LeftoversOf("config.xml").empty() && LeftoversOf("picked.xml").empty())
            << "a leftover of the interrupted save stayed";
        // A recovered file may exist only in the row that names it.
        EXPECT_FALSE(m_dir.Exists("config.recovered-1.xml") && row.recovered != "config.recovered-1.xml");
        EXPECT_FALSE(m_dir.Exists("picked.recovered-1.xml") && row.recovered != "picked.recovered-1.xml");
        if (!row.recovered.empty())
        {
            // The user can open the named file as it stands.
            FreshBoxes();
            panel->m_templatePath = wxString::FromUTF8(row.recovered.c_str());
            panel->LoadTemplate();
            EXPECT_EQ(Utf8(panel->m_title), "Saved");
            EXPECT_TRUE(m_boxes->Boxes().empty()) << m_boxes->Describe();
        }
    }
}

namespace
{
// Zeroed first, so a failed stat, already recorded as a test failure, returns zeros instead of
// leftover bytes.
struct stat StatOf(const std::string& path)
{
    struct stat status;
    std::memset(&status, 0, sizeof(status));
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// Counts files including hidden ones, so a temporary file whose name starts with a dot is counted
// too.
int EntriesIn(const std::string& folder)
{
    int entries = 0;
    wxDir directory(wxString::FromUTF8(folder.c_str()));
    wxString name;
    for (bool more = directory.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = directory.GetNext(&name))
        ++entries;
    return entries;
}
}

// The template's own rights decide the outcome. A read-only file is refused even in a writable
// folder, and a writable file in a folder that takes no new file is refused too. A hard-linked
// writable file is rewritten in place with its inode, rights and link kept.
TEST_F(PanelTemplate, SaveFollowsTheRightsOfTheTemplateNotOfItsFolder)
{
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    panel->m_inputType = INPUT_BINARY;
    // The saving user must reach the folder under the test's own directory.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0711), 0);
    const std::string folder = m_dir.File("shared");
    const std::string file = folder + "/template.xml";
    const std::string link = folder + "/linked.xml";
    const std::string original = Layout("Shared");

    const struct
    {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
        bool hardLink;
        std::string refusal;   // empty: saved
    } rows[] = {
        {"read-only template in a folder the user may write", 0777, 0444, false,
         "it may not be written (Permission denied)"},
        // Rewritten in place with no whole copy beside it, a kill part-way
        // would leave neither layout.
        {"writable template in a folder that takes no file beside it", 0555, 0666, false,
         "its folder takes no new file (Permission denied)"},
        {"hard-linked template", 0777, 0666, true, ""},
    };
    // Each row first makes the folder writable again, since an earlier row may have left it
    // read-only. It then removes and rewrites the files before applying the row's rights.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        ::chmod(folder.c_str(), 0755);
        std::remove(file.c_str());
        std::remove(link.c_str());
        ::mkdir(folder.c_str(), 0755);
        m_dir.Write("shared/template.xml", original);
        ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
        if (row.hardLink)
        {
            ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        // The inode is read before the save, so a save that put a new file in the template's place
        // shows up as a changed inode.
        const ino_t inode = StatOf(file).st_ino;

        panel->m_templatePath = wxString::FromUTF8(file.c_str());
        FreshBoxes();
        {
            // The save runs only while asUser exists, and that scope ends before the checks.
            UnprivilegedSave asUser;
            Save(panel);
        }
        const bool saved = row.refusal.empty();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{saved ? "Template saved" : RefusedSave(file, row.refusal)});
        const std::string content = m_dir.Read("shared/template.xml");
        if (saved)
        {
            EXPECT_NE(content.find("INPUT_BINARY"), std::string::npos) << content;
        }
        else
        {
            EXPECT_EQ(content, original) << "a refused save changed the template";
        }
        EXPECT_EQ(StatOf(file).st_mode & 07777, row.fileMode) << "the template's rights changed";
        EXPECT_EQ(StatOf(file).st_ino, inode) << "the template was replaced by another file";
        if (row.hardLink)
        {
            EXPECT_EQ(StatOf(link).st_ino, inode) << "the hard link was cut";
            EXPECT_EQ(m_dir.Read("shared/linked.xml"), content);
        }
        // One entry, or two with the hard link; any more is a leftover temporary file.
        EXPECT_EQ(EntriesIn(folder), row.hardLink ? 2 : 1) << "a temporary file was left behind";
    }
    ::chmod(folder.c_str(), 0755);
}

// A load that fails part-way leaves everything the panel shows, and its
// template path, as it was: the Save that follows writes the same file.
TEST_F(PanelTemplate, FailedLoadLeavesThePanelAsItWasAndSaveWritesTheSameFile)
{
    m_dir.Write("input_ascii.xml", AsciiDescription);
    m_dir.Write("config.xml", Layout("Config"));
    m_dir.Write("mine.xml", Layout("Mine"));
    KorvoPanel* panel = Open("mine.xml");
    ASSERT_NE(panel, nullptr) << m_boxes->Describe();
    std::unique_ptr<WidgetType> type(new WidgetType(wxT("Made Here"), 0, 100));
    // Ten widgets and background mode 2 are saved first. The saved text, the widget pointers and
    // the record count are the state each failed load must leave unchanged.
    for (int i = 0; i < 10; ++i)
        panel->m_widgets.push_back(new GenericWidget(panel, type.get(), 10 * i, 40, i, 1, "L", "V", 1, 0, 1, -1, -1,
                                                     -1, -1, wxColour(), 0, "", "", -1));
    panel->m_backgroundMode = 2;
    Save(panel);
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Template saved"});
    const std::string saved = m_dir.Read("mine.xml");
    const std::vector<GenericWidget*> widgets = panel->m_widgets;
    const std::size_t fields = panel->m_fields.size();
    ASSERT_EQ(fields, 3u);

    // Root with 40 nested a elements is 41 levels, beyond the limit of 32 named in the expected
    // text.
    std::string nested = "<root>";
    for (int level = 0; level < 40; ++level)
        nested += "<a>";
    for (int level = 0; level < 40; ++level)
        nested += "</a>";
    nested += "</root>";
    const struct
    {
        const char* what;
        std::map<std::string, std::string> files;   // written over the good ones for this row
        std::string thrown;
        std::vector<std::string> boxes;
    } rows[] = {
        {"the template's root is not root", {{"mine.xml", Declared("<layout><widgetList/></layout>")}},
         "Cannot read mine.xml: its root element is not \"root\".", {}},
        {"its description's root is not root", {{"input_ascii.xml", Declared("<desc/>")}},
         "Cannot read input_ascii.xml: its root element is not \"root\".", {}},
        {"its description is beyond the limits", {{"input_ascii.xml", Declared(nested)}},
         "Cannot read input_ascii.xml: its elements are nested deeper than 32 levels.", {}},
        {"unreadable, and config.xml it reverts to is refused",
         {{"mine.xml", "not XML"}, {"config.xml", Declared("<layout/>")}},
         "Cannot read config.xml: its root element is not \"root\".", {Reverting}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Good files are written again before each row, so only the row's own files are broken.
        m_dir.Write("input_ascii.xml", AsciiDescription);
        m_dir.Write("config.xml", Layout("Config"));
        m_dir.Write("mine.xml", saved);
        for (const auto& file : row.files)
            m_dir.Write(file.first, file.second);
        FreshBoxes();
        wxString thrown = wxT("nothing thrown");
        try
        {
            panel->LoadTemplate();
        }
        catch (const wxString& text)
        {
            thrown = text;
        }
        EXPECT_EQ(Utf8(thrown), row.thrown);
        EXPECT_EQ(BoxTexts(), row.boxes) << m_boxes->Describe();
        // Compared as pointers: the very same widget objects must remain, not rebuilt copies.
        EXPECT_EQ(panel->m_widgets, widgets) << "the failed load replaced the widgets";
        EXPECT_EQ(panel->m_fields.size(), fields);
        EXPECT_EQ(Utf8(panel->m_title), "Mine");
        EXPECT_EQ(panel->m_backgroundMode, 2);
        EXPECT_EQ(Utf8(panel->m_templatePath), "mine.xml");

        m_dir.Write("input_ascii.xml", AsciiDescription);
        m_dir.Write("mine.xml", saved);
        FreshBoxes();
        // With the files good again, the save must write exactly the text saved before, so the
        // failed load left no half-read layout in the panel.
        Save(panel);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Template saved"});
        EXPECT_EQ(m_dir.Read("mine.xml"), saved) << "the save after a failed load wrote another layout";
    }
}

TEST(PanelTemplateWidgets, AddWidgetStopsAtTheNumberOfWidgetsTheLoaderTakes)
{
    TempWorkDir dir(true);
    MainWindow::GetInstance();
    if (!CatalogueAvailable())
        GTEST_SKIP() << "no widget catalogue in this build";
    dir.Write("config.xml", Declared("<root><background filename=\"\" type=\"0\"/><input type=\"CSV\"/>"
                                     "<title string=\"Full\"/><widgetList>"
                                     "<widget id=\"0\" type=\"Value Display\" x=\"10\" y=\"40\"/></widgetList></root>"));
    MessageBoxRecorder boxes;
    KorvoPanel* panel = new KorvoPanel(wxEmptyString, wxEmptyString, "config.xml", true);
    ASSERT_EQ(panel->m_widgets.size(), 1u);
    // The toolkit takes minutes to lay out the controls of a thousand
    // widgets on one panel. The limit counts the panel's widgets and nothing
    // else, so one widget stands for the 999 the panel holds; it is saved
    // 999 times, as that many widgets would be.
    GenericWidget* first = panel->m_widgets[0];
    // The limit is 1000, as the box text states. The list is filled to 999 with one pointer, so
    // the first add reaches the limit and the second is refused.
    panel->m_widgets.assign(MaxTemplateWidgets - 1, first);
    auto add = [panel]() {
        panel->AddOrUpdateWidget(NULL, wxT("Value Display"), 1, wxT("Added"), wxEmptyString, 1, 0, -1, -1, -1, -1,
                                 wxColour(), 0, 0, 0, -1, wxEmptyString, wxEmptyString, -1);
    };
    add();
    EXPECT_EQ(panel->m_widgets.size(), MaxTemplateWidgets);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();

    const std::string full = "No widget can be added: a template holds at most 1000 widgets.";
    add();
    EXPECT_EQ(panel->m_widgets.size(), MaxTemplateWidgets) << "a widget beyond what any load takes was added";
    // The add dialog checks the limit before it opens, so it shows the same box and no window
    // labelled Add Widget appears.
    panel->ShowAddWidgetDialog();
    EXPECT_EQ(BoxMessages(boxes), (std::vector<std::string>{full, full}));
    for (const MessageBoxRecorder::Box& box : boxes.Boxes())
    {
        EXPECT_EQ(Utf8(box.caption), "Error");
        EXPECT_EQ(box.style, wxOK | wxICON_ERROR);
    }
    for (wxWindow* window : wxTopLevelWindows)
        EXPECT_NE(Utf8(window->GetLabel()), "Add Widget") << "the widget editor opened for a widget it cannot add";

    // What was saved loads without a refusal.
    wxCommandEvent request(EVT_SAVE_TEMPLATE, 120);
    panel->GetEventHandler()->ProcessEvent(request);
    // The two refusal boxes come first, so only the last box belongs to the save.
    EXPECT_EQ(BoxMessages(boxes).back(), "Template saved");
    const std::string saved = dir.Read("config.xml");
    std::size_t widgetElements = 0;
    for (std::size_t at = saved.find("<widget "); at != std::string::npos; at = saved.find("<widget ", at + 1))
        ++widgetElements;
    EXPECT_EQ(widgetElements, MaxTemplateWidgets);
    wxXmlDocument document;
    wxString refusal;
    // LoadTemplateFile must accept the 1000 widget elements just saved, giving no refusal text.
    EXPECT_TRUE(LoadTemplateFile(wxT("config.xml"), document, &refusal)) << Utf8(refusal);

    // Each widget once again before the panel deletes them.
    panel->m_widgets.erase(std::remove(panel->m_widgets.begin() + 1, panel->m_widgets.end(), first),
                           panel->m_widgets.end());
    // Leaves the first widget and the one added, so each object appears only once when the panel
    // closes.
    ASSERT_EQ(panel->m_widgets.size(), 2u);
    panel->Close(true);
    PumpEvents(10);
}

// One label of 5 MiB, that is 5,242,880 characters, makes the saved text larger than 4 MB. The
// save is refused because the result could not be read back, and config.xml keeps its old text.
TEST_F(PanelTemplate, SaveRefusesALayoutThatWouldNotLoadAgain)
{
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    std::unique_ptr<WidgetType> type(new WidgetType(wxT("Made Here"), 0, 100));
    panel->m_widgets.push_back(new GenericWidget(panel, type.get(), 0, 40, 0, 1,
                                                 wxString(std::string(5u << 20, 'x')), "", 1, 0, 1, -1, -1, -1, -1,
                                                 wxColour(), 0, "", "", -1));
    Save(panel);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error saving template\n\nCannot save config.xml: the saved template "
                                                   "could not be read again (it is larger than 4 MB)."});
    EXPECT_EQ(m_dir.Read("config.xml"), Layout("Config"));
}

// A folder that takes no new file stops a save that needs a whole copy
// beside the template, whoever saves: the superuser as well.
TEST_F(PanelTemplate, SaveInAFolderThatTakesNoNewFileSaysWhyAndPointsToSaveAs)
{
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    // The test directory is set to 0755 so the saving user can reach the shut folder inside it.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m_dir.File("shut").c_str(), 0755), 0);
    m_dir.Write("shut/layout.xml", Layout("Shut"));
    ASSERT_EQ(::chmod(m_dir.File("shut/layout.xml").c_str(), 0666), 0);
    panel->m_templatePath = "shut/layout.xml";
    panel->m_inputType = INPUT_BINARY;
    {
        ClosedFolder closed(m_dir.File("shut"));
        std::unique_ptr<UnprivilegedSave> asUser(closed.ByRightsOnly() ? new UnprivilegedSave : nullptr);
        Save(panel);
    }
    ASSERT_EQ(m_boxes->Boxes().size(), 1u) << m_boxes->Describe();
    // Only the start and end of the box are fixed, because the reason in parentheses comes from
    // the system. It must not be empty.
    const std::string box = BoxTexts()[0];
    const std::string before = "Error saving template\n\nCannot save shut/layout.xml: its folder takes no new file (";
    const std::string after = ").\nTemplate > Save as can save the layout elsewhere.";
    EXPECT_EQ(box.substr(0, before.size()), before) << box;
    EXPECT_TRUE(box.size() > before.size() + after.size() && box.substr(box.size() - after.size()) == after) << box;
    EXPECT_EQ(Utf8(m_boxes->Boxes()[0].caption), "Error");
    EXPECT_EQ(m_dir.Read("shut/layout.xml"), Layout("Shut"));
}

// A hard-linked template is rewritten in place with its new layout whole
// beside it. Killed at any call of that save, the next load shows the old or
// the new layout, or names the file that holds the new one and shows
// config.xml, as the README says.
TEST_F(PanelTemplate, NextLoadAfterAKillAtAnyCallOfAHardLinkedSave)
{
    if (!SaveFaultInjection::Available())
        GTEST_SKIP() << "strace cannot trace processes here (install strace; ptrace must be allowed)";
    const std::string before = Layout("Before");
    const std::string after = Layout("After, and with a longer title than before");
    const std::string target = m_dir.File("save/layout.xml");
    const std::string link = m_dir.File("linked.xml");
    // Rebuilds the save folder with the old layout, its hard link outside it, and a readable
    // config.xml, so each kill starts from the same files.
    auto prepare = [&]() {
        std::remove(link.c_str());
        std::system(("rm -rf " + m_dir.File("save")).c_str());
        ASSERT_EQ(::mkdir(m_dir.File("save").c_str(), 0755), 0);
        m_dir.Write("save/layout.xml", before);
        ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
        m_dir.Write("config.xml", Layout("Config"));
    };
    prepare();
    // Trace runs the save once to completion. It must exit with code 0 and yield at least one call
    // to kill at.
    const SaveFaultInjection save({VELQUIN_TEMPLATE_SAVE_PROCESS, target, after});
    int status = 0;
    const std::vector<SaveFaultInjection::Call> calls = save.Trace(m_dir.File("save"), status);
    ASSERT_EQ(SaveFaultInjection::ExitCode(status), 0);
    ASSERT_FALSE(calls.empty());
    int torn = 0;
    for (const SaveFaultInjection::Call& call : calls)
    {
        SCOPED_TRACE("killed at " + call.line);
        prepare();
        // For each call the save runs again from fresh files and is killed there. Whatever is
        // left, the next open must succeed.
        ASSERT_TRUE(SaveFaultInjection::Killed(save.Run(call, SaveFaultInjection::KILL)));
        const std::string left = m_dir.Read("save/layout.xml");
        bool wholeCopyBeside = false;
        {
            wxDir folder(wxString::FromUTF8(m_dir.File("save").c_str()));
            wxString name;
            for (bool more = folder.GetFirst(&name, wxT("layout.xml.saving-*")); more; more = folder.GetNext(&name))
                wholeCopyBeside = wholeCopyBeside || m_dir.Read("save/" + Utf8(name)) == after;
        }
        FreshBoxes();
        KorvoPanel* panel = Open("save/layout.xml");
        ASSERT_NE(panel, nullptr) << m_boxes->Describe();
        // If the old or new layout is left, the title follows it and the path stays. An old
        // template with a whole new copy beside it is told in one box and the copy is kept as
        // layout.recovered-1.xml; otherwise no box is shown.
        if (left == before || left == after)
        {
            EXPECT_EQ(Utf8(panel->m_title), left == before ? "Before" : "After, and with a longer title than before");
            EXPECT_EQ(Utf8(panel->m_templatePath), "save/layout.xml");
            if (wholeCopyBeside && left == before)
            {
                EXPECT_EQ(BoxTexts(), std::vector<std::string>{"save/layout.xml holds the layout from before a save "
                                                               "that was cut short.\nThe layout of an interrupted "
                                                               "save was kept as save/layout.recovered-1.xml."});
                EXPECT_EQ(m_dir.Read("save/layout.recovered-1.xml"), after);
            }
            else
                EXPECT_TRUE(m_boxes->Boxes().empty()) << m_boxes->Describe();
        }
        else
        {
            // If neither layout is left, the template must start with '!'. The new layout is kept
            // beside it, config.xml is shown instead, and the torn file is left unchanged.
            ++torn;
            EXPECT_EQ(left[0], '!') << "a torn template reads as some other text";
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(Reverting) + "\nThe layout of an interrupted save "
                                                           "was kept as save/layout.recovered-1.xml."});
            EXPECT_EQ(m_dir.Read("save/layout.recovered-1.xml"), after);
            EXPECT_EQ(Utf8(panel->m_title), "Config");
            EXPECT_EQ(Utf8(panel->m_templatePath), "config.xml");
            EXPECT_EQ(m_dir.Read("save/layout.xml"), left) << "the torn template was changed";
        }
        EXPECT_EQ(m_dir.Read("linked.xml"), m_dir.Read("save/layout.xml")) << "the hard link was cut";
        // grep -q exits with 0 on a match, so the check requires that no entry in the save folder
        // contains "saving-".
        EXPECT_EQ(std::system(("ls -A " + m_dir.File("save") + " | grep -q saving-").c_str()) == 0, false)
            << "a leftover of the interrupted save stayed";
        // The panel for this kill is closed and removed from m_panels at once, so the fixture does
        // not close it again.
        m_panels.back()->Close(true);
        m_panels.pop_back();
        PumpEvents(5);
    }
    // At least one kill must land inside the rewrite in place, or the torn branch above was never
    // reached.
    EXPECT_GT(torn, 0) << "no kill came during the rewrite in place";
}

// A hard-linked template rewritten in place while its calls fail one at a
// time: the box says what the template holds afterwards. The new layout
// whatever call failed: "Template saved", or the error and that it holds the
// new layout; the old one: the error, and nothing kept; a template left
// unreadable: the file that holds the new layout, which it does.
TEST_F(PanelTemplate, BoxAfterEachFailedCallOfARewriteInPlaceSaysWhatTheTemplateHolds)
{
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    const std::string before = Layout("Before");
    auto prepare = [&]() {
        std::remove(m_dir.File("linked.xml").c_str());
        std::system(("rm -rf " + m_dir.File("save")).c_str());
        ASSERT_EQ(::mkdir(m_dir.File("save").c_str(), 0755), 0);
        m_dir.Write("save/layout.xml", before);
        ASSERT_EQ(::link(m_dir.File("save/layout.xml").c_str(), m_dir.File("linked.xml").c_str()), 0);
    };
    panel->m_templatePath = "save/layout.xml";
    panel->m_inputType = INPUT_BINARY;
    // Faults are injected in this process. The template is given both by absolute and by relative
    // path.
    const SaveFaultsInThisProcess faults({m_dir.File("save/layout.xml"), "save/layout.xml"});
    auto save = [&]() { Save(panel); };
    prepare();
    std::vector<SaveFaultInjection::Call> calls;
    // Trace runs the save once while recording its calls. The save must succeed and rewrite the
    // hard-linked file in place, so linked.xml shows the new text too.
    if (!faults.Trace(save, calls))
        GTEST_SKIP() << "strace cannot attach to this process (install strace; ptrace must be allowed)";
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Template saved"});
    ASSERT_FALSE(calls.empty());
    const std::string after = m_dir.Read("save/layout.xml");
    ASSERT_NE(after.find("INPUT_BINARY"), std::string::npos) << "the save itself went wrong";
    ASSERT_EQ(m_dir.Read("linked.xml"), after) << "not rewritten in place";

    const std::string heldNew = "Error saving template\n\nsave/layout.xml holds the new layout, but an error was "
                                "reported as it was rewritten (Input/output error).\nTemplate > Save as can save the "
                                "layout elsewhere.";
    const std::string torn = RefusedSave("save/layout.xml", "it could not be rewritten (Input/output error); it was "
                                                            "left unreadable, and the new layout was kept as "
                                                            "save/layout.recovered-1.xml");
    // Counts each kind of outcome. At the end at least one new-after-error, one old and one torn
    // case are required, so every branch below was reached.
    std::map<std::string, int> told;
    for (const SaveFaultInjection::Call& call : calls)
    {
        SCOPED_TRACE("failed at " + call.line);
        prepare();
        FreshBoxes();
        // Runs the save again from fresh files with that one call failing, and exactly one box
        // must follow.
        ASSERT_TRUE(faults.Fail(call, save));
        ASSERT_EQ(m_boxes->Boxes().size(), 1u) << m_boxes->Describe();
        const std::string box = BoxTexts()[0];
        const std::string now = m_dir.Read("save/layout.xml");
        EXPECT_EQ(m_dir.Read("linked.xml"), now) << "the hard link was cut";
        if (now == after)
        {
            EXPECT_TRUE(box == "Template saved" || box == heldNew) << box;
            EXPECT_FALSE(m_dir.Exists("save/layout.recovered-1.xml")) << "a copy of the template was named";
            ++told[box == heldNew ? "new after an error" : "saved"];
        }
        else if (now == before)
        {
            // "Error saving template" is 21 characters long.
            EXPECT_EQ(box.substr(0, 21), "Error saving template") << box;
            EXPECT_EQ(box.find("new layout"), std::string::npos) << box;
            EXPECT_FALSE(m_dir.Exists("save/layout.recovered-1.xml")) << "a save not made named a copy";
            ++told["old"];
        }
        else
        {
            EXPECT_EQ(now.substr(0, 1), "!") << "neither the old nor the new layout nor marked unreadable:\n" << now;
            EXPECT_EQ(box, torn);
            EXPECT_EQ(m_dir.Read("save/layout.recovered-1.xml"), after);
            ++told["torn"];
        }
    }
    EXPECT_GT(told["new after an error"], 0);
    EXPECT_GT(told["old"], 0);
    EXPECT_GT(told["torn"], 0);
}

// The path names a symbolic link in links. The save must write through it to the file it names and
// keep the link and its text. It must refuse a link that dangles or names itself, creating nothing
// at the missing name.
TEST_F(PanelTemplate, SaveThroughASymbolicLinkWritesTheFileLinkedOrIsRefused)
{
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    panel->m_inputType = INPUT_BINARY;
    const struct
    {
        const char* what;
        std::string names;   // what links/layout.xml names
        bool saved;
    } rows[] = {
        {"relative, from its own folder", "../real/layout.xml", true},
        {"absolute", m_dir.File("real/layout.xml"), true},
        {"dangling", "../real/gone.xml", false},
        {"a loop", "layout.xml", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::system(("rm -rf " + m_dir.File("links") + " " + m_dir.File("real")).c_str());
        ASSERT_EQ(::mkdir(m_dir.File("links").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_dir.File("real").c_str(), 0755), 0);
        m_dir.Write("real/layout.xml", Layout("Real"));
        // In the loop row the link, named layout.xml, holds "layout.xml" relative to its own
        // folder, so it names itself.
        ASSERT_EQ(::symlink(row.names.c_str(), m_dir.File("links/layout.xml").c_str()), 0);
        panel->m_templatePath = "links/layout.xml";
        FreshBoxes();
        Save(panel);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{row.saved ? "Template saved" : "Error saving template"});
        struct stat status;
        ASSERT_EQ(::lstat(m_dir.File("links/layout.xml").c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced by a file";
        char named[4096];
        // readlink writes no terminator and returns -1 on failure, so the length is clamped at 0
        // and then used to build the string.
        const ssize_t length = ::readlink(m_dir.File("links/layout.xml").c_str(), named, sizeof(named));
        EXPECT_EQ(std::string(named, std::size_t(std::max<ssize_t>(length, 0))), row.names);
        EXPECT_EQ(m_dir.Read("real/layout.xml").find("INPUT_BINARY") != std::string::npos, row.saved);
        EXPECT_FALSE(m_dir.Exists("real/gone.xml"));
    }
}

// Run only by the superuser: the file is given to the nobody user with mode 0640. After the save
// its owner, group and mode must be unchanged.
TEST_F(PanelTemplate, SaveKeepsTheOwnerOfTheTemplate)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can save a template that another user owns";
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    m_dir.Write("theirs.xml", Layout("Theirs"));
    const std::string file = m_dir.File("theirs.xml");
    ASSERT_EQ(::chown(file.c_str(), UnprivilegedSave::NobodyId, UnprivilegedSave::NobodyId), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    panel->m_inputType = INPUT_BINARY;
    panel->m_templatePath = "theirs.xml";
    Save(panel);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Template saved"});
    EXPECT_NE(m_dir.Read("theirs.xml").find("INPUT_BINARY"), std::string::npos);
    const struct stat status = StatOf(file);
    EXPECT_EQ(status.st_uid, UnprivilegedSave::NobodyId) << "the save made the template another user's";
    EXPECT_EQ(status.st_gid, UnprivilegedSave::NobodyId);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Copying onto the same file under any of these names must leave its content as it was, while the
// path still moves to the name given.
TEST_F(PanelTemplate, CopyTemplateToOtherPathsAndTheSameFile)
{
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    const std::string original = m_dir.Read("config.xml");
    ASSERT_EQ(::symlink("config.xml", m_dir.File("link.xml").c_str()), 0);
    ASSERT_EQ(::link(m_dir.File("config.xml").c_str(), m_dir.File("hard.xml").c_str()), 0);

    struct Row
    {
        const char* what;
        std::string target;
    };
    const Row sameFile[] = {
        {"exactly the same text", "config.xml"},
        {"a dot path", "./config.xml"},
        {"the absolute path", m_dir.File("config.xml")},
        {"a symbolic link", "link.xml"},
        {"a hard link", "hard.xml"},
    };
    for (const Row& row : sameFile)
    {
        SCOPED_TRACE(row.what);
        panel->m_templatePath = "config.xml";
        panel->CopyTemplateTo(wxString::FromUTF8(row.target.c_str()));
        EXPECT_EQ(m_dir.Read("config.xml"), original) << "the template was emptied by copying it onto itself";
        EXPECT_EQ(Utf8(panel->m_templatePath), row.target);
    }

    // A real copy: later saves write the new file only.
    panel->m_templatePath = "config.xml";
    panel->CopyTemplateTo("copy.xml");
    EXPECT_EQ(Utf8(panel->m_templatePath), "copy.xml");
    EXPECT_EQ(m_dir.Read("copy.xml"), original);
    panel->m_inputType = INPUT_BINARY;
    Save(panel);
    EXPECT_NE(m_dir.Read("copy.xml").find("INPUT_BINARY"), std::string::npos);
    EXPECT_EQ(m_dir.Read("config.xml"), original);

    // A source that cannot be opened makes no file; the save reports.
    FreshBoxes();
    panel->m_templatePath = "gone.xml";
    panel->CopyTemplateTo("target.xml");
    EXPECT_EQ(Utf8(panel->m_templatePath), "target.xml");
    EXPECT_FALSE(m_dir.Exists("target.xml"));
    Save(panel);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error saving template"});

    // A target that cannot be opened: the path moves on, the save reports.
    FreshBoxes();
    panel->m_templatePath = "config.xml";
    panel->CopyTemplateTo("no/such/dir.xml");
    EXPECT_EQ(Utf8(panel->m_templatePath), "no/such/dir.xml");
    Save(panel);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error saving template"});
    EXPECT_EQ(m_dir.Read("config.xml"), original);
}

namespace
{
// Hands the panel a data report of an ASCII text, as its reader thread would.
void SendAscii(KorvoPanel* panel, const std::string& text)
{
    // Copies at most the size of the packet buffer, while count is set to the text's full length.
    WifiEvent report(EVT_WIFI_DATA);
    std::memcpy(report.m_packet.bytes, text.data(), std::min(text.size(), sizeof(report.m_packet.bytes)));
    report.m_packet.count = int(text.size());
    panel->OnThreadEvent(report);
}
}

// Four widgets bound to signals 1, 2, -1 and 42 start at -1. Reports are then sent by hand through
// OnThreadEvent, as ASCII text, as positional readings, or as a loss.
TEST_F(PanelTemplate, DataReportsReachTheWidgetsOfCompletePacketsOnly)
{
    m_dir.Write("input_ascii.xml", AsciiDescription);
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->m_ready);
    std::unique_ptr<WidgetType> type(new WidgetType(wxT("test"), 0, 100));
    auto add = [&](int signal) {
        GenericWidget* widget = new GenericWidget(panel, type.get(), 0, 0, int(panel->m_widgets.size()), signal, "",
                                                  "", 1, 0, 1, -1, -1, -1, -1, wxColour(), 0, "", "", -1);
        widget->m_value = -1;
        panel->m_widgets.push_back(widget);
        return widget;
    };
    GenericWidget* integer = add(1);
    GenericWidget* level = add(2);
    GenericWidget* check = add(-1);
    GenericWidget* nothing = add(42);
    integer->m_textValue = "kept";

    // "5" goes to Count and "OK" passes the check. "1.5" goes to Level, whose formula gives 3. The
    // widgets with signals -1 and 42 show ERROR, as the test expects for both.
    SendAscii(panel, "$,5;OK,1.5,#");
    EXPECT_EQ(integer->m_value, 5.0f);
    EXPECT_EQ(Utf8(integer->m_textValue), "kept") << "a number leaves the text member alone";
    EXPECT_EQ(level->m_value, 3.0f);
    EXPECT_EQ(Utf8(check->m_textValue), "ERROR");
    EXPECT_EQ(Utf8(nothing->m_textValue), "ERROR");

    // KO fails the check record, so the whole packet is dropped: neither the widgets nor the
    // records change.
    SendAscii(panel, "$,8,KO,2,#");
    EXPECT_EQ(integer->m_value, 5.0f) << "a discarded packet updates no widget";
    EXPECT_EQ(panel->FindSignal(1).intValue, 5) << "a discarded packet changes no record";

    SendAscii(panel, "$,9");
    EXPECT_EQ(integer->m_value, 5.0f) << "a packet that ends early is shown";
    EXPECT_EQ(panel->FindSignal(1).intValue, 5) << "a packet that ends early changes a record";
    EXPECT_EQ(level->m_value, 3.0f);

    // Type 7 decodes nothing, yet the widgets are still refreshed from the records, so 11 set by
    // hand on record 0 reaches the Count widget.
    panel->m_inputType = 7;   // decodes nothing, still updates from the records
    panel->m_fields[0].intValue = 11;
    SendAscii(panel, "garbage");
    EXPECT_EQ(integer->m_value, 11.0f);

    panel->m_inputType = INPUT_MODBUS;
    // Modbus readings come by position in record order: position 0 is Count and position 2 is
    // Level, so 4 through x*2 gives 8.
    WifiEvent poll(EVT_WIFI_DATA);
    poll.m_packet.values[0] = 21;
    poll.m_packet.values[2] = 4;
    poll.m_packet.valueStates[0] = POLL_VALUE_READ;
    poll.m_packet.valueStates[2] = POLL_VALUE_READ;
    panel->OnThreadEvent(poll);
    EXPECT_EQ(integer->m_value, 21.0f);
    EXPECT_EQ(level->m_value, 8.0f) << "position 2 through its formula x*2";

    poll.m_packet.values[0] = 0;
    // Position 0 is no longer marked as read, so Count keeps 21, while Level takes 6*2 = 12.
    poll.m_packet.valueStates[0] = POLL_VALUE_NONE;
    poll.m_packet.values[2] = 6;
    panel->OnThreadEvent(poll);
    EXPECT_EQ(integer->m_value, 21.0f) << "a place without a reading keeps the value the module gave";
    EXPECT_EQ(level->m_value, 12.0f);

    // While m_ready is false, both a data report and a loss report are ignored. Once it is true,
    // the loss shows one Connection Lost error box.
    panel->m_ready = false;
    SendAscii(panel, "$,1,OK,1,#");
    WifiEvent lost(EVT_WIFI_LOST);
    panel->OnThreadEvent(lost);
    EXPECT_EQ(integer->m_value, 21.0f) << "reports before the panel is ready change nothing";
    EXPECT_TRUE(m_boxes->Boxes().empty()) << m_boxes->Describe();

    panel->m_ready = true;
    panel->OnThreadEvent(lost);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Connection Lost"});
    EXPECT_EQ(Utf8(m_boxes->Boxes().at(0).caption), "Error");
    EXPECT_EQ(m_boxes->Boxes().at(0).style, wxOK | wxICON_ERROR);
}

// FindSignal returns the first record with a given id, so the copy named "second" is never found.
// An unknown id gives id -1, a type outside integer..list, and empty name and choices. 523/10-40 =
// 12.3, and an unknown variable y gives NaN.
TEST_F(PanelTemplate, FindSignalAndEvaluateFormula)
{
    m_dir.Write("input_ascii.xml", AsciiDescription);
    m_dir.Write("config.xml", Layout("Config"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    panel->m_fields.push_back(panel->m_fields[0]);
    panel->m_fields.back().name = "second";
    EXPECT_EQ(Utf8(panel->FindSignal(1).name), "Count") << "the first record of an id";
    const InputField none = panel->FindSignal(99);
    EXPECT_EQ(none.id, -1);
    EXPECT_TRUE(none.type < FIELD_INTEGER || none.type > FIELD_LIST);
    EXPECT_TRUE(none.name.empty() && none.choices.empty());
    EXPECT_FLOAT_EQ(panel->EvaluateFormula("x/10-40", 523), 12.3f);
    EXPECT_TRUE(std::isnan(panel->EvaluateFormula("y+1", 1)));
}

namespace
{
// Root holds depth-1 nested a elements, so the whole nesting is depth levels. Reserving 8
// characters per level covers the seven that each a pair adds.
std::string NestedRoot(int depth)
{
    std::string text = "<root>";
    text.reserve(std::size_t(depth) * 8);
    for (int level = 1; level < depth; ++level)
        text += "<a>";
    for (int level = 1; level < depth; ++level)
        text += "</a>";
    return text + "</root>";
}
}

// Three templates beyond the limits. Nesting past 32 in config.xml makes it be replaced by the
// default and kept aside. 1001 widgets (ids 0 to 1000) or a 50 MiB title in a picked file make the
// panel revert to config.xml. The reason follows the usual text after a blank line.
TEST_F(PanelTemplate, TemplatesBeyondTheLimitsAreRefusedWithTheirReason)
{
    std::string manyWidgets;
    for (int i = 0; i <= 1000; ++i)
        manyWidgets += "<widget type=\"Lamp\" id=\"" + std::to_string(i) + "\"/>";
    const struct
    {
        const char* what;
        std::string open;
        std::string content;
        std::string box;
        std::string title;   // of the layout shown after the box
    } rows[] = {
        {"200,000 nested elements in config.xml", "config.xml", Declared(NestedRoot(200000)),
         std::string(Creating) + "\n\nCannot read config.xml: its elements are nested deeper than 32 levels." +
             "\nThe unreadable file was kept as config.unreadable-1.xml.",
         "Velquin"},
        {"1001 widgets", "picked.xml",
         Declared("<root><background filename=\"\" type=\"0\"/><input type=\"CSV\"/><title string=\"Many\"/>"
                  "<widgetList>" + manyWidgets + "</widgetList></root>"),
         std::string(Reverting) + "\n\nCannot read picked.xml: it holds more than 1000 widgets.", "Config"},
        {"a 50 MB attribute", "picked.xml",
         Declared("<root><title string=\"" + std::string(50u << 20, 'x') + "\"/></root>"),
         std::string(Reverting) + "\n\nCannot read picked.xml: it is larger than 4 MB.", "Config"},
    };
    for (const auto& row : rows)
    {
        FreshBoxes();
        m_dir.Write("config.xml", Layout("Config"));
        m_dir.Write(row.open, row.content);
        KorvoPanel* panel = Open(row.open);
        ASSERT_NE(panel, nullptr) << row.what;
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{row.box}) << row.what;
        EXPECT_EQ(Utf8(panel->m_title), row.title) << row.what;
        EXPECT_TRUE(panel->m_widgets.empty()) << row.what;
    }
}

TEST_F(PanelTemplate, DescriptionBeyondTheLimitsIsRefusedWithItsReason)
{
    // A description nested too deep makes opening a template that needs it throw, naming the file.
    // A template with "CSV" opens without reading it.
    const std::string deep = Declared(NestedRoot(200000));
    const std::string reason = "Cannot read input_ascii.xml: its elements are nested deeper than 32 levels.";
    m_dir.Write("input_ascii.xml", deep);
    m_dir.Write("config.xml", Layout("Config", "INPUT_ASCII"));
    wxString thrown = wxT("nothing thrown");
    EXPECT_EQ(Open("config.xml", &thrown), nullptr) << "the panel opened without its description";
    EXPECT_EQ(Utf8(thrown), reason);

    // The input-type chooser has no one to throw to: the box says it.
    m_dir.Write("config.xml", Layout("Config", "CSV"));
    KorvoPanel* panel = Open("config.xml");
    ASSERT_NE(panel, nullptr);
    panel->SetInputType(INPUT_ASCII);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{reason});
    EXPECT_TRUE(panel->m_fields.empty());
}
