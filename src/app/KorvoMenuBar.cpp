#include "KorvoMenuBar.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "PanelEvents.h"

// The plain layout (File, View, Help) and the editor layout that Open Editor
// puts in place (File, Template, View, Modify, Help).
KorvoMenuBar::KorvoMenuBar()
{
    wxFrame* frame = MainWindow::GetInstance()->m_frame;

    wxMenu* file = new wxMenu;
    file->Append(wxID_NEW, wxT("&Home"));
    file->Append(wxID_EDIT, wxT("&Open Editor"));
    file->AppendSeparator();
    file->Append(wxID_EXIT, wxT("&Quit"));
    Append(file, wxT("&File"));

    wxMenu* view = new wxMenu;
    view->AppendCheckItem(ID_VIEW_FULLSCREEN, wxT("&View Fullscreen\tCTRL+F"), wxEmptyString);
    Append(view, wxT("&View"));

    wxMenu* help = new wxMenu;
    help->Append(wxID_HELP, wxT("&Info"));
    Append(help, wxT("&Help"));

    frame->SetMenuBar(this);

    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnHome, this, wxID_NEW);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnOpenEditor, this, wxID_EDIT);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnQuit, this, wxID_EXIT);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnViewFullScreen, this, ID_VIEW_FULLSCREEN);
    frame->Bind(wxEVT_MENU, &KorvoMenuBar::OnImportDatabase, this, ID_IMPORT_DATABASE);
    frame->Bind(wxEVT_MENU, [](wxCommandEvent&) {
        ShowMessageBox(wxT("Velquin ver. ") + AppVersion, wxT("Info"), wxOK | wxICON_INFORMATION);
    }, wxID_HELP);
    frame->Bind(wxEVT_MENU, [](wxCommandEvent&) {
        MainWindow* main = MainWindow::GetInstance();
        if (main->m_panel != NULL && main->m_panel->m_editorMode)
        {
            wxCommandEvent save(EVT_SAVE_TEMPLATE, 120);
            save.SetInt(1);
            main->m_panel->GetEventHandler()->ProcessEvent(save);
        }
    }, ID_TEMPLATE_SAVE);
    frame->Bind(wxEVT_MENU, [](wxCommandEvent&) {
        MainWindow* main = MainWindow::GetInstance();
        if (main->m_panel != NULL)
            main->m_panel->ToggleGrid();
    }, ID_VIEW_GRID);
    frame->Bind(wxEVT_MENU, [](wxCommandEvent&) {
        MainWindow* main = MainWindow::GetInstance();
        if (main->m_panel != NULL && main->m_panel->m_editorMode)
            main->m_panel->ToggleSnapToGrid();
    }, ID_VIEW_SNAP);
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

    wxMenu* templateMenu = new wxMenu;
    templateMenu->Append(ID_TEMPLATE_SAVE, wxT("&Save"));
    Insert(1, templateMenu, wxT("&Template"));

    wxMenu* view = GetMenu(2);
    view->AppendCheckItem(ID_VIEW_GRID, wxT("Show &grid"));
    view->AppendCheckItem(ID_VIEW_SNAP, wxT("&Snap to grid"));

    // Greyed until the widget editor it opens is part of the program.
    wxMenu* modify = new wxMenu;
    modify->Append(wxID_ADD, wxT("&Add widget"));
    modify->Enable(wxID_ADD, false);
    Insert(3, modify, wxT("&Modify"));

    main->OpenPanel(wxEmptyString, wxEmptyString, true);
}

void KorvoMenuBar::OnQuit(wxCommandEvent&)
{
    MainWindow::GetInstance()->m_frame->Destroy();
}

void KorvoMenuBar::OnViewFullScreen(wxCommandEvent&)
{
    MainWindow::GetInstance()->ToggleFullScreen();
}
