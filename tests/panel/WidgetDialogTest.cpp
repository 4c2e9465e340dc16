// The widget editor, opened by the editor panel the way the Add widget
// command and a widget's edit button open it, and driven through its own
// controls and buttons.

#include "DialogRecorders.h"
#include "DialogTestSupport.h"
#include "GenericWidget.h"
#include "InputTypeDialog.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "PrivateDisplay.h"
#include "TextRoom.h"
#include "WindowManagerDisplay.h"
#include "WidgetDialog.h"
#include "WidgetFactory.h"
#include "WidgetType.h"

#include <gtest/gtest.h>
#include <wx/clrpicker.h>
#include <wx/listbox.h>
#include <wx/statbmp.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
// Signals of the test's ASCII description: the check field has no id and
// is left out of the editor's list.
const char TEST_DESCRIPTION[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header value=\"$\"/><separator value=\",\"/>"
    "<footer value=\"#\"/><payload count=\"4\">"
    "<data id=\"3\" type=\"integer\" name=\"Speed\"/>"
    "<data type=\"check\" name=\"Marker\" value=\"OK\"/>"
    "<data id=\"12\" type=\"float\" name=\"Temperature\"/>"
    "<data id=\"7\" type=\"text\" name=\"Status\"/>"
    "</payload></root>";

// The installation's catalogue, in name order: "Alarm Lamp" (alert lamps),
// "Line Chart" (chart), "Printed Gauge" (needle), "Round Gauge" (needle,
// circular scale, lamps), "Value Display" (nothing but a text),
// "Vertical Bar" (linear scale).
enum CatalogueEntry
{
    // Each value is the entry's index in the type list, counted in the name order above. It is
    // passed straight to Choose as that index, so a catalogue in another order makes every test
    // pick another type.
    ALARM_LAMP,
    LINE_CHART,
    PRINTED_GAUGE,
    ROUND_GAUGE,
    VALUE_DISPLAY,
    VERTICAL_BAR
};

// Builds a whole template around the given widget elements, with an empty background and title and
// ASCII input. An empty argument gives an empty widget list, which the base fixture and the
// catalogue tests use.
std::string TemplateWith(const std::string& widgets)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><background filename=\"\" type=\"0\"/>"
           "<input type=\"INPUT_ASCII\"/><title string=\"\" image=\"\"/><widgetList>" +
           widgets + "</widgetList></root>";
}

// One widget element of a template; its type and its settings as the
// template would hold them.
std::string WidgetElement(int id, const std::string& type, const std::string& settings,
                          const std::string& scale, const std::string& chart = "")
{
    // Every element sits at x 40, y 30. Settings and scale are pasted in as attribute text, and
    // chart, when given, follows dynamicScale as a second child. For example, id 0, type Value
    // Display, settings signal="1" and scale l_lower="0" give <widget id="0" type="Value Display"
    // x="40" y="30" signal="1"><dynamicScale l_lower="0"/></widget>.
    return "<widget id=\"" + std::to_string(id) + "\" type=\"" + type + "\" x=\"40\" y=\"30\" " + settings +
           "><dynamicScale " + scale + "/>" + chart + "</widget>";
}

std::string Text(const wxString& text)
{
    // Converts through UTF-8 so that expectations compare and print as std::string, and characters
    // outside ASCII are kept.
    return std::string(text.utf8_str());
}

bool IsMarked(wxTextCtrl* field)
{
    // A field counts as marked only when its background is exactly this red; the default
    // background or any near shade counts as unmarked. The screen test looks for the same three
    // values in screenshot pixels.
    return field->GetBackgroundColour() == wxColour(255, 32, 32);
}

// What the panel was handed by the form's OK, as the widget now holds it.
struct Received
{
    int signal;
    float lower, higher, sensibility, textSensibility;
    int redZones;
    float minAlert, maxAlert;
    int ledType;
    int chartMode;
};

// Base fixture for the add and modify tests. Every test gets a work dir holding the ASCII
// description and a template built from Widgets(), and it starts with the editor panel already
// open from the menu. Subclasses override only Widgets, to start with widgets in the panel.
class WidgetDialogTest : public EditorFormTest
{
protected:
    void SetUp() override
    {
        UseWorkDir();
        m_dir->Write("input_ascii.xml", TEST_DESCRIPTION);
        // Widgets is virtual and is called here rather than in a constructor, so the overrides of
        // ModifyDialogTest and FarApartIdsTest take effect.
        m_dir->Write("config.xml", TemplateWith(Widgets()));
        m_main = MainWindow::GetInstance();
        // Both files are written before the menu opens the editor, so the panel starts from them.
        m_panel = OpenEditorFromTheMenu();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a null
        // panel.
        ASSERT_NE(m_panel, nullptr) << "the editor panel did not open";
    }

    // The template's widgets for this test.
    virtual std::string Widgets() { return ""; }

    // Modify > Add widget, as the user opens the form.
    WidgetDialog* OpenAdd()
    {
        // A failed menu command gives NULL, which every caller's ASSERT_NE turns into a failure.
        // The forms are modeless and several can be live at once, so the result is taken as the
        // newest rather than the only one.
        if (!ChooseFromMenu(wxID_ADD))
            return NULL;
        return Newest();
    }

    // The widget's edit button, made as the user's pointer on it makes it.
    WidgetDialog* OpenModify(GenericWidget* widget)
    {
        // The edit buttons are made first because the event names the edit button as its source.
        // The event carries the widget id plus ID_WIDGET_EDIT and goes straight to the panel's
        // handler, unlike FarApartIdsTest::Click, which starts at the button itself.
        widget->MakeEditButtons();
        wxCommandEvent edit(wxEVT_BUTTON, widget->m_id + ID_WIDGET_EDIT);
        edit.SetEventObject(widget->m_editButton);
        m_panel->GetEventHandler()->ProcessEvent(edit);
        return Newest();
    }

    WidgetDialog* Newest()
    {
        // Takes the last form that LiveForms lists as the newest. With no live form the result is
        // NULL, which callers assert against.
        const std::vector<WidgetDialog*> forms = LiveForms<WidgetDialog>();
        return forms.empty() ? NULL : forms.back();
    }

    Received Last()
    {
        // After an add, the new widget is the last in m_widgets, so this reads the settings that
        // the form's OK has just handed over.
        const GenericWidget* widget = m_panel->m_widgets.back();
        return Received{widget->m_signal,      widget->m_lower,    widget->m_higher,
                        widget->m_sensibility, widget->m_textSensibility, widget->m_redZones,
                        widget->m_minAlert,    widget->m_maxAlert, widget->m_ledType,
                        widget->m_chartMode};
    }

    // Set by SetUp. The reload test reassigns m_panel after OnHome has ended the panel it pointed
    // to.
    MainWindow* m_main = NULL;
    KorvoPanel* m_panel = NULL;
};

// One expected control of a form: its position in the form, its width and whether it is shown. A
// hidden control's position is checked as well, because rows that take turns share one slot.
struct Placement
{
    const char* name;
    wxWindow* control;
    wxPoint position;
    int width;     // -1: not checked
    bool visible;
};

// An ASSERT inside this helper leaves only the helper. A control that was never made therefore
// stops the remaining rows while the calling test goes on, with the failure recorded.
void ExpectPlacements(const std::vector<Placement>& rows)
{
    for (const Placement& row : rows)
    {
        ASSERT_NE(row.control, nullptr) << row.name << " was not made";
        EXPECT_EQ(row.control->GetPosition(), row.position) << row.name;
        // Lists get -1, because their width grows where the theme needs it.
        if (row.width >= 0)
        {
            EXPECT_EQ(row.control->GetSize().GetWidth(), row.width) << row.name;
        }
        EXPECT_EQ(row.control->IsShown(), row.visible) << row.name;
    }
}

// Clicks into a field with the real pointer, as a user gives a form the
// focus (a window manager does not hand it to a window nobody touched).
bool ClickInto(wxWindow* field)
{
    // 300 ms of events first let the form reach the screen, so its screen rectangle is real. The
    // pointer then goes to the field's middle, and the result is true only if the focus reaches
    // this very field within 3 seconds.
    PumpEvents(300);
    const wxRect area = field->GetScreenRect();
    wxUIActionSimulator mouse;
    mouse.MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    PumpEvents(50);
    mouse.MouseClick();
    return PumpEventsUntil([field] { return wxWindow::FindFocus() == field; }, 3000);
}

// The static text of the form that shows this text, or null.
wxStaticText* CaptionOf(wxWindow* form, const wxString& text)
{
    // Only direct children are searched, and the label must match exactly. The first match is
    // returned, and NULL lets callers assert that a caption exists.
    for (wxWindow* child : form->GetChildren())
    {
        wxStaticText* caption = dynamic_cast<wxStaticText*>(child);
        if (caption != NULL && caption->GetLabel() == text)
            return caption;
    }
    return NULL;
}
}

