/*
 * Checks how WidgetFactory::GetInstance builds its process-wide catalogue from a scrambled
 * types.dat: a missing or unreadable file gives a null factory and exactly one critical message
 * box, while a readable one fills each WidgetType's numbers, file names and pictures from the XML.
 * Helpers build documents around a fixed prolog, pad them to exact lengths, scramble them either
 * through ScrambleCatalogueBytes or through an explicit key schedule, and write them and pictures
 * into the fixture's TempWorkDir. Every test writes its files first and only then calls
 * GetInstance, because that call does the reading; MessageBoxRecorder and RecordingLog must exist
 * before it to catch what the load reports. ShippedCatalogueTest instead loads the catalogue and
 * icons shipped with the program and checks that their geometry agrees.
 */
#include "CatalogueCipher.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "WidgetFactory.h"
#include "WidgetType.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

// The catalogue is a process-wide singleton: every test here runs in a
// process of its own (see tests/CMakeLists.txt), so each starts without one.

namespace
{
// These are compared with the box text by wxString equality, so any change in the loader's wording
// fails the tests.
const char* const NotFound = "File types.dat not found, please reinstall.";
const char* const Malformed = "Malformed types.dat, please reinstall.";
// The prolog's length counts toward the exact totals that CatalogueOfLength and StraddlingDocument
// aim for.
const std::string Prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The document is taken by value, so the caller's text stays plain and the scrambled copy is
// returned.
std::string Scrambled(std::string document)
{
    ScrambleCatalogueBytes(reinterpret_cast<unsigned char*>(&document[0]), document.size(), 0);
    return document;
}

// The bytes are scrambled before writing; a plain document under this name is refused as malformed
// (see the "plain, unscrambled document" row).
void WriteCatalogue(const TempWorkDir& dir, const std::string& document)
{
    dir.Write("types.dat", Scrambled(document));
}

// The result is unscrambled; callers pass it through WriteCatalogue or Scrambled before it reaches
// the file.
std::string Catalogue(const std::string& widgets)
{
    return Prolog + "<root>" + widgets + "</root>";
}

// A document of exactly the given length: the padding is a comment before the root's end.
std::string CatalogueOfLength(size_t length, const std::string& widgets)
{
    // The padding sits inside an XML comment, so rows differ only in total length; the x's cannot
    // form "--", which keeps the comment well formed. The length must be at least head.size() +
    // tail.size().
    std::string head = Prolog + "<root>" + widgets + "<!--";
    std::string tail = "--></root>";
    return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

// An ASSERT here returns only from this helper, so the calling test carries on after a wrong box
// count; the context string tells the rows of a loop apart.
void ExpectOneCriticalBox(const MessageBoxRecorder& boxes, const char* message, const std::string& context)
{
    ASSERT_EQ(boxes.Boxes().size(), 1u) << context << ": " << boxes.Describe();
    const MessageBoxRecorder::Box& box = boxes.Boxes()[0];
    EXPECT_EQ(box.caption, wxString("Critical Error")) << context;
    EXPECT_EQ(box.message, wxString(message)) << context;
    EXPECT_EQ(box.style, long(wxOK | wxICON_ERROR)) << context;
}

// The whole image is given one colour before saving; the type argument lets a JPEG body be written
// under a .png name for the content test.
void WritePicture(const std::string& file, int width, int height, wxBitmapType type = wxBITMAP_TYPE_PNG)
{
    wxImage picture(width, height);
    picture.SetRGB(wxRect(0, 0, width, height), 200, 60, 30);
    ASSERT_TRUE(picture.SaveFile(wxString::FromUTF8(file.c_str()), type)) << "cannot write " << file;
}

// Records every log message while it is the active target.
class RecordingLog : public wxLog
{
public:
    // SetActiveTarget returns the target it replaces, which the destructor puts back; a
    // RecordingLog must therefore outlive the load it watches and be destroyed before any log
    // target set after it.
    RecordingLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~RecordingLog() override { wxLog::SetActiveTarget(m_previous); }

    std::vector<wxString> messages;

protected:
    // Level and record info are dropped, so a message of any level counts as logged.
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        messages.push_back(message);
    }

private:
    wxLog* m_previous;
};

class WidgetFactoryTest : public ::testing::Test
{
protected:
    // Registering every handler lets wxImage decode the PNG and JPEG pictures; the catalogue's
    // pictures are only checked after this.
    void SetUp() override { wxInitAllImageHandlers(); }

    TempWorkDir dir;
};

// The names become std::string so that vectors compare with EXPECT_EQ and print readably on
// failure.
std::vector<std::string> Names(WidgetFactory* factory)
{
    std::vector<std::string> names;
    for (const wxString& name : factory->GetTypeNames())
        names.push_back(std::string(name.utf8_str()));
    return names;
}
}

