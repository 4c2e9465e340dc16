// Keys as a user types them, with a window manager giving the frame the
// focus: Ctrl+F switches fullscreen anywhere in the program, and the menu
// accelerators reach their commands whatever window has the focus.

#include "GenericWidget.h"
#include "KorvoMenuBar.h"
#include "KorvoPanel.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "StartPanel.h"
#include "TestSupport.h"
#include "WindowManagerDisplay.h"
#include "wxIPCtrl.h"

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <memory>
#include <string>

namespace
{
bool FullScreen()
{
    return MainWindow::GetInstance()->m_frame->IsFullScreen();
}

std::string FocusName()
{
    wxWindow* focus = wxWindow::FindFocus();
    if (focus == NULL)
        return "nothing";
    return std::string(wxString(focus->GetClassInfo()->GetClassName()).utf8_str()) + " " + std::to_string(focus->GetId());
}

// Ctrl+F typed twice: into fullscreen and out again.
void ExpectCtrlFSwitchesTwice(const char* where)
{
    const bool before = FullScreen();
    ASSERT_TRUE(TypeKeys("ctrl+f"));
    EXPECT_TRUE(PumpEventsUntil([before] { return FullScreen() != before; }, 2000))
        << where << ": Ctrl+F did not switch fullscreen (focus on " << FocusName() << ")";
    ASSERT_TRUE(TypeKeys("ctrl+f"));
    EXPECT_TRUE(PumpEventsUntil([before] { return FullScreen() == before; }, 2000))
        << where << ": the second Ctrl+F did not switch back (focus on " << FocusName() << ")";
}

class KeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir.reset(new TempWorkDir(true));
    }

    MainWindow* Start(const std::string& config = "skipQuestion=true\n")
    {
        m_dir->Write("config.ini", config);
        MainWindow* main = MainWindow::GetInstance();
        main->m_frame->Raise();
        EXPECT_TRUE(WaitUntilActive(main->m_frame)) << "the window manager never activated the frame";
        PumpEvents(300);
        return main;
    }

    std::unique_ptr<TempWorkDir> m_dir;
};
}

#define RUN_UNDER_WINDOW_MANAGER(name)                                    \
    if (!UnderWindowManager())                                            \
    {                                                                     \
        EXPECT_EQ(RunUnderWindowManager("KeysTest." name), 0);            \
        return;                                                           \
    }

TEST_F(KeysTest, CtrlFSwitchesFullscreenOnTheStartPageWhateverHasTheFocus)
{
    RUN_UNDER_WINDOW_MANAGER("CtrlFSwitchesFullscreenOnTheStartPageWhateverHasTheFocus");
    MainWindow* main = Start();
    StartPanel* page = main->m_startPanel;
    ExpectCtrlFSwitchesTwice("start page as it starts");
    page->m_portText->SetFocus();
    PumpEvents(100);
    ExpectCtrlFSwitchesTwice("port field");
    page->FindWindow(ID_START_CONNECT)->SetFocus();
    PumpEvents(100);
    ExpectCtrlFSwitchesTwice("Connect button");
    page->SetFocusIgnoringChildren();
    PumpEvents(100);
    ExpectCtrlFSwitchesTwice("the page itself");
}

