#ifndef VELQUIN_MAINWINDOW_H
#define VELQUIN_MAINWINDOW_H

#include "common.h"
#include "TemplateFiles.h"

class wxFileConfig;
class KorvoMenuBar;
class StartPanel;
class KorvoPanel;

// The process-wide controller: the frame, its status bar, menu bar and start
// page, the open panel, and the settings of config.ini. It has a window base
// but is never created as a native window.
class MainWindow : public wxWindow
{
public:
    static MainWindow* GetInstance();

    void Initialize();
    void ToggleFullScreen();
    void OnFrameSize(wxSizeEvent& event);
    // Stores the start settings in config.ini; where the file cannot be
    // saved, a box says why and what config.ini holds, the settings stay as
    // they were and false is returned. A save whose file holds the new
    // settings although an error was reported is stored, and its box says so.
    bool SaveStartSettings(bool autoconnect, const wxString& ip, const wxString& port, bool fullscreen,
                           bool dontAsk);
    void ShutdownNetwork();
    void OpenPanel(const wxString& ip, const wxString& port, bool editorMode);
    void OnHome();

    // Menu commands bound on the frame (MainWindowCommands.cpp). The editor
    // commands act only on an open editor panel, the grid switch on any
    // panel; otherwise they do nothing and say nothing.
    void OnNewTemplate(wxCommandEvent& event);
    void OnLoadTemplate(wxCommandEvent& event);
    void OnSaveTemplate(wxCommandEvent& event);
    void OnSaveTemplateAs(wxCommandEvent& event);
    void OnToggleGrid(wxCommandEvent& event);
    void OnSnapToGrid(wxCommandEvent& event);
    void OnChangeBackground(wxCommandEvent& event);
    void OnChangeInputType(wxCommandEvent& event);
    void OnAddWidget(wxCommandEvent& event);
    void OnRevertAll(wxCommandEvent& event);
    void OnViewFullScreen(wxCommandEvent& event);
    void OnEditStartSettings(wxCommandEvent& event);
    // Opens the modeless start-settings dialog filled from config.ini
    // (MainWindowStartSettings.cpp).
    void ShowStartSettingsDialog();

    // Writes one setting and saves the whole of config.ini at once.
    void WriteSetting(const wxString& key, const wxString& value);
    // Saves the whole of config.ini. Anything but SAVE_DONE comes with words
    // for the user (when given; also on the error stream) that say what went
    // wrong and what config.ini holds now.
    SaveResult SaveConfig(wxString* reason);
    // The frame's size inside the window manager's border and title bar:
    // the size the frame was given, which `screensize` stores.
    wxSize UndecoratedSize() const;
    // Gives the frame its minimum of 800 x 600 inside the decorations again,
    // as the toolkit sees the decorations now.
    void KeepMinimumSize();
    // Reads config.ini into m_config (MainWindow::Initialize).
    void ReadConfig();
    // Puts the plain menu layout back after an editor panel.
    void RestoreMenus();

    virtual ~MainWindow();

    wxFileConfig* m_config;
    wxBoxSizer* m_sizer;
    wxFrame* m_frame;
    wxStatusBar* m_statusBar;
    KorvoMenuBar* m_menuBar;
    StartPanel* m_startPanel;
    KorvoPanel* m_panel;
    // The frame's client size before it last went fullscreen: what leaving
    // fullscreen gives back.
    wxSize m_framedClientSize;
    // Set on leaving fullscreen until the frame shows that size again: the
    // toolkit's own restore may come after ours and undo it.
    bool m_restoringFramedSize = false;
    // config.ini exists but could not be read or decoded: it is then never
    // overwritten.
    bool m_configUnreadable = false;
    // What the frame holds beside its client area: the menu bar and the
    // status bar.
    wxSize m_frameChrome;
    int m_statusBarHeight = 0;
    // The frame has a minimum size (all but a display 600 pixels high).
    bool m_keepsMinimumSize = false;

private:
    MainWindow();
};

#endif
