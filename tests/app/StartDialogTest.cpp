// The start-settings dialog, opened by start-up and by the Edit start
// settings command, and driven through its controls and buttons; what it
// stores is read back from config.ini.

#include "DialogTestSupport.h"
#include "KorvoMenuBar.h"
#include "MainWindow.h"
#include "PrivateDisplay.h"
#include "StartDialog.h"
#include "StartPanel.h"
#include "wxIPCtrl.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/radiobox.h>
#include <wx/sstream.h>
#include <wx/statbmp.h>
#include <wx/wfstream.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Converts to UTF-8 so that assertions compare and print plain std::string text, non-ASCII
// characters included.
std::string Text(const wxString& text)
{
    return std::string(text.utf8_str());
}

// config.ini as written, key by key; empty when there is no file.
std::map<std::string, std::string> StoredSettings()
{
    std::map<std::string, std::string> settings;
    if (!wxFileExists(wxT("config.ini")))
        return settings;
    // Reads the file on disk instead of the program's config object, so a test sees only what a
    // save really wrote and not what is held in memory.
    wxFileInputStream in(wxT("config.ini"));
    wxFileConfig config(in);
    wxString key;
    long cookie = 0;
    // Walks the top-level entries with wxFileConfig's cookie iteration. Keys inside groups would
    // not be listed, and every key these tests expect is top-level. Values are read as text, so
    // "true" stays "true".
    for (bool more = config.GetFirstEntry(key, cookie); more; more = config.GetNextEntry(key, cookie))
        settings[Text(key)] = Text(config.Read(key, wxEmptyString));
    return settings;
}

// Formats settings as one key=value line each for failure messages. An empty map prints a marker
// instead, so the output still tells that there was no file.
std::string Describe(const std::map<std::string, std::string>& settings)
{
    std::string text;
    for (const auto& setting : settings)
        text += setting.first + "=" + setting.second + "\n";
    return text.empty() ? "(no config.ini)" : text;
}

// Fills the four octet fields directly. ChangeValue, unlike SetValue, sends no text event, so only
// what OK later reads from the fields matters. The loop expects wxIPCtrl::OCTET_COUNT to be four,
// the size of the array.
void SetAddress(StartDialog* dialog, const char* first, const char* second, const char* third, const char* fourth)
{
    const char* octets[] = {first, second, third, fourth};
    for (int i = 0; i < wxIPCtrl::OCTET_COUNT; ++i)
        dialog->m_ipCtrl->m_octets[i]->ChangeValue(wxString::FromUTF8(octets[i]));
}

// Fixture: each test starts the program in a new temporary working directory, so config.ini is
// either absent or exactly what the test wrote there.
class StartDialogTest : public ::testing::Test
{
protected:
    // Starts the program in a fresh working directory with this config.ini
    // ("" for none); returns the start-settings dialog it opened, if any.
    StartDialog* StartUp(const std::string& config)
    {
        // The directory and file are made before MainWindow::GetInstance, so that the start-up the
        // call runs reads this test's config.ini. The reset also drops any earlier directory.
        m_dir.reset(new TempWorkDir(true));
        if (!config.empty())
            m_dir->Write("config.ini", config);
        m_main = MainWindow::GetInstance();
        return Dialog();
    }

    // File > Edit start settings, as the user opens the dialog; the item
    // must be there under that label.
    StartDialog* EditStartSettings()
    {
        wxMenu* menu = NULL;
        // FindItem searches the whole menu bar and reports the menu that owns the item, so the
        // check can also require that menu to be File.
        wxMenuItem* item = m_main->m_menuBar->FindItem(ID_START_SETTINGS, &menu);
        // EXPECT, not ASSERT: a wrong label or menu is reported, but the command is still tried,
        // so the test still shows whether the dialog opens.
        EXPECT_TRUE(item != NULL && item->GetItemLabel() == wxT("&Edit start settings") &&
                    menu == m_main->m_menuBar->m_fileMenu)
            << "no Edit start settings item in the File menu";
        // If the command cannot be chosen, the caller gets NULL, the same as when no dialog opens.
        if (!ChooseFromMenu(ID_START_SETTINGS))
            return NULL;
        return Dialog();
    }

    StartDialog* Dialog()
    {
        // Only exactly one live StartDialog counts. Zero dialogs, or a second one left over and
        // not yet deleted, give NULL, so each caller's ASSERT_NE also catches duplicates.
        const std::vector<StartDialog*> dialogs = LiveForms<StartDialog>();
        return dialogs.size() == 1 ? dialogs[0] : NULL;
    }

    void TearDown() override
    {
        // Windows closed during the test are destroyed first, while the working directory still
        // exists. Only then is the directory removed.
        DeletePendingWindows();
        m_dir.reset();
    }

    // Owns the temporary directory. The fixture replaces or drops it, and it does not own m_main.
    std::unique_ptr<TempWorkDir> m_dir;
    MainWindow* m_main = NULL;
};