TEST_F(WidgetDialogTest, AddFormHasItsFixedLayoutAndNewWidgetStartValues)
{
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr) << "Add widget opened no form";
    EXPECT_TRUE(form->IsShown());
    EXPECT_FALSE(form->IsModal());
    EXPECT_EQ(form->GetParent(), m_main->m_frame);
    EXPECT_EQ(form->GetSize(), wxSize(400, 490)) << "the size asked for (400 x 470) must not count";
    // The toolkit adds keyboard traversal to every dialog.
    EXPECT_EQ(form->GetWindowStyleFlag() & ~long(wxTAB_TRAVERSAL), 1162L);
    EXPECT_FALSE(form->HasFlag(wxCAPTION)) << "the form has no title bar";
    EXPECT_EQ(form->GetTitle(), wxString(wxT("Add Widget")));

    wxStaticText* heading = CaptionOf(form, wxT("Add New Widget"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->GetPosition(), wxPoint(10, 20));
    EXPECT_EQ(heading->GetFont(), SharedFonts[FONT_10_BOLD]);

    // Captions stand at x 10, 3 pixels below their fields (58 against 55). Rows that take turns
    // share one slot: min value and the chart's X label both sit at 90,240, and precision and
    // chart type both at y 275. The ones that do not fit the first type are expected hidden.
    ExpectPlacements({
        {"Type caption", CaptionOf(form, wxT("Type")), wxPoint(10, 58), 50, true},
        {"type list", form->m_typeCombo, wxPoint(110, 55), 130, true},
        {"Variable caption", CaptionOf(form, wxT("Variable")), wxPoint(10, 93), 50, true},
        {"signal list", form->m_variableCombo, wxPoint(110, 90), 130, true},
        {"Label caption", CaptionOf(form, wxT("Label")), wxPoint(10, 128), -1, true},
        {"label", form->m_labelText, wxPoint(110, 125), 170, true},
        {"unit caption", CaptionOf(form, wxT("Measurement unit")), wxPoint(10, 163), -1, true},
        {"unit", form->m_unitText, wxPoint(110, 160), 170, true},
        {"scale caption", CaptionOf(form, wxT("Scale Factor")), wxPoint(10, 203), -1, true},
        {"scale factor", form->m_scaleText, wxPoint(90, 200), 80, true},
        {"offset caption", CaptionOf(form, wxT("Offset Factor")), wxPoint(200, 203), -1, true},
        {"offset factor", form->m_offsetText, wxPoint(280, 200), 80, true},
        {"Min value caption", form->m_minLabel, wxPoint(10, 243), -1, true},
        {"min value", form->m_minText, wxPoint(90, 240), 80, true},
        {"Max value caption", form->m_maxLabel, wxPoint(200, 243), -1, true},
        {"max value", form->m_maxText, wxPoint(280, 240), 80, true},
        {"X label caption", form->m_labelXLabel, wxPoint(10, 243), -1, false},
        {"X label", form->m_labelXText, wxPoint(90, 240), 80, false},
        {"Y label caption", form->m_labelYLabel, wxPoint(200, 243), -1, false},
        {"Y label", form->m_labelYText, wxPoint(280, 240), 80, false},
        {"Precision caption", form->m_precisionLabel, wxPoint(10, 278), -1, true},
        {"precision", form->m_precisionText, wxPoint(90, 275), 80, true},
        {"Text precision caption", form->m_textPrecisionLabel, wxPoint(200, 278), -1, true},
        {"text precision", form->m_textPrecisionText, wxPoint(280, 275), 80, true},
        {"Chart Type caption", form->m_chartLabel, wxPoint(10, 278), -1, false},
        {"chart list", form->m_chartCombo, wxPoint(110, 275), -1, false},
        {"Line color caption", CaptionOf(form, wxT("Line color")), wxPoint(10, 313), 50, true},
        {"colour picker", form->m_colourPicker, wxPoint(90, 310), 80, true},
        {"red lines caption", form->m_linesRedLabel, wxPoint(10, 338), 130, true},
        {"red lines list", form->m_linesRedCombo, wxPoint(140, 335), -1, true},
        {"Add button", form->FindWindow(wxID_OK), wxPoint(210, 370), 120, true},
        {"Cancel button", form->FindWindow(wxID_CANCEL), wxPoint(80, 370), 120, true},
        // The first type, the alarm lamp, has both lamp pictures.
        {"Min Alert caption", form->m_minAlertLabel, wxPoint(10, 403), 50, true},
        {"min alert", form->m_minAlertText, wxPoint(90, 400), 80, true},
        {"Max Alert caption", form->m_maxAlertLabel, wxPoint(200, 403), 50, true},
        {"max alert", form->m_maxAlertText, wxPoint(280, 400), 80, true},
        {"LED Type caption", form->m_ledLabel, wxPoint(10, 433), 50, true},
        {"LED list", form->m_ledCombo, wxPoint(140, 430), -1, true},
    });
    EXPECT_EQ(form->FindWindow(wxID_OK)->GetLabel(), wxString(wxT("Add")));
    EXPECT_EQ(form->m_preview, nullptr) << "no preview before a type is chosen";

    // These are the start values of a new widget: the first type and the first listed signal,
    // whose entry is the id, a dash and the name. The two factors show six decimals and the other
    // numbers show -1 with two.
    EXPECT_EQ(Text(form->m_typeCombo->GetValue()), "Alarm Lamp");
    EXPECT_TRUE(form->m_typeCombo->IsEnabled());
    EXPECT_EQ(Text(form->m_variableCombo->GetValue()), "3 - Speed");
    EXPECT_EQ(Text(form->m_labelText->GetValue()), "");
    EXPECT_EQ(Text(form->m_unitText->GetValue()), "");
    EXPECT_EQ(Text(form->m_scaleText->GetValue()), "1.000000");
    EXPECT_EQ(Text(form->m_offsetText->GetValue()), "0.000000");
    for (wxTextCtrl* field : {form->m_minText, form->m_maxText, form->m_precisionText, form->m_textPrecisionText,
                              form->m_minAlertText, form->m_maxAlertText})
        EXPECT_EQ(Text(field->GetValue()), "-1.00");
    EXPECT_EQ(form->m_colourPicker->GetColour(), *wxBLACK);
    EXPECT_EQ(Text(form->m_linesRedCombo->GetValue()), "None");
    EXPECT_EQ(Text(form->m_ledCombo->GetValue()), "blink");
    EXPECT_EQ(Text(form->m_chartCombo->GetValue()), "Time dependent");

    // Every list is chosen from, never typed into.
    for (wxComboBox* list : {form->m_typeCombo, form->m_variableCombo, form->m_chartCombo, form->m_linesRedCombo,
                             form->m_ledCombo})
        EXPECT_TRUE(list->HasFlag(wxCB_READONLY));
    // The catalogue has six types. The four data elements give three signals, because the Marker
    // check field has no id.
    EXPECT_EQ(form->m_typeNames.GetCount(), 6u);
    EXPECT_EQ(form->m_variableCombo->GetCount(), 3u) << "the check field without an id must not be listed";
}

TEST_F(WidgetDialogTest, TypingStopsAtEightTwentyFiveAndFifteenCharacters)
{
    // Without a window manager, the test reruns itself in a child process that has one, and it
    // passes only if that run exits with 0. Returning keeps this process from typing into a window
    // that has no focus.
    if (!UnderWindowManager())
    {
        EXPECT_EQ(RunUnderWindowManager("WidgetDialogTest.TypingStopsAtEightTwentyFiveAndFifteenCharacters"), 0)
            << "the test failed on its own display (its output is above)";
        return;
    }
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr);
    struct Row
    {
        const char* name;
        wxTextCtrl* field;
        size_t limit;
    };
    // The limits are 8 characters for each factor, 25 for the label and 15 for the unit.
    const Row rows[] = {
        {"scale factor", form->m_scaleText, 8},
        {"offset factor", form->m_offsetText, 8},
        {"label", form->m_labelText, 25},
        {"unit", form->m_unitText, 15},
    };
    // Thirty digits is more than any limit, so each field has to stop the typing by itself.
    const std::string typed = "123456789012345678901234567890";
    for (const Row& row : rows)
    {
        ASSERT_TRUE(ClickInto(row.field)) << row.name << " never got the focus";
        // Selecting everything first lets the typing replace the start text. The scale factor
        // should end as 12345678 rather than its start text 1.000000 with digits added.
        row.field->SelectAll();
        std::string keys;
        // Builds "1 2 3 ..." with each digit followed by a space, the same key-list form as "O i
        // l" elsewhere, so each digit is its own key.
        for (char digit : typed)
            keys += std::string(1, digit) + " ";
        ASSERT_TRUE(TypeKeys(keys));
        // Waits up to 1.5 s for the field to reach its limit, then 100 ms more, so that any key
        // taken beyond the limit would show in the comparison.
        PumpEventsUntil([&row] { return row.field->GetValue().length() >= row.limit; }, 1500);
        PumpEvents(100);
        EXPECT_EQ(Text(row.field->GetValue()), typed.substr(0, row.limit)) << row.name;
    }
}

struct PreviewRow
{
    CatalogueEntry entry;
    const char* name;
    bool alertRows;
    bool chartRows;
};

TEST_F(WidgetDialogTest, ChoosingATypeShowsItsPreviewAndTheRowsThatFitIt)
{
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr);
    // The order moves between chart, lamp-bearing and plain types, so each choice has to both show
    // and hide rows. The alarm lamp is chosen after other types, not only met as the start value.
    const PreviewRow rows[] = {
        {LINE_CHART, "Line Chart", false, true},       {ROUND_GAUGE, "Round Gauge", true, false},
        {VALUE_DISPLAY, "Value Display", false, false}, {ALARM_LAMP, "Alarm Lamp", true, false},
        {VERTICAL_BAR, "Vertical Bar", false, false},   {PRINTED_GAUGE, "Printed Gauge", false, false},
    };
    for (const PreviewRow& row : rows)
    {
        Choose(form->m_typeCombo, row.entry);
        ASSERT_EQ(Text(form->m_typeCombo->GetValue()), row.name);
        ASSERT_NE(form->m_preview, nullptr) << row.name << ": no preview";
        EXPECT_EQ(form->m_preview->GetPosition(), wxPoint(250, 10)) << row.name;
        EXPECT_EQ(form->m_preview->GetSize(), wxSize(100, 100)) << row.name;
        // Only the red value of the middle pixel is compared with the type's preview file. This is
        // enough to tell the catalogue's pictures apart cheaply, though two pictures with the same
        // middle pixel would also pass.
        wxImage expected(WidgetFactory::GetInstance()->GetType(row.name)->previewFile);
        EXPECT_EQ(form->m_preview->GetBitmap().ConvertToImage().GetRed(50, 50), expected.GetRed(50, 50))
            << row.name << ": the preview shows another picture";

        // The alert rows (min alert, and the LED list with its caption) follow alertRows. The X
        // label and chart list show only for a chart, and min value, precision and red lines show
        // only when those do not.
        for (wxWindow* control : {static_cast<wxWindow*>(form->m_minAlertText), static_cast<wxWindow*>(form->m_ledCombo),
                                  static_cast<wxWindow*>(form->m_ledLabel)})
            EXPECT_EQ(control->IsShown(), row.alertRows) << row.name << ": alert rows";
        for (wxWindow* control : {static_cast<wxWindow*>(form->m_labelXText), static_cast<wxWindow*>(form->m_chartCombo)})
            EXPECT_EQ(control->IsShown(), row.chartRows) << row.name << ": chart rows";
        for (wxWindow* control : {static_cast<wxWindow*>(form->m_minText), static_cast<wxWindow*>(form->m_precisionText),
                                  static_cast<wxWindow*>(form->m_linesRedCombo)})
            EXPECT_EQ(control->IsShown(), !row.chartRows) << row.name << ": value rows";
    }
    // One preview at a time: the earlier pictures are gone.
    int pictures = 0;
    // Pictures replaced by a later choice may still be children waiting to be deleted, so those
    // are not counted. Exactly one live picture must remain.
    for (wxWindow* child : form->GetChildren())
        if (dynamic_cast<wxStaticBitmap*>(child) != NULL && !child->IsBeingDeleted())
            ++pictures;
    EXPECT_EQ(pictures, 1);
}

