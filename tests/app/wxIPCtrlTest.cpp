// The address entry on a real parent window: its parts, the address text it
// takes and gives back, the silent range test, the read-only look, and what
// the user meets when typing and leaving an octet field.

#include "TestSupport.h"
#include "WindowManagerDisplay.h"
#include "wxIPCtrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
std::string Text(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Joins the four octets with "|", for example "10|20|30|40", so an empty octet stays visible as
// two bars side by side.
std::string Fields(wxIPCtrl& control)
{
    std::string joined;
    for (int i = 0; i < 4; ++i)
        joined += (i == 0 ? "" : "|") + Text(control.GetField(i));
    return joined;
}

class IPCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A real frame with a panel inside gives the control a parent window that is shown; the
        // pump lets the frame appear before any control is made.
        m_frame = new wxFrame(NULL, wxID_ANY, wxT("IP control"), wxDefaultPosition, wxSize(400, 200));
        m_parent = new wxPanel(m_frame, wxID_ANY);
        m_frame->Show();
        PumpEvents(50);
    }

    void TearDown() override
    {
        // The control object is released before the frame, and the frame's Destroy then removes
        // the parts as the panel's children; the pump lets that deletion run.
        m_control.reset();
        m_frame->Destroy();
        PumpEvents(20);
    }

    wxIPCtrl& Make(const wxString& value, bool anyFirstOctet = false, bool noInitialValue = false,
                   bool readOnly = false, const wxPoint& position = wxPoint(20, 30))
    {
        // Each call replaces any earlier control object. The constructor takes the parent,
        // position, value, anyFirstOctet, noInitialValue and readOnly, in that order.
        m_control.reset(new wxIPCtrl(m_parent, position, value, anyFirstOctet, noInitialValue, readOnly));
        return *m_control;
    }

    wxFrame* m_frame = NULL;
    wxPanel* m_parent = NULL;
    std::unique_ptr<wxIPCtrl> m_control;
};
}

TEST_F(IPCtrlTest, PartsAreChildrenOfTheParentAtTheirOffsetsAndIds)
{
    MessageBoxRecorder boxes;
    wxIPCtrl& control = Make(wxT("192.168.100.10"), false, false, false, wxPoint(50, 80));
    // The control object owns no native window; everything visible belongs to the parent, as the
    // parts below show.
    EXPECT_FALSE(control.GetHandle() != NULL) << "the control itself is no window";

    struct Part
    {
        int id;
        const char* kind;
        wxPoint position;
        wxSize size;
        const char* text;
    };
    // Offsets follow from the frame at (50, 80): the inner parts start 2 pixels in at y 82, and
    // each octet is 28 wide and each dot 12, so octet 1 at x 61 ends at 89, where dot 1 starts,
    // and octet 2 starts at 101.
    const Part parts[] = {
        {2000, "frame", wxPoint(50, 80), wxSize(170, 25), ""},
        {2008, "left spacer", wxPoint(52, 82), wxSize(10, 21), "  "},
        {2004, "octet 1", wxPoint(61, 82), wxSize(28, 21), "192"},
        {2001, "dot 1", wxPoint(89, 82), wxSize(12, 21), " . "},
        {2005, "octet 2", wxPoint(101, 82), wxSize(28, 21), "168"},
        {2002, "dot 2", wxPoint(129, 82), wxSize(12, 21), " . "},
        {2006, "octet 3", wxPoint(141, 82), wxSize(28, 21), "100"},
        {2003, "dot 3", wxPoint(169, 82), wxSize(12, 21), " . "},
        {2007, "octet 4", wxPoint(181, 82), wxSize(28, 21), "10"},
        {2009, "right spacer", wxPoint(209, 82), wxSize(9, 21), "  "},
    };
    const wxWindowList& children = m_parent->GetChildren();
    ASSERT_EQ(children.size(), 10u) << "ten parts, all on the parent";
    int index = 0;
    for (wxWindow* child : children)
    {
        const Part& part = parts[index++];
        EXPECT_EQ(child->GetId(), part.id) << part.kind << " (creation order)";
        EXPECT_EQ(child->GetPosition(), part.position) << part.kind;
        EXPECT_EQ(child->GetSize(), part.size) << part.kind;
        wxTextCtrl* field = dynamic_cast<wxTextCtrl*>(child);
        // Octets are text fields, so their values are compared; for the other parts the label is
        // compared.
        EXPECT_EQ(Text(field != NULL ? field->GetValue() : child->GetLabel()), part.text) << part.kind;
    }
    EXPECT_FALSE(control.m_frameBox->IsEnabled()) << "the frame stays disabled";
    EXPECT_FALSE(control.m_frameBox->IsEditable());
    for (wxTextCtrl* octet : control.m_octets)
    {
        EXPECT_TRUE(octet->HasFlag(wxTE_CENTRE));
        wxTextValidator* validator = dynamic_cast<wxTextValidator*>(octet->GetValidator());
        ASSERT_NE(validator, nullptr) << "each octet filters its keys";
        // The validator on each octet filters keys down to digits.
        EXPECT_TRUE(validator->HasFlag(wxFILTER_DIGITS)) << "an octet takes digits only, no sign, point or exponent";
    }
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();

    // The object goes, its parts stay with their parent.
    m_control.reset();
    EXPECT_EQ(m_parent->GetChildren().size(), 10u);
}

