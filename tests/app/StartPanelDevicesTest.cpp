// The start page's module chooser, filled by the import command from real
// SQLite files and chosen from as the combo box reports a choice.

#include "MainWindow.h"
#include "ModuleDatabaseFile.h"
#include "StartPanel.h"
#include "TestSupport.h"
#include "wxIPCtrl.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>

namespace
{
const std::vector<std::string> FOUR_MODULES = WithModuleTables({
    "INSERT INTO quorvel_korvo (ip, macaddress, descri) VALUES ('10.0.0.1', 'AA:01', 'Boiler')",
    "INSERT INTO quorvel_korvo (ip, macaddress, descri) VALUES ('10.0.0.2', 'AA:02', NULL)",
    "INSERT INTO quorvel_korvo (ip, macaddress, descri) VALUES ('10.0.0.3', 'AA:03', 'Pump')",
    "INSERT INTO quorvel_korvo (ip, macaddress, descri) VALUES ('10.0.0.4', NULL, 'Fan')",
});

// Wraps each entry in brackets and joins them, so an empty entry still shows as "[]" and the
// number of entries can be read off one string; for example the entries "Boiler - AA:01" and ""
// give "[Boiler - AA:01][]".
std::string Texts(const wxArrayString& texts)
{
    std::string joined;
    for (const wxString& text : texts)
        joined += "[" + std::string(text.utf8_str()) + "]";
    return joined;
}

// Members are constructed before SetUp runs, so m_dir and m_boxes already exist when SetUp writes
// the two database files and when the imports in the tests raise their boxes.
class StartPageChooserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The page comes from the main window's single instance rather than being built here, so
        // the tests drive the page the application itself shows.
        m_page = MainWindow::GetInstance()->m_startPanel;
        // Both files are written again for every test, so each import reads the same four rows or
        // the same empty tables.
        WriteDatabaseFile("modules.db", FOUR_MODULES);
        WriteDatabaseFile("empty.db", WithModuleTables({}));
    }

    // The address the page shows in its address field.
    std::string Address() const { return std::string(m_page->m_ipCtrl->GetValue().utf8_str()); }

    // What the combo box does when the user picks the entry: the choice
    // travels from the chooser up to the page.
    void Choose(int index)
    {
        wxComboBox* chooser = m_page->m_deviceCombo;
        ASSERT_NE(chooser, nullptr);
        // The selection is set first so that GetString(index) below reads the chosen entry, as it
        // would after a real pick.
        chooser->SetSelection(index);
        wxCommandEvent choice(wxEVT_COMBOBOX, chooser->GetId());
        choice.SetEventObject(chooser);
        choice.SetInt(index);
        choice.SetString(chooser->GetString(index));
        // A command event that is not handled at the chooser travels on to its parent windows, so
        // a handler bound on the page receives this event just as it would receive a real choice.
        chooser->GetEventHandler()->ProcessEvent(choice);
    }

    // Counts every combo-box child of the page, so a chooser left over from an earlier import
    // would push the count above one.
    int CountCombos() const
    {
        int count = 0;
        for (wxWindow* child : m_page->GetChildren())
            if (dynamic_cast<wxComboBox*>(child) != NULL)
                ++count;
        return count;
    }

    TempWorkDir m_dir;
    StartPanel* m_page = NULL;
    MessageBoxRecorder m_boxes;
};
}

TEST_F(StartPageChooserTest, ModulesAreListedInRowOrderAndTheFirstAddressTakenAtOnce)
{
    EXPECT_EQ(m_page->m_deviceCombo, nullptr) << "no chooser before the first import";
    ImportThroughCommand(wxT("modules.db"));

    wxComboBox* chooser = m_page->m_deviceCombo;
    ASSERT_NE(chooser, nullptr);
    // Each entry is the description, " - ", then the MAC address, in table row order; row two has
    // no description and row four has no MAC address.
    EXPECT_EQ(Texts(chooser->GetStrings()), "[Boiler - AA:01][ - AA:02][Pump - AA:03][Fan - ]")
        << "a NULL column shows as the empty text";
    // The first entry is selected as soon as the list is built, and its row's address goes into
    // the address field without any choice being made.
    EXPECT_EQ(chooser->GetValue(), wxString("Boiler - AA:01"));
    EXPECT_EQ(Address(), "10.0.0.1");
    EXPECT_EQ(chooser->GetId(), 524);
    EXPECT_TRUE(chooser->HasFlag(wxCB_READONLY));
    EXPECT_EQ(chooser->GetPosition(), wxPoint(130, 80));
    EXPECT_EQ(chooser->GetSize().GetWidth(), 270);

    Choose(2);
    EXPECT_EQ(Address(), "10.0.0.3") << "the third entry gives the third row's address";
    Choose(1);
    EXPECT_EQ(Address(), "10.0.0.2");
    EXPECT_EQ(m_page->m_portText->GetValue(), wxString("65100")) << "choosing a module leaves the port alone";
}

TEST_F(StartPageChooserTest, DatabaseWithoutModulesGivesOneEmptyEntryThatChoosesNothing)
{
    // A distinct address is set before the import, so the test can see whether importing an empty
    // list changes it.
    m_page->m_ipCtrl->SetValue(wxT("10.9.8.7"));
    ImportThroughCommand(wxT("empty.db"));

    ASSERT_NE(m_page->m_deviceCombo, nullptr);
    EXPECT_EQ(Texts(m_page->m_deviceCombo->GetStrings()), "[]");
    EXPECT_EQ(Address(), "10.9.8.7") << "no module, no address";
    Choose(0);
    EXPECT_EQ(Address(), "10.9.8.7");
}

TEST_F(StartPageChooserTest, EachImportReplacesTheChooserAndAnEmptyOneAfterModulesChoosesNothing)
{
    // Importing the same file twice must replace the chooser rather than add a second one beside
    // it.
    ImportThroughCommand(wxT("modules.db"));
    ImportThroughCommand(wxT("modules.db"));
    EXPECT_EQ(CountCombos(), 1) << "choosers on the page";

    ImportThroughCommand(wxT("empty.db"));
    EXPECT_EQ(CountCombos(), 1) << "choosers on the page";
    EXPECT_EQ(Texts(m_page->m_deviceCombo->GetStrings()), "[]");
    // The empty import leaves the address set by the first import's first entry.
    EXPECT_EQ(Address(), "10.0.0.1") << "the address from the import before stays";
    m_page->m_ipCtrl->SetValue(wxT("10.9.8.7"));
    // The page still listens to its chooser from the imports with modules.
    Choose(0);
    EXPECT_EQ(Address(), "10.9.8.7");
    // Three imports were made, and one recorded box is expected for each.
    EXPECT_EQ(m_boxes.Boxes().size(), 3u) << m_boxes.Describe();
}