// One expected placement in the dialog's client coordinates. wxDefaultSize is (-1, -1), so rows
// that use it check position only.
struct Placement
{
    const char* name;
    wxWindow* control;
    wxPoint position;
    wxSize size;   // -1 in a dimension: not checked
};

// The child showing this text; a text wrapped over lines counts as one.
wxWindow* TextControl(wxWindow* dialog, const wxString& text)
{
    // Searches direct children only. Newlines are compared as spaces, so a question wrapped as
    // "…open\nconnection…" still matches the one-line text.
    for (wxWindow* child : dialog->GetChildren())
    {
        wxString label = child->GetLabel();
        label.Replace(wxT("\n"), wxT(" "));
        if (label == text)
            return child;
    }
    return NULL;
}
}

// First start with no config.ini: the dialog must open without any message box, be modeless, and
// have the disabled frame as its parent.
TEST_F(StartDialogTest, FirstStartOpensTheDialogOverTheDisabledFrameWithItsDefaults)
{
    MessageBoxRecorder boxes;
    StartDialog* dialog = StartUp("");
    ASSERT_NE(dialog, nullptr) << "a first start must ask how to start";
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_FALSE(dialog->IsModal()) << "the main loop must keep running";
    // The frame is disabled by hand instead of by a modal loop. The later tests check that OK,
    // Cancel and the close box each enable it again.
    EXPECT_FALSE(m_main->m_frame->IsEnabled()) << "the frame must wait for the dialog";
    EXPECT_EQ(dialog->GetParent(), m_main->m_frame);
    EXPECT_EQ(dialog->m_parent, m_main->m_frame);
    EXPECT_EQ(Text(dialog->GetTitle()), "Connection");
    // The size pinned here is 20 pixels taller than the 380 x 250 named in the message. The test
    // holds the real outer size, not the requested one.
    EXPECT_EQ(dialog->GetSize(), wxSize(380, 270)) << "the size asked for (380 x 250) must not count";
    EXPECT_TRUE(dialog->HasFlag(wxCAPTION) && dialog->HasFlag(wxCLOSE_BOX) && dialog->HasFlag(wxSYSTEM_MENU));

    EXPECT_EQ(Text(dialog->m_ipCtrl->GetValue()), "192.168.100.10");
    EXPECT_EQ(Text(dialog->m_portText->GetValue()), "65100");
    EXPECT_FALSE(dialog->m_portText->IsEnabled()) << "the port cannot be changed";
    // Index 1 is the second choice, "Current screen size", as the label checks at the end of this
    // test confirm.
    EXPECT_EQ(dialog->m_startIn->GetSelection(), 1) << "not fullscreen: \"Current screen size\"";
    EXPECT_FALSE(dialog->m_autoconnect->GetValue());
    EXPECT_FALSE(dialog->m_dontAsk->GetValue());
    EXPECT_TRUE(dialog->m_ipError->GetLabel().IsEmpty());
    EXPECT_TRUE(dialog->m_portError->GetLabel().IsEmpty());

    wxWindow* question = TextControl(dialog, wxT("Do you want to open connection directly next time?"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->GetFont(), SharedFonts[FONT_10_BOLD]);
    // GetRect is in the dialog's client coordinates. A right edge past the client width means the
    // text is clipped, and a bottom at or below the autoconnect box's top means it overlaps that
    // box.
    EXPECT_LE(question->GetRect().GetRight(), dialog->GetClientSize().GetWidth()) << "the question is cut";
    EXPECT_LT(question->GetRect().GetBottom(), dialog->m_autoconnect->GetPosition().y) << "the question covers a box";
    wxStaticBitmap* picture = NULL;
    // If several static bitmaps were children, the last one would be taken; the dialog is expected
    // to have only the one picture.
    for (wxWindow* child : dialog->GetChildren())
        if (dynamic_cast<wxStaticBitmap*>(child) != NULL)
            picture = static_cast<wxStaticBitmap*>(child);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->GetBitmap().IsOk()) << "icons/settings-icon.png did not load";

    // The table pins the layout. For example, the address frame starts at x 70 and is 170 wide, so
    // it ends at 240, and the IP error starts 10 pixels further right at 250. Likewise the port
    // field spans 70 to 120, and its error starts at 130. The picture spans x 252 to 380, the
    // dialog's full width.
    const std::vector<Placement> rows = {
        {"question", question, wxPoint(10, 10), wxDefaultSize},
        {"picture", picture, wxPoint(252, 50), wxSize(128, 128)},
        {"autoconnect", dialog->m_autoconnect, wxPoint(10, 45), wxDefaultSize},
        {"IP caption", TextControl(dialog, wxT("IP")), wxPoint(10, 73), wxSize(50, 25)},
        {"address frame", dialog->m_ipCtrl->m_frameBox, wxPoint(70, 70), wxSize(170, 25)},
        {"first octet", dialog->m_ipCtrl->m_octets[0], wxPoint(81, 72), wxSize(28, 21)},
        {"IP error", dialog->m_ipError, wxPoint(250, 70), wxDefaultSize},
        {"Port caption", TextControl(dialog, wxT("Port")), wxPoint(10, 105), wxSize(50, 25)},
        {"port", dialog->m_portText, wxPoint(70, 105), wxSize(50, 25)},
        {"port error", dialog->m_portError, wxPoint(130, 105), wxDefaultSize},
        {"start in", dialog->m_startIn, wxPoint(10, 140), wxDefaultSize},
        {"OK", dialog->FindWindow(wxID_OK), wxPoint(200, 190), wxSize(120, -1)},
        {"Cancel", dialog->FindWindow(wxID_CANCEL), wxPoint(70, 190), wxSize(120, -1)},
        {"don't ask", dialog->m_dontAsk, wxPoint(10, 220), wxDefaultSize},
    };
    // Created in the order of the table, which is also the tab order.
    std::vector<wxWindow*> order;
    // GetChildren lists children in creation order, and wx also uses that order as the default tab
    // order.
    for (wxWindow* child : dialog->GetChildren())
        order.push_back(child);
    size_t lastIndex = 0;
    for (const Placement& row : rows)
    {
        ASSERT_NE(row.control, nullptr) << row.name << " was not made";
        EXPECT_EQ(row.control->GetPosition(), row.position) << row.name;
        // A negative dimension skips that check. This is why the buttons are held to width 120
        // only, with their height left to the platform.
        if (row.size.GetWidth() >= 0)
        {
            EXPECT_EQ(row.control->GetSize().GetWidth(), row.size.GetWidth()) << row.name;
        }
        if (row.size.GetHeight() >= 0)
        {
            EXPECT_EQ(row.control->GetSize().GetHeight(), row.size.GetHeight()) << row.name;
        }
        // Each row's position in creation order must be at least the previous row's, so the table
        // order must also be the creation order.
        const size_t index = size_t(std::find(order.begin(), order.end(), row.control) - order.begin());
        EXPECT_GE(index, lastIndex) << row.name << " was made out of order";
        lastIndex = index;
    }

    EXPECT_EQ(Text(dialog->FindWindow(wxID_OK)->GetLabel()), "OK");
    EXPECT_EQ(Text(dialog->FindWindow(wxID_CANCEL)->GetLabel()), "Cancel");
    EXPECT_EQ(Text(dialog->m_startIn->GetLabel()), "Start in");
    ASSERT_EQ(dialog->m_startIn->GetCount(), 2u);
    EXPECT_EQ(Text(dialog->m_startIn->GetString(0)), "Fullscreen");
    EXPECT_EQ(Text(dialog->m_startIn->GetString(1)), "Current screen size");
    // wxRA_SPECIFY_COLS together with two columns puts both choices in a single row.
    EXPECT_TRUE(dialog->m_startIn->HasFlag(wxRA_SPECIFY_COLS));
    EXPECT_EQ(dialog->m_startIn->GetColumnCount(), 2u) << "both choices in one row";
    EXPECT_EQ(Text(dialog->m_autoconnect->GetLabel()), "Enable autoconnect");
    EXPECT_EQ(Text(dialog->m_dontAsk->GetLabel()), "Don't annoy me again");
}

