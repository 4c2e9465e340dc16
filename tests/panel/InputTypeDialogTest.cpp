// The input-type chooser, opened by the editor panel as the Change input
// type command opens it, and driven inside its own modal loop.

#include "DialogTestSupport.h"
#include "InputTypeDialog.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "WindowManagerDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
// Checks the input-type chooser that the editor panel opens. Each test writes two input
// descriptions and a layout into a work directory, opens the editor from the menu, and opens the
// chooser through the Change input type command. The chooser runs its own modal loop, so the
// test's actions are queued with CallAfter and run inside that loop against the modal
// InputTypeDialog. After the loop ends, the tests compare the panel's type and its field records,
// written as "id:name" words, with what the chosen description holds. This ASCII description gives
// "1:Level 2:Flow ".
const char ASCII_DESCRIPTION[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header value=\"$\"/><separator value=\",\"/>"
    "<footer value=\"#\"/><payload count=\"2\"><data id=\"1\" type=\"integer\" name=\"Level\"/>"
    "<data id=\"2\" type=\"float\" name=\"Flow\"/></payload></root>";

// Read by the panel, this gives three records: the 8-bit header and footer with id -1 and no name,
// and field 5 between them. So Fields gives "-1: 5:Pressure -1: ".
const char BINARY_DESCRIPTION[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header length=\"8\" value=\"10101010\"/><payload>"
    "<data id=\"5\" type=\"integer\" length=\"8\" name=\"Pressure\"/></payload>"
    "<footer length=\"8\" value=\"01010101\"/></root>";

// Only the input type differs between tests. For example, Template("INPUT_BINARY") puts <input
// type="INPUT_BINARY"/> into an otherwise empty layout.
std::string Template(const char* inputType)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><background filename=\"\" type=\"0\"/>"
                       "<input type=\"") +
           inputType + "\"/><title string=\"\" image=\"\"/><widgetList/></root>";
}

// The panel's field records as "id:name" words, in order.
std::string Fields(const KorvoPanel* panel)
{
    std::string text;
    // A space follows every record, so no fields give "" and two give "1:Level 2:Flow ".
    for (const InputField& field : panel->m_fields)
        text += std::to_string(field.id) + ":" + std::string(field.name.utf8_str()) + " ";
    return text;
}

class InputTypeDialogTest : public EditorFormTest
{
protected:
    // The files must be on disk before the editor opens, because the panel's fields are already
    // there right after opening. m_panel is null if opening fails.
    void OpenEditor(const char* inputType)
    {
        UseWorkDir();
        m_dir->Write("input_ascii.xml", ASCII_DESCRIPTION);
        m_dir->Write("input_binary.xml", BINARY_DESCRIPTION);
        m_dir->Write("config.xml", Template(inputType));
        m_panel = OpenEditorFromTheMenu();
    }

    // Opens the chooser the way the menu command does and runs `user`
    // inside its modal loop, as soon as the loop runs. Returns whether the
    // user saw a modal chooser.
    bool RunChooser(const std::function<void(InputTypeDialog*)>& user)
    {
        bool seen = false;
        // The lambda is queued, so it runs once the chooser's modal loop processes events. seen is
        // read only after ChooseFromMenu returns, which relies on the command having run the modal
        // loop by then.
        wxTheApp->CallAfter([&seen, &user] {
            // Only a modal chooser counts. A chooser hidden by an earlier Cancel stays alive and
            // is skipped.
            for (InputTypeDialog* chooser : LiveForms<InputTypeDialog>())
                if (chooser->IsModal())
                {
                    seen = true;
                    user(chooser);
                    return;
                }
        });
        // Modify > Change input type, as the user opens the chooser.
        if (!ChooseFromMenu(ID_CHANGE_INPUT_TYPE))
            return false;
        // This is false when the queued pass found no modal chooser.
        return seen;
    }

    KorvoPanel* m_panel = NULL;
};
}