struct SetValueCase
{
    const char* text;
    bool anyFirstOctet;
    bool valid;
    const char* fields;
};

void PrintTo(const SetValueCase& row, std::ostream* out)
{
    *out << "\"" << row.text << "\"" << (row.anyFirstOctet ? " any first octet" : "");
}

class IPCtrlSetValue : public IPCtrlTest, public ::testing::WithParamInterface<SetValueCase>
{
};

TEST_P(IPCtrlSetValue, FillsTheOctetsOrReportsAndFallsBack)
{
    const SetValueCase& row = GetParam();
    MessageBoxRecorder boxes;
    // The control is built with a valid value, so any box recorded afterwards comes from SetValue
    // alone.
    wxIPCtrl& control = Make(wxT("10.20.30.40"), row.anyFirstOctet);
    ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Describe();

    EXPECT_EQ(control.SetValue(wxString::FromUTF8(row.text)), row.valid) << "\"" << row.text << "\"";
    EXPECT_EQ(Fields(control), row.fields) << "\"" << row.text << "\"";
    if (row.valid)
    {
        EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    }
    else
    {
        ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
        EXPECT_EQ(Text(boxes.Boxes()[0].caption), "Error");
        EXPECT_EQ(Text(boxes.Boxes()[0].message), std::string("Invalid IP = ") + row.text);
        EXPECT_EQ(boxes.Boxes()[0].style, wxOK | wxICON_ERROR);
    }
}

// Without the flag the first octet must lie from 1 to 223, so 0 and 224 fail while 1 and 223 pass;
// with the flag 0 and 224 pass but 256 still fails. Every later octet may go up to 255.
INSTANTIATE_TEST_SUITE_P(
    Rows, IPCtrlSetValue,
    ::testing::Values(SetValueCase{"192.168.100.10", false, true, "192|168|100|10"},
                      SetValueCase{"", false, false, "223|255|255|255"},
                      SetValueCase{"0.0.0.0", false, false, "223|255|255|255"},
                      SetValueCase{"0.0.0.0", true, true, "0|0|0|0"},
                      SetValueCase{"224.0.0.1", false, false, "223|255|255|255"},
                      SetValueCase{"224.0.0.1", true, true, "224|0|0|1"},
                      SetValueCase{"223.0.0.1", false, true, "223|0|0|1"},
                      SetValueCase{"1.255.255.255", false, true, "1|255|255|255"},
                      SetValueCase{"256.1.1.1", true, false, "223|255|255|255"},
                      SetValueCase{"10.0.0.256", false, false, "223|255|255|255"},
                      SetValueCase{"10.256.0.1", false, false, "223|255|255|255"},
                      // Leading zeros are kept as typed; the numbers are 10, 1, 2, 3.
                      SetValueCase{"010.001.002.003", false, true, "010|001|002|003"},
                      // The first address anywhere in the text counts.
                      SetValueCase{"10.0.0.1.5", false, true, "10|0|0|1"},
                      SetValueCase{"host 10.0.0.1 here", false, true, "10|0|0|1"},
                      // The match starts at the second digit: 234 is then the first
                      // octet, which only the wide first-octet range lets pass.
                      SetValueCase{"1234.1.1.1", true, true, "234|1|1|1"},
                      SetValueCase{"1234.1.1.1", false, false, "223|255|255|255"},
                      SetValueCase{"10.0.0", false, false, "223|255|255|255"},
                      SetValueCase{"10,0,0,1", false, false, "223|255|255|255"}),
    [](const ::testing::TestParamInfo<SetValueCase>& info) { return "Row" + std::to_string(info.index); });

