#include "StartDialog.h"
#include "DialogText.h"
#include "MainWindow.h"
#include "TextNumbers.h"
#include "wxIPCtrl.h"

#include <wx/log.h>
#include <wx/radiobox.h>
#include <wx/statbmp.h>
#include <wx/valtext.h>

namespace
{
const wxSize DIALOG_SIZE(380, 270);
const wxSize LABEL_SIZE(50, 25);
const int BUTTON_WIDTH = 120;
const unsigned long PORT_LENGTH = 5;
const wxColour ERROR_COLOUR(235, 40, 30);

enum StartInChoice
{
    START_FULLSCREEN = 0,
    START_CURRENT_SIZE = 1
};
}

StartDialog::StartDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize&,
                         long style, bool autoconnect, const wxString& ip, const wxString& port, bool fullscreen,
                         bool dontAsk)
    : wxDialog(parent, id, title, pos, DIALOG_SIZE, style), m_parent(parent)
{
    SetFont(FormFont());
    // In the bold font the question is wider than the dialog.
    AddHeading(this, wxT("Do you want to open connection directly next time?"), wxPoint(10, 10),
               DIALOG_SIZE.GetWidth() - 20);

    wxImage picture;
    {
        wxLogNull quiet;
        picture.LoadFile(wxT("icons/settings-icon.png"), wxBITMAP_TYPE_PNG);
    }
    new wxStaticBitmap(this, wxID_ANY, picture.IsOk() ? wxBitmap(picture) : wxBitmap(), wxPoint(252, 50),
                       wxSize(128, 128));

    m_autoconnect = new wxCheckBox(this, wxID_ANY, wxT("Enable autoconnect"), wxPoint(10, 45));
    new wxStaticText(this, wxID_ANY, wxT("IP"), wxPoint(10, 73), LABEL_SIZE);
    m_ipCtrl = new wxIPCtrl(this, wxPoint(70, 70), wxT("192.168.100.10"), false, false, false);
    m_ipError = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(250, 70));
    // The address label lies over the settings picture: red reads on it, on
    // a ground of the dialog's own colour that hides the picture behind the
    // label's letters.
    m_ipError->SetForegroundColour(ERROR_COLOUR);
    m_ipError->SetBackgroundColour(GetBackgroundColour());
    new wxStaticText(this, wxID_ANY, wxT("Port"), wxPoint(10, 105), LABEL_SIZE);
    m_portText = new wxTextCtrl(this, wxID_ANY, wxT("65100"), wxPoint(70, 105), wxSize(50, 25), 0,
                                wxTextValidator(wxFILTER_NUMERIC));
    m_portText->SetMaxLength(PORT_LENGTH);
    m_portError = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(130, 105));
    m_portError->SetForegroundColour(ERROR_COLOUR);
    // Start-up always connects on the module's fixed port; the field only
    // shows it.
    m_portText->Disable();

    wxArrayString choices;
    choices.Add(wxT("Fullscreen"));
    choices.Add(wxT("Current screen size"));
    m_startIn = new wxRadioBox(this, wxID_ANY, wxT("Start in"), wxPoint(10, 140), wxDefaultSize, choices,
                               int(choices.GetCount()), wxRA_SPECIFY_COLS);

    new wxButton(this, wxID_OK, _("OK"), wxPoint(200, 190), wxSize(BUTTON_WIDTH, wxDefaultCoord));
    new wxButton(this, wxID_CANCEL, _("Cancel"), wxPoint(70, 190), wxSize(BUTTON_WIDTH, wxDefaultCoord));
    m_dontAsk = new wxCheckBox(this, wxID_ANY, wxT("Don't annoy me again"), wxPoint(10, 220));

    Bind(wxEVT_BUTTON, &StartDialog::OnButton, this, wxID_OK);
    Bind(wxEVT_BUTTON, &StartDialog::OnButton, this, wxID_CANCEL);

    Show();
    m_parent->Disable();

    m_autoconnect->SetValue(autoconnect);
    // An invalid address is reported by the control itself.
    if (!ip.IsEmpty())
        m_ipCtrl->SetValue(ip);
    m_portText->ChangeValue(port);
    if (!fullscreen)
        m_startIn->SetSelection(START_CURRENT_SIZE);
    m_dontAsk->SetValue(dontAsk);
}

StartDialog::~StartDialog()
{
    delete m_ipCtrl;
}

StartDialog* StartDialog::Open(bool autoconnect, const wxString& ip, const wxString& port, bool fullscreen,
                               bool dontAsk)
{
    return new StartDialog(MainWindow::GetInstance()->m_frame, wxID_ANY, wxT("Connection"), wxDefaultPosition,
                           wxSize(380, 250), wxDEFAULT_DIALOG_STYLE, autoconnect, ip, port, fullscreen, dontAsk);
}

void StartDialog::OnButton(wxCommandEvent& event)
{
    if (event.GetId() == wxID_CANCEL)
    {
        m_parent->Enable();
        Destroy();
        return;
    }

    // An empty octet is no part of an address: stored as it stands, every
    // later start would refuse it and fall back to 223.255.255.255.
    const bool addressValid = m_ipCtrl->Validate() && m_ipCtrl->HasEveryOctet();
    m_ipError->SetLabel(addressValid ? wxString() : wxString(wxT("Invalid IP")));
    // Empty, or no port at all (only a hand-edited config.ini gives one):
    // stored, it would be cut to 16 bits and name another port.
    if (!ParseTcpPort(m_portText->GetValue(), NULL))
    {
        m_portError->SetLabel(wxT("Invalid Port"));
        return;
    }
    m_portError->SetLabel(wxEmptyString);
    if (!addressValid)
        return;

    // Stored first: a save that fails has said why in its box, and the
    // dialog stays for another try or Cancel, as nothing was stored.
    if (!MainWindow::GetInstance()->SaveStartSettings(m_autoconnect->GetValue(), m_ipCtrl->GetValue(),
                                                      m_portText->GetValue(),
                                                      m_startIn->GetSelection() == START_FULLSCREEN,
                                                      m_dontAsk->GetValue()))
        return;
    m_parent->Enable();
    Hide();
    Destroy();
}