// A failed load leaves no instance, so each later call retries the file and reports again; once
// the file exists the first successful factory is returned on every call.
TEST_F(WidgetFactoryTest, MissingCatalogueShowsNotFoundOnEveryUseUntilItAppears)
{
    {
        MessageBoxRecorder boxes;
        EXPECT_EQ(WidgetFactory::GetInstance(), nullptr);
        ExpectOneCriticalBox(boxes, NotFound, "first use");
    }
    {
        MessageBoxRecorder boxes;
        EXPECT_EQ(WidgetFactory::GetInstance(), nullptr) << "a failed load must not leave a catalogue";
        ExpectOneCriticalBox(boxes, NotFound, "second use tries again");
    }
    WriteCatalogue(dir, Catalogue("<widget name=\"Late\"/>"));
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr) << "the catalogue must load once the file is there";
    EXPECT_NE(factory->GetType(wxT("Late")), nullptr);
    EXPECT_EQ(WidgetFactory::GetInstance(), factory) << "a loaded catalogue is kept";
}

// Each row overwrites the file and calls GetInstance again, relying on a refused file leaving no
// instance behind. The empty file is written raw, as scrambling changes nothing in it.
TEST_F(WidgetFactoryTest, UnreadableCataloguesAreRefusedAsMalformed)
{
    struct Row
    {
        const char* what;
        std::string fileBytes;
    };
    const std::string validWidget = "<widget name=\"A\"/>";
    const Row rows[] = {
        {"empty file", ""},
        {"root named widgets", Scrambled(Prolog + "<widgets>" + validWidget + "</widgets>")},
        {"not XML", Scrambled("this is no catalogue")},
        {"unclosed root", Scrambled(Prolog + "<root>" + validWidget)},
        {"invalid UTF-8", Scrambled(Prolog + "<root><widget name=\"\xff\xfe\"/></root>")},
        {"plain, unscrambled document", Catalogue(validWidget)},
        {"text one byte over the buffer", Scrambled(CatalogueOfLength(5120, validWidget))},
        {"text far over the buffer", Scrambled(CatalogueOfLength(40000, validWidget))},
    };
    for (const Row& row : rows)
    {
        dir.Write("types.dat", row.fileBytes);
        MessageBoxRecorder boxes;
        EXPECT_EQ(WidgetFactory::GetInstance(), nullptr) << row.what;
        ExpectOneCriticalBox(boxes, Malformed, row.what);
    }
}

// 5119 bytes is one below the 5120-byte document refused above, so this is the longest catalogue
// text the loader accepts.
TEST_F(WidgetFactoryTest, CatalogueFillingTheWholeBufferLoads)
{
    WriteCatalogue(dir, CatalogueOfLength(5119, "<widget name=\"Full\" labelX=\"3\"/>"));
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr) << "a 5,119-byte catalogue fits its buffer";
    ASSERT_NE(factory->GetType(wxT("Full")), nullptr);
    EXPECT_EQ(factory->GetType(wxT("Full"))->labelX, 3);
}

// The key position runs on across the reader's 512-byte blocks: a name that
// straddles byte 512 reads correctly only if byte 512 uses key character 6.
namespace
{
// Twenty-nine characters long, so starting at byte 500 it ends at byte 528 and crosses byte 512.
const std::string StraddlingName = "Straddling The Block Boundary";

// A 600-byte document whose widget name covers bytes 500 to 528.
std::string StraddlingDocument()
{
    std::string head = Prolog + "<root><!--";
    std::string middle = "--><widget name=\"" + StraddlingName + "\" labelY=\"77\"/></root>";
    const size_t nameOffset = 500;
    // 17 is the length of the text before the name in middle, "--><widget name=\" being 3 + 7 + 1
    // + 6 characters; the x's fill head out so the name begins exactly at byte 500.
    std::string document = head + std::string(nameOffset - head.size() - 17, 'x') + middle;
    // Trailing spaces after the root's end bring the document to exactly 600 bytes, past the first
    // 512-byte block.
    document += std::string(600 - document.size(), ' ');
    return document;
}

// Scrambles with key character keyIndex(n) for byte n, written out here
// rather than through the program's routine.
std::string ScrambledWith(std::string document, const std::function<size_t(size_t)>& keyIndex)
{
    // XOR with the key byte scrambles and unscrambles alike, so the loader reads the document only
    // if its key schedule matches keyIndex.
    for (size_t n = 0; n < document.size(); ++n)
        document[n] ^= CatalogueKey[keyIndex(n)];
    return document;
}
}

