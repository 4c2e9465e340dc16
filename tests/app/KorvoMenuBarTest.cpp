// The menu bar of the real main window: its layouts, and every command driven
// through a menu event into its real handler, on templates on disk.

#include "DialogRecorders.h"
#include "FileDialogs.h"
#include "GenericWidget.h"
#include "KorvoMenuBar.h"
#include "KorvoPanel.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "MenuChoice.h"
#include "StartPanel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/choicdlg.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/weakref.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::string Utf8(const wxString& text)
{
    // gtest compares and prints std::string, so wx strings are turned into UTF-8 bytes here.
    return std::string(text.utf8_str());
}

// The id and position of one value display that Template writes.
struct WidgetSpec
{
    int id;
    int x;
    int y;
};

// A complete template of value displays whose title tells which file it is.
std::string Template(const std::string& title, const std::vector<WidgetSpec>& widgets,
                     const std::string& background = "icons/background.jpg")
{
    // For example, Template("Main", {{0, 10, 40}}) holds a single widget with id="0" x="10"
    // y="40". Every widget is a "Value Display" on signal 1, under input type INPUT_ASCII and
    // background type 1.
    std::string list;
    for (const WidgetSpec& widget : widgets)
        list += "<widget id=\"" + std::to_string(widget.id) + "\" type=\"Value Display\" x=\"" +
                std::to_string(widget.x) + "\" y=\"" + std::to_string(widget.y) + "\" signal=\"1\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><background filename=\"" + background +
           "\" type=\"1\"/><input type=\"INPUT_ASCII\"/><title string=\"" + title +
           "\" image=\"\"/><widgetList>" + list + "</widgetList></root>\n";
}

// A command whose item is not shown (an editor command outside the editor,
// the import command) reaches the frame all the same, by its id.
void SendCommand(int id)
{
    wxCommandEvent command(wxEVT_MENU, id);
    // ProcessWindowEvent dispatches synchronously, so the handler has finished by the time this
    // returns.
    MainWindow::GetInstance()->m_frame->ProcessWindowEvent(command);
}

std::vector<std::string> MenuTitles()
{
    std::vector<std::string> titles;
    // Read afresh on each call, because opening the editor inserts menus into this bar and Home
    // removes them.
    wxMenuBar* bar = MainWindow::GetInstance()->m_menuBar;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        titles.push_back(Utf8(bar->GetMenuLabel(i)));
    return titles;
}

// A menu's items as "id:label:kind" lines, separators as "-".
std::vector<std::string> Items(wxMenu* menu)
{
    std::vector<std::string> items;
    for (wxMenuItem* item : menu->GetMenuItems())
    {
        if (item->IsSeparator())
        {
            items.push_back("-");
            continue;
        }
        // A non-empty help string fails the test for that item only; the listing goes on.
        EXPECT_TRUE(item->GetHelp().IsEmpty()) << Utf8(item->GetItemLabel());
        // The label keeps any accelerator text after a tab. That is how the tests see whether the
        // fullscreen item still shows CTRL+F.
        items.push_back(std::to_string(item->GetId()) + ":" + Utf8(item->GetItemLabel()) +
                        (item->IsCheck() ? ":check" : ""));
    }
    return items;
}

using Lines = std::vector<std::string>;

const Lines PlainTitles = {"&File", "&View", "&Help"};
const Lines EditorTitles = {"&File", "&Template", "&View", "&Modify", "&Help"};
// The expected layouts, which are compared against Items output line for line.
const Lines FileItems = {"5002:&Home", "-", "5030:&Open Editor", "-", "18:&Edit start settings", "-",
                         "5006:&Quit"};
const Lines HelpItems = {"5009:&Info", "5014:&About"};
const Lines TemplateItems = {"14:&New template", "-", "15:&Load from file", "-", "16:&Save", "17:&Save as"};
const Lines ModifyItems = {"5050:&Change background", "13:&Change input type", "-", "5118:&Add widget", "-",
                           "5111:&Revert all changes"};

class MenuBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The template gives widget 0 at (10,40) and widget 1 at (200,40). Later tests rely on
        // these positions and on there being two widgets.
        m_dir.reset(new TempWorkDir(true));
        m_dir->Write("config.xml", Template("Main", {{0, 10, 40}, {1, 200, 40}}));
        m_main = MainWindow::GetInstance();
    }

    void TearDown() override
    {
        // Going home leaves the shared main window with plain menus and no panel for the next
        // test. This is skipped after Quit, because the frame is gone by then.
        if (!m_quit)
            m_main->OnHome();
        // The directory goes after Home, because Home writes its settings into the working
        // directory.
        m_dir.reset();
    }

    KorvoPanel* OpenEditor()
    {
        // Returns m_panel even when building failed, in which case it is null. The menu choice
        // itself has to have been possible.
        EXPECT_TRUE(ChooseFromMenu(wxID_EDIT));
        return m_main->m_panel;
    }

    // Held by pointer so TearDown can choose when it is destroyed.
    std::unique_ptr<TempWorkDir> m_dir;
    MainWindow* m_main = NULL;
    bool m_quit = false;
};
}

