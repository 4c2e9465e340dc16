// The start page of the real main window: what it shows and where, the
// Connect command's paths up to a live panel on the module simulator, and the
// known-module chooser.

#include "KorvoPanel.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "ModuleDatabaseFile.h"
#include "SimulatorProcess.h"
#include "StartPanel.h"
#include "TestSupport.h"
#include "TextRoom.h"
#include "wxIPCtrl.h"

#include <gtest/gtest.h>
#include <wx/statline.h>
#include <wx/valtext.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Converting through utf8_str lets every check compare against plain std::string literals,
// whatever the build's wxString encoding.
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The Connect button pressed: its click reaches the page's handler.
void PressConnect(StartPanel* page)
{
    // FindWindow searches the page's descendants by id, so the button is found wherever it sits
    // beneath the page.
    wxWindow* button = page->FindWindow(ID_START_CONNECT);
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, ID_START_CONNECT);
    click.SetEventObject(button);
    // ProcessWindowEvent hands the click to the button's own handler chain; as a command event it
    // then travels up to the page, which is the path a real click takes.
    button->ProcessWindowEvent(click);
}

// Writes the four octet fields directly; ChangeValue sets the text without sending a text-changed
// event, so no per-key handler runs. The vector must hold at least four strings.
void TypeAddress(StartPanel* page, const std::vector<const char*>& octets)
{
    for (int i = 0; i < 4; ++i)
        page->m_ipCtrl->m_octets[i]->ChangeValue(wxString::FromUTF8(octets[i]));
}

// Looks only at direct children, because GetChildren does not recurse. Windows already marked as
// being deleted are skipped, so a control that is being replaced is not counted.
template <typename Control>
std::vector<Control*> ChildrenOfType(wxWindow* parent)
{
    std::vector<Control*> found;
    for (wxWindow* child : parent->GetChildren())
        if (Control* control = dynamic_cast<Control*>(child))
            if (!child->IsBeingDeleted())
                found.push_back(control);
    return found;
}

class StartPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Built with true here; StartPageWithoutPictures builds its directory with false and then
        // expects the picture files to be absent.
        m_dir.reset(new TempWorkDir(true));
        m_main = MainWindow::GetInstance();
        m_page = m_main->m_startPanel;
    }

    void TearDown() override
    {
        // OnHome runs before the directory is released, so a panel opened by a test is closed and
        // the page is shown again for the next test while the working directory still exists.
        m_main->OnHome();
        m_dir.reset();
    }

    std::unique_ptr<TempWorkDir> m_dir;
    MainWindow* m_main = NULL;
    StartPanel* m_page = NULL;
};
}

