#ifndef VELQUIN_KORVOMENUBAR_H
#define VELQUIN_KORVOMENUBAR_H

#include "common.h"

#include <functional>

// Our own command ids (the toolkit's standard ids cover the rest).
enum
{
    ID_VIEW_GRID = 10,
    ID_VIEW_SNAP = 11,
    ID_VIEW_FULLSCREEN = 12,
    ID_CHANGE_INPUT = 13,
    ID_TEMPLATE_NEW = 14,
    ID_TEMPLATE_LOAD = 15,
    ID_TEMPLATE_SAVE = 16,
    ID_TEMPLATE_SAVE_AS = 17,
    ID_START_SETTINGS = 18,
    ID_IMPORT_DATABASE = 19
};

// The frame's menu bar. It attaches itself to the frame and binds its
// commands there.
class KorvoMenuBar : public wxMenuBar
{
public:
    KorvoMenuBar();

    void OnHome(wxCommandEvent& event);
    void OnOpenEditor(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnViewFullScreen(wxCommandEvent& event);
    void OnImportDatabase(wxCommandEvent& event);

    // Replaceable (tests replace it): the chooser of the database file to
    // import, which answers the empty text when the user cancels.
    std::function<wxString()> m_chooseImportPath;
};

#endif