TEST_F(MenuBarTest, PlainLayoutHoldsFileViewAndHelp)
{
    EXPECT_EQ(m_main->m_frame->GetMenuBar(), m_main->m_menuBar);
    EXPECT_EQ(MenuTitles(), PlainTitles);
    wxMenuBar* bar = m_main->m_menuBar;
    EXPECT_EQ(bar->GetMenu(0), m_main->m_menuBar->m_fileMenu);
    EXPECT_EQ(bar->GetMenu(1), m_main->m_menuBar->m_viewMenu);
    EXPECT_EQ(bar->GetMenu(2), m_main->m_menuBar->m_helpMenu);
    EXPECT_EQ(Items(bar->GetMenu(0)), FileItems);
    EXPECT_EQ(Items(bar->GetMenu(1)), Lines({"12:&View Fullscreen\tCTRL+F:check"}));
    EXPECT_EQ(Items(bar->GetMenu(2)), HelpItems);
    // GetAccel returns a newly created entry that the caller owns, hence the delete below.
    wxAcceleratorEntry* accelerator = bar->FindItem(ID_VIEW_FULLSCREEN)->GetAccel();
    ASSERT_NE(accelerator, nullptr);
    EXPECT_EQ(accelerator->GetFlags(), wxACCEL_CTRL);
    EXPECT_EQ(accelerator->GetKeyCode(), 'F');
    delete accelerator;
}

TEST_F(MenuBarTest, OpenEditorAddsTheEditorMenusAndHomeTakesThemAwayEachTime)
{
    MessageBoxRecorder boxes;
    // Two rounds show that opening and closing the editor can repeat without menus or handlers
    // piling up.
    for (int round = 0; round < 2; ++round)
    {
        KorvoPanel* panel = OpenEditor();
        ASSERT_NE(panel, nullptr) << boxes.Describe();
        EXPECT_TRUE(panel->m_editorMode);
        EXPECT_EQ(MenuTitles(), EditorTitles) << "round " << round;
        wxMenuBar* bar = m_main->m_menuBar;
        EXPECT_EQ(Items(bar->GetMenu(0)), FileItems);
        EXPECT_EQ(Items(bar->GetMenu(1)), TemplateItems);
        // Only the first round still shows "\tCTRL+F" on the fullscreen item. After a Home, the
        // item has lost its accelerator text.
        const std::string fullscreen = round == 0 ? "12:&View Fullscreen\tCTRL+F:check" : "12:&View Fullscreen:check";
        EXPECT_EQ(Items(bar->GetMenu(2)), Lines({fullscreen, "-", "10:&Enable/Disable Grid:check",
                                                 "11:&Snap to Grid:check"}))
            << "round " << round;
        EXPECT_EQ(Items(bar->GetMenu(3)), ModifyItems);
        EXPECT_EQ(Items(bar->GetMenu(4)), HelpItems);

        // Opened and bound again in the second round, the grid still
        // switches once per choice.
        ASSERT_TRUE(ChooseFromMenu(ID_TOGGLE_GRID));
        // If the grid handler had been bound twice by the second Open Editor, one choice would
        // toggle twice and leave m_showGrid false.
        EXPECT_TRUE(panel->m_showGrid) << "round " << round;

        ASSERT_TRUE(ChooseFromMenu(wxID_NEW));
        // Choosing wxID_NEW goes home: the panel is dropped, the start page shows and the plain
        // menus return.
        EXPECT_EQ(m_main->m_panel, nullptr);
        EXPECT_TRUE(m_main->m_startPanel->IsShown());
        EXPECT_EQ(MenuTitles(), PlainTitles) << "round " << round;
        EXPECT_EQ(Items(bar->GetMenu(1)), Lines({"12:&View Fullscreen:check"}))
            << "after Home the fullscreen item has no accelerator text";
    }
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
}

