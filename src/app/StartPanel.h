#ifndef VELQUIN_STARTPANEL_H
#define VELQUIN_STARTPANEL_H

#include "common.h"

class wxIPCtrl;

enum
{
    ID_START_CONNECT = 523,
    ID_START_DEVICES = 524
};

// The start page, shown while no panel is open: the logo and title, the
// module's address and port, a Connect button, and once the module database
// has been imported, a chooser of the known modules.
class StartPanel : public wxPanel
{
public:
    StartPanel();
    virtual ~StartPanel();

    void OnConnect(wxCommandEvent& event);
    // Rebuilds the known-module chooser from the module database; a database
    // failure is thrown to the caller before anything changes.
    void RefreshDeviceList();
    void OnDeviceSelected(wxCommandEvent& event);

    // Layout cursor: the left edge of the rows, and the row being laid out
    // (the address row once the page is built).
    int m_x;
    int m_y;
    wxIPCtrl* m_ipCtrl;
    wxStaticText* m_ipLabel;
    wxTextCtrl* m_portText;
    wxStaticText* m_portLabel;
    wxComboBox* m_deviceCombo;
    wxArrayString m_deviceIps;
};

#endif