TEST_F(KeysTest, CtrlFSwitchesFullscreenOnALivePanelAndAfterHome)
{
    RUN_UNDER_WINDOW_MANAGER("CtrlFSwitchesFullscreenOnALivePanelAndAfterHome");
    MainWindow* main = Start();
    LocalModule module({{}, 20, LocalModule::Ending::StaySilent});
    main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), module.Port()), false);
    ASSERT_NE(main->m_panel, nullptr);
    ASSERT_TRUE(WaitUntilActive(main->m_frame));
    PumpEvents(200);
    ExpectCtrlFSwitchesTwice("live panel");

    main->OnHome();
    PumpEvents(200);
    ExpectCtrlFSwitchesTwice("start page after Home");

    // The editor, and Home from it (which rebuilds the View menu).
    wxCommandEvent openEditor(wxEVT_MENU, wxID_EDIT);
    main->m_frame->ProcessWindowEvent(openEditor);
    ASSERT_NE(main->m_panel, nullptr);
    PumpEvents(200);
    ExpectCtrlFSwitchesTwice("editor panel");
    main->OnHome();
    PumpEvents(200);
    ExpectCtrlFSwitchesTwice("start page after the editor");

    // The editor again, now with a View menu without the accelerator text:
    // closing the widget whose button holds the focus leaves no focus behind.
    main->m_frame->ProcessWindowEvent(openEditor);
    ASSERT_NE(main->m_panel, nullptr);
    ASSERT_FALSE(main->m_panel->m_widgets.empty());
    // Made as the pointer on the widget's drawn button makes them.
    main->m_panel->m_widgets[0]->MakeEditButtons();
    wxWindow* close = main->m_panel->FindWindow(main->m_panel->m_widgets[0]->m_id + ID_WIDGET_CLOSE);
    ASSERT_NE(close, nullptr);
    close->SetFocus();
    PumpEvents(100);
    wxCommandEvent click(wxEVT_BUTTON, close->GetId());
    click.SetEventObject(close);
    close->ProcessWindowEvent(click);
    PumpEvents(200);
    ExpectCtrlFSwitchesTwice("editor after closing the focused widget");
}

TEST_F(KeysTest, CtrlFLeavesAFullscreenStart)
{
    RUN_UNDER_WINDOW_MANAGER("CtrlFLeavesAFullscreenStart");
    Start("skipQuestion=true\nfullscreen=true\n");
    ASSERT_TRUE(FullScreen());
    ASSERT_TRUE(TypeKeys("ctrl+f"));
    EXPECT_TRUE(PumpEventsUntil([] { return !FullScreen(); }, 2000))
        << "Ctrl+F did not leave fullscreen (focus on " << FocusName() << ")";
}

// The program's one shortcut is Ctrl+F, beside the menus' Alt+letter keys:
// the toolkit's stock keys of the standard menu ids do nothing, in the
// editor least of all, where Ctrl+N would drop unsaved changes unasked.
TEST_F(KeysTest, StockKeysOfTheStandardMenuIdsDoNothing)
{
    RUN_UNDER_WINDOW_MANAGER("StockKeysOfTheStandardMenuIdsDoNothing");
    MainWindow* main = Start();
    MessageBoxRecorder boxes;
    wxCommandEvent openEditor(wxEVT_MENU, wxID_EDIT);
    main->m_frame->ProcessWindowEvent(openEditor);
    ASSERT_NE(main->m_panel, nullptr);
    PumpEvents(200);
    wxWeakRef<wxFrame> frame(main->m_frame);

    const struct
    {
        const char* key;
        const char* wouldDo;
    } keys[] = {{"F1", "show Info"}, {"ctrl+n", "go Home"}, {"ctrl+q", "quit"}};
    for (const auto& row : keys)
    {
        ASSERT_TRUE(TypeKeys(row.key));
        PumpEvents(800);
        wxTheApp->ProcessIdle();
        ASSERT_TRUE(frame.get() != NULL) << row.key << " made the program " << row.wouldDo;
        EXPECT_TRUE(boxes.Boxes().empty()) << row.key << " made the program " << row.wouldDo << ": "
                                           << boxes.Describe();
        EXPECT_NE(main->m_panel, nullptr) << row.key << " made the program " << row.wouldDo;
    }

    // The keys did reach the frame: its menus still open by their letters.
    ASSERT_TRUE(TypeKeys("alt+h"));
    ASSERT_TRUE(TypeKeys("i"));
    EXPECT_TRUE(PumpEventsUntil([&] { return !boxes.Boxes().empty(); }, 2000))
        << "Alt+H, I did not show the Info box (focus on " << FocusName() << ")";
    EXPECT_EQ(boxes.Describe(), "[Info] Velquin ver. 1.1.2\n");
}