TEST_F(WidgetDialogTest, UntouchedAddFormMarksWhatIsMissingAndAddsNothing)
{
    struct Row
    {
        CatalogueEntry entry;
        bool precision;
        bool range;
    };
    // The bar has a scale but no needle, the round gauge both: the range
    // -1 to -1 of the untouched form is refused for either.
    const Row rows[] = {{VERTICAL_BAR, true, true}, {ROUND_GAUGE, true, true}};
    for (const Row& row : rows)
    {
        // Each row opens its own add form, so the marks of one type never carry over to the next.
        WidgetDialog* form = OpenAdd();
        ASSERT_NE(form, nullptr);
        Choose(form->m_typeCombo, row.entry);
        ASSERT_TRUE(Press(form, wxID_OK));
        EXPECT_EQ(IsMarked(form->m_precisionText), row.precision) << row.entry;
        EXPECT_FALSE(IsMarked(form->m_textPrecisionText)) << row.entry;
        EXPECT_EQ(IsMarked(form->m_minText), row.range) << row.entry;
        EXPECT_EQ(IsMarked(form->m_maxText), row.range) << row.entry;
        EXPECT_TRUE(form->IsShown()) << row.entry << ": the form must stay open for correction";
        EXPECT_TRUE(m_panel->m_widgets.empty()) << row.entry;
        // The refused form is still open, so it is destroyed and pending deletions are run, so
        // that each row starts with only its own form live.
        form->Destroy();
        DeletePendingWindows();
    }
}

TEST_F(WidgetDialogTest, RangeThatDoesNotRunUpwardIsRefusedForEveryTypeWithAScale)
{
    struct Row
    {
        CatalogueEntry entry;
        const char* lower;
        const char* higher;
        bool refused;
    };
    // Every other setting is valid: only the range decides.
    const Row rows[] = {
        {VERTICAL_BAR, "5", "-10", true},  {VERTICAL_BAR, "7", "7", true},     {VERTICAL_BAR, "-10", "5", false},
        {ROUND_GAUGE, "5", "-10", true},   {PRINTED_GAUGE, "5", "-10", true},  {PRINTED_GAUGE, "nan", "5", true},
        {PRINTED_GAUGE, "0", "100", false},
        // Nothing of these is drawn against the range.
        {VALUE_DISPLAY, "5", "-10", false}, {ALARM_LAMP, "5", "-10", false}, {LINE_CHART, "5", "-10", false},
    };
    for (const Row& row : rows)
    {
        // Each failure names the type by its enum number and gives the two texts, since all rows
        // share one body.
        SCOPED_TRACE(testing::Message() << "type " << row.entry << ", range " << row.lower << " to " << row.higher);
        WidgetDialog* form = OpenAdd();
        ASSERT_NE(form, nullptr);
        Choose(form->m_typeCombo, row.entry);
        // The first listed signal is chosen, so the signal test never decides the outcome.
        Choose(form->m_variableCombo, 0);
        form->m_minText->ChangeValue(wxString::FromUTF8(row.lower));
        form->m_maxText->ChangeValue(wxString::FromUTF8(row.higher));
        // Precision 1 and text precision 5 both pass, leaving the range as the only test that can
        // refuse. For example, 5 to -10 and 7 to 7 are refused and -10 to 5 is accepted.
        form->m_precisionText->ChangeValue(wxT("1"));
        form->m_textPrecisionText->ChangeValue(wxT("5"));
        const size_t before = m_panel->m_widgets.size();
        ASSERT_TRUE(Press(form, wxID_OK));
        EXPECT_EQ(IsMarked(form->m_minText), row.refused);
        EXPECT_EQ(IsMarked(form->m_maxText), row.refused);
        // The panel gains a widget only for an accepted range. An accepted form is closed by its
        // own OK, so only a refused one is destroyed here.
        EXPECT_EQ(m_panel->m_widgets.size(), before + (row.refused ? 0 : 1));
        if (row.refused)
        {
            EXPECT_TRUE(form->IsShown()) << "the form must stay open for correction";
            form->Destroy();
        }
        DeletePendingWindows();
    }
}

TEST_F(WidgetDialogTest, MarksFollowEachOkInTurn)
{
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr);
    Choose(form->m_typeCombo, ROUND_GAUGE);
    form->m_minText->ChangeValue(wxT("0"));
    form->m_maxText->ChangeValue(wxT("100"));

    // The untouched precisions are -1, so the first OK marks precision, while the valid range 0 to
    // 100 stays unmarked.
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_TRUE(IsMarked(form->m_precisionText));
    EXPECT_FALSE(IsMarked(form->m_minText));

    // Precision now valid, text precision 0: the mark moves.
    form->m_precisionText->ChangeValue(wxT("5"));
    // A text precision of 0 is refused in the same way as -1.
    form->m_textPrecisionText->ChangeValue(wxT("0"));
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_FALSE(IsMarked(form->m_precisionText)) << "the precision field kept its earlier mark";
    EXPECT_TRUE(IsMarked(form->m_textPrecisionText));
    EXPECT_TRUE(m_panel->m_widgets.empty());

    // Equal ends of the range fail, and the range test stops the OK even
    // though the precisions were fixed at the same time.
    form->m_textPrecisionText->ChangeValue(wxT("10"));
    form->m_minText->ChangeValue(wxT("10"));
    form->m_maxText->ChangeValue(wxT("10"));
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_TRUE(IsMarked(form->m_minText));
    EXPECT_TRUE(IsMarked(form->m_maxText));
    EXPECT_FALSE(IsMarked(form->m_textPrecisionText));
    EXPECT_TRUE(m_panel->m_widgets.empty());

    // Numbers are read from the start of the text: "20 kPa" is 20.
    form->m_maxText->ChangeValue(wxT("20 kPa"));
    ASSERT_TRUE(Press(form, wxID_OK));
    ASSERT_EQ(m_panel->m_widgets.size(), 1u) << "a valid form added nothing";
    // The 20 read from "20 kPa" is above the lower end 10, so the range passes. The text precision
    // 10 set in the step before is kept.
    EXPECT_EQ(m_panel->m_widgets[0]->m_higher, 20.0f);
    EXPECT_EQ(m_panel->m_widgets[0]->m_textSensibility, 10.0f);
    DeletePendingWindows();
    // Pending deletions are run first, so a form that the OK destroyed is no longer counted.
    EXPECT_TRUE(LiveForms<WidgetDialog>().empty()) << "a valid OK must close the form";
}

TEST_F(WidgetDialogTest, ValidAddHandsEverySettingToThePanel)
{
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr);
    Choose(form->m_typeCombo, ROUND_GAUGE);
    // Index 1 is the second listed signal. The widget must get the id 12 from the entry's text,
    // not the index.
    Choose(form->m_variableCombo, 1);
    ASSERT_EQ(Text(form->m_variableCombo->GetValue()), "12 - Temperature");
    form->m_labelText->ChangeValue(wxT("Coolant"));
    form->m_unitText->ChangeValue(wxT("degC"));
    form->m_scaleText->ChangeValue(wxT("0.1"));
    form->m_offsetText->ChangeValue(wxT("-40"));
    form->m_minText->ChangeValue(wxT("-20"));
    form->m_maxText->ChangeValue(wxT("120"));
    form->m_precisionText->ChangeValue(wxT("5"));
    form->m_textPrecisionText->ChangeValue(wxT("20"));
    form->m_colourPicker->SetColour(wxColour(10, 200, 30));
    Choose(form->m_linesRedCombo, 3);
    form->m_minAlertText->ChangeValue(wxT("0"));
    form->m_maxAlertText->ChangeValue(wxT("105.5"));
    Choose(form->m_ledCombo, 1);
    ASSERT_TRUE(Press(form, wxID_OK));

    ASSERT_EQ(m_panel->m_widgets.size(), 1u);
    const GenericWidget* widget = m_panel->m_widgets[0];
    EXPECT_EQ(widget->m_type, WidgetFactory::GetInstance()->GetType(wxT("Round Gauge")));
    EXPECT_EQ(widget->m_signal, 12) << "the entry \"12 - Temperature\" gives signal 12";
    EXPECT_EQ(Text(widget->m_label), "Coolant");
    EXPECT_EQ(Text(widget->m_unit), "degC");
    // 0.1 has no exact float, so a near comparison is used. -40, -20, 120 and the other values are
    // exact.
    EXPECT_FLOAT_EQ(widget->m_scaleFactor, 0.1f);
    EXPECT_EQ(widget->m_offsetFactor, -40.0f);
    EXPECT_EQ(widget->m_lower, -20.0f);
    EXPECT_EQ(widget->m_higher, 120.0f);
    EXPECT_EQ(widget->m_sensibility, 5.0f);
    EXPECT_EQ(widget->m_textSensibility, 20.0f);
    EXPECT_EQ(widget->m_lineColour, wxColour(10, 200, 30));
    // The red lines index 3 and the LED index 1 arrive as the numbers 3 and 1.
    EXPECT_EQ(widget->m_redZones, 3);
    EXPECT_EQ(widget->m_minAlert, 0.0f);
    EXPECT_EQ(widget->m_maxAlert, 105.5f);
    EXPECT_EQ(widget->m_ledType, 1);
    EXPECT_EQ(widget->m_chartMode, int(CHART_NONE));
    EXPECT_TRUE(widget->m_axisNameX.IsEmpty());
    // A widget added in the editor starts at the panel origin, unlike template widgets at 40,30.
    EXPECT_EQ(wxPoint(widget->m_x, widget->m_y), wxPoint(0, 0));
    EXPECT_TRUE(widget->m_editMode);
    DeletePendingWindows();
    EXPECT_TRUE(LiveForms<WidgetDialog>().empty()) << "a valid OK must close the form";
}