TEST_F(StartPageTest, ControlsSitAtTheirPlacesWithTheirStartValues)
{
    EXPECT_EQ(m_page->GetParent(), m_main->m_frame);
    EXPECT_TRUE(m_page->HasFlag(wxTAB_TRAVERSAL));
    EXPECT_EQ(m_page->GetBackgroundColour(), *wxWHITE);
    EXPECT_EQ(m_page->m_x, 30);
    EXPECT_EQ(m_page->m_y, 80) << "the cursor stands at the address row";
    EXPECT_EQ(m_page->m_deviceCombo, nullptr) << "no chooser before the first import";

    // The two pictures in creation order are the logo and then the background; the array below
    // lists them in that same order.
    const std::vector<wxStaticBitmap*> pictures = ChildrenOfType<wxStaticBitmap>(m_page);
    ASSERT_EQ(pictures.size(), 2u);
    const struct
    {
        wxPoint position;
        wxSize size;
        const char* file;
    } expectedPictures[] = {{wxPoint(585, 5), wxSize(200, 50), "icons/logo.jpg"},
                            {wxPoint(450, 250), wxSize(320, 251), "icons/korvo_panel_bg.jpg"}};
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(pictures[i]->GetPosition(), expectedPictures[i].position) << expectedPictures[i].file;
        EXPECT_EQ(pictures[i]->GetSize(), expectedPictures[i].size) << expectedPictures[i].file;
        // Each picture must have the natural size of the file at its relative path, which shows
        // that it was loaded from that file and not scaled.
        wxImage file(wxString::FromUTF8(expectedPictures[i].file), wxBITMAP_TYPE_JPEG);
        ASSERT_TRUE(file.IsOk()) << expectedPictures[i].file;
        EXPECT_EQ(pictures[i]->GetBitmap().GetSize(), file.GetSize()) << expectedPictures[i].file;
    }

    wxStaticText* title = NULL;
    // The title is found by its label, because no member holds it.
    for (wxStaticText* text : ChildrenOfType<wxStaticText>(m_page))
        if (text->GetLabel() == wxT("Velquin"))
            title = text;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetPosition(), wxPoint(30, 40));
    EXPECT_EQ(title->GetSize().GetWidth(), 800);
    EXPECT_TRUE(title->HasFlag(wxALIGN_CENTRE_HORIZONTAL));
    EXPECT_EQ(title->GetFont(), SharedFonts[FONT_11_BOLD]);

    const std::vector<wxStaticLine*> lines = ChildrenOfType<wxStaticLine>(m_page);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->GetPosition(), wxPoint(0, 60));
    EXPECT_EQ(lines[0]->GetSize().GetWidth(), 800);

    EXPECT_EQ(Utf8(m_page->m_ipLabel->GetLabel()), "IP");
    EXPECT_EQ(m_page->m_ipLabel->GetPosition(), wxPoint(30, 83));
    EXPECT_EQ(m_page->m_ipLabel->GetSize(), wxSize(20, 25));
    EXPECT_EQ(m_page->m_ipCtrl->m_frameBox->GetParent(), m_page);
    EXPECT_EQ(m_page->m_ipCtrl->m_frameBox->GetPosition(), wxPoint(50, 80));
    EXPECT_EQ(Utf8(m_page->m_ipCtrl->GetValue()), "192.168.100.10");
    EXPECT_EQ(Utf8(m_page->m_portLabel->GetLabel()), "Port");
    EXPECT_EQ(m_page->m_portLabel->GetPosition(), wxPoint(220, 83));
    EXPECT_EQ(m_page->m_portLabel->GetSize(), wxSize(50, 25));
    EXPECT_EQ(Utf8(m_page->m_portText->GetValue()), "65100");
    EXPECT_EQ(m_page->m_portText->GetPosition(), wxPoint(270, 80));
    EXPECT_EQ(m_page->m_portText->GetSize(), wxSize(50, 25));
    // The port field carries a numeric text validator, which filters what can be typed; it does
    // not check the range, which the Connect handler does.
    wxTextValidator* numeric = dynamic_cast<wxTextValidator*>(m_page->m_portText->GetValidator());
    ASSERT_NE(numeric, nullptr);
    EXPECT_TRUE(numeric->HasFlag(wxFILTER_NUMERIC));

    // The Connect button is a bitmap button whose bitmap is exactly as large as the button.
    wxBitmapButton* connect = dynamic_cast<wxBitmapButton*>(m_page->FindWindow(ID_START_CONNECT));
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->GetPosition(), wxPoint(350, 72));
    EXPECT_EQ(connect->GetSize(), wxSize(133, 38));
    EXPECT_EQ(connect->GetBitmapLabel().GetSize(), wxSize(133, 38));
}

// The port field keeps its 50x25 and the page's font, yet shows a port's
// five digits whole in the theme's real entry.
TEST_F(StartPageTest, PortFieldShowsFiveDigitsWhole)
{
    // Waits up to 5000 ms for the native entry to be shown and to report room for text, since its
    // inner layout only settles after it appears on screen.
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return m_page->m_portText->IsShownOnScreen() && TextRoom(m_page->m_portText) > 0; }, 5000));
    EXPECT_EQ(m_page->m_portText->GetSize(), wxSize(50, 25));
    EXPECT_EQ(m_page->m_portText->GetFont().GetPointSize(), m_page->GetFont().GetPointSize());
    // TextCut is expected to return the empty string for the five digits, meaning that no part of
    // them is cut off.
    EXPECT_EQ(TextCut(m_page->m_portText, wxT("65100")), "");
}

