#include "KorvoMenuBar.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "MessageBoxes.h"

namespace
{
// Only what this program itself knows and does: it can vouch for no web
// address or field of use of the modules, so it names none.
const wxChar* const ABOUT_TEXT =
    wxT("QUORVEL makes small Wi-Fi sensor modules that serve their measurements over TCP on the local ")
    wxT("network.\n\n")
    wxT("Velquin shows the data of one such module as a live instrument panel: needle gauges, lamps, vertical ")
    wxT("bars, value displays and line charts over a background picture, laid out in its editor and saved as an ")
    wxT("XML template.\n\n")
    wxT("It reads ASCII text packets and binary bit layouts, polls Modbus registers (RTU frames over TCP) and ")
    wxT("fetches CAN values with the module's own command protocol.\n\n");

// A menu item without any help text. An item with one of the toolkit's
// standard ids would otherwise get the stock text of that id ("Create a new
// document" for Home), which the frame shows over our status line while the
// item is highlighted; SetHelp cannot take it away again.
class PlainMenuItem : public wxMenuItem
{
public:
    PlainMenuItem(wxMenu* menu, int id, const wxString& label)
        : wxMenuItem(menu, id, label, wxEmptyString, wxITEM_NORMAL)
    {
        m_help.clear();
    }
};

// The item goes into the menu under a number of its own and only then takes
// its command id: GTK gives an item that it adds with one of the standard ids
// that id's stock shortcut (Ctrl+N for Home, Ctrl+Q for Quit, F1 for Info),
// and the program's only shortcut is Ctrl+F.
void AppendItem(wxMenu* menu, int id, const wxString& label)
{
    wxMenuItem* item = menu->Append(new PlainMenuItem(menu, wxID_ANY, label));
    item->SetId(id);
}

wxMenu* BuildModifyMenu()
{
    wxMenu* menu = new wxMenu;
    AppendItem(menu, wxID_FILE, wxT("&Change background"));
    AppendItem(menu, ID_CHANGE_INPUT_TYPE, wxT("&Change input type"));
    menu->AppendSeparator();
    AppendItem(menu, wxID_ADD, wxT("&Add widget"));
    menu->AppendSeparator();
    AppendItem(menu, wxID_RESET, wxT("&Revert all changes"));
    return menu;
}

wxMenu* BuildTemplateMenu()
{
    wxMenu* menu = new wxMenu;
    AppendItem(menu, ID_NEW_TEMPLATE, wxT("&New template"));
    menu->AppendSeparator();
    AppendItem(menu, ID_LOAD_TEMPLATE, wxT("&Load from file"));
    menu->AppendSeparator();
    AppendItem(menu, ID_SAVE_TEMPLATE, wxT("&Save"));
    AppendItem(menu, ID_SAVE_TEMPLATE_AS, wxT("&Save as"));
    return menu;
}
}