// The stored address and fullscreen choice are shown, but the port field shows 65100 although 1234
// is stored. Autoconnect and don't-ask both stay off.
TEST_F(StartDialogTest, StartUpShowsTheStoredAddressAndFullscreenButNeverTheStoredPort)
{
    StartDialog* dialog = StartUp("ip=10.20.30.40\nport=1234\nfullscreen=true\nskipStart=false\n");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog->m_ipCtrl->GetValue()), "10.20.30.40");
    EXPECT_EQ(Text(dialog->m_portText->GetValue()), "65100");
    EXPECT_EQ(dialog->m_startIn->GetSelection(), 0);
    EXPECT_FALSE(dialog->m_autoconnect->GetValue());
    EXPECT_FALSE(dialog->m_dontAsk->GetValue());
}

// The bad stored address raises its message box while the dialog is being built, so the recorder
// must exist before StartUp. The address control then holds the value asserted below, not the
// stored one.
TEST_F(StartDialogTest, StoredAddressThatIsNoAddressIsReportedWhileTheDialogIsBuilt)
{
    MessageBoxRecorder boxes;
    StartDialog* dialog = StartUp("ip=300.1.2.3\n");
    ASSERT_NE(dialog, nullptr);
    ASSERT_GE(boxes.Boxes().size(), 1u);
    EXPECT_EQ(Text(boxes.Boxes()[0].message), "Invalid IP = 300.1.2.3");
    EXPECT_EQ(Text(boxes.Boxes()[0].caption), "Error");
    EXPECT_EQ(Text(dialog->m_ipCtrl->GetValue()), "223.255.255.255");
}