TEST_F(MenuBarTest, OpenEditorWhileAnEditorIsOpenChangesNothing)
{
    KorvoPanel* first = OpenEditor();
    ASSERT_NE(first, nullptr);
    // A moved widget shows whether a second Open Editor reloaded the template, which would put it
    // back at x 10.
    first->m_widgets[0]->MoveTo(wxPoint(300, 300));
    ASSERT_TRUE(ChooseFromMenu(wxID_EDIT));
    EXPECT_EQ(m_main->m_panel, first);
    EXPECT_EQ(first->m_widgets[0]->m_x, 300) << "the open editor is not reloaded";
    EXPECT_EQ(MenuTitles(), EditorTitles);
    // The view menu holds the fullscreen item, a separator and the two grid items, four in all.
    EXPECT_EQ(m_main->m_menuBar->GetMenu(2)->GetMenuItemCount(), 4u) << "the grid items are not added twice";
}

TEST_F(MenuBarTest, OpenEditorOverALivePanelClosesItsConnection)
{
    // A local module that stays silent, so the live panel gets a connection it can hold open.
    LocalModule module({{}, 20, LocalModule::Ending::StaySilent});
    m_main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), module.Port()), false);
    ASSERT_NE(m_main->m_panel, nullptr);
    ASSERT_FALSE(m_main->m_panel->m_editorMode);
    EXPECT_EQ(MenuTitles(), PlainTitles) << "a live panel keeps the plain menus";

    KorvoPanel* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->m_editorMode);
    EXPECT_EQ(editor->m_socket, -1) << "the editor has no connection";
    EXPECT_EQ(MenuTitles(), EditorTitles);
    const wxWindowList& children = m_main->m_frame->GetChildren();
    int panels = 0;
    for (wxWindow* child : children)
        panels += dynamic_cast<KorvoPanel*>(child) != NULL && !child->IsBeingDeleted() ? 1 : 0;
    EXPECT_EQ(panels, 1) << "the live panel is gone";
}

// Every editor command outside an editor panel: no dialog, no box, no change.
TEST_F(MenuBarTest, EditorCommandsDoNothingWithoutAnEditorPanel)
{
    LocalModule module({{}, 20, LocalModule::Ending::StaySilent});
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    // An answer is primed so that a command opening a file dialog by mistake would show up in
    // Dialogs() instead of blocking.
    files.Answer(m_dir->File("config.xml"));
    const int editorCommands[] = {ID_SAVE_TEMPLATE, ID_SAVE_TEMPLATE_AS, ID_LOAD_TEMPLATE, ID_NEW_TEMPLATE,
                                  wxID_RESET,       wxID_FILE,           ID_CHANGE_INPUT_TYPE, wxID_ADD,
                                  ID_SNAP_TO_GRID};
    const std::string before = m_dir->Read("config.xml");
    // The grid commands are bound by the first Open Editor; their guards
    // hold them back once the editor has gone.
    ASSERT_NE(OpenEditor(), nullptr);
    ASSERT_TRUE(ChooseFromMenu(wxID_NEW));

    // With the start page shown.
    for (int id : editorCommands)
        SendCommand(id);
    // With no panel at all, the grid switch must do nothing at all.
    SendCommand(ID_TOGGLE_GRID);
    EXPECT_EQ(m_main->m_panel, nullptr);

    // With a live panel open.
    m_main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), module.Port()), false);
    KorvoPanel* live = m_main->m_panel;
    ASSERT_NE(live, nullptr);
    // Set directly instead of through MoveTo, as a marker: a Revert that reloaded this live panel
    // would put 10 back here.
    live->m_widgets[0]->m_x = 123;
    for (int id : editorCommands)
        SendCommand(id);
    EXPECT_EQ(live->m_widgets.size(), 2u) << "New template cleared a live panel";
    EXPECT_EQ(live->m_widgets[0]->m_x, 123) << "Revert reloaded a live panel";
    // Snap to grid is an editor command, so the live panel does not take it.
    EXPECT_FALSE(live->m_snapToGrid);

    EXPECT_TRUE(files.Dialogs().empty()) << files.Describe();
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    // Save and Save As must not have touched the template file.
    EXPECT_EQ(m_dir->Read("config.xml"), before);

    // The grid switch is the one command that acts on any panel.
    SendCommand(ID_TOGGLE_GRID);
    EXPECT_TRUE(live->m_showGrid);
    SendCommand(ID_TOGGLE_GRID);
    EXPECT_FALSE(live->m_showGrid);
}

TEST_F(MenuBarTest, SaveWritesTheEditedLayoutIntoTheTemplate)
{
    MessageBoxRecorder boxes;
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    // Only widget 1 moves, so the saved file has to hold both the new position and widget 0's
    // unchanged one.
    panel->m_widgets[1]->MoveTo(wxPoint(333, 222));

    ASSERT_TRUE(ChooseFromMenu(ID_SAVE_TEMPLATE));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Utf8(boxes.Boxes()[0].message), "Template saved");
    const std::string saved = m_dir->Read("config.xml");
    EXPECT_NE(saved.find("x=\"333\" y=\"222\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("x=\"10\" y=\"40\""), std::string::npos) << saved;
}

