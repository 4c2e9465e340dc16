#ifndef VELQUIN_STARTDIALOG_H
#define VELQUIN_STARTDIALOG_H

#include "common.h"

class wxIPCtrl;
class wxRadioBox;

// The "Connection" dialog: how the program starts (connect at once to the
// stored module, fullscreen or the current size, whether to ask at all).
// Modeless, but the frame stays disabled while it is open; a valid OK
// stores the settings in config.ini, Cancel and the close box store nothing.
class StartDialog : public wxDialog
{
public:
    // The size argument is not used: the dialog has one fixed layout.
    StartDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style, bool autoconnect, const wxString& ip, const wxString& port, bool fullscreen,
                bool dontAsk);
    virtual ~StartDialog();

    // Opens the dialog over the frame the way start-up and the Edit start
    // settings command both do; only the settings shown differ.
    static StartDialog* Open(bool autoconnect, const wxString& ip, const wxString& port, bool fullscreen,
                             bool dontAsk);

    void OnButton(wxCommandEvent& event);

    wxWindow* m_parent;
    // Owned here; its parts are children of the dialog.
    wxIPCtrl* m_ipCtrl;
    wxTextCtrl* m_portText;
    wxRadioBox* m_startIn;
    wxCheckBox* m_autoconnect;
    wxCheckBox* m_dontAsk;
    wxStaticText* m_ipError;
    wxStaticText* m_portError;
};

#endif