TEST_F(IPCtrlTest, GetValueJoinsTheOctetsAsTypedAndKeepsTheText)
{
    MessageBoxRecorder boxes;
    // GetValue joins the four fields with dots exactly as typed, keeping the leading zeros;
    // m_value keeps the text the control was built with.
    wxIPCtrl& control = Make(wxT("010.001.002.003"));
    EXPECT_EQ(Text(control.GetValue()), "010.001.002.003");
    EXPECT_EQ(Text(control.m_value), "010.001.002.003");
    control.m_octets[2]->ChangeValue(wxEmptyString);
    // An emptied third octet leaves two dots side by side, and no box is raised.
    EXPECT_EQ(Text(control.GetValue()), "010.001..003");
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
}

TEST_F(IPCtrlTest, ConstructionAppliesItsValueUnlessToldNotTo)
{
    {
        MessageBoxRecorder boxes;
        wxIPCtrl& control = Make(wxT("300.1.1.1"));
        // An invalid start value is reported during construction, and the fields take the same
        // fallback that SetValue uses.
        ASSERT_EQ(boxes.Boxes().size(), 1u) << "an invalid start value is reported while the control is built";
        EXPECT_EQ(Text(boxes.Boxes()[0].message), "Invalid IP = 300.1.1.1");
        EXPECT_EQ(Fields(control), "223|255|255|255");
    }
    m_control.reset();
    // The parts outlive the object, so they are destroyed here; otherwise the second Make would
    // add ten more children to the parent.
    m_parent->DestroyChildren();
    {
        MessageBoxRecorder boxes;
        // With noInitialValue set, the start value is not applied at all: no box, and every field
        // reads 0.
        wxIPCtrl& control = Make(wxT("300.1.1.1"), false, true);
        EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
        EXPECT_EQ(Fields(control), "0|0|0|0");
    }
}

struct ValidateCase
{
    const char* octets[4];
    bool anyFirstOctet;
    bool noInitialValue;
    bool valid;
};

void PrintTo(const ValidateCase& row, std::ostream* out)
{
    *out << row.octets[0] << "." << row.octets[1] << "." << row.octets[2] << "." << row.octets[3]
         << (row.anyFirstOctet ? " any first octet" : "") << (row.noInitialValue ? " no initial value" : "");
}

class IPCtrlValidate : public IPCtrlTest, public ::testing::WithParamInterface<ValidateCase>
{
};

TEST_P(IPCtrlValidate, TestsTheOctetsSilently)
{
    const ValidateCase& row = GetParam();
    MessageBoxRecorder boxes;
    // The fields are set with ChangeValue after construction, so Validate sees exactly these
    // texts.
    wxIPCtrl& control = Make(wxT("1.1.1.1"), row.anyFirstOctet, row.noInitialValue);
    for (int i = 0; i < 4; ++i)
        control.m_octets[i]->ChangeValue(row.octets[i]);
    const std::string before = Fields(control);
    EXPECT_EQ(control.Validate(), row.valid) << before << " any " << row.anyFirstOctet << " noInitial "
                                             << row.noInitialValue;
    EXPECT_EQ(Fields(control), before) << "Validate changes no field";
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
}

// noInitialValue also lets a first octet of 224 pass, as anyFirstOctet does, but neither flag lets
// 256 through, and no later octet may exceed 255.
INSTANTIATE_TEST_SUITE_P(
    Rows, IPCtrlValidate,
    ::testing::Values(ValidateCase{{"192", "168", "100", "10"}, false, false, true},
                      // An empty first octet is 0: only either flag lets it pass.
                      ValidateCase{{"", "1", "1", "1"}, false, false, false},
                      ValidateCase{{"", "1", "1", "1"}, true, false, true},
                      ValidateCase{{"", "1", "1", "1"}, false, true, true},
                      // Empty later octets count as 0 and pass.
                      ValidateCase{{"10", "", "", ""}, false, false, true},
                      ValidateCase{{"224", "0", "0", "1"}, false, false, false},
                      ValidateCase{{"224", "0", "0", "1"}, false, true, true},
                      ValidateCase{{"256", "0", "0", "1"}, true, true, false},
                      ValidateCase{{"223", "255", "255", "255"}, false, false, true},
                      ValidateCase{{"10", "0", "256", "1"}, true, true, false},
                      ValidateCase{{"10", "0", "0", "999"}, false, false, false}),
    [](const ::testing::TestParamInfo<ValidateCase>& info) { return "Row" + std::to_string(info.index); });