TEST_F(MenuBarTest, SaveAsCopiesTheTemplateAndSavesTheLayoutThere)
{
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    // The trailing comment is a marker. Any rewrite of config.xml would drop it, so the equality
    // check below catches a write to the old file.
    m_dir->Write("config.xml", Template("Main", {{0, 10, 40}}) + "<!-- kept -->\n");
    const std::string original = m_dir->Read("config.xml");
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    panel->m_widgets[0]->MoveTo(wxPoint(77, 88));

    files.Answer(wxString::FromUTF8(m_dir->File("copy.xml")));
    ASSERT_TRUE(ChooseFromMenu(ID_SAVE_TEMPLATE_AS));
    ASSERT_EQ(files.Dialogs().size(), 1u);
    EXPECT_EQ(Utf8(files.Dialogs()[0].title), "Save As...");
    EXPECT_EQ(Utf8(files.Dialogs()[0].wildcard), "*.xml");
    // The dialog saves and asks before overwriting an existing file.
    EXPECT_EQ(files.Dialogs()[0].style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);

    // After Save As the editor works on the new file.
    EXPECT_EQ(Utf8(panel->m_templatePath), m_dir->File("copy.xml"));
    EXPECT_EQ(m_dir->Read("config.xml"), original) << "the old template stays as it was";
    const std::string copy = m_dir->Read("copy.xml");
    EXPECT_NE(copy.find("x=\"77\" y=\"88\""), std::string::npos) << copy;
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Utf8(boxes.Boxes()[0].message), "Template saved");

    // Cancelled: nothing is written, the path stays.
    panel->m_widgets[0]->MoveTo(wxPoint(5, 6));
    ASSERT_TRUE(ChooseFromMenu(ID_SAVE_TEMPLATE_AS));
    EXPECT_EQ(Utf8(panel->m_templatePath), m_dir->File("copy.xml"));
    EXPECT_EQ(m_dir->Read("copy.xml"), copy);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
}

TEST_F(MenuBarTest, SaveAsOntoTheCurrentPathWritesInPlace)
{
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    panel->m_widgets[0]->MoveTo(wxPoint(44, 55));
    // Answering with the editor's own relative path keeps it relative and writes config.xml in
    // place.
    files.Answer(panel->m_templatePath);
    ASSERT_TRUE(ChooseFromMenu(ID_SAVE_TEMPLATE_AS));
    EXPECT_EQ(Utf8(panel->m_templatePath), "config.xml");
    const std::string saved = m_dir->Read("config.xml");
    EXPECT_NE(saved.find("x=\"44\" y=\"55\""), std::string::npos) << saved;
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Utf8(boxes.Boxes()[0].message), "Template saved");
}

TEST_F(MenuBarTest, LoadFromFileShowsTheChosenTemplate)
{
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    m_dir->Write("other.xml", Template("Other", {{7, 1, 2}, {8, 3, 4}, {9, 5, 6}}));
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);

    // The chosen file has three widgets, so a successful load is seen in the count and in the last
    // widget's id, 9.
    files.Answer(wxString::FromUTF8(m_dir->File("other.xml")));
    ASSERT_TRUE(ChooseFromMenu(ID_LOAD_TEMPLATE));
    ASSERT_EQ(files.Dialogs().size(), 1u);
    EXPECT_EQ(Utf8(files.Dialogs()[0].title), "Load XML template");
    EXPECT_EQ(Utf8(files.Dialogs()[0].wildcard), "*.xml");
    EXPECT_EQ(files.Dialogs()[0].style, wxFD_OPEN);
    EXPECT_EQ(Utf8(panel->m_templatePath), m_dir->File("other.xml"));
    EXPECT_EQ(Utf8(panel->m_title), "Other");
    ASSERT_EQ(panel->m_widgets.size(), 3u);
    EXPECT_EQ(panel->m_widgets[2]->m_id, 9);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();

    // Cancelled: the panel keeps what it shows.
    ASSERT_TRUE(ChooseFromMenu(ID_LOAD_TEMPLATE));
    EXPECT_EQ(Utf8(panel->m_title), "Other");
    EXPECT_EQ(panel->m_widgets.size(), 3u);
}