TEST(StartPageWithoutPictures, MissingPicturesLeaveTheirPlacesEmptySilently)
{
    // Made with false, after which each picture is expected to hold no valid bitmap. The Connect
    // button must still exist, and no box may appear.
    TempWorkDir dir(false);
    MessageBoxRecorder boxes;
    StartPanel* page = MainWindow::GetInstance()->m_startPanel;
    for (wxStaticBitmap* picture : ChildrenOfType<wxStaticBitmap>(page))
        EXPECT_FALSE(picture->GetBitmap().IsOk());
    EXPECT_NE(page->FindWindow(ID_START_CONNECT), nullptr);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
}

// One row holds the octets as typed and the address text the error box is expected to show; an
// empty octet shows as nothing between its dots.
struct InvalidAddressCase
{
    std::vector<const char*> octets;
    const char* shown;
};

// Lets gtest print a failing row as its address rather than as raw bytes.
void PrintTo(const InvalidAddressCase& row, std::ostream* out)
{
    *out << row.shown;
}

class StartPageInvalidAddress : public StartPageTest, public ::testing::WithParamInterface<InvalidAddressCase>
{
};

// Every invalid address gives exactly one error box, naming the joined text, and the question is
// never asked, so no panel opens and the page stays shown.
TEST_P(StartPageInvalidAddress, IsReportedAndNothingIsAsked)
{
    MessageBoxRecorder boxes;
    TypeAddress(m_page, GetParam().octets);
    PressConnect(m_page);
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Utf8(boxes.Boxes()[0].message), std::string("Invalid IP = ") + GetParam().shown);
    EXPECT_EQ(Utf8(boxes.Boxes()[0].caption), "Error");
    EXPECT_EQ(boxes.Boxes()[0].style, wxOK | wxICON_ERROR);
    EXPECT_EQ(m_main->m_panel, nullptr);
    EXPECT_TRUE(m_page->IsShown());
}

// The rows cover a first octet of 0, a first octet of 224, an empty first octet, and a later octet
// of 300; the name generator names the tests Row0, Row1 and so on.
INSTANTIATE_TEST_SUITE_P(Rows, StartPageInvalidAddress,
                         ::testing::Values(InvalidAddressCase{{"0", "1", "2", "3"}, "0.1.2.3"},
                                           InvalidAddressCase{{"224", "0", "0", "1"}, "224.0.0.1"},
                                           InvalidAddressCase{{"", "1", "2", "3"}, ".1.2.3"},
                                           InvalidAddressCase{{"10", "0", "300", "1"}, "10.0.300.1"}),
                         [](const ::testing::TestParamInfo<InvalidAddressCase>& info) {
                             return "Row" + std::to_string(info.index);
                         });

struct QuestionCase
{
    const char* port;
    int answer;
    const char* question;
    // Null means the question box is the only box expected.
    const char* failure;  // the box that follows the answer, if any
};

void PrintTo(const QuestionCase& row, std::ostream* out)
{
    *out << "port \"" << row.port << "\" " << (row.answer == wxYES ? "Yes" : "No");
}

class StartPageQuestion : public StartPageTest, public ::testing::WithParamInterface<QuestionCase>
{
};

// The answer is preset before Connect is pressed, so the recorder returns it to the question box
// instead of waiting for a user.
TEST_P(StartPageQuestion, NamesAddressAndPortAndActsOnTheAnswer)
{
    const QuestionCase& row = GetParam();
    MessageBoxRecorder boxes;
    boxes.Answer(row.answer);
    TypeAddress(m_page, {"127", "0", "0", "1"});
    m_page->m_portText->ChangeValue(wxString::FromUTF8(row.port));
    PressConnect(m_page);

    ASSERT_GE(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Utf8(boxes.Boxes()[0].message), row.question);
    EXPECT_EQ(Utf8(boxes.Boxes()[0].caption), "Connect to device?");
    // No is the default button, so pressing Enter at the question does not connect.
    EXPECT_EQ(boxes.Boxes()[0].style, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    if (row.failure == NULL)
    {
        EXPECT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    }
    else
    {
        ASSERT_EQ(boxes.Boxes().size(), 2u) << boxes.Describe();
        EXPECT_EQ(Utf8(boxes.Boxes()[1].caption), row.failure);
    }
    // After any of these answers no panel exists, the page stays shown and both fields keep what
    // was typed.
    EXPECT_EQ(m_main->m_panel, nullptr);
    EXPECT_TRUE(m_page->IsShown());
    EXPECT_EQ(Utf8(m_page->m_ipCtrl->GetValue()), "127.0.0.1");
    EXPECT_EQ(Utf8(m_page->m_portText->GetValue()), row.port);
}

// Ports 1, 65100 and 65535 cover both ends of the valid range and the start value, and every row
// answers No.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartPageQuestion,
    ::testing::Values(
        QuestionCase{"65100", wxNO, "Are you sure to connect to device with IP = 127.0.0.1 and Port = 65100?", NULL},
        QuestionCase{"1", wxNO, "Are you sure to connect to device with IP = 127.0.0.1 and Port = 1?", NULL},
        QuestionCase{"65535", wxNO, "Are you sure to connect to device with IP = 127.0.0.1 and Port = 65535?", NULL}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return "Row" + std::to_string(info.index); });