// The panel starts as binary, so the combo's value must show the panel's type rather than the
// first entry.
TEST_F(InputTypeDialogTest, ChooserShowsItsTwoTypesStartingAtThePanelsType)
{
    OpenEditor("INPUT_BINARY");
    ASSERT_NE(m_panel, nullptr);
    const bool seen = RunChooser([this](InputTypeDialog* chooser) {
        EXPECT_EQ(chooser->GetParent(), MainWindow::GetInstance()->m_frame);
        EXPECT_EQ(chooser->m_owner, m_panel);
        EXPECT_EQ(chooser->GetTitle(), wxString(wxT("Change Input")));
        EXPECT_EQ(chooser->GetSize(), wxSize(400, 180));
        EXPECT_FALSE(chooser->HasFlag(wxCAPTION)) << "the chooser has no title bar";
        EXPECT_TRUE(chooser->m_typeCombo->HasFlag(wxCB_READONLY)) << "a type cannot be typed in";
        EXPECT_EQ(chooser->m_typeCombo->GetPosition(), wxPoint(110, 55));
        EXPECT_EQ(chooser->m_typeCombo->GetSize().GetWidth(), 170);
        // ASSERT stops the lambda here, so GetString(1) is never asked of a shorter list.
        ASSERT_EQ(chooser->m_typeCombo->GetCount(), 2u);
        EXPECT_EQ(chooser->m_typeCombo->GetString(0), wxString(wxT("INPUT_ASCII")));
        EXPECT_EQ(chooser->m_typeCombo->GetString(1), wxString(wxT("INPUT_BINARY")));
        EXPECT_EQ(chooser->m_typeCombo->GetValue(), wxString(wxT("INPUT_BINARY")));

        wxWindow* update = chooser->FindWindow(wxID_OK);
        wxWindow* cancel = chooser->FindWindow(wxID_CANCEL);
        ASSERT_NE(update, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(update->GetLabel(), wxString(wxT("Update")));
        EXPECT_EQ(update->GetPosition(), wxPoint(210, 105));
        EXPECT_EQ(update->GetSize().GetWidth(), 120);
        EXPECT_EQ(cancel->GetLabel(), wxString(wxT("Cancel")));
        EXPECT_EQ(cancel->GetPosition(), wxPoint(80, 105));
        // Exactly one bold "Input Type" heading may exist. The "Type" label is checked only for
        // its position.
        int headings = 0;
        for (wxWindow* child : chooser->GetChildren())
        {
            wxStaticText* text = dynamic_cast<wxStaticText*>(child);
            if (text != NULL && text->GetLabel() == wxT("Input Type"))
            {
                ++headings;
                EXPECT_EQ(text->GetPosition(), wxPoint(10, 20));
                EXPECT_EQ(text->GetFont(), SharedFonts[FONT_10_BOLD]);
            }
            if (text != NULL && text->GetLabel() == wxT("Type"))
            {
                EXPECT_EQ(text->GetPosition(), wxPoint(10, 58));
            }
        }
        EXPECT_EQ(headings, 1);
        // Cancel ends the modal loop, which lets ChooseFromMenu return.
        Press(chooser, wxID_CANCEL);
    });
    EXPECT_TRUE(seen) << "Change input type showed no modal chooser";
}

TEST_F(InputTypeDialogTest, UpdateSetsTheChosenTypeAndReadsItsDescription)
{
    OpenEditor("INPUT_BINARY");
    ASSERT_NE(m_panel, nullptr);
    ASSERT_EQ(Fields(m_panel), "-1: 5:Pressure -1: ");
    ASSERT_TRUE(RunChooser([](InputTypeDialog* chooser) {
        Choose(chooser->m_typeCombo, INPUT_ASCII);
        Press(chooser, wxID_OK);
    }));
    EXPECT_EQ(m_panel->m_inputType, int(INPUT_ASCII));
    EXPECT_EQ(Fields(m_panel), "1:Level 2:Flow ");
    EXPECT_EQ(std::string(m_panel->m_asciiFrame.header.utf8_str()), "$");
    // The chooser destroyed by Update leaves LiveForms only after the pending deletions run.
    DeletePendingWindows();
    EXPECT_TRUE(LiveForms<InputTypeDialog>().empty()) << "Update must destroy the chooser";
}

TEST_F(InputTypeDialogTest, UpdateWithoutAChangeReadsTheDescriptionAgain)
{
    OpenEditor("INPUT_BINARY");
    ASSERT_NE(m_panel, nullptr);
    // The description changed on disk since the panel read it.
    m_dir->Write("input_binary.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><payload>"
                 "<data id=\"9\" type=\"integer\" length=\"8\" name=\"Torque\"/></payload></root>");
    // The combo stays at INPUT_BINARY, yet Update reads the changed file. The header and footer
    // records go, and 9:Torque replaces Pressure.
    ASSERT_TRUE(RunChooser([](InputTypeDialog* chooser) { Press(chooser, wxID_OK); }));
    EXPECT_EQ(m_panel->m_inputType, int(INPUT_BINARY));
    EXPECT_EQ(Fields(m_panel), "9:Torque ");
}

TEST_F(InputTypeDialogTest, CancelLeavesTypeAndFieldsAndOnlyHidesTheChooser)
{
    OpenEditor("INPUT_ASCII");
    ASSERT_NE(m_panel, nullptr);
    const std::string before = Fields(m_panel);
    InputTypeDialog* cancelled = NULL;
    ASSERT_TRUE(RunChooser([&cancelled](InputTypeDialog* chooser) {
        cancelled = chooser;
        Choose(chooser->m_typeCombo, INPUT_BINARY);
        Press(chooser, wxID_CANCEL);
    }));
    EXPECT_EQ(m_panel->m_inputType, int(INPUT_ASCII));
    EXPECT_EQ(Fields(m_panel), before);
    DeletePendingWindows();
    // Cancel hides the chooser: after deletions, the same object is still alive.
    const std::vector<InputTypeDialog*> kept = LiveForms<InputTypeDialog>();
    ASSERT_EQ(kept.size(), 1u) << "Cancel must not destroy the chooser";
    EXPECT_EQ(kept[0], cancelled);
    EXPECT_FALSE(cancelled->IsShown());
}

TEST_F(InputTypeDialogTest, DescriptionWithAWrongRootIsReportedAndTheProgramGoesOn)
{
    OpenEditor("INPUT_BINARY");
    ASSERT_NE(m_panel, nullptr);
    // Only the ASCII description is broken; its root element is description.
    m_dir->Write("input_ascii.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><description/>");
    MessageBoxRecorder boxes;
    ASSERT_TRUE(RunChooser([](InputTypeDialog* chooser) {
        Choose(chooser->m_typeCombo, INPUT_ASCII);
        Press(chooser, wxID_OK);
    }));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(std::string(boxes.Boxes()[0].caption.utf8_str()), "Error");
    EXPECT_EQ(std::string(boxes.Boxes()[0].message.utf8_str()),
              "Cannot read input_ascii.xml: its root element is not \"root\".");
    // The type still switches to ASCII, and the binary records are dropped rather than kept.
    EXPECT_EQ(m_panel->m_inputType, int(INPUT_ASCII));
    EXPECT_EQ(Fields(m_panel), "") << "no fields of a description that could not be read";

    // The editor still works: the chooser opens again and switches back.
    ASSERT_TRUE(RunChooser([](InputTypeDialog* chooser) {
        // Switching back reads the intact binary file, which shows the failed read left the editor
        // usable.
        Choose(chooser->m_typeCombo, INPUT_BINARY);
        Press(chooser, wxID_OK);
    }));
    EXPECT_EQ(Fields(m_panel), "-1: 5:Pressure -1: ");
}

TEST_F(InputTypeDialogTest, PanelOfAnotherTypeStartsWithoutAChoiceAndKeepsItsType)
{
    OpenEditor("INPUT_MODBUS");
    ASSERT_NE(m_panel, nullptr);
    ASSERT_EQ(m_panel->m_inputType, int(INPUT_MODBUS));
    const std::string before = Fields(m_panel);
    ASSERT_TRUE(RunChooser([](InputTypeDialog* chooser) {
        // INPUT_MODBUS is not among the two entries, so nothing is selected. Update then changes
        // neither type nor fields, yet the chooser is still destroyed.
        EXPECT_EQ(chooser->m_typeCombo->GetSelection(), wxNOT_FOUND);
        EXPECT_TRUE(chooser->m_typeCombo->GetValue().IsEmpty());
        Press(chooser, wxID_OK);
    }));
    EXPECT_EQ(m_panel->m_inputType, int(INPUT_MODBUS));
    EXPECT_EQ(Fields(m_panel), before);
    DeletePendingWindows();
    EXPECT_TRUE(LiveForms<InputTypeDialog>().empty());
}

TEST_F(InputTypeDialogTest, EscapeKeyEndsTheChooserWithoutAChange)
{
    // Escape needs a window manager to give the chooser focus. Outside one, the test reruns itself
    // by name on its own display and checks only the exit status.
    if (!UnderWindowManager())
    {
        EXPECT_EQ(RunUnderWindowManager("InputTypeDialogTest.EscapeKeyEndsTheChooserWithoutAChange"), 0)
            << "the test failed on its own display (its output is above)";
        return;
    }
    OpenEditor("INPUT_ASCII");
    ASSERT_NE(m_panel, nullptr);
    const std::string before = Fields(m_panel);
    ASSERT_TRUE(RunChooser([](InputTypeDialog* chooser) {
        Choose(chooser->m_typeCombo, INPUT_BINARY);
        chooser->Raise();
        if (!WaitUntilActive(chooser))
            ADD_FAILURE() << "the window manager never activated the chooser";
        chooser->m_typeCombo->SetFocus();
        // The key must go to the chooser, which takes the focus once the
        // window manager has shown it.
        if (!PumpEventsUntil([chooser] { return chooser->HasFocus() || chooser->IsDescendant(wxWindow::FindFocus()); },
                             3000))
            ADD_FAILURE() << "the chooser never got the focus";
        PumpEvents(300);
        const wxImage screen = ScreenPicture(std::string(wxGetCwd().utf8_str()) + "/screen.png");
        // The picture is optional, and the test goes on without it.
        if (screen.IsOk())
            KeepPicture(screen.GetSubImage(chooser->GetScreenRect()), "input-type-chooser.png");
        if (!TypeKeys("Escape"))
            ADD_FAILURE() << "the key could not be typed";
        // If Escape fails, EndModal ends the loop by hand, so RunChooser returns instead of
        // hanging.
        if (!PumpEventsUntil([chooser] { return !chooser->IsModal(); }, 3000))
        {
            ADD_FAILURE() << "Escape did not end the chooser";
            chooser->EndModal(wxID_CANCEL);
        }
    }));
    // Escape keeps ASCII even though BINARY was chosen in the combo.
    EXPECT_EQ(m_panel->m_inputType, int(INPUT_ASCII));
    EXPECT_EQ(Fields(m_panel), before);
}