// A template the reader gives up on with a thrown text: one "Error" box, and
// the program and its editor go on.
TEST_F(MenuBarTest, LoadAndRevertReportATemplateTheReaderRejects)
{
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    // Well-formed XML whose root element is not <root>.
    m_dir->Write("foreign.xml", "<?xml version=\"1.0\"?><layout><widgetList/></layout>");
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);

    files.Answer(wxString::FromUTF8(m_dir->File("foreign.xml")));
    ASSERT_TRUE(ChooseFromMenu(ID_LOAD_TEMPLATE));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Utf8(boxes.Boxes()[0].caption), "Error");
    EXPECT_FALSE(boxes.Boxes()[0].message.IsEmpty());
    EXPECT_EQ(boxes.Boxes()[0].style, wxOK | wxICON_ERROR);
    EXPECT_EQ(m_main->m_panel, panel) << "the editor stays open";
    EXPECT_EQ(MenuTitles(), EditorTitles);

    // The rejected file did not become the editor's template: Revert reads
    // the one it had before again, without a box.
    ASSERT_TRUE(ChooseFromMenu(wxID_RESET));
    EXPECT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(m_main->m_panel, panel);
    EXPECT_EQ(panel->m_widgets.size(), 2u);

    // And the editor still works on a good file afterwards.
    files.Answer(wxT("config.xml"));
    ASSERT_TRUE(ChooseFromMenu(ID_LOAD_TEMPLATE));
    EXPECT_EQ(panel->m_widgets.size(), 2u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
}