TEST_F(WidgetFactoryTest, KeyPositionRunsOnAcrossReadBlocks)
{
    std::string document = StraddlingDocument();
    ASSERT_EQ(document.size(), 600u);
    ASSERT_EQ(document.find(StraddlingName), 500u);
    // Indices 0 to 22 repeat every 23 bytes; 22 × 23 = 506, so byte 512 takes index 6, as the
    // comment above requires.
    dir.Write("types.dat", ScrambledWith(document, [](size_t n) { return n % 23; }));

    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    WidgetType* type = factory->GetType(wxString::FromUTF8(StraddlingName.c_str()));
    ASSERT_NE(type, nullptr) << "names read: " << ::testing::PrintToString(Names(factory));
    EXPECT_EQ(type->labelY, 77);
}

// The fixture above tells the two readings apart: the same document scrambled
// with a key that restarts at byte 512 does not come through.
TEST_F(WidgetFactoryTest, KeyRestartedAtTheSecondBlockDoesNotReadTheSameDocument)
{
    // Bytes 0 to 511 are scrambled exactly as in the test above; from 512 on the index restarts at
    // 0, so byte 512 takes index 0 instead of 6 and the name's bytes 512 to 528 come out wrong for
    // a reader that runs on.
    dir.Write("types.dat", ScrambledWith(StraddlingDocument(), [](size_t n) { return (n < 512 ? n : n - 512) % 23; }));
    MessageBoxRecorder boxes;
    WidgetFactory* factory = WidgetFactory::GetInstance();
    // Either reading is accepted: the load is refused, or it succeeds without the straddling name.
    EXPECT_TRUE(factory == nullptr || factory->GetType(wxString::FromUTF8(StraddlingName.c_str())) == nullptr)
        << "a reader must not get this file right";
}

TEST_F(WidgetFactoryTest, RootWithoutWidgetsIsAnEmptyCatalogue)
{
    // Only elements named widget make types; another element, even with a name attribute, and
    // loose text are ignored, and a catalogue with no types still loads.
    WriteCatalogue(dir, Prolog + "<root><other name=\"Gauge\"/>text</root>");
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr) << "an empty catalogue is a success";
    EXPECT_TRUE(factory->GetTypeNames().IsEmpty());
    EXPECT_EQ(factory->GetType(wxT("Gauge")), nullptr);
    EXPECT_EQ(factory->GetType(wxEmptyString), nullptr);
}

// Names list in character-code order: the empty name first, upper-case letters before lower-case,
// so "Zulu" comes before "alpha". A widget without a name gives the empty name, and the
// capitalised Widget element is not read.
TEST_F(WidgetFactoryTest, NamesAreListedByCharacterCodeAndLookedUpExactly)
{
    WriteCatalogue(dir, Catalogue("<widget name=\"beta\"/><widget name=\"Zulu\"/><widget/>"
                                  "<widget name=\"alpha\"/><widget name=\"Alpha\"/><widget name=\"Beta\"/>"
                                  "<Widget name=\"Capital element\"/>"));
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    std::vector<std::string> expected = {"", "Alpha", "Beta", "Zulu", "alpha", "beta"};
    EXPECT_EQ(Names(factory), expected);

    WidgetType* alpha = factory->GetType(wxT("alpha"));
    WidgetType* capitalAlpha = factory->GetType(wxT("Alpha"));
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(capitalAlpha, nullptr);
    EXPECT_NE(alpha, capitalAlpha) << "names differing in case are two types";
    // Lookup is exact: a change of case or a trailing space finds nothing.
    EXPECT_EQ(factory->GetType(wxT("ALPHA")), nullptr);
    EXPECT_EQ(factory->GetType(wxT("alpha ")), nullptr);
    EXPECT_NE(factory->GetType(wxEmptyString), nullptr) << "a widget without name is the type with the empty name";
    // Six names after the lookups shows GetType returns null for an unknown name rather than
    // adding one.
    EXPECT_EQ(factory->GetTypeNames().GetCount(), 6u) << "looking names up must not add types";
}

