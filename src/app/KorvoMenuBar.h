#ifndef VELQUIN_KORVOMENUBAR_H
#define VELQUIN_KORVOMENUBAR_H

#include "common.h"

#include <functional>

// Our own command ids (the toolkit's standard ids cover the rest).
enum
{
    ID_TOGGLE_GRID = 10,
    ID_SNAP_TO_GRID = 11,
    ID_VIEW_FULLSCREEN = 12,
    ID_CHANGE_INPUT_TYPE = 13,
    ID_NEW_TEMPLATE = 14,
    ID_LOAD_TEMPLATE = 15,
    ID_SAVE_TEMPLATE = 16,
    ID_SAVE_TEMPLATE_AS = 17,
    ID_START_SETTINGS = 18,
    // Issued by no menu item: the module database import has only its id.
    ID_IMPORT_DATABASE = 19
};

// The frame's menu bar: File, View and Help, with the Template and Modify
// menus and the grid items added while an editor panel is open. It attaches
// itself to the frame and binds every command there; the handlers reach
// everything else through MainWindow::GetInstance.
class KorvoMenuBar : public wxMenuBar
{
public:
    KorvoMenuBar();
    virtual ~KorvoMenuBar();

    void OnHome(wxCommandEvent& event);
    void OnOpenEditor(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnInfo(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    // KorvoMenuBarImport.cpp
    void OnImportDatabase(wxCommandEvent& event);

    wxMenu* m_fileMenu;
    wxMenu* m_helpMenu;
    wxMenu* m_viewMenu;

    // Replaceable (tests replace it): the chooser of the database file to
    // import, which answers the empty text when the user cancels.
    std::function<wxString()> m_chooseImportPath;
};

#endif