TEST_F(IPCtrlTest, ReadOnlyTurnsEveryPartGreyAndEditableWhiteAgain)
{
    MessageBoxRecorder boxes;
    wxIPCtrl& control = Make(wxT("10.0.0.1"), false, false, true);
    // Checks every part on the parent for the colour and each octet for whether it is editable, so
    // a part left out of a change would fail here.
    auto expectLook = [&](const wxColour& colour, bool editable, const char* when) {
        for (wxWindow* part : m_parent->GetChildren())
            EXPECT_EQ(part->GetBackgroundColour(), colour) << "part " << part->GetId() << " " << when;
        for (wxTextCtrl* octet : control.m_octets)
            EXPECT_EQ(octet->IsEditable(), editable) << "octet " << octet->GetId() << " " << when;
    };
    expectLook(wxColour(204, 204, 204), false, "built read-only");
    control.SetEditable(true);
    expectLook(wxColour(255, 255, 255), true, "after SetEditable(true)");
    control.SetEditable(false);
    expectLook(wxColour(204, 204, 204), false, "after SetEditable(false)");
    // The frame part stays disabled whichever way the control is set.
    EXPECT_FALSE(control.m_frameBox->IsEnabled());
}

TEST_F(IPCtrlTest, GetFieldGivesOnlyTheFourOctets)
{
    MessageBoxRecorder boxes;
    wxIPCtrl& control = Make(wxT("1.2.3.4"));
    const struct
    {
        int index;
        const char* text;
    } rows[] = {{-1, ""}, {0, "1"}, {1, "2"}, {2, "3"}, {3, "4"}, {4, ""}, {1000, ""}};
    for (const auto& row : rows)
        EXPECT_EQ(Text(control.GetField(row.index)), row.text) << "index " << row.index;
}

// Typing and leaving the fields, with a window manager handing out the focus.
TEST_F(IPCtrlTest, TypedOctetsKeepThreeDigitsAndLeavingAnOctetAbove255BringsTheUserBack)
{
    if (!UnderWindowManager())
    {
        // Outside a window manager, focus cannot move reliably, so this test reruns itself under
        // one by name; the child run makes the real checks and must exit with 0.
        EXPECT_EQ(RunUnderWindowManager(
                      "IPCtrlTest.TypedOctetsKeepThreeDigitsAndLeavingAnOctetAbove255BringsTheUserBack"),
                  0);
        return;
    }
    MessageBoxRecorder boxes;
    wxIPCtrl& control = Make(wxT("10.0.0.1"));
    // The button gives the focus somewhere to go when leaving an octet.
    wxButton* elsewhere = new wxButton(m_parent, wxID_ANY, wxT("Elsewhere"), wxPoint(20, 100));
    m_frame->Raise();
    ASSERT_TRUE(WaitUntilActive(m_frame)) << "the window manager never activated the frame";
    // Building the control with a value leaves the focus in the first octet once the frame is
    // active.
    ASSERT_TRUE(PumpEventsUntil([&] { return wxWindow::FindFocus() == control.m_octets[0]; }, 3000))
        << "SetValue leaves the focus in the first octet";

    // Three digits at most, and letters are filtered out.
    control.m_octets[1]->SetFocus();
    PumpEvents(100);
    // Selecting all makes the typed keys replace the old text; the x is filtered out and the 7 is
    // dropped as a fourth digit, leaving "300".
    control.m_octets[1]->SelectAll();
    ASSERT_TRUE(TypeKeys("3 x 0 0 7"));
    EXPECT_EQ(Text(control.m_octets[1]->GetValue()), "300");
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();

    // Leaving it: the box, then the user is put back with the text selected.
    elsewhere->SetFocus();
    ASSERT_TRUE(PumpEventsUntil([&] { return !boxes.Boxes().empty(); }, 3000)) << "no box on leaving 300";
    // The extra pump lets the focus return and the selection settle before they are checked.
    PumpEvents(200);
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Text(boxes.Boxes()[0].message), "Ip field can be 255 maximum");
    EXPECT_EQ(Text(boxes.Boxes()[0].caption), "Error");
    EXPECT_EQ(boxes.Boxes()[0].style, wxOK | wxICON_ERROR);
    EXPECT_EQ(wxWindow::FindFocus(), control.m_octets[1]) << "the focus returns to the octet";
    long from = -1, to = -1;
    control.m_octets[1]->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 3);
    // The whole text, positions 0 to 3, is selected so that the user can retype it; the value is
    // left as typed.
    EXPECT_EQ(Text(control.m_octets[1]->GetValue()), "300") << "the value is not corrected";

    // 255 passes silently.
    control.m_octets[1]->SelectAll();
    ASSERT_TRUE(TypeKeys("2 5 5"));
    // Leaving with 255 is allowed: the focus moves away and no second box appears.
    elsewhere->SetFocus();
    ASSERT_TRUE(PumpEventsUntil([&] { return wxWindow::FindFocus() == elsewhere; }, 3000));
    EXPECT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
}