// A Load or a Revert that the reader rejects leaves the editor's layout as
// it was: a Save afterwards writes the template byte for byte as before,
// never an empty layout over it.
TEST_F(MenuBarTest, RejectedLoadOrRevertKeepsTheLayoutThatSaveWrites)
{
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    std::vector<WidgetSpec> ten;
    // Eight widgets per row. For example, i = 9 gives x = 10 + 70·1 = 80 and y = 40 + 90·1 = 130.
    for (int i = 0; i < 10; ++i)
        ten.push_back({i, 10 + 70 * (i % 8), 40 + 90 * (i / 8)});
    m_dir->Write("config.xml", Template("Main", ten));
    // The two input description files are kept so each row can restore them after replacing one.
    const std::string asciiDescription = m_dir->Read("input_ascii.xml");
    const std::string binaryDescription = m_dir->Read("input_binary.xml");
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->m_widgets.size(), 10u);
    // Saving once first gives the bytes that this layout saves as. These can differ from
    // Template's text, so they are what every later Save is compared with.
    ASSERT_TRUE(ChooseFromMenu(ID_SAVE_TEMPLATE));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    const std::string saved = m_dir->Read("config.xml");

    const std::string wrongRoot = "<?xml version=\"1.0\"?><layout><widgetList/></layout>";
    std::string binary = Template("Binary", {{0, 5, 5}});
    // The binary template makes a load consult input_binary.xml, which the second row replaces
    // with a refused file.
    binary.replace(binary.find("INPUT_ASCII"), std::string("INPUT_ASCII").size(), "INPUT_BINARY");
    const struct
    {
        const char* what;
        int command;
        std::string picked;                          // the file chosen for Load
        std::map<std::string, std::string> files;   // written before the command
    } rows[] = {
        {"Load of a file whose root is not root", ID_LOAD_TEMPLATE, "foreign.xml", {{"foreign.xml", wrongRoot}}},
        {"Load of a file whose description is refused", ID_LOAD_TEMPLATE, "binary.xml",
         {{"binary.xml", binary}, {"input_binary.xml", wrongRoot}}},
        {"Revert while its description is refused", wxID_RESET, "", {{"input_ascii.xml", wrongRoot}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        for (const auto& file : row.files)
            m_dir->Write(file.first, file.second);
        if (!row.picked.empty())
            files.Answer(wxString::FromUTF8(m_dir->File(row.picked)));
        const std::size_t before = boxes.Boxes().size();
        ASSERT_TRUE(ChooseFromMenu(row.command));
        ASSERT_EQ(boxes.Boxes().size(), before + 1) << boxes.Describe();
        EXPECT_EQ(Utf8(boxes.Boxes().back().caption), "Error");
        EXPECT_EQ(panel->m_widgets.size(), 10u) << "the rejected file emptied the editor";
        EXPECT_EQ(Utf8(panel->m_title), "Main");
        EXPECT_EQ(Utf8(panel->m_templatePath), "config.xml");

        // Both descriptions are restored before saving, so the Save succeeds and the next row
        // starts from good files.
        m_dir->Write("input_ascii.xml", asciiDescription);
        m_dir->Write("input_binary.xml", binaryDescription);
        ASSERT_TRUE(ChooseFromMenu(ID_SAVE_TEMPLATE));
        EXPECT_EQ(Utf8(boxes.Boxes().back().message), "Template saved");
        // Byte equality shows that the layout in memory stayed the ten-widget one, not an empty or
        // half-read layout.
        EXPECT_EQ(m_dir->Read("config.xml"), saved) << "Save after the rejected file wrote another template";
    }
}

// A load or revert that fails leaves the editor on the template it had: Home
// stores that path for every later panel, and a rejected file stored there
// would refuse them all.
struct FailedReadCase
{
    // Used below as the suffix of the generated test name.
    const char* name;
    int command;
};

class MenuBarFailedRead : public MenuBarTest, public ::testing::WithParamInterface<FailedReadCase>
{
};

TEST_P(MenuBarFailedRead, KeepsTheTemplatePathThatHomeStores)
{
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    m_dir->Write("good.xml", Template("Good", {{0, 10, 40}}));
    m_dir->Write("foreign.xml", "<?xml version=\"1.0\"?><layout><widgetList/></layout>");
    // The autoload setting makes Open Editor start on good.xml instead of config.xml.
    m_main->WriteSetting(wxT("autoload"), wxT("good.xml"));
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(Utf8(panel->m_templatePath), "good.xml");

    if (GetParam().command == wxID_RESET)
    {
        // The file went bad under the editor, and the fallback it reverts to
        // is rejected as well.
        m_dir->Write("good.xml", "<root><widgetList>");
        m_dir->Write("config.xml", "<?xml version=\"1.0\"?><layout><widgetList/></layout>");
    }
    else
        files.Answer(wxString::FromUTF8(m_dir->File("foreign.xml")));
    ASSERT_TRUE(ChooseFromMenu(GetParam().command));
    ASSERT_FALSE(boxes.Boxes().empty()) << "the failure was not reported";
    EXPECT_EQ(Utf8(boxes.Boxes().back().caption), "Error");
    EXPECT_EQ(Utf8(panel->m_templatePath), "good.xml") << "the failed file became the template path";

    ASSERT_TRUE(ChooseFromMenu(wxID_NEW));
    // Home writes the path into the live config and into config.ini on disk, and both have to name
    // good.xml.
    EXPECT_EQ(Utf8(m_main->m_config->Read(wxT("autoload"), wxEmptyString)), "good.xml");
    EXPECT_NE(m_dir->Read("config.ini").find("autoload=good.xml"), std::string::npos) << m_dir->Read("config.ini");
}

INSTANTIATE_TEST_SUITE_P(Commands, MenuBarFailedRead,
                         ::testing::Values(FailedReadCase{"LoadFromFile", ID_LOAD_TEMPLATE},
                                           FailedReadCase{"RevertAllChanges", wxID_RESET}),
                         [](const ::testing::TestParamInfo<FailedReadCase>& info) {
                             // Gives the tests readable names ending in LoadFromFile and
                             // RevertAllChanges instead of an index.
                             return std::string(info.param.name);
                         });

// After a rejected load the next panels open as before.
TEST_F(MenuBarTest, AfterARejectedLoadHomeAndOpenEditorShowTheTemplateAgain)
{
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    m_dir->Write("foreign.xml", "<?xml version=\"1.0\"?><layout><widgetList/></layout>");
    ASSERT_NE(OpenEditor(), nullptr);
    files.Answer(wxString::FromUTF8(m_dir->File("foreign.xml")));
    ASSERT_TRUE(ChooseFromMenu(ID_LOAD_TEMPLATE));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();

    // Home after the rejected load must store the original template, so the next Open Editor shows
    // "Main" with its two widgets and no new box.
    ASSERT_TRUE(ChooseFromMenu(wxID_NEW));
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr) << boxes.Describe();
    EXPECT_EQ(Utf8(panel->m_title), "Main");
    EXPECT_EQ(panel->m_widgets.size(), 2u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
}

TEST_F(MenuBarTest, RevertDropsUnsavedChangesAndNewTemplateKeepsTheBackground)
{
    MessageBoxRecorder boxes;
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    panel->m_widgets[0]->MoveTo(wxPoint(400, 400));
    ASSERT_TRUE(ChooseFromMenu(wxID_RESET));
    ASSERT_EQ(panel->m_widgets.size(), 2u);
    // Revert puts widget 0 back at the x that config.xml gives it, 10.
    EXPECT_EQ(panel->m_widgets[0]->m_x, 10) << "the widget is back where the file has it";

    ASSERT_TRUE(ChooseFromMenu(ID_NEW_TEMPLATE));
    // A new template empties the widgets but keeps the background, its mode, the title and the
    // input type.
    EXPECT_TRUE(panel->m_widgets.empty());
    EXPECT_EQ(Utf8(panel->m_backgroundFile), "icons/background.jpg");
    EXPECT_EQ(panel->m_backgroundMode, 1);
    EXPECT_EQ(Utf8(panel->m_title), "Main");
    EXPECT_EQ(panel->m_inputType, 0);
    // A new template changes only memory; the file still holds its widget list.
    EXPECT_EQ(m_dir->Read("config.xml").find("widgetList/>"), std::string::npos) << "nothing is saved yet";
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
}

TEST_F(MenuBarTest, GridAndSnapFollowTheirMenuItems)
{
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);
    // Snap is refused while the grid is hidden, so the first choice leaves it off.
    ASSERT_TRUE(ChooseFromMenu(ID_SNAP_TO_GRID));
    EXPECT_FALSE(panel->m_snapToGrid) << "no snapping to a hidden grid";
    ASSERT_TRUE(ChooseFromMenu(ID_TOGGLE_GRID));
    ASSERT_TRUE(ChooseFromMenu(ID_SNAP_TO_GRID));
    EXPECT_TRUE(panel->m_showGrid);
    EXPECT_TRUE(panel->m_snapToGrid);
    // Hiding the grid again clears m_showGrid.
    ASSERT_TRUE(ChooseFromMenu(ID_TOGGLE_GRID));
    EXPECT_FALSE(panel->m_showGrid);
}

