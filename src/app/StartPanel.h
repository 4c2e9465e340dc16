#ifndef VELQUIN_STARTPANEL_H
#define VELQUIN_STARTPANEL_H

#include "common.h"

// The start page: the module's address and port and a Connect button.
class StartPanel : public wxPanel
{
public:
    StartPanel();

    void SetAddress(const wxString& ip);
    void SetPort(const wxString& port);
    wxString GetAddress() const;
    wxString GetPort() const;

    void OnConnect(wxCommandEvent& event);
    // The chooser of the modules of the module database (StartPanelDevices.cpp).
    void RefreshDeviceList();
    void OnDeviceSelected(wxCommandEvent& event);

    wxTextCtrl* m_ipText;
    wxTextCtrl* m_portText;
    wxButton* m_connectButton;
    wxComboBox* m_deviceCombo;
    wxArrayString m_deviceIps;
};

#endif
