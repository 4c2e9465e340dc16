// The import command on the real main window, with real SQLite files in a
// fresh working directory; the file dialog is answered by the test.

#include "KorvoMenuBar.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "ModuleDatabaseFile.h"
#include "PanelTestSupport.h"
#include "StartPanel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>

namespace
{
// The query that every row check runs. Ordering by id keeps the rows in the order they were
// inserted, so the expected text can be compared as one string.
const char MODULES[] = "SELECT ip, macaddress, descri FROM quorvel_korvo ORDER BY id";

// The source database the fixture writes as modules.db before each test. Its two rows are the ones
// a successful first import has to show.
const std::vector<std::string> TWO_MODULES = WithModuleTables({
    "INSERT INTO quorvel_korvo (ip, macaddress, idtype, descri) VALUES ('10.0.0.1', 'AA:01', 1, 'Boiler')",
    "INSERT INTO quorvel_korvo (ip, macaddress, idtype, descri) VALUES ('10.0.0.2', 'AA:02', 1, 'Pump')",
});
// What DescribeRows gives for MODULES after modules.db has been imported. There is one bracketed
// line per row, with the quoted values joined by "|".
const char TWO_MODULE_ROWS[] = "['10.0.0.1'|'AA:01'|'Boiler']\n['10.0.0.2'|'AA:02'|'Pump']\n";

// A single row that differs from both TWO_MODULES rows, so the test can tell which import the
// database and the chooser last took their contents from.
const std::vector<std::string> OTHER_MODULE = WithModuleTables({
    "INSERT INTO quorvel_korvo (ip, macaddress, idtype, descri) VALUES ('172.16.0.5', 'BB:05', 1, 'Fan')",
});

// How MessageBoxRecorder::Describe renders the one box that a successful import shows. Two imports
// give this text twice in a row.
const char LOADED[] = "[Loading complete] DB Loaded\n";

// Brackets each entry, so an empty string still shows up. For example, {"Fan - BB:05"} gives "[Fan
// - BB:05]", {""} gives "[]", and an empty array gives "".
std::string Texts(const wxArrayString& texts)
{
    std::string joined;
    for (const wxString& text : texts)
        joined += "[" + std::string(text.utf8_str()) + "]";
    return joined;
}

// Counts only the direct children that are combo boxes. If a refresh added a chooser beside the
// old one instead of replacing it, the count would be 2.
int CountCombos(wxWindow* parent)
{
    int count = 0;
    for (wxWindow* child : parent->GetChildren())
        if (dynamic_cast<wxComboBox*>(child) != NULL)
            ++count;
    return count;
}

class ImportCommandTest : public ::testing::Test
{
protected:
    // Members are built in declaration order before this body runs, so the working directory
    // already exists when modules.db is written into it.
    void SetUp() override
    {
        m_main = MainWindow::GetInstance();
        WriteDatabaseFile("modules.db", TWO_MODULES);
    }

    TempWorkDir m_dir;
    MainWindow* m_main = NULL;
    // Declared last, so it is destroyed first, while the working directory still exists.
    MessageBoxRecorder m_boxes;
};
}

// A first import into a directory without korvo-conf.db creates that file and restores the two
// rows into it. It also leaves a backup of the file as it was just after it was created, with no
// schema entries at all.
TEST_F(ImportCommandTest, FirstImportCreatesTheDatabaseAndItsCopyThenRestores)
{
    ASSERT_FALSE(m_dir.Exists("korvo-conf.db"));
    ImportThroughCommand(wxT("modules.db"));

    EXPECT_EQ(m_boxes.Describe(), LOADED);
    // Masking the style with Yes/No and Cancel gives 0 only when the box offers a plain OK button.
    EXPECT_EQ(m_boxes.Boxes().at(0).style & (wxYES_NO | wxCANCEL), 0) << "OK only";
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), MODULES), TWO_MODULE_ROWS);
    ASSERT_TRUE(m_dir.Exists("last_backup.db"));
    EXPECT_EQ(DescribeRows(m_dir.File("last_backup.db"), "SELECT name FROM sqlite_master"), "")
        << "the copy is of the database as it was created, before the restore";
    ASSERT_NE(m_main->m_startPanel->m_deviceCombo, nullptr);
    EXPECT_EQ(Texts(m_main->m_startPanel->m_deviceCombo->GetStrings()), "[Boiler - AA:01][Pump - AA:02]");
}