TEST_F(WidgetDialogTest, OkPathsByTypeAndField)
{
    struct Row
    {
        const char* name;
        CatalogueEntry entry;
        const char* minAlert;
        const char* maxAlert;
        int chartEntry;
        Received expected;
    };
    // The form is filled the same way each time: range 5 to 50, precisions
    // 0.5 and 2, red lines "End", chart "Event dependent", signal "7 - Status".
    const Row rows[] = {
        // Only the signal test applies to a type without scale and needle.
        // Alert fields count even while hidden (no lamps on this type).
        {"value display", VALUE_DISPLAY, "1", "9", 1, {7, 5, 50, 0.5f, 2, 2, 1, 9, 0, CHART_NONE}},
        // An empty alert field switches both limits off.
        {"min alert alone", ROUND_GAUGE, "5", "", 1, {7, 5, 50, 0.5f, 2, 2, -1, -1, 0, CHART_NONE}},
        {"max alert alone", ALARM_LAMP, "", "5", 1, {7, 5, 50, 0.5f, 2, 2, -1, -1, 0, CHART_NONE}},
        {"both alerts", ALARM_LAMP, "2", "8", 1, {7, 5, 50, 0.5f, 2, 2, 2, 8, 0, CHART_NONE}},
        // A chart takes its axis names and mode; its scale values are 0.
        {"chart", LINE_CHART, "", "", 1, {7, 0, 0, 0, 0, 0, -1, -1, 0, CHART_EVENT_DEPENDENT}},
        {"chart time", LINE_CHART, "", "", 0, {7, 0, 0, 0, 0, 0, -1, -1, 0, CHART_TIME_DEPENDENT}},
    };
    // Each row opens a fresh add form and fills every field the same way, changing only the type,
    // the alerts and the chart entry. Differences in the stored widget therefore come from the
    // rules of the type.
    for (const Row& row : rows)
    {
        WidgetDialog* form = OpenAdd();
        ASSERT_NE(form, nullptr) << row.name;
        Choose(form->m_typeCombo, row.entry);
        // Index 2 is "7 - Status", so every row expects signal 7.
        Choose(form->m_variableCombo, 2);
        form->m_minText->ChangeValue(wxT("5"));
        form->m_maxText->ChangeValue(wxT("50"));
        form->m_precisionText->ChangeValue(wxT("0.5"));
        form->m_textPrecisionText->ChangeValue(wxT("2"));
        // Red lines index 2 is the entry End, which is stored as 2.
        Choose(form->m_linesRedCombo, 2);
        // Chart entry 0 is time dependent and entry 1 is event dependent. For types without a
        // chart the choice is dropped and CHART_NONE is stored.
        Choose(form->m_chartCombo, row.chartEntry);
        // The axis names are typed for every row, even where they are hidden, yet only a chart
        // keeps them.
        form->m_labelXText->ChangeValue(wxT("time"));
        form->m_labelYText->ChangeValue(wxT("level"));
        form->m_minAlertText->ChangeValue(wxString::FromUTF8(row.minAlert));
        form->m_maxAlertText->ChangeValue(wxString::FromUTF8(row.maxAlert));
        const size_t before = m_panel->m_widgets.size();
        ASSERT_TRUE(Press(form, wxID_OK));
        ASSERT_EQ(m_panel->m_widgets.size(), before + 1) << row.name << ": nothing was added";

        const Received got = Last();
        const Received& want = row.expected;
        EXPECT_EQ(got.signal, want.signal) << row.name;
        EXPECT_EQ(got.lower, want.lower) << row.name;
        EXPECT_EQ(got.higher, want.higher) << row.name;
        EXPECT_EQ(got.sensibility, want.sensibility) << row.name;
        EXPECT_EQ(got.textSensibility, want.textSensibility) << row.name;
        EXPECT_EQ(got.redZones, want.redZones) << row.name;
        EXPECT_EQ(got.minAlert, want.minAlert) << row.name;
        EXPECT_EQ(got.maxAlert, want.maxAlert) << row.name;
        EXPECT_EQ(got.ledType, want.ledType) << row.name;
        EXPECT_EQ(got.chartMode, want.chartMode) << row.name;
        const GenericWidget* widget = m_panel->m_widgets.back();
        // Only the line chart type is expected to keep axis names.
        const bool chart = row.entry == LINE_CHART;
        EXPECT_EQ(Text(widget->m_axisNameX), chart ? "time" : "") << row.name;
        EXPECT_EQ(Text(widget->m_axisNameY), chart ? "level" : "") << row.name;
        // The picker was never touched: a new widget has no line colour.
        EXPECT_FALSE(widget->m_lineColour.IsOk()) << row.name;
        DeletePendingWindows();
    }
}

TEST_F(WidgetDialogTest, EmptySignalListRefusesOkWithoutAnyMark)
{
    // Clearing the panel's field list before the form opens leaves the signal list with no
    // entries.
    m_panel->m_fields.clear();
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->m_variableCombo->GetCount(), 0u);
    Choose(form->m_typeCombo, VALUE_DISPLAY);
    // A value display has neither scale nor needle, so only the signal test can refuse it, and
    // that test marks no field.
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_TRUE(m_panel->m_widgets.empty());
    EXPECT_TRUE(form->IsShown());
    for (wxTextCtrl* field : {form->m_precisionText, form->m_textPrecisionText, form->m_minText, form->m_maxText})
        EXPECT_FALSE(IsMarked(field));
}

TEST_F(WidgetDialogTest, CancelButtonOnlyHidesTheForm)
{
    // A real click, which can only reach a form that is on the screen; the
    // pointer must find our form on top, so the test has a display of its own.
    if (!OnPrivateDisplay())
    {
        EXPECT_EQ(RunOnPrivateDisplay("WidgetDialogTest.CancelButtonOnlyHidesTheForm"), 0)
            << "the test failed on its own display (its output is above)";
        return;
    }
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr);
    Choose(form->m_typeCombo, VALUE_DISPLAY);
    form->m_labelText->ChangeValue(wxT("Never added"));
    // Lets the form reach the screen, so the Cancel button's screen rectangle is where the pointer
    // will click.
    PumpEvents(300);

    wxUIActionSimulator mouse;
    const wxRect cancel = form->FindWindow(wxID_CANCEL)->GetScreenRect();
    mouse.MouseMove(cancel.GetLeft() + cancel.GetWidth() / 2, cancel.GetTop() + cancel.GetHeight() / 2);
    PumpEvents(50);
    mouse.MouseClick();
    // Waits up to 3 s for the click to hide the form.
    EXPECT_TRUE(PumpEventsUntil([form] { return !form->IsShown(); }, 3000)) << "Cancel did not hide the form";
    PumpEvents(200);
    // Once pending deletions have run, the form must still be the one live form, and it must be
    // hidden, with nothing added.
    DeletePendingWindows();
    EXPECT_FALSE(form->IsShown());
    ASSERT_EQ(LiveForms<WidgetDialog>().size(), 1u) << "Cancel must keep the form in existence";
    EXPECT_TRUE(m_panel->m_widgets.empty());
}

TEST_F(WidgetDialogTest, EscapeKeyOnlyHidesTheForm)
{
    // A key goes to the window that has the focus, which takes a window
    // manager; both live on a display of the test's own.
    if (!UnderWindowManager())
    {
        EXPECT_EQ(RunUnderWindowManager("WidgetDialogTest.EscapeKeyOnlyHidesTheForm"), 0)
            << "the test failed on its own display (its output is above)";
        return;
    }
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr);
    // Clicking into the label gives the form the focus; without it, the keys would go to another
    // window.
    ASSERT_TRUE(ClickInto(form->m_labelText)) << "the form never got the focus";

    ASSERT_TRUE(TypeKeys("O i l"));
    // The typed word proves that keys reach this form before Escape is sent, so a form that never
    // had the focus cannot pass as one that Escape hid.
    PumpEventsUntil([form] { return form->m_labelText->GetValue() == wxT("Oil"); }, 2000);
    EXPECT_EQ(Text(form->m_labelText->GetValue()), "Oil") << "typing did not reach the form";
    ASSERT_TRUE(TypeKeys("Escape"));
    EXPECT_TRUE(PumpEventsUntil([form] { return !form->IsShown(); }, 3000)) << "Escape did not hide the form";
    DeletePendingWindows();
    EXPECT_EQ(LiveForms<WidgetDialog>().size(), 1u) << "Escape must not destroy the form";
    EXPECT_TRUE(m_panel->m_widgets.empty());
}

// Starts the panel with four template widgets, ids 0 to 3, each built for one case of a modify
// form's start values.
class ModifyDialogTest : public WidgetDialogTest
{
protected:
    // For widget 0, l_colour #0a141e is expected back as the colour 10, 20, 30, l_fscala 2 as the
    // red lines entry End, and led_type fixed as LED type 1.
    std::string Widgets() override
    {
        // 0: a round gauge with every setting given, on signal 12, the
        // second listed entry.
        // 1: a chart with its own axis names and mode.
        // 2: a gauge that a hand-edited template gave a chart mode.
        // 3: a value display whose signal and red lines name no entry, and
        //    whose LED type is fixed although its type has no lamps.
        return WidgetElement(0, "Round Gauge",
                             "signal=\"12\" label=\"Coolant\" unit=\"degC\" scaleFactor=\"0.25\" "
                             "offsetFactor=\"-40\" graphicalScaleFactor=\"1.0\" minAlert=\"3\" maxAlert=\"97.5\" "
                             "led_type=\"fixed\"",
                             "l_lower=\"-20\" l_higher=\"120\" l_sensibility=\"5\" l_textsensibility=\"20\" "
                             "l_colour=\"#0a141e\" l_fscala=\"2\"") +
               WidgetElement(1, "Line Chart",
                             "signal=\"3\" label=\"Trend\" unit=\"\" scaleFactor=\"1\" offsetFactor=\"0\" "
                             "graphicalScaleFactor=\"1.0\" minAlert=\"-1\" maxAlert=\"-1\" led_type=\"blink\"",
                             "l_lower=\"-1\" l_higher=\"-1\" l_sensibility=\"-1\" l_textsensibility=\"-1\" "
                             "l_colour=\"\" l_fscala=\"0\"",
                             "<chart labelX=\"Time\" labelY=\"Level\" type=\"1\"/>") +
               WidgetElement(2, "Round Gauge",
                             "signal=\"7\" label=\"Odd\" unit=\"\" scaleFactor=\"1\" offsetFactor=\"0\" "
                             "graphicalScaleFactor=\"1.0\" minAlert=\"-1\" maxAlert=\"-1\" led_type=\"blink\"",
                             "l_lower=\"0\" l_higher=\"100\" l_sensibility=\"10\" l_textsensibility=\"20\" "
                             "l_colour=\"white\" l_fscala=\"1\"",
                             "<chart labelX=\"a\" labelY=\"b\" type=\"0\"/>") +
               WidgetElement(3, "Value Display",
                             "signal=\"9\" label=\"A label of thirty characters!\" unit=\"\" "
                             "scaleFactor=\"123456.75\" offsetFactor=\"0\" graphicalScaleFactor=\"1.0\" "
                             "minAlert=\"-1\" maxAlert=\"-1\" led_type=\"fixed\"",
                             "l_lower=\"-1\" l_higher=\"-1\" l_sensibility=\"-1\" l_textsensibility=\"-1\" "
                             "l_colour=\"\" l_fscala=\"7\"");
    }

    // Finds a widget by id; once the widget has been closed the result is null, as the close test
    // asserts.
    GenericWidget* Widget(int id) { return m_panel->FindWidget(id); }
};

