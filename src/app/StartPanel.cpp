#include "StartPanel.h"
#include "MainWindow.h"

StartPanel::StartPanel()
    : wxPanel(MainWindow::GetInstance()->m_frame, wxID_ANY), m_deviceCombo(NULL)
{
    SetBackgroundColour(*wxWHITE);

    wxStaticText* caption = new wxStaticText(this, wxID_ANY, wxT("Connect to a module"));
    caption->SetFont(SharedFonts[FONT_11_BOLD]);

    m_ipText = new wxTextCtrl(this, wxID_ANY, wxT("192.168.100.10"), wxDefaultPosition, wxSize(160, -1));
    m_portText = new wxTextCtrl(this, wxID_ANY, wxT("65100"), wxDefaultPosition, wxSize(80, -1));
    m_connectButton = new wxButton(this, wxID_ANY, wxT("Connect"));

    wxFlexGridSizer* fields = new wxFlexGridSizer(2, 8, 8);
    fields->Add(new wxStaticText(this, wxID_ANY, wxT("IP address")), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(m_ipText);
    fields->Add(new wxStaticText(this, wxID_ANY, wxT("Port")), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(m_portText);

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->AddStretchSpacer();
    column->Add(caption, 0, wxALIGN_CENTER | wxBOTTOM, 12);
    column->Add(fields, 0, wxALIGN_CENTER);
    column->Add(m_connectButton, 0, wxALIGN_CENTER | wxTOP, 12);
    column->AddStretchSpacer();
    SetSizer(column);

    m_connectButton->Bind(wxEVT_BUTTON, &StartPanel::OnConnect, this);
}

void StartPanel::SetAddress(const wxString& ip)
{
    m_ipText->SetValue(ip);
}

void StartPanel::SetPort(const wxString& port)
{
    m_portText->SetValue(port);
}

wxString StartPanel::GetAddress() const
{
    return m_ipText->GetValue();
}

wxString StartPanel::GetPort() const
{
    return m_portText->GetValue();
}

void StartPanel::OnConnect(wxCommandEvent&)
{
    MainWindow::GetInstance()->OpenPanel(GetAddress(), GetPort(), false);
}