// With skipQuestion=true, start-up opens no dialog and leaves the frame enabled.
TEST_F(StartDialogTest, NoDialogWhenAskingIsSwitchedOff)
{
    EXPECT_EQ(StartUp("skipQuestion=true\n"), nullptr);
    EXPECT_TRUE(m_main->m_frame->IsEnabled());
}

TEST_F(StartDialogTest, ConnectingAtOnceSkipsTheQuestion)
{
    // skipQuestion is not even read; the address here fails at once.
    MessageBoxRecorder boxes;
    // No dialog is expected even though skipQuestion is false, and the frame must be usable after
    // the connection attempt. The recorder catches any box the attempt shows.
    EXPECT_EQ(StartUp("skipStart=true\nskipQuestion=false\nip=127.0.0.1.127.0.0.1.127\n"), nullptr);
    EXPECT_TRUE(m_main->m_frame->IsEnabled());
}

// One refused-OK case: which address to enter, the port text to type, and the exact text each
// error label must show afterwards, with "" meaning none.
struct LabelCase
{
    const char* name;
    bool validAddress;
    const char* port;
    const char* ipLabel;
    const char* portLabel;
};

// Parameterized fixture that reuses StartDialogTest's directory handling and teardown.
class StartDialogLabels : public StartDialogTest, public ::testing::WithParamInterface<LabelCase>
{
};

TEST_P(StartDialogLabels, OkShowsWhatIsWrongAndStoresNothing)
{
    StartDialog* dialog = StartUp("");
    ASSERT_NE(dialog, nullptr);
    const LabelCase& row = GetParam();
    if (row.validAddress)
        SetAddress(dialog, "10", "0", "0", "7");
    else
        SetAddress(dialog, "0", "0", "0", "7");
    // The port field is disabled, but ChangeValue still sets its text, so any string can be tried.
    dialog->m_portText->ChangeValue(wxString::FromUTF8(row.port));
    // Labels left from an earlier OK must not survive this one.
    dialog->m_ipError->SetLabel(wxT("Invalid IP"));
    dialog->m_portError->SetLabel(wxT("Invalid Port"));

    ASSERT_TRUE(Press(dialog, wxID_OK));
    // Both labels are checked after a single OK. The case with a bad address and no port expects
    // both messages, so the dialog validates both fields rather than stopping at the first error.
    EXPECT_EQ(Text(dialog->m_ipError->GetLabel()), row.ipLabel);
    EXPECT_EQ(Text(dialog->m_portError->GetLabel()), row.portLabel);
    EXPECT_TRUE(dialog->IsShown()) << "a refused OK keeps the dialog open";
    EXPECT_FALSE(m_main->m_frame->IsEnabled());
    // A refused OK must not create config.ini. StoredSettings returns an empty map when the file
    // is absent.
    EXPECT_TRUE(StoredSettings().empty()) << Describe(StoredSettings());
}