TEST_F(ModifyDialogTest, ModifyFormStartsFromTheWidgetsOwnSettings)
{
    // The four template widgets are loaded before any form opens.
    ASSERT_EQ(m_panel->m_widgets.size(), 4u);
    WidgetDialog* form = OpenModify(Widget(0));
    ASSERT_NE(form, nullptr) << "the edit button opened no form";
    EXPECT_EQ(form->GetTitle(), wxString(wxT("Modify Widget")));
    EXPECT_NE(CaptionOf(form, wxT("Modify Widget")), nullptr);
    EXPECT_EQ(form->FindWindow(wxID_OK)->GetLabel(), wxString(wxT("Modify")));
    EXPECT_EQ(Text(form->m_typeCombo->GetValue()), "Round Gauge");
    EXPECT_FALSE(form->m_typeCombo->IsEnabled()) << "the type of a widget cannot change";
    ASSERT_NE(form->m_preview, nullptr) << "modify mode shows the type's preview at once";
    EXPECT_EQ(form->m_preview->GetPosition(), wxPoint(250, 10));
    EXPECT_EQ(Text(form->m_variableCombo->GetValue()), "12 - Temperature")
        << "the form must start at the entry of the widget's own signal";
    EXPECT_EQ(Text(form->m_labelText->GetValue()), "Coolant");
    EXPECT_EQ(Text(form->m_unitText->GetValue()), "degC");
    // Factors show six decimals and the other numbers two, so 0.25 becomes 0.250000 and -20
    // becomes -20.00. The offset's 10 characters are above the typing limit of 8.
    EXPECT_EQ(Text(form->m_scaleText->GetValue()), "0.250000");
    EXPECT_EQ(Text(form->m_offsetText->GetValue()), "-40.000000") << "a longer start text is kept whole";
    EXPECT_EQ(Text(form->m_minText->GetValue()), "-20.00");
    EXPECT_EQ(Text(form->m_maxText->GetValue()), "120.00");
    EXPECT_EQ(Text(form->m_precisionText->GetValue()), "5.00");
    EXPECT_EQ(Text(form->m_textPrecisionText->GetValue()), "20.00");
    EXPECT_EQ(form->m_colourPicker->GetColour(), wxColour(10, 20, 30));
    // The template's l_fscala of 2 shows as the entry End.
    EXPECT_EQ(Text(form->m_linesRedCombo->GetValue()), "End");
    EXPECT_EQ(Text(form->m_minAlertText->GetValue()), "3.00");
    EXPECT_EQ(Text(form->m_maxAlertText->GetValue()), "97.50");
    EXPECT_EQ(Text(form->m_ledCombo->GetValue()), "fixed");
    EXPECT_TRUE(form->m_ledCombo->IsShown());
    EXPECT_TRUE(form->m_minText->IsShown());
    EXPECT_FALSE(form->m_chartCombo->IsShown());

    // OK without a change gives the widget what it had.
    ASSERT_TRUE(Press(form, wxID_OK));
    const GenericWidget* widget = Widget(0);
    EXPECT_EQ(widget->m_signal, 12) << "OK without a change moved the widget to another signal";
    EXPECT_EQ(Text(widget->m_label), "Coolant");
    EXPECT_EQ(widget->m_scaleFactor, 0.25f);
    EXPECT_EQ(widget->m_offsetFactor, -40.0f);
    EXPECT_EQ(widget->m_lineColour, wxColour(10, 20, 30));
    EXPECT_EQ(widget->m_redZones, 2);
    EXPECT_EQ(widget->m_minAlert, 3.0f);
    EXPECT_EQ(widget->m_maxAlert, 97.5f);
    EXPECT_EQ(widget->m_ledType, 1);
    EXPECT_EQ(m_panel->m_widgets.size(), 4u) << "modify added a widget";
}

TEST_F(ModifyDialogTest, ChartWidgetGetsChartRowsAndTheLowerButtons)
{
    WidgetDialog* form = OpenModify(Widget(1));
    ASSERT_NE(form, nullptr);
    // Compared with the value form, the buttons stand 25 pixels higher (345 against 370), and so
    // do the hidden alert field (375 against 400) and the LED list (405 against 430), with the red
    // lines row hidden.
    ExpectPlacements({
        {"X label", form->m_labelXText, wxPoint(90, 240), 80, true},
        {"Y label", form->m_labelYText, wxPoint(280, 240), 80, true},
        // The three fixed lists are wider than 85 where the theme needs it
        // for their entries (FormsShowEveryControlWholeAndApart).
        {"chart list", form->m_chartCombo, wxPoint(110, 275), -1, true},
        {"min value", form->m_minText, wxPoint(90, 240), 80, false},
        {"precision", form->m_precisionText, wxPoint(90, 275), 80, false},
        {"red lines list", form->m_linesRedCombo, wxPoint(140, 335), -1, false},
        {"red lines caption", form->m_linesRedLabel, wxPoint(10, 338), 130, false},
        {"Modify button", form->FindWindow(wxID_OK), wxPoint(210, 345), 120, true},
        {"Cancel button", form->FindWindow(wxID_CANCEL), wxPoint(80, 345), 120, true},
        {"min alert", form->m_minAlertText, wxPoint(90, 375), 80, false},
        {"LED list", form->m_ledCombo, wxPoint(140, 405), -1, false},
    });
    EXPECT_EQ(Text(form->m_labelXText->GetValue()), "Time");
    EXPECT_EQ(Text(form->m_labelYText->GetValue()), "Level");
    EXPECT_EQ(Text(form->m_chartCombo->GetValue()), "Event dependent");

    // Index 0 switches the chart to time dependent, and the Y axis name is edited in the same OK.
    Choose(form->m_chartCombo, 0);
    form->m_labelYText->ChangeValue(wxT("Depth"));
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_EQ(Widget(1)->m_chartMode, int(CHART_TIME_DEPENDENT));
    EXPECT_EQ(Text(Widget(1)->m_axisNameY), "Depth");
    // A chart's range is stored as 0, not as the template's -1.
    EXPECT_EQ(Widget(1)->m_lower, 0.0f);
}

namespace
{
// Names a control by class, label and rectangle in its parent, for example wxButton "Add" at
// 210,370 followed by width x height, for use in failure messages.
std::string Describe(wxWindow* control)
{
    const wxRect area = control->GetRect();
    return Text(control->GetClassInfo()->GetClassName()) + " \"" + Text(control->GetLabel()) + "\" at " +
           std::to_string(area.GetLeft()) + "," + std::to_string(area.GetTop()) + " " +
           std::to_string(area.GetWidth()) + "x" + std::to_string(area.GetHeight());
}

// Shown controls of the form that cover one another; the preview picture
// stands inside its frame on purpose.
std::vector<std::string> Overlaps(wxWindow* form)
{
    // Only shown controls count, so rows that share a slot, such as min value and the hidden X
    // label, are not reported.
    std::vector<wxWindow*> shown;
    for (wxWindow* child : form->GetChildren())
        if (child->IsShown() && dynamic_cast<wxStaticBox*>(child) == NULL &&
            dynamic_cast<wxStaticBitmap*>(child) == NULL)
            shown.push_back(child);
    std::vector<std::string> found;
    // Each pair is compared once, with j starting after i, so 20 shown controls give 190
    // comparisons. Rectangles that only meet at an edge share no pixel, and wxRect::Intersects
    // does not report them.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->GetRect().Intersects(shown[j]->GetRect()))
                found.push_back(Describe(shown[i]) + " covers " + Describe(shown[j]));
    return found;
}

// Shown captions, fields and fixed lists of the form that cut their text in
// the theme's real sizes: a caption narrower or lower than its text, a
// field narrower than its text with the theme's padding, a list narrower
// than its longest entry with the theme's arrow.
std::vector<std::string> CutTexts(wxWindow* form, wxWindow* skipped)
{
    std::vector<std::string> found;
    for (wxWindow* child : form->GetChildren())
    {
        if (!child->IsShown() || child == skipped)
            continue;
        wxSize needed;
        // A caption needs its label's extent in both directions. A list needs only its best width,
        // since a height of 0 leaves its height unchecked. A field needs the outer width the theme
        // gives for its value's text width, borders and padding included. Other controls are not
        // checked.
        if (wxStaticText* caption = dynamic_cast<wxStaticText*>(child))
            needed = caption->GetTextExtent(caption->GetLabel());
        else if (wxComboBox* list = dynamic_cast<wxComboBox*>(child))
            needed = wxSize(list->GetBestSize().GetWidth(), 0);
        else if (wxTextCtrl* field = dynamic_cast<wxTextCtrl*>(child))
            needed = wxSize(field->GetSizeFromTextSize(field->GetTextExtent(field->GetValue()).GetWidth()).GetWidth(),
                            0);
        else
            continue;
        if (needed.GetWidth() > child->GetSize().GetWidth() || needed.GetHeight() > child->GetSize().GetHeight())
            found.push_back(Describe(child) + " needs " + std::to_string(needed.GetWidth()) + "x" +
                            std::to_string(needed.GetHeight()));
    }
    return found;
}

std::string Lines(const std::vector<std::string>& lines)
{
    // Each entry goes on its own indented line after a newline, so the failure message lists one
    // problem per line after the colon. An empty list gives an empty string.
    std::string joined;
    for (const std::string& line : lines)
        joined += "\n  " + line;
    return joined;
}
}

// Each form the editor opens, in the theme's real sizes: the buttons stop
// above the alert row, and captions, fields and fixed lists show their
// texts whole. (The signal list's entries come from the description and
// may be of any length.)
TEST_F(ModifyDialogTest, FormsShowEveryControlWholeAndApart)
{
    // widget is the template index of the widget to modify (-1 for the add form), and type is a
    // catalogue index chosen after opening.
    const struct
    {
        const char* form;
        int widget;  // -1: the add form
        int type;    // chosen in the add form, -1 for none
    } rows[] = {
        {"add form", -1, -1},
        {"add form of a round gauge", -1, ROUND_GAUGE},
        {"add form of a chart", -1, LINE_CHART},
        {"a round gauge's form", 0, -1},
        {"a chart's form", 1, -1},
    };
    for (const auto& row : rows)
    {
        WidgetDialog* form = row.widget < 0 ? OpenAdd() : OpenModify(Widget(row.widget));
        ASSERT_NE(form, nullptr) << row.form;
        if (row.type >= 0)
            Choose(form->m_typeCombo, row.type);
        // Lets the layout settle after a type change before sizes are read.
        PumpEvents(100);
        const std::vector<std::string> overlaps = Overlaps(form);
        EXPECT_TRUE(overlaps.empty()) << row.form << ":" << Lines(overlaps);
        const std::vector<std::string> cut = CutTexts(form, form->m_variableCombo);
        EXPECT_TRUE(cut.empty()) << row.form << ":" << Lines(cut);
        // No button is pressed, so each form is destroyed here and pending deletions run, so that
        // no form is left live for the next row.
        form->Destroy();
        DeletePendingWindows();
    }
}

// The signal list stays 130 wide (the preview starts at x=250), yet a
// signal name of an ordinary length shows whole in its entry.
TEST_F(ModifyDialogTest, SignalListShowsAnOrdinarySignalNameWhole)
{
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr);
    wxComboBox* list = form->m_variableCombo;
    // Append returns the new entry's index, which SetSelection then shows as the list's value.
    list->SetSelection(list->Append(wxT("1 - Engine temperature")));
    // Waits up to 5 s for the list to be on screen with TextRoom above 0, so the measures are
    // taken on a list that has been laid out.
    ASSERT_TRUE(PumpEventsUntil([&] { return list->IsShownOnScreen() && TextRoom(list) > 0; }, 5000));
    EXPECT_EQ(list->GetSize().GetWidth(), 130);
    // GetRight is the last pixel column: 110 + 130 - 1 = 239, which is left of the preview at 250.
    EXPECT_LE(list->GetRect().GetRight(), 250);
    EXPECT_EQ(TextCut(list, list->GetValue()), "");
}