// korvo-conf.db already holds the 'OLD' row before the first import. After two imports, the backup
// still holds only 'OLD', so the second import did not overwrite it. The live file holds only
// 'Fan', so each import replaces the rows instead of adding to them.
TEST_F(ImportCommandTest, SecondImportKeepsTheCopyOfTheDatabaseAsTheRunFoundIt)
{
    WriteDatabaseFile("korvo-conf.db", WithModuleTables({
        "INSERT INTO quorvel_korvo (ip, macaddress, idtype, descri) VALUES ('192.168.1.9', 'OLD', 1, 'Old')"}));
    WriteDatabaseFile("other.db", OTHER_MODULE);

    ImportThroughCommand(wxT("modules.db"));
    ImportThroughCommand(wxT("other.db"));

    EXPECT_EQ(m_boxes.Describe(), std::string(LOADED) + LOADED);
    EXPECT_EQ(DescribeRows(m_dir.File("last_backup.db"), MODULES), "['192.168.1.9'|'OLD'|'Old']\n");
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), MODULES), "['172.16.0.5'|'BB:05'|'Fan']\n");
}

TEST_F(ImportCommandTest, CancelledFileDialogNeitherOpensNorChangesAnything)
{
    // An empty path answers the file dialog as if it were cancelled. Nothing is created, and the
    // start page never gets a chooser, because only a successful import creates one.
    ImportThroughCommand(wxEmptyString);
    EXPECT_EQ(m_boxes.Describe(), "(no boxes)");
    EXPECT_FALSE(m_dir.Exists("korvo-conf.db"));
    EXPECT_FALSE(m_dir.Exists("last_backup.db"));
    EXPECT_EQ(m_main->m_startPanel->m_deviceCombo, nullptr);
}

TEST_F(ImportCommandTest, FailureShowsErrorUnderTheDatabaseMessageAndStopsAtTheFailingStep)
{
    // A good import comes first so that a chooser exists. Each failing case can then be checked
    // for leaving that same chooser and its entries untouched.
    ImportThroughCommand(wxT("modules.db"));
    wxComboBox* chooser = m_main->m_startPanel->m_deviceCombo;
    ASSERT_NE(chooser, nullptr);
    // Three ways to fail: a text file that is not SQLite, a path that does not exist, and a real
    // database that lacks the module table.
    m_dir.Write("notes.db", "Plain notes, written by hand: no database in here, only text.\n");
    WriteDatabaseFile("sensors.db", {"CREATE TABLE sensors (name TEXT)"});

    const std::string moduleTables = "['quorvel_korvo']\n['quorvel_korvo_uart']\n";
    struct Case
    {
        const char* file;
        const char* caption;
        std::string tablesAfter;   // a restore that ran stays done
    };
    const Case cases[] = {
        {"notes.db", "file is not a database", moduleTables},
        {"missing.db", "no such file: missing.db", moduleTables},
        {"sensors.db", "no such table: quorvel_korvo", "['sensors']\n"},
    };
    for (const Case& c : cases)
    {
        const size_t before = m_boxes.Boxes().size();
        // Each failing import has to add exactly one box. In that box the message field is "Error"
        // and the caption carries the SQLite error text.
        ImportThroughCommand(wxString::FromUTF8(c.file));
        ASSERT_EQ(m_boxes.Boxes().size(), before + 1) << c.file << "\n" << m_boxes.Describe();
        const MessageBoxRecorder::Box& box = m_boxes.Boxes().back();
        EXPECT_EQ(box.message, wxString("Error")) << c.file;
        EXPECT_NE(std::string(box.caption.utf8_str()).find(c.caption), std::string::npos)
            << c.file << ": " << box.caption;
        EXPECT_EQ(box.style & (wxYES_NO | wxCANCEL), 0) << "OK only";
        // Comparing the pointer proves that the failure stopped before the chooser refresh step. A
        // refresh would create a new combo box.
        EXPECT_EQ(m_main->m_startPanel->m_deviceCombo, chooser) << c.file << ": the chooser is not replaced";
        EXPECT_EQ(Texts(chooser->GetStrings()), "[Boiler - AA:01][Pump - AA:02]") << c.file;
        // For notes.db and missing.db, korvo-conf.db keeps its two module tables. For sensors.db
        // the restore succeeded and replaced the schema with the single 'sensors' table; only the
        // module query after it failed with "no such table".
        EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"),
                               "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
                  c.tablesAfter)
            << c.file;
        // The rows are worth checking only when the schema survived.
        if (c.tablesAfter == moduleTables)
        {
            EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), MODULES), TWO_MODULE_ROWS) << c.file;
        }
    }
    // A failed import must not leave an empty file behind at a path that did not exist.
    EXPECT_FALSE(m_dir.Exists("missing.db"));
}