// A port text that is no port is refused before the question: the user
// is told why, nothing is asked, nothing connects and the fields stay as
// typed. A number beyond 65535 would otherwise be cut to 16 bits, and the
// program would connect to another port than the one it asked about.
TEST_F(StartPageTest, PortThatIsNoPortIsRefusedBeforeTheQuestion)
{
    // 130636 cut to 16 bits is 65100: a module there must hear nothing.
    std::unique_ptr<LocalModule> cutPort;
    try
    {
        // If port 65100 cannot be taken, the exception is swallowed and the test runs without the
        // final check on cutPort.
        cutPort.reset(new LocalModule({{}, 0, LocalModule::Ending::StaySilent}, 65100));
    }
    catch (const std::exception&)
    {
    }
    // Worked case: 130636 minus 65536 is 65100. The value 65536 would become 0 in 16 bits, and 0,
    // the empty text, a negative number and a fraction are no port at all.
    for (const char* port : {"130636", "65536", "0", "", "-1", "1.5", "655350"})
    {
        SCOPED_TRACE(std::string("port \"") + port + "\"");
        MessageBoxRecorder boxes;
        // Yes is preset, so if the question were wrongly shown the program would go on to connect;
        // a single recorded box shows that only the error appeared.
        boxes.Answer(wxYES);
        TypeAddress(m_page, {"127", "0", "0", "1"});
        m_page->m_portText->ChangeValue(wxString::FromUTF8(port));
        PressConnect(m_page);
        // Pumping events gives any connection attempt the chance to reach the module on 65100
        // before it is checked.
        PumpEvents(50);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
        EXPECT_EQ(Utf8(boxes.Boxes()[0].caption), "Error");
        EXPECT_EQ(Utf8(boxes.Boxes()[0].message),
                  std::string("Invalid Port = ") + port + ": the port must be a whole number from 1 to 65535");
        // Only the error icon bit is checked, so other style bits may vary.
        EXPECT_EQ(boxes.Boxes()[0].style & wxICON_ERROR, long(wxICON_ERROR));
        EXPECT_EQ(m_main->m_panel, nullptr);
        EXPECT_TRUE(m_page->IsShown());
        EXPECT_EQ(Utf8(m_page->m_portText->GetValue()), port);
    }
    // Accepted() must stay zero: no connection may reach the port the cut number would give.
    if (cutPort)
    {
        EXPECT_EQ(cutPort->Accepted(), 0) << "a connection went to the port cut to 16 bits";
    }
}

TEST_F(StartPageTest, YesOpensALivePanelOnTheModuleSimulator)
{
    SimulatorProcess simulator({"--mode", "ascii", "--rate", "20"});
    // Port() is checked to be above zero as the sign that the simulator process started and is
    // listening.
    ASSERT_GT(simulator.Port(), 0) << "the module simulator did not start";
    MessageBoxRecorder boxes;
    boxes.Answer(wxYES);
    TypeAddress(m_page, {"127", "0", "0", "1"});
    m_page->m_portText->ChangeValue(wxString::Format(wxT("%d"), simulator.Port()));
    PressConnect(m_page);

    // After Yes, the main window holds a panel in normal (not editor) mode, addressed to the typed
    // IP and the simulator's port, and that panel replaces the page on screen.
    KorvoPanel* panel = m_main->m_panel;
    ASSERT_NE(panel, nullptr) << boxes.Describe();
    EXPECT_FALSE(panel->m_editorMode);
    EXPECT_EQ(panel->m_port, simulator.Port());
    EXPECT_STREQ(panel->m_ipAddress, "127.0.0.1");
    EXPECT_FALSE(m_page->IsShown());
    EXPECT_TRUE(panel->IsShown());
    // At least four data reports must arrive within 5000 ms to show that the connection is live,
    // not merely opened.
    EXPECT_TRUE(PumpEventsUntil([panel] { return panel->m_dataReports > 3; }, 5000))
        << "no data from the simulator reached the panel";
    // Only the question box is expected; a connection failure would have added a second box.
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();

    // Home brings the page back as it was.
    m_main->OnHome();
    EXPECT_TRUE(m_page->IsShown());
    EXPECT_EQ(Utf8(m_page->m_ipCtrl->GetValue()), "127.0.0.1");
}