TEST_F(ModifyDialogTest, ChartModeOnAChartlessTypeGetsTheValueRowsItsOkReads)
{
    WidgetDialog* form = OpenModify(Widget(2));
    ASSERT_NE(form, nullptr);
    // The chart mode from the template does not bring the chart rows. The value rows show, and the
    // buttons stand at 370, as in the add form.
    ExpectPlacements({
        {"min value", form->m_minText, wxPoint(90, 240), 80, true},
        {"precision", form->m_precisionText, wxPoint(90, 275), 80, true},
        {"red lines list", form->m_linesRedCombo, wxPoint(140, 335), -1, true},
        {"X label", form->m_labelXText, wxPoint(90, 240), 80, false},
        {"Modify button", form->FindWindow(wxID_OK), wxPoint(210, 370), 120, true},
    });
    // The template's l_fscala of 1 shows as the entry Start.
    EXPECT_EQ(Text(form->m_linesRedCombo->GetValue()), "Start");
    // A precision of 0 is refused for this gauge, so the field that holds the mark has to be
    // visible.
    form->m_precisionText->ChangeValue(wxT("0"));
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_TRUE(IsMarked(form->m_precisionText));
    EXPECT_TRUE(form->m_precisionText->IsShown()) << "a marked field the user cannot see";

    form->m_precisionText->ChangeValue(wxT("2"));
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_EQ(Widget(2)->m_sensibility, 2.0f);
    // Red lines keep the template's 1, and the chart mode is dropped.
    EXPECT_EQ(Widget(2)->m_redZones, 1);
    EXPECT_EQ(Widget(2)->m_chartMode, int(CHART_NONE)) << "a chartless type takes no chart mode";
}

TEST_F(ModifyDialogTest, StartValuesThatNameNoEntryLeaveTheListUnchosen)
{
    WidgetDialog* form = OpenModify(Widget(3));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->m_variableCombo->GetSelection(), wxNOT_FOUND) << "no listed signal has the id 9";
    EXPECT_EQ(Text(form->m_variableCombo->GetValue()), "");
    EXPECT_EQ(form->m_linesRedCombo->GetSelection(), wxNOT_FOUND);
    // No lamps on this type: the hidden LED list starts at "blink".
    EXPECT_FALSE(form->m_ledCombo->IsShown());
    EXPECT_EQ(Text(form->m_ledCombo->GetValue()), "blink");
    // Start texts longer than the limits are kept whole, not cut.
    EXPECT_EQ(Text(form->m_labelText->GetValue()), "A label of thirty characters!");
    // The scale text has 13 characters and the label 29, against typing limits of 8 and 25.
    EXPECT_EQ(Text(form->m_scaleText->GetValue()), "123456.750000");

    // With no signal chosen, OK is refused and the widget keeps signal 9.
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_TRUE(form->IsShown()) << "OK without a signal must be refused";
    EXPECT_EQ(Widget(3)->m_signal, 9);

    // Index 0 is "3 - Speed", so the widget moves to signal 3.
    Choose(form->m_variableCombo, 0);
    ASSERT_TRUE(Press(form, wxID_OK));
    const GenericWidget* widget = Widget(3);
    EXPECT_EQ(widget->m_signal, 3);
    EXPECT_EQ(widget->m_ledType, 0) << "the hidden LED list stores blink";
    EXPECT_EQ(widget->m_redZones, 7) << "red lines the list could not show stay as they were";
    EXPECT_EQ(widget->m_scaleFactor, 123456.75f);
    EXPECT_EQ(Text(widget->m_label), "A label of thirty characters!");
}

TEST_F(ModifyDialogTest, FormsOfSeveralWidgetsEachChangeTheirOwn)
{
    // Two modify forms are live together. Pressing the later one first shows that each form stays
    // tied to the widget it was opened for, not to the last one opened.
    WidgetDialog* first = OpenModify(Widget(0));
    WidgetDialog* second = OpenModify(Widget(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);
    first->m_labelText->ChangeValue(wxT("First"));
    second->m_labelText->ChangeValue(wxT("Second"));
    ASSERT_TRUE(Press(second, wxID_OK));
    ASSERT_TRUE(Press(first, wxID_OK));
    EXPECT_EQ(Text(Widget(0)->m_label), "First");
    EXPECT_EQ(Text(Widget(2)->m_label), "Second");
}

TEST_F(ModifyDialogTest, OkAfterItsWidgetWasClosedChangesNothing)
{
    WidgetDialog* form = OpenModify(Widget(2));
    ASSERT_NE(form, nullptr);
    // Widget 2's close button carries 2 + ID_WIDGET_CLOSE, and the event goes straight to the
    // panel, as the edit events do.
    wxCommandEvent close(wxEVT_BUTTON, 2 + ID_WIDGET_CLOSE);
    close.SetEventObject(Widget(2)->m_closeButton);
    ASSERT_NE(Widget(2)->m_closeButton, nullptr) << "the edit button was made without the close button";
    m_panel->GetEventHandler()->ProcessEvent(close);
    ASSERT_EQ(Widget(2), nullptr);
    // A new widget may well take the closed one's place in memory.
    m_panel->AddOrUpdateWidget(NULL, wxT("Round Gauge"), 0, wxT("Newcomer"), wxEmptyString, 1, 0, 0, 100, 10, 20,
                               *wxRED, 0, -1, -1, 0, wxEmptyString, wxEmptyString, CHART_NONE);

    form->m_labelText->ChangeValue(wxT("Late"));
    // OK on the form of the closed widget must close the form without storing Late on any widget.
    ASSERT_TRUE(Press(form, wxID_OK));
    DeletePendingWindows();
    EXPECT_TRUE(LiveForms<WidgetDialog>().empty()) << "the form of a closed widget stays open";
    for (const GenericWidget* widget : m_panel->m_widgets)
        EXPECT_NE(Text(widget->m_label), "Late") << "widget " << widget->m_id << " took the closed widget's settings";
    EXPECT_EQ(m_panel->m_widgets.size(), 4u);
}

TEST_F(ModifyDialogTest, FormsCloseWithTheirPanel)
{
    // One modify form and one add form are open together when OnHome leaves the editor.
    WidgetDialog* modify = OpenModify(Widget(0));
    WidgetDialog* add = OpenAdd();
    ASSERT_NE(modify, nullptr);
    ASSERT_NE(add, nullptr);
    m_main->OnHome();
    // Pending deletions run, so that forms closed together with the panel no longer count.
    DeletePendingWindows();
    EXPECT_TRUE(LiveForms<WidgetDialog>().empty()) << "a form outlived its panel";

    // A new editor panel is not touched by forms of the old one.
    ASSERT_NE(OpenEditorFromTheMenu(), nullptr);
    EXPECT_EQ(m_main->m_panel->m_widgets.size(), 4u);
}

// Widgets 200 and 0: the close button of widget 200 and the edit button of
// widget 0 both carry 330. Widget 0 comes second, so that its handlers are
// bound last, and the toolkit asks them first.
class FarApartIdsTest : public WidgetDialogTest
{
protected:
    // Both widgets share settings and scale: signal 3 and range 0 to 100. Widget 200 is written
    // first and widget 0 second.
    std::string Widgets() override
    {
        const std::string settings = "signal=\"3\" label=\"\" unit=\"\" scaleFactor=\"1\" offsetFactor=\"0\" "
                                     "graphicalScaleFactor=\"1.0\" minAlert=\"-1\" maxAlert=\"-1\" led_type=\"blink\"";
        const std::string scale = "l_lower=\"0\" l_higher=\"100\" l_sensibility=\"10\" l_textsensibility=\"20\" "
                                  "l_colour=\"white\" l_fscala=\"0\"";
        return WidgetElement(200, "Value Display", settings, scale) + WidgetElement(0, "Round Gauge", settings, scale);
    }

    // What the toolkit sends when the user clicks the button: its click,
    // from the button up to the panel.
    void Click(wxWindow* button)
    {
        // Unlike OpenModify, the event starts at the button's own handler and travels up through
        // the parents to the panel, so every binding on the way to the panel that handles the id
        // can see it.
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    std::vector<GenericWidget*> EditedWidgets()
    {
        std::vector<GenericWidget*> edited;
        // Collects the widget that each live form edits, in the order LiveForms gives.
        for (WidgetDialog* form : LiveForms<WidgetDialog>())
            edited.push_back(form->m_widget.get());
        return edited;
    }
};

TEST_F(FarApartIdsTest, ButtonsThatShareAnIdActOnlyForTheWidgetTheyBelongTo)
{
    GenericWidget* first = m_panel->FindWidget(0);
    GenericWidget* far = m_panel->FindWidget(200);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(far, nullptr);
    first->MakeEditButtons();
    far->MakeEditButtons();
    // The test means something only while the two ids are equal; if they drift apart, it stops
    // here.
    ASSERT_EQ(far->m_closeButton->GetId(), first->m_editButton->GetId()) << "the ids no longer meet";

    // The edit click must open one form, for widget 0, and close nothing. Both widgets stay, in
    // template order.
    Click(first->m_editButton);
    EXPECT_EQ(EditedWidgets(), std::vector<GenericWidget*>{first}) << "the edit button of widget 0";
    ASSERT_EQ(m_panel->m_widgets, (std::vector<GenericWidget*>{far, first})) << "the edit button closed a widget";

    // The close click on the same id must close widget 200 and open no further form.
    Click(far->m_closeButton);
    EXPECT_EQ(m_panel->m_widgets, std::vector<GenericWidget*>{first}) << "the close button of widget 200";
    EXPECT_EQ(EditedWidgets(), std::vector<GenericWidget*>{first}) << "the close button opened an editor";
}

TEST_F(FarApartIdsTest, CloseButtonStillActsOnceTheWidgetWhoseEditButtonSharedItsIdIsGone)
{
    GenericWidget* first = m_panel->FindWidget(0);
    GenericWidget* far = m_panel->FindWidget(200);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(far, nullptr);
    first->MakeEditButtons();
    far->MakeEditButtons();
    // Widget 0 goes first, leaving only widget 200 in the panel.
    Click(first->m_closeButton);
    ASSERT_EQ(m_panel->m_widgets, std::vector<GenericWidget*>{far});
    // The edit binding of widget 0 on 330 stays: with no widget of its own
    // it passes the click on.
    Click(far->m_closeButton);
    // Both widgets are gone, and no editor opened for either.
    EXPECT_TRUE(m_panel->m_widgets.empty()) << "the close button of widget 200 did nothing";
    EXPECT_TRUE(LiveForms<WidgetDialog>().empty());
}

// Writes only an empty template and leaves opening the editor to each test, so a test can first
// write its own types.dat catalogue.
class CatalogueDialogTest : public EditorFormTest
{
protected:
    void SetUp() override
    {
        UseWorkDir();
        m_dir->Write("config.xml", TemplateWith(""));
    }

    KorvoPanel* OpenEditor() { return OpenEditorFromTheMenu(); }
};

TEST_F(CatalogueDialogTest, WithoutACatalogueTheEditorRefusesToOpen)
{
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    // The catalogue is removed only after the editor has opened, so the Add widget path is the one
    // that meets its absence.
    wxRemoveFile(wxT("types.dat"));
    // The recorder is made before the call, so the box shown during the call is recorded.
    MessageBoxRecorder boxes;
    panel->ShowAddWidgetDialog();
    EXPECT_TRUE(LiveForms<WidgetDialog>().empty());
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Text(boxes.Boxes()[0].caption), "Critical Error") << "the catalogue's own box";
}

TEST_F(CatalogueDialogTest, CatalogueWithoutTypesRefusesToOpenWithAnError)
{
    // A catalogue with a root but no widget element. The form is refused with a box captioned
    // Error rather than Critical Error.
    m_dir->Write("types.dat", ScrambledCatalogue("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root></root>"));
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    MessageBoxRecorder boxes;
    panel->ShowAddWidgetDialog();
    EXPECT_TRUE(LiveForms<WidgetDialog>().empty());
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Text(boxes.Boxes()[0].caption), "Error");
}