// A second widget of the same name is dropped whole: neither its attributes nor its child elements
// are merged into the first, and no box is shown.
TEST_F(WidgetFactoryTest, FirstWidgetOfANameWinsWhole)
{
    WritePicture("needle.png", 10, 4);
    WriteCatalogue(dir, Catalogue("<widget name=\"Gauge\" minValue=\"1\" labelX=\"5\"><display x=\"3\" y=\"4\"/></widget>"
                                  "<widget name=\"Gauge\" minValue=\"9\" labelX=\"9\">"
                                  "<indicator filename=\"needle.png\" x=\"1\" y=\"2\"/><display x=\"7\" y=\"8\"/></widget>"));
    MessageBoxRecorder boxes;
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    EXPECT_EQ(factory->GetTypeNames().GetCount(), 1u);
    WidgetType* type = factory->GetType(wxT("Gauge"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->minValue, 1.0f);
    EXPECT_EQ(type->labelX, 5);
    EXPECT_EQ(type->displayX, 3);
    EXPECT_EQ(type->displayY, 4);
    // -1 is the value the needle position keeps when no indicator element was read.
    EXPECT_EQ(type->needleX, -1) << "the second widget's needle must not reach the first";
    EXPECT_TRUE(type->needleFile.IsEmpty());
    EXPECT_FALSE(type->needle.IsOk());
}

// What each element leaves when it is absent, present without attributes, or
// present with empty attributes.
TEST_F(WidgetFactoryTest, AbsentAndEmptyAttributesGiveTheirDefaults)
{
    // Each row describes one widget's children, a reader that turns the fields into text, and the
    // text expected; a reader joining two pairs gives e.g. "-1,-1" + "-1,-1" = "-1,-1-1,-1".
    struct Row
    {
        const char* parts;
        const char* field;
        std::function<wxString(const WidgetType&)> read;
        const char* expected;
    };
    auto pair = [](int a, int b) { return wxString::Format("%d,%d", a, b); };
    auto decimals = [](float a, float b) { return wxString::Format("%g,%g", a, b); };
    // Absent elements leave -1 markers, while an element present without attributes sets its
    // numbers to 0. The chart differs: an attribute-less chart keeps -1, and only a type
    // attribute, even an empty one, gives 0. l_type reads "none" only when dynamicScale is absent,
    // and the preview name is never derived from the background file name.
    const Row rows[] = {
        {"", "display", [&](const WidgetType& t) { return pair(t.displayX, t.displayY); }, "-1,-1"},
        {"<display/>", "display", [&](const WidgetType& t) { return pair(t.displayX, t.displayY); }, "0,0"},
        {"<display x=\"\" y=\" \"/>", "display", [&](const WidgetType& t) { return pair(t.displayX, t.displayY); }, "0,0"},
        {"", "chartType", [&](const WidgetType& t) { return pair(t.chartType, 0); }, "-1,0"},
        {"<chart/>", "chartType", [&](const WidgetType& t) { return pair(t.chartType, 0); }, "-1,0"},
        {"<chart type=\"\"/>", "chartType", [&](const WidgetType& t) { return pair(t.chartType, 0); }, "0,0"},
        {"<chart type=\"2\"/>", "chartType", [&](const WidgetType& t) { return pair(t.chartType, 0); }, "2,0"},
        {"", "l_type", [](const WidgetType& t) { return t.l_type; }, "none"},
        {"<dynamicScale/>", "l_type", [](const WidgetType& t) { return t.l_type; }, ""},
        {"<dynamicScale l_type=\"Circular\"/>", "l_type", [](const WidgetType& t) { return t.l_type; }, "Circular"},
        {"", "scale geometry", [&](const WidgetType& t) { return pair(t.l_x, t.l_y1) + pair(t.l_y2, t.l_radius); }, "-1,-1-1,-1"},
        {"<dynamicScale/>", "scale geometry",
         [&](const WidgetType& t) { return pair(t.l_x, t.l_y1) + pair(t.l_y2, t.l_radius) + decimals(t.scaleCentreX, t.scaleCentreY); },
         "0,00,00,0"},
        {"", "needle", [&](const WidgetType& t) { return pair(t.needleX, t.needleY) + decimals(t.minAngle, t.maxAngle) + decimals(t.pivotX, t.pivotY); },
         "-1,-1-1,-1-1,-1"},
        {"<indicator/>", "needle",
         [&](const WidgetType& t) { return pair(t.needleX, t.needleY) + decimals(t.minAngle, t.maxAngle) + decimals(t.pivotX, t.pivotY); },
         "0,00,00,0"},
        {"", "alert", [&](const WidgetType& t) { return pair(t.alertX, t.alertY); }, "-1,-1"},
        {"<alert/>", "alert", [&](const WidgetType& t) { return pair(t.alertX, t.alertY) + t.alertOnFile + t.alertOffFile; }, "0,0"},
        {"", "bar", [&](const WidgetType& t) { return pair(t.barX, t.barY) + t.barColour; }, "-1,-1"},
        {"<verticalBar/>", "bar", [&](const WidgetType& t) { return pair(t.barX, t.barY) + t.barColour + t.barImageFile; }, "0,0"},
        {"<background/>", "background", [](const WidgetType& t) { return t.backgroundFile + t.previewFile; }, ""},
        {"<background filename=\"bg.png\"/>", "preview", [](const WidgetType& t) { return t.previewFile; }, ""},
    };

    // The bare widget has no attributes or children; row i becomes the widget "row<i>", matching
    // the "row%zu" lookup below.
    std::string widgets = "<widget name=\"bare\"/>";
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        widgets += "<widget name=\"row" + std::to_string(i) + "\">" + rows[i].parts + "</widget>";
    WriteCatalogue(dir, Catalogue(widgets));
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);

    WidgetType* bare = factory->GetType(wxT("bare"));
    ASSERT_NE(bare, nullptr);
    // Top-level attributes that are absent read 0, not -1.
    EXPECT_EQ(bare->minValue, 0.0f);
    EXPECT_EQ(bare->maxValue, 0.0f);
    EXPECT_EQ(bare->labelX, 0);
    EXPECT_EQ(bare->labelY, 0);
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
    {
        WidgetType* type = factory->GetType(wxString::Format("row%zu", i));
        ASSERT_NE(type, nullptr) << "row " << i;
        EXPECT_EQ(rows[i].read(*type), wxString(rows[i].expected))
            << rows[i].field << " with parts \"" << rows[i].parts << "\"";
    }
}