KorvoMenuBar::KorvoMenuBar()
{
    MainWindow* main = MainWindow::GetInstance();
    wxFrame* frame = main->m_frame;

    m_fileMenu = new wxMenu;
    AppendItem(m_fileMenu, wxID_NEW, wxT("&Home"));
    m_fileMenu->AppendSeparator();
    AppendItem(m_fileMenu, wxID_EDIT, wxT("&Open Editor"));
    m_fileMenu->AppendSeparator();
    AppendItem(m_fileMenu, ID_START_SETTINGS, wxT("&Edit start settings"));
    m_fileMenu->AppendSeparator();
    AppendItem(m_fileMenu, wxID_EXIT, wxT("&Quit"));

    m_viewMenu = new wxMenu;
    m_viewMenu->AppendCheckItem(ID_VIEW_FULLSCREEN, wxT("&View Fullscreen\tCTRL+F"), wxEmptyString);

    m_helpMenu = new wxMenu;
    AppendItem(m_helpMenu, wxID_HELP, wxT("&Info"));
    AppendItem(m_helpMenu, wxID_ABOUT, wxT("&About"));

    Append(m_fileMenu, wxT("&File"));
    Append(m_viewMenu, wxT("&View"));
    Append(m_helpMenu, wxT("&Help"));

    // The editor commands are bound from the start although their items exist
    // only while an editor is open; their guards keep them quiet otherwise.
    frame->Bind(wxEVT_MENU, &MainWindow::OnEditStartSettings, main, ID_START_SETTINGS);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnHome, this, wxID_NEW);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnOpenEditor, this, wxID_EDIT);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnAbout, this, wxID_ABOUT);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnInfo, this, wxID_HELP);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnQuit, this, wxID_EXIT);
    frame->Bind(wxEVT_MENU, &MainWindow::OnViewFullScreen, main, ID_VIEW_FULLSCREEN);
    frame->Bind(wxEVT_MENU, &MainWindow::OnChangeBackground, main, wxID_FILE);
    frame->Bind(wxEVT_MENU, &MainWindow::OnAddWidget, main, wxID_ADD);
    frame->Bind(wxEVT_MENU, &MainWindow::OnRevertAll, main, wxID_RESET);
    frame->Bind(wxEVT_MENU, &MainWindow::OnChangeInputType, main, ID_CHANGE_INPUT_TYPE);
    frame->Bind(wxEVT_MENU, &MainWindow::OnNewTemplate, main, ID_NEW_TEMPLATE);
    frame->Bind(wxEVT_MENU, &MainWindow::OnLoadTemplate, main, ID_LOAD_TEMPLATE);
    frame->Bind(wxEVT_MENU, &MainWindow::OnSaveTemplate, main, ID_SAVE_TEMPLATE);
    frame->Bind(wxEVT_MENU, &MainWindow::OnSaveTemplateAs, main, ID_SAVE_TEMPLATE_AS);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnImportDatabase, this, ID_IMPORT_DATABASE);

    frame->SetMenuBar(this);
}

KorvoMenuBar::~KorvoMenuBar()
{
}

void KorvoMenuBar::OnHome(wxCommandEvent&)
{
    MainWindow::GetInstance()->OnHome();
}

void KorvoMenuBar::OnOpenEditor(wxCommandEvent&)
{
    MainWindow* main = MainWindow::GetInstance();
    if (main->m_panel != NULL && main->m_panel->m_editorMode)
        return;

    Insert(2, BuildModifyMenu(), wxT("&Modify"));
    Insert(1, BuildTemplateMenu(), wxT("&Template"));

    wxMenu* view = GetMenu(2);
    view->AppendSeparator();
    view->AppendCheckItem(ID_TOGGLE_GRID, wxT("&Enable/Disable Grid"), wxEmptyString);
    view->AppendCheckItem(ID_SNAP_TO_GRID, wxT("&Snap to Grid"), wxEmptyString);

    // Bound again at every opening; a choice still runs its handler once,
    // since the first handler does not pass the event on.
    wxFrame* frame = main->m_frame;
    frame->Bind(wxEVT_MENU, &MainWindow::OnToggleGrid, main, ID_TOGGLE_GRID);
    frame->Bind(wxEVT_MENU, &MainWindow::OnSnapToGrid, main, ID_SNAP_TO_GRID);

    main->OpenPanel(wxEmptyString, wxEmptyString, true);
}

void KorvoMenuBar::OnQuit(wxCommandEvent& event)
{
    MainWindow::GetInstance()->m_frame->Close(false);
    event.Skip();
}

void KorvoMenuBar::OnInfo(wxCommandEvent&)
{
    ShowMessageBox(wxT("Velquin ver. ") + AppVersion, wxT("Info"), wxOK | wxICON_NONE);
}

void KorvoMenuBar::OnAbout(wxCommandEvent&)
{
    ShowMessageBox(wxString(ABOUT_TEXT) + wxT("Velquin ver. ") + AppVersion, wxT("About QUORVEL"),
                   wxOK | wxICON_NONE);
}