// The lambda names each instance after its name field, for example
// Refused/StartDialogLabels.OkShowsWhatIsWrongAndStoresNothing/NoPort.
INSTANTIATE_TEST_SUITE_P(
    Refused, StartDialogLabels,
    ::testing::Values(LabelCase{"InvalidAddress", false, "65100", "Invalid IP", ""},
                      LabelCase{"InvalidAddressAndNoPort", false, "", "Invalid IP", "Invalid Port"},
                      LabelCase{"NoPort", true, "", "", "Invalid Port"},
                      // Five digits, and still no port: cut to 16 bits it
                      // would name another.
                      LabelCase{"PortAboveTheRange", true, "65536", "", "Invalid Port"},
                      LabelCase{"PortZero", true, "0", "", "Invalid Port"},
                      LabelCase{"PortWithASign", true, "-1", "", "Invalid Port"},
                      LabelCase{"PortWithAPoint", true, "1.5", "", "Invalid Port"}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// What OK stores, every start shows again without a complaint: an address
// with an empty octet is refused like any other invalid one.
struct StoredAddressCase
{
    const char* name;
    // Four octet texts, passed to SetAddress in order; an empty string leaves that octet blank.
    std::vector<const char*> octets;
    // For accepted cases, the exact text expected both in config.ini and in the start page's
    // address control.
    const char* stored;   // nullptr: refused with "Invalid IP"
};

class StartDialogStoredAddress : public StartDialogTest, public ::testing::WithParamInterface<StoredAddressCase>
{
};

// After an accepted OK, the stored ip must be text the start page takes without a message box, and
// the start page must show exactly that text.
TEST_P(StartDialogStoredAddress, IsOneTheStartPageTakes)
{
    MessageBoxRecorder boxes;
    StartDialog* dialog = StartUp("");
    ASSERT_NE(dialog, nullptr);
    const StoredAddressCase& row = GetParam();
    SetAddress(dialog, row.octets[0], row.octets[1], row.octets[2], row.octets[3]);
    ASSERT_TRUE(Press(dialog, wxID_OK));
    if (row.stored == nullptr)
    {
        EXPECT_EQ(Text(dialog->m_ipError->GetLabel()), "Invalid IP");
        EXPECT_TRUE(dialog->IsShown()) << "a refused OK keeps the dialog open";
        EXPECT_TRUE(StoredSettings().empty()) << Describe(StoredSettings());
        return;
    }
    // operator[] on the returned copy gives "" for a missing key, so a missing ip fails as a plain
    // mismatch.
    EXPECT_EQ(StoredSettings()["ip"], row.stored) << Describe(StoredSettings());
    EXPECT_EQ(Text(m_main->m_startPanel->m_ipCtrl->GetValue()), row.stored);
    EXPECT_TRUE(boxes.Boxes().empty()) << "the start page refused what was stored: " << boxes.Describe();
}

// Leading zeros are kept as typed, not normalized, and the start page must still accept that text.
INSTANTIATE_TEST_SUITE_P(
    Octets, StartDialogStoredAddress,
    ::testing::Values(StoredAddressCase{"EmptyThirdOctet", {"192", "168", "", "10"}, nullptr},
                      StoredAddressCase{"EmptyLastOctet", {"192", "168", "1", ""}, nullptr},
                      StoredAddressCase{"EmptyFirstOctet", {"", "168", "1", "10"}, nullptr},
                      StoredAddressCase{"ZeroOctet", {"192", "168", "0", "10"}, "192.168.0.10"},
                      StoredAddressCase{"LeadingZeros", {"010", "001", "002", "003"}, "010.001.002.003"}),
    [](const ::testing::TestParamInfo<StoredAddressCase>& info) { return std::string(info.param.name); });

TEST_F(StartDialogTest, OkWithFullscreenAndAutoconnectStoresEverySetting)
{
    // A screensize is stored beforehand to show what a fullscreen OK does with it.
    StartDialog* dialog = StartUp("screensize=1000,700\n");
    ASSERT_NE(dialog, nullptr);
    SetAddress(dialog, "10", "1", "2", "3");
    dialog->m_autoconnect->SetValue(true);
    dialog->m_startIn->SetSelection(0);
    dialog->m_dontAsk->SetValue(true);
    ASSERT_TRUE(Press(dialog, wxID_OK));

    const std::map<std::string, std::string> stored = StoredSettings();
    // Whole maps are compared, so an extra or missing key fails as well. With Fullscreen chosen,
    // the earlier 1000,700 is kept unchanged. The autoconnect box is stored as skipStart and the
    // don't-ask box as skipQuestion.
    const std::map<std::string, std::string> expected = {
        {"skipStart", "true"}, {"ip", "10.1.2.3"},   {"port", "65100"},
        {"skipQuestion", "true"}, {"fullscreen", "true"}, {"screensize", "1000,700"},
    };
    EXPECT_EQ(stored, expected) << Describe(stored);
    EXPECT_TRUE(m_main->m_frame->IsEnabled());
    // A valid OK only queues the dialog for deletion; it is gone once pending windows are deleted.
    DeletePendingWindows();
    EXPECT_TRUE(LiveForms<StartDialog>().empty()) << "a valid OK must close the dialog";
    EXPECT_EQ(Text(m_main->m_startPanel->m_ipCtrl->GetValue()), "10.1.2.3") << "the start page was not filled";
    EXPECT_EQ(Text(m_main->m_startPanel->m_portText->GetValue()), "65100") << "the start page was not filled";
}

// With "Current screen size" chosen, OK stores the frame's size. The size is read after OK and
// checked to still be 900 x 640, so the expected screensize works out to "900,640".
TEST_F(StartDialogTest, OkWithTheCurrentSizeStoresTheFrameSize)
{
    StartDialog* dialog = StartUp("");
    ASSERT_NE(dialog, nullptr);
    m_main->m_frame->SetSize(900, 640);
    ASSERT_TRUE(Press(dialog, wxID_OK));
    const wxSize size = m_main->m_frame->GetSize();
    const std::map<std::string, std::string> expected = {
        {"skipStart", "false"}, {"ip", "192.168.100.10"}, {"port", "65100"},
        {"skipQuestion", "false"}, {"fullscreen", "false"},
        {"screensize", std::to_string(size.GetWidth()) + "," + std::to_string(size.GetHeight())},
    };
    EXPECT_EQ(StoredSettings(), expected) << Describe(StoredSettings());
    EXPECT_EQ(size, wxSize(900, 640));
}

TEST_F(StartDialogTest, CancelAndTheCloseBoxStoreNothingAndFreeTheFrame)
{
    // The first pass opens the start-up dialog and presses Cancel. The second pass reopens the
    // dialog from the menu, which works because the first pass enabled the frame and deleted the
    // dialog, and then uses the close box. Neither pass may store the edits.
    for (bool closeBox : {false, true})
    {
        StartDialog* dialog = closeBox ? EditStartSettings() : StartUp("");
        ASSERT_NE(dialog, nullptr) << (closeBox ? "close box" : "Cancel");
        ASSERT_FALSE(m_main->m_frame->IsEnabled());
        SetAddress(dialog, "10", "9", "8", "7");
        dialog->m_autoconnect->SetValue(true);
        if (closeBox)
            dialog->Close();
        else
            ASSERT_TRUE(Press(dialog, wxID_CANCEL));
        EXPECT_TRUE(m_main->m_frame->IsEnabled()) << (closeBox ? "close box" : "Cancel");
        DeletePendingWindows();
        EXPECT_TRUE(LiveForms<StartDialog>().empty()) << (closeBox ? "close box" : "Cancel");
        EXPECT_TRUE(StoredSettings().empty()) << Describe(StoredSettings());
    }
}

// config.ini where a save cannot go: OK tells why in a box, stores nothing
// (in the file or in memory), and the dialog stays open for Cancel.
struct UnsavableCase
{
    const char* name;
    const char* linkTo;    // config.ini is a symbolic link to this; empty: a folder
    const char* reason;
};

// Lets gtest print a parameter by its name in failure output instead of as raw bytes.
void PrintTo(const UnsavableCase& row, std::ostream* out)
{
    *out << row.name;
}

class StartDialogUnsavable : public StartDialogTest, public ::testing::WithParamInterface<UnsavableCase>
{
};

TEST_P(StartDialogUnsavable, OkThatCannotSaveSaysWhyAndTheDialogStaysOpen)
{
    // Set up by hand instead of through StartUp: config.ini must already be a link or a folder
    // before the program starts, and Write would make a plain file.
    m_dir.reset(new TempWorkDir(true));
    // An empty linkTo makes a folder. LinkLoop points config.ini at itself, so the system reports
    // a loop when opening it; the other link points into a folder that does not exist.
    if (*GetParam().linkTo != '\0')
    {
        ASSERT_EQ(::symlink(GetParam().linkTo, m_dir->File("config.ini").c_str()), 0);
    }
    else
    {
        ASSERT_EQ(::mkdir(m_dir->File("config.ini").c_str(), 0755), 0);
    }
    MessageBoxRecorder boxes;
    m_main = MainWindow::GetInstance();
    StartDialog* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    SetAddress(dialog, "10", "1", "2", "3");
    dialog->m_dontAsk->SetValue(true);
    ASSERT_TRUE(Press(dialog, wxID_OK));

    // Exactly one box is expected: the save error. The start page must not be filled, so it raises
    // no box of its own.
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Text(boxes.Boxes()[0].message),
              std::string("The start settings could not be saved.\n\n") + GetParam().reason);
    EXPECT_EQ(Text(boxes.Boxes()[0].caption), "Error");
    // The style is compared exactly: an OK button and the error icon, nothing more.
    EXPECT_EQ(boxes.Boxes()[0].style, wxOK | wxICON_ERROR);
    DeletePendingWindows();
    // Dialog() returns the same pointer only if it is still the single live dialog after pending
    // deletions.
    ASSERT_EQ(Dialog(), dialog) << "the dialog closed as if the settings were stored";
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_FALSE(m_main->m_frame->IsEnabled());
    // Reading with a default marker and getting the marker back shows that the failed save put
    // nothing into the in-memory config either.
    EXPECT_EQ(Text(m_main->m_config->Read(wxT("ip"), wxT("<none>"))), "<none>") << "kept in memory all the same";
    EXPECT_EQ(Text(m_main->m_config->Read(wxT("skipQuestion"), wxT("<none>"))), "<none>");
    EXPECT_NE(Text(m_main->m_startPanel->m_ipCtrl->GetValue()), "10.1.2.3");
    struct stat status;
    // lstat examines the entry itself rather than a link's target. A save that replaced the link
    // with a plain file, or turned the folder into a link, would show here.
    ASSERT_EQ(::lstat(m_dir->File("config.ini").c_str(), &status), 0);
    EXPECT_EQ(S_ISLNK(status.st_mode), *GetParam().linkTo != '\0') << "config.ini was replaced";

    // Cancel still works after the failed OK, and it enables the frame.
    ASSERT_TRUE(Press(dialog, wxID_CANCEL));
    EXPECT_TRUE(m_main->m_frame->IsEnabled());
    DeletePendingWindows();
    EXPECT_TRUE(LiveForms<StartDialog>().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartDialogUnsavable,
    ::testing::Values(UnsavableCase{"LinkIntoAMissingFolder", "missing/velquin.ini",
                                    "Cannot save config.ini: its folder cannot be found (No such file or directory)."},
                      UnsavableCase{"LinkLoop", "config.ini", "config.ini could not be read, so it is not overwritten."},
                      UnsavableCase{"Folder", "", "config.ini could not be read, so it is not overwritten."}),
    [](const ::testing::TestParamInfo<UnsavableCase>& info) { return std::string(info.param.name); });

// The failed direct connection leaves the start page, and then the stored settings change. The
// dialog opened from the menu must show the values passed to SaveStartSettings, including port
// 4321, whereas start-up always shows 65100.
TEST_F(StartDialogTest, EditStartSettingsShowsWhatIsStored)
{
    MessageBoxRecorder boxes;
    StartUp("skipQuestion=true\nskipStart=true\nip=127.0.0.1.127.0.0.1.127\n");
    // A direct connection that failed leaves the start page; the stored
    // settings are then changed behind the program's back by a save.
    m_main->SaveStartSettings(true, wxT("10.0.0.9"), wxT("4321"), true, true);
    StartDialog* dialog = EditStartSettings();
    ASSERT_NE(dialog, nullptr) << "Edit start settings opened no dialog";
    EXPECT_FALSE(m_main->m_frame->IsEnabled());
    EXPECT_TRUE(dialog->m_autoconnect->GetValue());
    EXPECT_EQ(Text(dialog->m_ipCtrl->GetValue()), "10.0.0.9");
    EXPECT_EQ(Text(dialog->m_portText->GetValue()), "4321") << "the stored port, not start-up's";
    EXPECT_EQ(dialog->m_startIn->GetSelection(), 0);
    EXPECT_TRUE(dialog->m_dontAsk->GetValue());
    ASSERT_TRUE(Press(dialog, wxID_CANCEL));
}

TEST_F(StartDialogTest, EditStartSettingsBeforeAnySaveCanBeConfirmed)
{
    // Cancel on the first dialog stores nothing, so the dialog opened from the menu afterwards
    // starts from defaults.
    StartDialog* first = StartUp("");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Press(first, wxID_CANCEL));
    DeletePendingWindows();

    StartDialog* dialog = EditStartSettings();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->m_autoconnect->GetValue());
    EXPECT_FALSE(dialog->m_dontAsk->GetValue());
    EXPECT_EQ(dialog->m_startIn->GetSelection(), 1);
    // Nothing stored yet: the field the user cannot edit shows the port
    // start-up uses, so that OK can go through.
    EXPECT_EQ(Text(dialog->m_portText->GetValue()), "65100");
    ASSERT_TRUE(Press(dialog, wxID_OK));
    // An empty port error label means OK accepted the port, which is then stored as 65100.
    EXPECT_TRUE(dialog->m_portError->GetLabel().IsEmpty());
    EXPECT_EQ(StoredSettings()["port"], "65100") << Describe(StoredSettings());
    EXPECT_TRUE(m_main->m_frame->IsEnabled());
}