TEST_F(WidgetFactoryTest, EveryListedAttributeIsRead)
{
    ASSERT_TRUE(wxMkdir(wxT("icons")));
    WritePicture("icons/bg.png", 40, 30);
    WritePicture("icons/needle.png", 16, 4);
    WritePicture("icons/on.png", 6, 6);
    WritePicture("icons/off.png", 6, 7);
    WritePicture("icons/bar.png", 12, 3);
    // The numbers are written to test lenient parsing: a leading space, an exponent, trailing "px"
    // text, a plus sign and ".5" without a leading digit. The bar colour comes from an attribute
    // spelt color; the capitalised Display and unknown elements must be ignored.
    WriteCatalogue(dir, Catalogue(
        "<widget name=\"Full\" minValue=\" -2.5\" maxValue=\"1e2\" labelX=\"12px\" labelY=\"+4\" type=\"gauge\" colour=\"red\">"
        "<background filename=\"icons/bg.png\" preview=\"icons/preview.png\"/>"
        "<indicator filename=\"icons/needle.png\" x=\"22\" y=\"110\" minAngle=\"-45\" maxAngle=\"225.5\" offsetX=\"0.875\" offsetY=\".5\"/>"
        "<display x=\"78\" y=\"174\"/>"
        "<alert filenameOn=\"icons/on.png\" filenameOff=\"icons/off.png\" x=\"111\" y=\"198\"/>"
        "<verticalBar color=\"#22CDB9\" image=\"icons/bar.png\" x=\"8\" y=\"210\"/>"
        "<dynamicScale l_type=\"circular\" l_x=\"37\" l_y1=\"40\" l_y2=\"210\" l_radius=\"100\" offsetX=\"0.5\" offsetY=\"0.25\"/>"
        "<chart type=\"0\"/>"
        "<Display x=\"1\" y=\"1\"/><unknown x=\"5\"/>"
        "</widget>"));
    MessageBoxRecorder boxes;
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    WidgetType* t = factory->GetType(wxT("Full"));
    ASSERT_NE(t, nullptr);

    EXPECT_EQ(t->minValue, -2.5f);
    EXPECT_EQ(t->maxValue, 100.0f);
    EXPECT_EQ(t->labelX, 12);
    EXPECT_EQ(t->labelY, 4);
    EXPECT_EQ(t->backgroundFile, wxString("icons/bg.png"));
    EXPECT_EQ(t->background.GetSize(), wxSize(40, 30));
    // The preview file is never written, yet no box appears, so its name is kept without loading a
    // picture here.
    EXPECT_EQ(t->previewFile, wxString("icons/preview.png"));
    EXPECT_EQ(t->needleFile, wxString("icons/needle.png"));
    EXPECT_EQ(t->needle.GetSize(), wxSize(16, 4));
    EXPECT_EQ(t->needleX, 22);
    EXPECT_EQ(t->needleY, 110);
    EXPECT_EQ(t->minAngle, -45.0f);
    EXPECT_EQ(t->maxAngle, 225.5f);
    EXPECT_EQ(t->pivotX, 0.875f);
    EXPECT_EQ(t->pivotY, 0.5f);
    EXPECT_EQ(t->displayX, 78) << "the lower-case display element, not <Display>, sets the position";
    EXPECT_EQ(t->displayY, 174);
    EXPECT_EQ(t->alertOnFile, wxString("icons/on.png"));
    EXPECT_EQ(t->alertOffFile, wxString("icons/off.png"));
    EXPECT_EQ(t->alertOn.GetSize(), wxSize(6, 6));
    EXPECT_EQ(t->alertOff.GetSize(), wxSize(6, 7));
    EXPECT_EQ(t->alertX, 111);
    EXPECT_EQ(t->alertY, 198);
    EXPECT_EQ(t->barColour, wxString("#22CDB9"));
    EXPECT_EQ(t->barImageFile, wxString("icons/bar.png"));
    EXPECT_EQ(t->barImage.GetSize(), wxSize(12, 3));
    EXPECT_EQ(t->barX, 8);
    EXPECT_EQ(t->barY, 210);
    EXPECT_EQ(t->l_type, wxString("circular"));
    EXPECT_EQ(t->l_x, 37);
    EXPECT_EQ(t->l_y1, 40);
    EXPECT_EQ(t->l_y2, 210);
    EXPECT_EQ(t->l_radius, 100);
    EXPECT_EQ(t->scaleCentreX, 0.5f);
    EXPECT_EQ(t->scaleCentreY, 0.25f);
    EXPECT_EQ(t->chartType, 0);
}