TEST_F(CatalogueDialogTest, CatalogueFieldsDecideTheTestsAndRows)
{
    // Made-up types: a scale kind left empty still counts as a scale; a
    // chart type below -1 shows value rows but is treated as a chart at OK.
    m_dir->Write("types.dat",
                 ScrambledCatalogue("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
                                    "<widget name=\"A empty scale\"><dynamicScale l_type=\"\"/></widget>"
                                    "<widget name=\"B odd chart\"><chart type=\"-2\"/></widget>"
                                    "<widget name=\"C one lamp\"><alert filenameOn=\"icons/gauge_lamp_on.png\"/>"
                                    "</widget></root>"));
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    panel->ShowAddWidgetDialog();
    ASSERT_EQ(LiveForms<WidgetDialog>().size(), 1u);
    WidgetDialog* form = LiveForms<WidgetDialog>()[0];
    EXPECT_FALSE(form->m_ledCombo->IsShown()) << "one lamp picture is not enough for the alert rows";

    // The form starts on the first type, A empty scale, with untouched -1 values, and OK refuses
    // it.
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_TRUE(IsMarked(form->m_precisionText)) << "an empty scale kind is not \"none\"";
    EXPECT_TRUE(panel->m_widgets.empty());

    // Index 1 is B odd chart in name order.
    Choose(form->m_typeCombo, 1);
    EXPECT_TRUE(form->m_minText->IsShown()) << "a negative chart type shows the value rows";
    EXPECT_FALSE(form->m_chartCombo->IsShown());
    ASSERT_TRUE(Press(form, wxID_OK));
    // The form is accepted with the untouched -1 values and stored with the chart list's start
    // value, time dependent, and a range of 0.
    ASSERT_EQ(panel->m_widgets.size(), 1u) << "no test runs for a chart type other than -1";
    EXPECT_EQ(panel->m_widgets[0]->m_chartMode, int(CHART_TIME_DEPENDENT));
    EXPECT_EQ(panel->m_widgets[0]->m_lower, 0.0f);
}

TEST(WidgetDialogScreen, MarkedFieldShowsRedOnTheScreen)
{
    // The test is skipped, not failed, where the screenshot tool is absent.
    if (!HaveScreenshotTool())
        GTEST_SKIP() << "no screenshot tool (ImageMagick's import) on this machine";
    if (!UnderWindowManager())
    {
        EXPECT_EQ(RunUnderWindowManager("WidgetDialogScreen.MarkedFieldShowsRedOnTheScreen"), 0)
            << "the test failed on its own display (its output is above)";
        return;
    }
    // A work dir of its own, since this test has no fixture.
    TempWorkDir dir(true);
    dir.Write("config.ini", "skipQuestion=true\n");
    dir.Write("config.xml", TemplateWith(""));
    MainWindow* main = MainWindow::GetInstance();
    ASSERT_NE(OpenEditorFromTheMenu(), nullptr);
    main->m_panel->ShowAddWidgetDialog();
    ASSERT_EQ(LiveForms<WidgetDialog>().size(), 1u);
    WidgetDialog* form = LiveForms<WidgetDialog>()[0];
    // An untouched round gauge, so OK will mark precision, as the untouched add form test shows.
    Choose(form->m_typeCombo, ROUND_GAUGE);
    PumpEvents(500);
    // Events are pumped around Raise, so the form is drawn on top before OK and before the
    // screenshot.
    form->Raise();
    PumpEvents(300);
    ASSERT_TRUE(Press(form, wxID_OK));
    PumpEvents(500);

    const wxImage screen = ScreenPicture(dir.File("screen.png"));
    ASSERT_TRUE(screen.IsOk()) << "the screenshot could not be taken";
    // The form's part of the screen is kept as a picture for people to look at.
    KeepPicture(screen.GetSubImage(form->GetScreenRect()), "widget-editor-marked.png");
    const wxRect field = form->m_precisionText->GetScreenRect();
    // The scale factor field is never marked here, so it serves as the clean comparison.
    const wxRect clean = form->m_scaleText->GetScreenRect();
    // Counts pixels of exactly the mark colour. GetRight and GetBottom are the last pixel, so both
    // bounds are inclusive.
    auto redPixels = [&screen](const wxRect& area) {
        int count = 0;
        for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
            for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
                if (screen.GetRed(x, y) == 255 && screen.GetGreen(x, y) == 32 && screen.GetBlue(x, y) == 32)
                    ++count;
        return count;
    };
    // More than a third of the field must be red; a field of 80 x 30 would need over 800 pixels.
    EXPECT_GT(redPixels(field), field.GetWidth() * field.GetHeight() / 3) << "the marked field is not red";
    EXPECT_EQ(redPixels(clean), 0) << "an unmarked field shows red";

    // For a person to look at: the modify form of a chart.
    form->Destroy();
    // A chart is added straight through the panel, and its edit form is opened as the edit button
    // would open it. Its picture is kept only if the screenshot worked, and nothing is asserted.
    main->m_panel->AddOrUpdateWidget(NULL, wxT("Line Chart"), 0, wxT("Trend"), wxEmptyString, 1, 0, 0, 0, 0, 0,
                                     wxColour(), 0, -1, -1, 0, wxT("Time"), wxT("Level"), CHART_EVENT_DEPENDENT);
    main->m_panel->m_widgets.back()->MakeEditButtons();
    wxCommandEvent edit(wxEVT_BUTTON, main->m_panel->m_widgets.back()->m_id + ID_WIDGET_EDIT);
    edit.SetEventObject(main->m_panel->m_widgets.back()->m_editButton);
    main->m_panel->GetEventHandler()->ProcessEvent(edit);
    ASSERT_EQ(LiveForms<WidgetDialog>().size(), 1u);
    LiveForms<WidgetDialog>()[0]->Raise();
    PumpEvents(500);
    const wxImage modify = ScreenPicture(dir.File("screen.png"));
    if (modify.IsOk())
        KeepPicture(modify.GetSubImage(LiveForms<WidgetDialog>()[0]->GetScreenRect()), "widget-editor-chart.png");
    // Leaving the editor closes the forms before the test ends.
    main->OnHome();
    DeletePendingWindows();
}

namespace
{
// How far a form's middle lies from the frame's, in screen pixels.
int DistanceFromFrameMiddle(wxWindow* form)
{
    // Takes the larger of the horizontal and vertical gaps between the two middles, each found
    // with integer halves. A frame at 20,10 of 800 x 600 has its middle at 420,310, and a 400 x
    // 490 form at 220,65 has the same middle, giving 0.
    const wxRect frame = MainWindow::GetInstance()->m_frame->GetScreenRect();
    const wxRect placed = form->GetScreenRect();
    const wxPoint frameMiddle(frame.GetLeft() + frame.GetWidth() / 2, frame.GetTop() + frame.GetHeight() / 2);
    const wxPoint formMiddle(placed.GetLeft() + placed.GetWidth() / 2, placed.GetTop() + placed.GetHeight() / 2);
    return std::max(std::abs(frameMiddle.x - formMiddle.x), std::abs(frameMiddle.y - formMiddle.y));
}

// A form counts as over the frame when its middle is within this many
// pixels of the frame's (window decorations and rounding).
const int CENTRED_WITHIN = 30;

// Waits, while the form is shown, until the window manager has placed it
// over the frame (slow on a busy machine), and says where it stood if it
// never got there.
::testing::AssertionResult ComesToRestOverTheFrame(wxWindow* form)
{
    // Polls for up to 15 s. The form must also be shown on screen, so a form that has not yet
    // appeared cannot pass on its planned rectangle. On failure, both rectangles are reported as
    // they last stood.
    const bool centred = PumpEventsUntil(
        [form] { return form->IsShownOnScreen() && DistanceFromFrameMiddle(form) <= CENTRED_WITHIN; }, 15000);
    if (centred)
        return ::testing::AssertionSuccess();
    const wxRect placed = form->GetScreenRect();
    const wxRect frame = MainWindow::GetInstance()->m_frame->GetScreenRect();
    return ::testing::AssertionFailure() << "the form stands at " << placed.GetLeft() << "," << placed.GetTop()
                                         << " (" << placed.GetWidth() << "x" << placed.GetHeight()
                                         << "), the frame at " << frame.GetLeft() << "," << frame.GetTop() << " ("
                                         << frame.GetWidth() << "x" << frame.GetHeight() << ")";
}
}

// Whether the theme's list shows its last row whole: the rows are found
// where the list itself places them.
::testing::AssertionResult ShowsEveryRowWhole(wxListBox* list)
{
    // Probes every pixel row at x 5. firstRowEnd is the first y that hits any row after the first,
    // which is the height of row 0, and lastRowTop is the first y that hits the last row.
    const int height = list->GetClientSize().GetHeight();
    const int last = int(list->GetCount()) - 1;
    int firstRowEnd = -1, lastRowTop = -1;
    for (int y = 0; y < height; ++y)
    {
        const int row = list->HitTest(wxPoint(5, y));
        if (firstRowEnd < 0 && row > 0)
            firstRowEnd = y;
        if (lastRowTop < 0 && row == last)
            lastRowTop = y;
    }
    // A list of one row never sets firstRowEnd, so it fails as showing one row.
    if (firstRowEnd < 0 || lastRowTop < 0)
        return ::testing::AssertionFailure() << "the list shows " << (firstRowEnd < 0 ? "one row" : "not its last row")
                                             << " in " << height << " pixels (the list is "
                                             << list->GetSize().GetHeight() << " high in a dialog of "
                                             << list->GetParent()->GetSize().GetHeight() << ")";
    // Rows are taken to be as high as the first. Three rows of 20 pixels put the last at 40, which
    // is whole in 60 pixels of client height and cut in 55.
    if (lastRowTop + firstRowEnd > height)
        return ::testing::AssertionFailure() << "the last row \"" << Text(list->GetString(last)) << "\" starts at "
                                             << lastRowTop << " and needs " << firstRowEnd << " pixels, the list is "
                                             << height << " high";
    return ::testing::AssertionSuccess();
}