TEST_F(MenuBarTest, ChangeBackgroundCopiesThePictureAndTakesTheChosenMode)
{
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    ModalDialogAnswerer dialogs;
    TempWorkDir* dir = m_dir.get();
    // The picture lies outside icons/, so the command has to copy it in.
    const std::string elsewhere = dir->File("pictures");
    ASSERT_TRUE(wxMkdir(wxString::FromUTF8(elsewhere)));
    ASSERT_TRUE(wxCopyFile(wxT("icons/background.jpg"), wxString::FromUTF8(elsewhere + "/sky.jpg")));
    KorvoPanel* panel = OpenEditor();
    ASSERT_NE(panel, nullptr);

    // What the mode chooser shows: its caption, its message and its entries.
    std::string shown;
    files.Answer(wxString::FromUTF8(elsewhere + "/sky.jpg"));
    dialogs.Add([&](wxDialog* dialog) {
        wxSingleChoiceDialog* chooser = dynamic_cast<wxSingleChoiceDialog*>(dialog);
        if (chooser == NULL)
            return int(wxID_CANCEL);
        shown = Utf8(dialog->GetTitle());
        for (wxWindow* child : dialog->GetChildren())
        {
            if (wxStaticText* text = dynamic_cast<wxStaticText*>(child))
                shown += "|" + Utf8(text->GetLabel());
            if (wxListBox* list = dynamic_cast<wxListBox*>(child))
                for (const wxString& entry : list->GetStrings())
                    shown += "|" + Utf8(entry);
        }
        // Selection 2 of Plain, Fill, Scale, Repeat is Scale, and it is expected back as
        // m_backgroundMode 2.
        chooser->SetSelection(2);
        return int(wxID_OK);
    });
    ASSERT_TRUE(ChooseFromMenu(wxID_FILE));
    ASSERT_EQ(files.Dialogs().size(), 1u);
    EXPECT_EQ(Utf8(files.Dialogs()[0].title), "Choose a file");
    EXPECT_EQ(Utf8(files.Dialogs()[0].wildcard),
              "Image files (*.jpg,*.jpeg,*.png,*.gif)|*.jpg;*.jpeg;*.png;*.gif;");
    EXPECT_EQ(dialogs.Shown(), 1);
    EXPECT_EQ(shown, "Please select background mode|Select mode|Plain|Fill|Scale|Repeat");
    // The copied picture is recorded by its path under icons/, and it must have loaded.
    EXPECT_EQ(Utf8(panel->m_backgroundFile), "icons/sky.jpg");
    EXPECT_EQ(panel->m_backgroundMode, 2);
    EXPECT_TRUE(dir->Exists("icons/sky.jpg"));
    EXPECT_TRUE(panel->m_backgroundImage.IsOk());

    // Cancelled at the mode chooser: nothing changes.
    files.Answer(wxT("icons/background.jpg"));
    // This time the picture is chosen but the mode chooser is cancelled.
    dialogs.Add([](wxDialog*) { return int(wxID_CANCEL); });
    ASSERT_TRUE(ChooseFromMenu(wxID_FILE));
    EXPECT_EQ(Utf8(panel->m_backgroundFile), "icons/sky.jpg");
    EXPECT_EQ(panel->m_backgroundMode, 2);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
}