// An octet takes digits and nothing else, typed or pasted: a sign, a point
// or an exponent would make the address one that no start accepts.
TEST_F(IPCtrlTest, OctetsTakeOnlyDigitsTypedOrPasted)
{
    if (!UnderWindowManager())
    {
        // Runs itself under a window manager, as the typing test above does.
        EXPECT_EQ(RunUnderWindowManager("IPCtrlTest.OctetsTakeOnlyDigitsTypedOrPasted"), 0);
        return;
    }
    wxIPCtrl& control = Make(wxT("192.168.100.10"));
    m_frame->Raise();
    ASSERT_TRUE(WaitUntilActive(m_frame)) << "the window manager never activated the frame";

    struct
    {
        const char* keys;
        const char* shown;
    } typed[] = {
        {"e plus minus period 5", "5"},
        {"1 e 2", "12"},
        {"KP_Subtract KP_Decimal KP_Add 7", "7"},
        {"comma 2 space 5 5", "255"},
    };
    for (const auto& row : typed)
    {
        control.m_octets[2]->SetFocus();
        // The wait's result is not checked; if the focus never arrives, the typed text check below
        // fails instead.
        PumpEventsUntil([&] { return wxWindow::FindFocus() == control.m_octets[2]; }, 3000);
        control.m_octets[2]->SelectAll();
        ASSERT_TRUE(TypeKeys(row.keys));
        EXPECT_EQ(Text(control.m_octets[2]->GetValue()), row.shown) << "typed " << row.keys;
    }

    struct
    {
        const char* pasted;
        const char* shown;
    } pastes[] = {{"e+5", "5"}, {"-12", "12"}, {"1e3", "13"}, {"1.5", "15"}};
    for (const auto& row : pastes)
    {
        // WriteText inserts the text as a paste would; the expected texts show that only the
        // digits remain, so "1e3" becomes "13" and "1.5" becomes "15".
        control.m_octets[3]->Clear();
        control.m_octets[3]->WriteText(wxString::FromUTF8(row.pasted));
        EXPECT_EQ(Text(control.m_octets[3]->GetValue()), row.shown) << "pasted " << row.pasted;
    }
}

struct CompleteCase
{
    std::vector<std::string> octets;
    bool complete;
};

void PrintTo(const CompleteCase& row, std::ostream* out)
{
    for (const std::string& octet : row.octets)
        *out << '[' << octet << ']';
}

class IPCtrlHasEveryOctet : public IPCtrlTest, public ::testing::WithParamInterface<CompleteCase>
{
};

TEST_P(IPCtrlHasEveryOctet, OnlyWhenEachOctetHoldsOneToThreeDigits)
{
    wxIPCtrl& control = Make(wxT("1.1.1.1"));
    // Sets the fields without events, so HasEveryOctet judges exactly these texts.
    for (int i = 0; i < 4; ++i)
        control.m_octets[i]->ChangeValue(wxString::FromUTF8(GetParam().octets[size_t(i)]));
    EXPECT_EQ(control.HasEveryOctet(), GetParam().complete) << Fields(control);
}

// Leading zeros still count as one to three digits; an empty field in any position, or a field
// holding a sign, letter or point, makes the address incomplete.
INSTANTIATE_TEST_SUITE_P(Rows, IPCtrlHasEveryOctet,
                         ::testing::Values(CompleteCase{{"192", "168", "100", "10"}, true},
                                           CompleteCase{{"010", "001", "002", "003"}, true},
                                           CompleteCase{{"192", "168", "", "10"}, false},
                                           CompleteCase{{"", "168", "1", "10"}, false},
                                           CompleteCase{{"192", "168", "1", ""}, false},
                                           CompleteCase{{"192", "e+", "1", "5"}, false},
                                           CompleteCase{{"192", "1.5", "1", "5"}, false}),
                         [](const ::testing::TestParamInfo<CompleteCase>& info) {
                             return "Row" + std::to_string(info.index);
                         });