// A stored port out of range (only a hand edit gives one) is shown as the
// port start-up uses, as no stored port is, so that the settings can still
// be confirmed; the highest port of all is taken as it is.
TEST_F(StartDialogTest, EditStartSettingsShowsAStoredPortOutOfRangeAsStartUpsPort)
{
    struct Row
    {
        const char* stored;
        const char* shown;
    };
    // 130636 is above 65535 and 0 is below the lowest port, so both are shown as 65100. 65535 is
    // inside the range and shown as it is.
    const Row rows[] = {{"130636", "65100"}, {"0", "65100"}, {"65535", "65535"}};
    StartUp("skipQuestion=true\n");
    for (const Row& row : rows)
    {
        // Prefixes each failure with that row's stored value.
        SCOPED_TRACE(row.stored);
        // As a hand edit left it before this start.
        m_main->m_config->Write(wxT("port"), wxString::FromUTF8(row.stored));
        StartDialog* dialog = EditStartSettings();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Text(dialog->m_portText->GetValue()), row.shown);
        // Each pass's OK stores the shown port, and the next pass overwrites it in memory before
        // opening the dialog again.
        ASSERT_TRUE(Press(dialog, wxID_OK));
        EXPECT_EQ(StoredSettings()["port"], row.shown) << Describe(StoredSettings());
        DeletePendingWindows();
    }
}