TEST_F(ImportCommandTest, OpenPanelGetsItsChooserReplacedNeverDoubled)
{
    // A template on disk lets OpenPanel build a panel that the import then has to update.
    m_dir.Write("config.xml", EMPTY_TEMPLATE);
    m_main->OpenPanel(wxEmptyString, wxEmptyString, true);
    KorvoPanel* panel = m_main->m_panel;
    ASSERT_NE(panel, nullptr);
    WriteDatabaseFile("other.db", OTHER_MODULE);

    ImportThroughCommand(wxT("modules.db"));
    ImportThroughCommand(wxT("other.db"));

    EXPECT_EQ(m_boxes.Describe(), std::string(LOADED) + LOADED);
    // After two imports the panel still has exactly one combo box. It holds only the second
    // import's row, at the fixed place and size, read-only and showing its first entry.
    EXPECT_EQ(CountCombos(panel), 1) << "device choosers on the panel";
    ASSERT_NE(panel->m_deviceCombo, nullptr);
    EXPECT_EQ(panel->m_deviceCombo->GetParent(), panel);
    EXPECT_EQ(panel->m_deviceCombo->GetPosition(), wxPoint(150, 33));
    EXPECT_EQ(Texts(panel->m_deviceCombo->GetStrings()), "[Fan - BB:05]");
    // m_deviceIps runs parallel to the chooser's entries. The entry "Fan - BB:05" pairs with the
    // address 172.16.0.5.
    EXPECT_EQ(Texts(panel->m_deviceIps), "[172.16.0.5]");
    // The start page is hidden while the panel is open, but it is refreshed too, again with a
    // single combo box.
    EXPECT_EQ(CountCombos(m_main->m_startPanel), 1) << "the hidden start page is refreshed as well";
    EXPECT_EQ(Texts(m_main->m_startPanel->m_deviceCombo->GetStrings()), "[Fan - BB:05]");
    EXPECT_EQ(panel->m_deviceCombo->GetValue(), wxString("Fan - BB:05")) << "the chooser shows its first entry";
    EXPECT_TRUE(panel->m_deviceCombo->HasFlag(wxCB_READONLY));
    EXPECT_EQ(panel->m_deviceCombo->GetSize().GetWidth(), 270);

    // A module table without rows still gives the panel one chooser, with
    // one empty entry and no address behind it.
    WriteDatabaseFile("empty.db", WithModuleTables({}));
    ImportThroughCommand(wxT("empty.db"));
    EXPECT_EQ(CountCombos(panel), 1) << "device choosers on the panel";
    ASSERT_NE(panel->m_deviceCombo, nullptr);
    // "[]" means one empty entry. With no entries at all, Texts would give "".
    EXPECT_EQ(Texts(panel->m_deviceCombo->GetStrings()), "[]");
    EXPECT_TRUE(panel->m_deviceIps.IsEmpty()) << Texts(panel->m_deviceIps);
}

TEST_F(ImportCommandTest, RealFileDialogAsksForADatabaseFileAndItsCancelChangesNothing)
{
    // Sees the modal dialog the command opens and cancels it unshown.
    class FileDialogWatcher : public wxModalDialogHook
    {
    public:
        std::string seen = "no file dialog was shown";

    protected:
        int Enter(wxDialog* dialog) override
        {
            // Only the file dialog is recorded. Returning wxID_NONE from a hook lets any other
            // dialog run normally.
            wxFileDialog* fileDialog = wxDynamicCast(dialog, wxFileDialog);
            if (fileDialog == NULL)
                return wxID_NONE;
            // The file dialog shows its message as its window title.
            seen = std::string(fileDialog->GetMessage().utf8_str()) + " | " +
                   std::string(fileDialog->GetWildcard().utf8_str()) + " | " +
                   (fileDialog->HasFlag(wxFD_SAVE) ? "save" : "open") + " | parent " +
                   (fileDialog->GetParent() == MainWindow::GetInstance()->m_frame ? "frame" : "other");
            // With a hook, any value other than wxID_NONE is returned from ShowModal without
            // showing the dialog, so the command sees a cancel.
            return wxID_CANCEL;
        }
        void Exit(wxDialog*) override {}
    };
    FileDialogWatcher watcher;
    watcher.Register();
    // With this cleared, the command opens its own wxFileDialog, which is what the watcher is
    // there to see.
    m_main->m_menuBar->m_chooseImportPath = nullptr;
    wxCommandEvent import(wxEVT_MENU, ID_IMPORT_DATABASE);
    m_main->m_frame->ProcessWindowEvent(import);
    // Unregistered before the checks, so the hook never outlives this test's flow and cannot
    // cancel dialogs that other code opens.
    watcher.Unregister();

    // The dialog asks to open (not save) a .db file, parented to the main frame.
    EXPECT_EQ(watcher.seen, "Import file | *.db | open | parent frame");
    EXPECT_EQ(m_boxes.Describe(), "(no boxes)");
    EXPECT_FALSE(m_dir.Exists("korvo-conf.db"));
}