// 1e999 is beyond even a double and 1e39 beyond a float, yet both come out as ±FLT_MAX; 1e-60
// comes out as 0.
TEST_F(WidgetFactoryTest, DecimalsBeyondTheFloatRangeSaturate)
{
    WriteCatalogue(dir, Catalogue("<widget name=\"Huge\" minValue=\"-1e300\" maxValue=\"1e999\">"
                                  "<indicator minAngle=\"1e39\" maxAngle=\"-1e39\" offsetX=\"1e-60\"/></widget>"));
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    WidgetType* type = factory->GetType(wxT("Huge"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->minValue, -FLT_MAX);
    EXPECT_EQ(type->maxValue, FLT_MAX);
    EXPECT_EQ(type->minAngle, FLT_MAX);
    EXPECT_EQ(type->maxAngle, -FLT_MAX);
    EXPECT_EQ(type->pivotX, 0.0f) << "a value too small for a float reads as 0";
}

// A later element of the same kind overwrites the fields earlier ones set, with one exception: an
// empty file name is stored, but the picture loaded before it stays.
TEST_F(WidgetFactoryTest, RepeatedElementOverwritesButEmptyFileNameKeepsThePicture)
{
    WritePicture("first.png", 8, 8);
    WriteCatalogue(dir, Catalogue(
        "<widget name=\"Kept\"><background filename=\"first.png\" preview=\"p1\"/>"
        "<display x=\"1\" y=\"1\"/><background filename=\"\" preview=\"p2\"/><display x=\"5\"/></widget>"
        "<widget name=\"Lost\"><background filename=\"first.png\"/><background filename=\"missing.png\"/></widget>"));
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);

    WidgetType* kept = factory->GetType(wxT("Kept"));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->background.IsOk()) << "an empty file name must not replace the picture";
    EXPECT_EQ(kept->backgroundFile, wxString(""));
    EXPECT_EQ(kept->previewFile, wxString("p2"));
    EXPECT_EQ(kept->displayX, 5);
    // A missing attribute inside a present element reads 0, so the second display element also
    // resets y.
    EXPECT_EQ(kept->displayY, 0) << "the second display element sets both fields, its missing y reading 0";

    WidgetType* lost = factory->GetType(wxT("Lost"));
    ASSERT_NE(lost, nullptr);
    // A non-empty name that fails to load still replaces the picture, leaving it invalid.
    EXPECT_FALSE(lost->background.IsOk()) << "a file that does not load leaves the picture invalid";
    EXPECT_EQ(lost->backgroundFile, wxString("missing.png"));
}

TEST_F(WidgetFactoryTest, MissingPicturesLoadNothingAndSayNothing)
{
    WriteCatalogue(dir, Catalogue(
        "<widget name=\"Gauge\"><background filename=\"icons/none.png\" preview=\"icons/none_preview.png\"/>"
        "<indicator filename=\"icons/no_needle.png\" x=\"3\" y=\"4\"/>"
        "<alert filenameOn=\"icons/no_on.png\" filenameOff=\"icons/no_off.png\"/>"
        "<verticalBar image=\"icons/no_bar.png\"/></widget>"));
    MessageBoxRecorder boxes;
    // The log is created after the recorder, so it is destroyed first and restores the earlier
    // target before the recorder goes.
    RecordingLog log;
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    // gtest builds the streamed text only when the expectation fails, so front() is reached only
    // when messages holds something.
    EXPECT_TRUE(log.messages.empty()) << "the load logged: " << log.messages.front().utf8_str().data();

    WidgetType* type = factory->GetType(wxT("Gauge"));
    ASSERT_NE(type, nullptr);
    EXPECT_FALSE(type->background.IsOk());
    EXPECT_FALSE(type->needle.IsOk());
    EXPECT_FALSE(type->alertOn.IsOk());
    EXPECT_FALSE(type->alertOff.IsOk());
    EXPECT_FALSE(type->barImage.IsOk());
    EXPECT_EQ(type->backgroundFile, wxString("icons/none.png")) << "the names stay as the catalogue gives them";
    EXPECT_EQ(type->needleX, 3);
}