// The field is normally disabled, so it is enabled here to allow typing. Typing the seven digits
// of "6510012" one by one must leave only the first five, "65100".
TEST_F(StartDialogTest, PortFieldTakesAtMostFiveDigits)
{
    StartDialog* dialog = StartUp("");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->m_portText->GetValidator() != NULL) << "the port field has no numeric filter";
    dialog->m_portText->Enable();
    dialog->m_portText->ChangeValue(wxEmptyString);
    for (const char digit : std::string("6510012"))
        dialog->m_portText->WriteText(wxString(wxUniChar(digit)));
    EXPECT_EQ(Text(dialog->m_portText->GetValue()), "65100");
}

// This test needs a real screenshot. On any other display it runs itself by name on a private
// display, and counts a 0 result as passed.
TEST(StartDialogScreen, DialogIsShownOverTheFrame)
{
    if (!HaveScreenshotTool())
        GTEST_SKIP() << "no screenshot tool (ImageMagick's import) on this machine";
    if (!OnPrivateDisplay())
    {
        EXPECT_EQ(RunOnPrivateDisplay("StartDialogScreen.DialogIsShownOverTheFrame"), 0)
            << "the test failed on its own display (its output is above)";
        return;
    }
    TempWorkDir dir(true);
    MainWindow* main = MainWindow::GetInstance();
    ASSERT_EQ(LiveForms<StartDialog>().size(), 1u);
    StartDialog* dialog = LiveForms<StartDialog>()[0];
    SetAddress(dialog, "0", "1", "2", "3");
    dialog->m_portText->ChangeValue(wxEmptyString);
    // Events are pumped before and after the press, so the dialog, and then its error labels, are
    // drawn before the screenshot.
    PumpEvents(500);
    ASSERT_TRUE(Press(dialog, wxID_OK));
    PumpEvents(500);
    const wxImage screen = ScreenPicture(dir.File("screen.png"));
    ASSERT_TRUE(screen.IsOk()) << "the screenshot could not be taken";
    // The screenshot is cut to the dialog's outer rectangle, so pixel coordinates in shown count
    // from the dialog's outer top-left corner.
    const wxImage shown = screen.GetSubImage(dialog->GetScreenRect());
    KeepPicture(shown, "start-settings-refused.png");
    // The dialog's own picture is there, where the layout puts it.
    wxImage picture(wxT("icons/settings-icon.png"));
    ASSERT_TRUE(picture.IsOk());
    // The picture sits at (252, 50) and is 128 square, so its centre is client point (316, 114).
    // ClientToScreen, minus the dialog's screen position, turns that into coordinates in shown,
    // taking in the title bar and border offsets. The image file's own centre is pixel (64, 64).
    const wxPoint centre = dialog->ClientToScreen(wxPoint(252 + 64, 50 + 64)) - dialog->GetScreenPosition();
    EXPECT_EQ(wxColour(shown.GetRed(centre.x, centre.y), shown.GetGreen(centre.x, centre.y),
                       shown.GetBlue(centre.x, centre.y)),
              wxColour(picture.GetRed(64, 64), picture.GetGreen(64, 64), picture.GetBlue(64, 64)))
        << "the settings picture is not on the screen";
    // The address label stands over the picture: each of its pixels is its
    // text's colour, its ground's, or a blend of the two (the letters' soft
    // edges), never a part of the picture showing through.
    ASSERT_EQ(Text(dialog->m_ipError->GetLabel()), "Invalid IP");
    // The label's rectangle, in the same coordinates as shown.
    const wxRect label(dialog->m_ipError->GetScreenPosition() - dialog->GetScreenPosition(),
                       dialog->m_ipError->GetSize());
    // The pixel check below only means something if the label overlaps the picture's 128 x 128
    // square.
    ASSERT_TRUE(label.Intersects(wxRect(centre - wxPoint(64, 64), wxSize(128, 128))));
    const wxColour ink = dialog->m_ipError->GetForegroundColour();
    const wxColour ground = dialog->GetBackgroundColour();
    int foreign = 0;
    for (int y = label.GetTop(); y <= label.GetBottom(); ++y)
        for (int x = label.GetLeft(); x <= label.GetRight(); ++x)
        {
            const int pixel[3] = {shown.GetRed(x, y), shown.GetGreen(x, y), shown.GetBlue(x, y)};
            const int from[3] = {ground.Red(), ground.Green(), ground.Blue()};
            const int to[3] = {ink.Red(), ink.Green(), ink.Blue()};
            // How far along from ground to ink, by the channel that differs most.
            int widest = 0;
            // Starting from red, picks the channel where ink and ground differ most, so the
            // division below uses the widest range.
            for (int c = 1; c < 3; ++c)
                if (std::abs(to[c] - from[c]) > std::abs(to[widest] - from[widest]))
                    widest = c;
            // For example, with ground 240 and ink 0 on that channel, a pixel of 120 gives along =
            // (120 - 240) / (0 - 240) = 0.5. A pixel passes only if along lies within 0.1 beyond
            // either end and each channel is within 24 of the blend at that point.
            const double along = double(pixel[widest] - from[widest]) / (to[widest] - from[widest]);
            for (int c = 0; c < 3; ++c)
                if (along < -0.1 || along > 1.1 || std::abs(from[c] + along * (to[c] - from[c]) - pixel[c]) > 24)
                {
                    // A pixel counts once, even if several of its channels are off.
                    ++foreign;
                    break;
                }
        }
    EXPECT_EQ(foreign, 0) << "pixels of the picture show through the address label " << label.GetWidth() << "x"
                          << label.GetHeight();
    // Cancel at the end closes the dialog, and the frame must be enabled again.
    ASSERT_TRUE(Press(dialog, wxID_CANCEL));
    EXPECT_TRUE(main->m_frame->IsEnabled());
}