TEST_F(MenuBarTest, InfoAndAboutShowTheirBoxes)
{
    MessageBoxRecorder boxes;
    ASSERT_TRUE(ChooseFromMenu(wxID_HELP));
    ASSERT_TRUE(ChooseFromMenu(wxID_ABOUT));
    ASSERT_EQ(boxes.Boxes().size(), 2u) << boxes.Describe();
    EXPECT_EQ(Utf8(boxes.Boxes()[0].message), "Velquin ver. 1.1.2");
    EXPECT_EQ(Utf8(boxes.Boxes()[0].caption), "Info");
    EXPECT_EQ(boxes.Boxes()[0].style, wxOK | wxICON_NONE);
    const std::string about = Utf8(boxes.Boxes()[1].message);
    EXPECT_EQ(Utf8(boxes.Boxes()[1].caption), "About QUORVEL");
    EXPECT_EQ(boxes.Boxes()[1].style, wxOK | wxICON_NONE);
    // At least four line breaks, so the About text has several paragraphs.
    EXPECT_GE(std::count(about.begin(), about.end(), '\n'), 4) << "several paragraphs: " << about;
    // No address this program cannot vouch for: it ends with what it is.
    for (const char* address : {"http", "www.", ".com", "example"})
        EXPECT_EQ(about.find(address), std::string::npos) << "names a web address (" << address << "): " << about;
    const std::string ending = "\n\nVelquin ver. 1.1.2";
    ASSERT_GE(about.size(), ending.size());
    // The text ends with a blank line and then the same version line as the Info box.
    EXPECT_EQ(about.substr(about.size() - ending.size()), ending) << about;
}

// Open Editor on a template that stops the panel being built: the editor
// menus go again and the text is shown once.
TEST_F(MenuBarTest, OpenEditorThatCannotBuildItsPanelRestoresThePlainMenus)
{
    // A template with the wrong root, so the panel cannot be built.
    m_dir->Write("config.xml", "<?xml version=\"1.0\"?><layout/>");
    MessageBoxRecorder boxes;
    ASSERT_TRUE(ChooseFromMenu(wxID_EDIT));
    EXPECT_EQ(m_main->m_panel, nullptr);
    EXPECT_TRUE(m_main->m_startPanel->IsShown());
    EXPECT_EQ(MenuTitles(), PlainTitles);
    EXPECT_EQ(Items(m_main->m_menuBar->GetMenu(1)), Lines({"12:&View Fullscreen:check"}));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(Utf8(boxes.Boxes()[0].caption), "Error");
    EXPECT_FALSE(boxes.Boxes()[0].message.IsEmpty());
    EXPECT_EQ(boxes.Boxes()[0].style, wxOK | wxICON_ERROR);

    // The menus work as before once the template is mended.
    m_dir->Write("config.xml", Template("Main", {}));
    ASSERT_TRUE(ChooseFromMenu(wxID_EDIT));
    ASSERT_NE(m_main->m_panel, nullptr);
    EXPECT_EQ(MenuTitles(), EditorTitles);
}

TEST_F(MenuBarTest, QuitWithALivePanelClosesTheFrameAndTheConnection)
{
    int port = 0;
    // A raw loopback listener stands in for a module, so the test can watch the connection's end
    // itself.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // Port 0 lets the system choose a free port, and getsockname reads back which one it chose.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);

    m_main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), port), false);
    ASSERT_NE(m_main->m_panel, nullptr);
    // The panel connected while OpenPanel ran. The connection waits in the backlog until it is
    // accepted here.
    const int connection = accept(listener, NULL, NULL);
    ASSERT_GE(connection, 0);

    wxWeakRef<wxFrame> frame(m_main->m_frame);
    ASSERT_TRUE(ChooseFromMenu(wxID_EXIT));
    // Set at once, so TearDown does not call OnHome on a frame that is going away.
    m_quit = true;
    // The toolkit deletes a closed frame when it next goes idle.
    EXPECT_TRUE(PumpEventsUntil(
        [&frame] {
            wxTheApp->ProcessIdle();
            // The weak reference becomes null when the frame is really deleted, and that happens
            // during idle processing.
            return frame.get() == NULL;
        },
        3000))
        << "the frame is still there";

    pollfd entry = {connection, POLLIN, 0};
    // POLLIN has to arrive within 3000 ms. That is either data or the end of the connection.
    ASSERT_EQ(poll(&entry, 1, 3000), 1) << "the module never saw the connection end";
    char byte;
    // recv returning 0 means the peer shut the connection down in order. A reset would give -1
    // instead.
    EXPECT_EQ(recv(connection, &byte, 1, 0), 0) << "the connection ends cleanly";
    close(connection);
    close(listener);
}