// Each file's extension names the other format; the sizes coming back right show the loader
// decodes by content, since wxBITMAP_TYPE_ANY-style detection is needed for that.
TEST_F(WidgetFactoryTest, PictureFormatIsTakenFromTheContent)
{
    WritePicture("really_png.jpg", 5, 9);
    WritePicture("really_jpeg.png", 7, 3, wxBITMAP_TYPE_JPEG);
    WriteCatalogue(dir, Catalogue("<widget name=\"A\"><background filename=\"really_png.jpg\"/></widget>"
                                  "<widget name=\"B\"><background filename=\"really_jpeg.png\"/></widget>"));
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    ASSERT_NE(factory->GetType(wxT("A")), nullptr);
    ASSERT_NE(factory->GetType(wxT("B")), nullptr);
    EXPECT_EQ(factory->GetType(wxT("A"))->background.GetSize(), wxSize(5, 9));
    EXPECT_EQ(factory->GetType(wxT("B"))->background.GetSize(), wxSize(7, 3));
}

// ---- the catalogue that ships with the program --------------------------

namespace
{
// True when a width × height box at x, y lies wholly within the area; with the 1 × 1 defaults it
// tests a single point. Example: x = 8, width = 12 in an 80-wide area gives 20 ≤ 80.
bool Inside(const wxSize& area, int x, int y, int width = 1, int height = 1)
{
    return x >= 0 && y >= 0 && x + width <= area.GetWidth() && y + height <= area.GetHeight();
}
}

class ShippedCatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override { wxInitAllImageHandlers(); }

    // The directory is built with true; the tests in this fixture expect the shipped catalogue and
    // icons to be found in it.
    TempWorkDir dir{true};
};

TEST_F(ShippedCatalogueTest, LoadsAllSixTypesWithTheirPictures)
{
    MessageBoxRecorder boxes;
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr) << boxes.Describe();
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    std::vector<std::string> expected = {"Alarm Lamp",   "Line Chart",    "Printed Gauge",
                                         "Round Gauge", "Value Display", "Vertical Bar"};
    // The six shipped names are expected in the same character-code order the factory lists them.
    ASSERT_EQ(Names(factory), expected);

    for (const wxString& name : factory->GetTypeNames())
    {
        const WidgetType& t = *factory->GetType(name);
        const std::string which(name.utf8_str());
        ASSERT_TRUE(t.background.IsOk()) << which << ": background " << t.backgroundFile.utf8_str().data();
        // Previews are only named by the catalogue, so each is loaded here to check that it exists
        // and fits 100 × 100.
        wxImage preview(t.previewFile, wxBITMAP_TYPE_ANY);
        ASSERT_TRUE(preview.IsOk()) << which << ": preview " << t.previewFile.utf8_str().data();
        EXPECT_LE(preview.GetWidth(), 100) << which << ": the editor shows previews in 100 x 100";
        EXPECT_LE(preview.GetHeight(), 100) << which;
        if (!t.needleFile.IsEmpty())
        {
            EXPECT_TRUE(t.needle.IsOk()) << which << ": needle";
        }
        if (!t.alertOnFile.IsEmpty() || !t.alertOffFile.IsEmpty())
        {
            ASSERT_TRUE(t.alertOn.IsOk() && t.alertOff.IsOk()) << which << ": lamp pictures";
            EXPECT_EQ(t.alertOn.GetSize(), t.alertOff.GetSize()) << which << ": lit and dark lamps differ in size";
            // The lamp box uses the lit picture's size; the lit and dark pictures were checked
            // equal just before.
            EXPECT_TRUE(Inside(t.background.GetSize(), t.alertX, t.alertY, t.alertOn.GetWidth(), t.alertOn.GetHeight()))
                << which << ": lamp outside the background";
        }
        if (!t.barImageFile.IsEmpty())
        {
            EXPECT_TRUE(t.barImage.IsOk()) << which << ": bar fill";
        }
        if (t.displayX >= 0)
        {
            // 60 × 17 and 40 × 17 are the boxes the value text and label are checked to fit inside
            // the background.
            EXPECT_TRUE(Inside(t.background.GetSize(), t.displayX, t.displayY, 60, 17))
                << which << ": value text outside the background";
        }
        EXPECT_TRUE(Inside(t.background.GetSize(), t.labelX, t.labelY, 40, 17)) << which << ": label outside";
    }
    for (const char* picture : {"icons/close-icon.png", "icons/edit-icon.jpg", "icons/logo_quorvel.png",
                                "icons/title.png", "icons/background.jpg"})
        EXPECT_TRUE(wxImage(picture, wxBITMAP_TYPE_ANY).IsOk()) << picture;
    EXPECT_EQ(wxImage("icons/close-icon.png").GetSize(), wxSize(20, 20));
    EXPECT_EQ(wxImage("icons/edit-icon.jpg").GetSize(), wxSize(20, 20));
}