TEST_F(StartPageTest, AnEmptyModuleListGivesOneEmptyEntryAndKeepsTheAddress)
{
    MessageBoxRecorder boxes;
    // Writes korvo-conf.db with empty module tables; RefreshDeviceList is called twice on it so
    // that the second call must replace the chooser built by the first.
    WriteDatabaseFile("korvo-conf.db", WithModuleTables({}));
    for (int round = 0; round < 2; ++round)
    {
        m_page->RefreshDeviceList();
        const std::vector<wxComboBox*> choosers = ChildrenOfType<wxComboBox>(m_page);
        ASSERT_EQ(choosers.size(), 1u) << "round " << round << ": one chooser at most";
        wxComboBox* chooser = choosers[0];
        EXPECT_EQ(chooser, m_page->m_deviceCombo);
        EXPECT_EQ(chooser->GetId(), ID_START_DEVICES);
        EXPECT_TRUE(chooser->HasFlag(wxCB_READONLY));
        EXPECT_EQ(chooser->GetPosition(), wxPoint(130, 80));
        EXPECT_EQ(chooser->GetSize().GetWidth(), 270);
        ASSERT_EQ(chooser->GetCount(), 1u);
        EXPECT_EQ(Utf8(chooser->GetString(0)), "");
        // With no rows, the chooser still gets one empty entry while the list of stored addresses
        // stays empty.
        EXPECT_TRUE(m_page->m_deviceIps.IsEmpty());
    }
    EXPECT_EQ(Utf8(m_page->m_ipCtrl->GetValue()), "192.168.100.10");

    // Choosing the empty entry changes nothing.
    wxCommandEvent chosen(wxEVT_COMBOBOX, ID_START_DEVICES);
    // The event goes through the chooser's own handler chain, as in a real pick of the single
    // empty entry; without stored addresses there is nothing to copy into the address field.
    chosen.SetInt(0);
    chosen.SetEventObject(m_page->m_deviceCombo);
    m_page->m_deviceCombo->ProcessWindowEvent(chosen);
    EXPECT_EQ(Utf8(m_page->m_ipCtrl->GetValue()), "192.168.100.10");
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
}

TEST_F(StartPageTest, ChoosingAModulePutsItsAddressIntoTheControl)
{
    MessageBoxRecorder boxes;
    // Fills the stored addresses directly and calls OnDeviceSelected without building a chooser,
    // so only the index-to-address step is tested.
    m_page->m_deviceIps.Clear();
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "999.1.1.1"})
        m_page->m_deviceIps.Add(ip);
    const struct
    {
        int index;
        const char* address;
        size_t boxes;
    } rows[] = {{2, "10.0.0.3", 0}, {0, "10.0.0.1", 0}, {4, "10.0.0.1", 0}, {-1, "10.0.0.1", 0},
                // A stored address that is no address is reported by the control.
                {3, "223.255.255.255", 1}};
    for (const auto& row : rows)
    {
        wxCommandEvent chosen(wxEVT_COMBOBOX, ID_START_DEVICES);
        chosen.SetInt(row.index);
        m_page->OnDeviceSelected(chosen);
        EXPECT_EQ(Utf8(m_page->m_ipCtrl->GetValue()), row.address) << "entry " << row.index;
        EXPECT_EQ(boxes.Boxes().size(), row.boxes) << "entry " << row.index << ": " << boxes.Describe();
    }
    EXPECT_EQ(Utf8(m_page->m_portText->GetValue()), "65100") << "the port is not touched";
}