// The editor's forms open over the frame they belong to, under a window
// manager that would otherwise put them where it likes (the screen's corner).
TEST(WidgetDialogScreen, EditorFormsOpenOverTheFrame)
{
    if (!UnderWindowManager())
    {
        EXPECT_EQ(RunUnderWindowManager("WidgetDialogScreen.EditorFormsOpenOverTheFrame"), 0)
            << "the test failed on its own display (its output is above)";
        return;
    }
    TempWorkDir dir(true);
    dir.Write("config.ini", "skipQuestion=true\n");
    dir.Write("config.xml", TemplateWith(WidgetElement(
                                  0, "Value Display",
                                  "signal=\"1\" label=\"Speed\" unit=\"\" scaleFactor=\"1\" offsetFactor=\"0\" "
                                  "graphicalScaleFactor=\"1.0\" minAlert=\"-1\" maxAlert=\"-1\" led_type=\"blink\"",
                                  "l_lower=\"-1\" l_higher=\"-1\" l_sensibility=\"-1\" l_textsensibility=\"-1\" "
                                  "l_colour=\"\" l_fscala=\"0\"")));
    MainWindow* main = MainWindow::GetInstance();
    ASSERT_NE(OpenEditorFromTheMenu(), nullptr);
    // The frame must be active before it is moved and the forms are opened over it.
    ASSERT_TRUE(WaitUntilActive(main->m_frame));
    // Off the screen's middle, so that a form placed in the screen's middle
    // is not taken for one placed over the frame.
    main->m_frame->Move(20, 10);
    // Waits up to 5 s until the window manager has taken the move.
    ASSERT_TRUE(PumpEventsUntil([main] { return main->m_frame->GetScreenPosition().x < 100; }, 5000));

    // The modeless widget editor, for a new widget and for a widget's own.
    ASSERT_TRUE(ChooseFromMenu(wxID_ADD));
    ASSERT_EQ(LiveForms<WidgetDialog>().size(), 1u);
    EXPECT_TRUE(ComesToRestOverTheFrame(LiveForms<WidgetDialog>()[0])) << "Add widget";
    LiveForms<WidgetDialog>()[0]->Destroy();
    DeletePendingWindows();
    // The edit button of the template's widget, sent to the panel as OpenModify sends it.
    main->m_panel->m_widgets[0]->MakeEditButtons();
    wxCommandEvent edit(wxEVT_BUTTON, main->m_panel->m_widgets[0]->m_id + ID_WIDGET_EDIT);
    edit.SetEventObject(main->m_panel->m_widgets[0]->m_editButton);
    main->m_panel->GetEventHandler()->ProcessEvent(edit);
    ASSERT_EQ(LiveForms<WidgetDialog>().size(), 1u);
    EXPECT_TRUE(ComesToRestOverTheFrame(LiveForms<WidgetDialog>()[0])) << "a widget's edit button";
    LiveForms<WidgetDialog>()[0]->Destroy();
    DeletePendingWindows();

    // The modal choosers of the Modify menu are looked at from inside their
    // own loops, then cancelled.
    FileDialogRecorder files;
    files.Answer(wxT("icons/background.jpg"));
    const struct
    {
        const char* command;
        int id;
    } modal[] = {{"Change input type", ID_CHANGE_INPUT_TYPE}, {"Change background", wxID_FILE}};
    for (const auto& row : modal)
    {
        bool looked = false;
        // CallAfter runs the check from the event loop, which here is the chooser's modal loop.
        // ChooseFromMenu has not returned at that point, so the captured row and looked still
        // exist.
        wxTheApp->CallAfter([&looked, &row] {
            wxDialog* chooser = NULL;
            PumpEventsUntil(
                [&chooser] {
                    // The last modal top-level dialog found is taken as the chooser.
                    for (wxWindow* window : wxTopLevelWindows)
                        if (wxDialog* dialog = dynamic_cast<wxDialog*>(window))
                            if (dialog->IsModal())
                                chooser = dialog;
                    return chooser != NULL;
                },
                5000);
            // Set before any check, so the outer EXPECT shows that the block ran even when no
            // chooser was found.
            looked = true;
            if (chooser == NULL)
            {
                ADD_FAILURE() << row.command << " opened no modal chooser";
                return;
            }
            EXPECT_TRUE(ComesToRestOverTheFrame(chooser)) << row.command;
            for (wxWindow* child : chooser->GetChildren())
            {
                if (wxListBox* list = dynamic_cast<wxListBox*>(child))
                {
                    // The toolkit lays the rows out a little after the
                    // dialog is shown.
                    PumpEventsUntil([list] { return bool(ShowsEveryRowWhole(list)); }, 5000);
                    EXPECT_TRUE(ShowsEveryRowWhole(list)) << row.command;
                }
            }
            // Ending the modal loop lets ChooseFromMenu return.
            chooser->EndModal(wxID_CANCEL);
        });
        ASSERT_TRUE(ChooseFromMenu(row.id));
        EXPECT_TRUE(looked) << row.command;
        DeletePendingWindows();
    }
    main->OnHome();
    DeletePendingWindows();
}

TEST_F(WidgetDialogTest, LayoutIsAddedModifiedMovedSavedAndReloadedWithoutTouchingAFile)
{
    // Add a value display on "12 - Temperature" and a round gauge.
    WidgetDialog* form = OpenAdd();
    ASSERT_NE(form, nullptr);
    // A value display on the second signal, 12, with the label Temp.
    Choose(form->m_typeCombo, VALUE_DISPLAY);
    Choose(form->m_variableCombo, 1);
    form->m_labelText->ChangeValue(wxT("Temp"));
    ASSERT_TRUE(Press(form, wxID_OK));
    form = OpenAdd();
    ASSERT_NE(form, nullptr);
    // A round gauge left on the first signal, 3, with a range of 0 to 8000 and precisions 500 and
    // 1000.
    Choose(form->m_typeCombo, ROUND_GAUGE);
    form->m_minText->ChangeValue(wxT("0"));
    form->m_maxText->ChangeValue(wxT("8000"));
    form->m_precisionText->ChangeValue(wxT("500"));
    form->m_textPrecisionText->ChangeValue(wxT("1000"));
    form->m_unitText->ChangeValue(wxT("rpm"));
    ASSERT_TRUE(Press(form, wxID_OK));
    ASSERT_EQ(m_panel->m_widgets.size(), 2u);
    GenericWidget* display = m_panel->m_widgets[0];
    GenericWidget* gauge = m_panel->m_widgets[1];
    // In an empty panel, ids follow the add order starting from 0.
    EXPECT_EQ(display->m_id, 0);
    EXPECT_EQ(gauge->m_id, 1);

    // Modify the display through its edit button.
    form = OpenModify(display);
    ASSERT_NE(form, nullptr);
    form->m_labelText->ChangeValue(wxT("Coolant"));
    form->m_unitText->ChangeValue(wxT("degC"));
    ASSERT_TRUE(Press(form, wxID_OK));
    EXPECT_EQ(Text(display->m_label), "Coolant");

    // Move one of the two (both new widgets start at the origin).
    auto mouse = [this](wxEventType type, int x, int y) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.m_leftDown = type != wxEVT_LEFT_UP;
        m_panel->GetEventHandler()->ProcessEvent(event);
    };
    // Both widgets start at the origin, so the one under 20,20 is whichever the panel reports. Its
    // id is kept to find it after the reload.
    GenericWidget* moved = m_panel->FindWidgetAt(wxPoint(20, 20));
    ASSERT_NE(moved, nullptr);
    const int movedId = moved->m_id;
    // A drag from 20,20 to 320,140 is a shift of 300,120, so the widget at the origin ends at
    // 300,120.
    mouse(wxEVT_LEFT_DOWN, 20, 20);
    mouse(wxEVT_MOTION, 60, 50);
    mouse(wxEVT_MOTION, 320, 140);
    mouse(wxEVT_LEFT_UP, 320, 140);
    EXPECT_EQ(wxPoint(moved->m_x, moved->m_y), wxPoint(300, 120)) << "the widget did not follow the mouse";

    // Save from the menu, go home and open the editor again.
    MessageBoxRecorder boxes;
    ASSERT_TRUE(ChooseFromMenu(ID_SAVE_TEMPLATE)) << "no Save item in the Template menu";
    m_main->OnHome();
    DeletePendingWindows();
    // The old panel ended with OnHome, so m_panel is pointed at the new one.
    m_panel = OpenEditorFromTheMenu();
    ASSERT_NE(m_panel, nullptr);

    // On failure, the saved template is printed.
    ASSERT_EQ(m_panel->m_widgets.size(), 2u) << m_dir->Read("config.xml");
    const GenericWidget* reloadedDisplay = m_panel->FindWidget(0);
    const GenericWidget* reloadedGauge = m_panel->FindWidget(1);
    ASSERT_NE(reloadedDisplay, nullptr);
    ASSERT_NE(reloadedGauge, nullptr);
    EXPECT_EQ(Text(reloadedDisplay->m_type->name), "Value Display");
    EXPECT_EQ(reloadedDisplay->m_signal, 12);
    EXPECT_EQ(Text(reloadedDisplay->m_label), "Coolant");
    EXPECT_EQ(Text(reloadedDisplay->m_unit), "degC");
    EXPECT_EQ(Text(reloadedGauge->m_type->name), "Round Gauge");
    const GenericWidget* reloadedMoved = m_panel->FindWidget(movedId);
    // The widget that was not moved is the other of the two, and it must still be at the origin.
    const GenericWidget* reloadedKept = reloadedMoved == reloadedGauge ? reloadedDisplay : reloadedGauge;
    EXPECT_EQ(wxPoint(reloadedMoved->m_x, reloadedMoved->m_y), wxPoint(300, 120));
    EXPECT_EQ(wxPoint(reloadedKept->m_x, reloadedKept->m_y), wxPoint(0, 0)) << "the other widget moved too";
    // The gauge kept the first listed signal, 3.
    EXPECT_EQ(reloadedGauge->m_signal, 3);
    EXPECT_EQ(reloadedGauge->m_higher, 8000.0f);
    EXPECT_EQ(reloadedGauge->m_sensibility, 500.0f);
    EXPECT_EQ(Text(reloadedGauge->m_unit), "rpm");
}