// The needle turns about its pivot; for it to turn about the dial's centre,
// the pivot must fall on the centre of the background (and of the circular
// scale, where there is one).
TEST_F(ShippedCatalogueTest, NeedlesPivotOnTheDialCentre)
{
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    for (const char* name : {"Round Gauge", "Printed Gauge"})
    {
        const WidgetType* t = factory->GetType(name);
        ASSERT_NE(t, nullptr) << name;
        ASSERT_TRUE(t->needle.IsOk()) << name;
        EXPECT_EQ(t->minAngle, -45.0f) << name;
        EXPECT_EQ(t->maxAngle, 225.0f) << name;
        // The pivot is the needle's top-left plus its size scaled by pivotX and pivotY, truncated;
        // e.g. a 16-wide needle at x 22 with pivotX 0.875 gives 22 + 14 = 36.
        int pivotX = t->needleX + static_cast<int>(t->needle.GetWidth() * t->pivotX);
        int pivotY = t->needleY + static_cast<int>(t->needle.GetHeight() * t->pivotY);
        EXPECT_EQ(pivotX, t->background.GetWidth() / 2) << name;
        EXPECT_EQ(pivotY, t->background.GetHeight() / 2) << name;
    }

    const WidgetType* round = factory->GetType("Round Gauge");
    EXPECT_EQ(round->background.GetSize(), wxSize(240, 240));
    EXPECT_EQ(round->l_type, wxString("circular"));
    // The scale centre is a fraction of the background: 0.5 of a 240-wide background is 120, which
    // must match the needle pivot so ticks and needle share a centre.
    int centreX = static_cast<int>(round->background.GetWidth() * round->scaleCentreX);
    int centreY = static_cast<int>(round->background.GetHeight() * round->scaleCentreY);
    EXPECT_EQ(centreX, round->needleX + static_cast<int>(round->needle.GetWidth() * round->pivotX));
    EXPECT_EQ(centreY, round->needleY + static_cast<int>(round->needle.GetHeight() * round->pivotY));
    EXPECT_GT(round->l_radius, 40) << "numbers sit 40 pixels inside the ticks";
    // The radius must keep the scale within the background to the right of its centre.
    EXPECT_LE(centreX + round->l_radius, round->background.GetWidth());

    const WidgetType* printed = factory->GetType("Printed Gauge");
    EXPECT_EQ(printed->background.GetSize(), wxSize(200, 200));
    EXPECT_EQ(printed->l_type, wxString("none")) << "the printed gauge carries its own scale";
}

TEST_F(ShippedCatalogueTest, BarGrowsFromTheFootOfItsScale)
{
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    const WidgetType* t = factory->GetType("Vertical Bar");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->background.GetSize(), wxSize(80, 260));
    EXPECT_EQ(t->l_type, wxString("linear"));
    ASSERT_TRUE(t->barImage.IsOk());
    // l_y1 is above l_y2, so the bar starting at barY = l_y2 grows upward and a full bar of height
    // l_y2 - l_y1 tops out at l_y1.
    EXPECT_EQ(t->barY, t->l_y2) << "full travel l_y2 - l_y1 must end at the top of the scale";
    EXPECT_LT(t->l_y1, t->l_y2);
    EXPECT_GE(t->l_y1, 10) << "the top number is drawn 10 pixels above its tick";
    // The bar's right edge, barX plus the fill picture's width, must lie at or left of the scale's
    // tick column l_x.
    EXPECT_LE(t->barX + t->barImage.GetWidth(), t->l_x) << "the bar must not run into its tick column";
    EXPECT_TRUE(wxColour(t->barColour).IsOk()) << "bar colour " << t->barColour.utf8_str().data();
    EXPECT_LE(t->l_y2, t->background.GetHeight());
}

TEST_F(ShippedCatalogueTest, ChartLampAndValueDisplayHaveTheirParts)
{
    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    const WidgetType* chart = factory->GetType("Line Chart");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->chartType, 0);
    EXPECT_GE(chart->background.GetWidth(), 550) << "the chart window is 550 x 300 with buttons below";
    EXPECT_GE(chart->background.GetHeight(), 320);
    EXPECT_GE(chart->labelY, 300) << "the label must not hide under the chart window";

    const WidgetType* lamp = factory->GetType("Alarm Lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->alertOn.IsOk());
    // The lamp has no chart and no needle, so both keep their -1 markers.
    EXPECT_EQ(lamp->chartType, -1);
    EXPECT_EQ(lamp->needleX, -1);

    const WidgetType* value = factory->GetType("Value Display");
    ASSERT_NE(value, nullptr);
    EXPECT_GE(value->displayX, 0);
    EXPECT_EQ(value->background.GetSize(), wxSize(180, 70));
}
