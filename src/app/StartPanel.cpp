/*
 * Builds the start page as a child of the main frame and handles its two actions: connecting, and
 * choosing a known module. Controls sit at fixed pixel positions set by a cursor, m_x and m_y,
 * which the constructor moves down the page and leaves on the address row. Connect checks the
 * address, then the port, then asks for confirmation before MainWindow opens the panel.
 * RefreshDeviceList reads the module rows, puts the first module's address in the IP field and
 * rebuilds the chooser, and OnDeviceSelected then sets the address from each choice.
 */
#include "StartPanel.h"
#include "DeviceList.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "TextNumbers.h"
#include "ThemeStyle.h"
#include "wxIPCtrl.h"

#include <wx/log.h>
#include <wx/statline.h>
#include <wx/valtext.h>

namespace
{
const wxPoint LOGO_POSITION(585, 5);
const wxSize LOGO_SIZE(200, 50);
const wxPoint PICTURE_POSITION(450, 250);
const wxSize PICTURE_SIZE(320, 251);
const wxSize CONNECT_SIZE(133, 38);
const int PAGE_WIDTH = 800;
const int DEVICE_COMBO_WIDTH = 270;

// A picture that cannot be read leaves its place empty, without a word: the
// page works without its decoration.
wxBitmap LoadPicture(const wxString& path)
{
    // The log guard silences the toolkit's own complaint about a missing or unreadable file for
    // the length of the load, so a failed load only yields the empty bitmap below.
    wxLogNull quiet;
    wxImage picture;
    if (!picture.LoadFile(path, wxBITMAP_TYPE_JPEG))
        return wxBitmap();
    return wxBitmap(picture);
}
}

StartPanel::StartPanel()
    : wxPanel(MainWindow::GetInstance()->m_frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
              wxTAB_TRAVERSAL | wxNO_BORDER),
      m_x(30), m_y(30), m_ipCtrl(NULL), m_ipLabel(NULL), m_portText(NULL), m_portLabel(NULL), m_deviceCombo(NULL)
{
    SetBackgroundColour(*wxWHITE);

    new wxStaticBitmap(this, wxID_ANY, LoadPicture(wxT("icons/logo.jpg")), LOGO_POSITION, LOGO_SIZE);

    // Worked cursor: m_y goes from 30 to 40 for the title, to 60 for the rule, and to 80 for the
    // address row, where it stays.
    m_y += 10;
    wxStaticText* title = new wxStaticText(this, wxID_ANY, wxT("Velquin"), wxPoint(m_x, m_y),
                                           wxSize(PAGE_WIDTH, wxDefaultCoord),
                                           wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    title->SetFont(SharedFonts[FONT_11_BOLD]);

    m_y += 20;
    new wxStaticLine(this, wxID_ANY, wxPoint(0, m_y), wxSize(PAGE_WIDTH, wxDefaultCoord), wxLI_HORIZONTAL);

    m_y += 20;
    // On the row at y 80, the IP control spans x 50 to 220 (its 170-pixel size), the port label
    // starts at 220, the port field at 270, and the Connect button at 350, 8 pixels higher at y
    // 72; labels sit 3 pixels below the fields.
    m_ipLabel = new wxStaticText(this, wxID_ANY, wxT("IP"), wxPoint(m_x, m_y + 3), wxSize(20, 25));
    m_ipCtrl = new wxIPCtrl(this, wxPoint(m_x + 20, m_y), wxT("192.168.100.10"), false, false, false);
    m_portLabel = new wxStaticText(this, wxID_ANY, wxT("Port"), wxPoint(m_x + 190, m_y + 3), wxSize(50, 25));
    m_portText = new wxTextCtrl(this, wxID_ANY, wxT("65100"), wxPoint(m_x + 240, m_y), wxSize(50, 25), 0,
                                wxTextValidator(wxFILTER_NUMERIC));
    // At its fixed 50 pixels the theme's entry padding leaves room for four
    // digits of the page's font; a port has five.
    AddThemeStyle(m_portText, "entry { padding-left: 2px; padding-right: 2px; min-width: 0; }");

    new wxStaticBitmap(this, wxID_ANY, LoadPicture(wxT("icons/korvo_panel_bg.jpg")), PICTURE_POSITION,
                       PICTURE_SIZE);
    new wxBitmapButton(this, ID_START_CONNECT, LoadPicture(wxT("icons/connectbtn.jpg")),
                       wxPoint(m_x + 320, m_y - 8), CONNECT_SIZE, wxBU_AUTODRAW);

    // Bound by id, so only the Connect button reaches OnConnect.
    Bind(wxEVT_COMMAND_BUTTON_CLICKED, &StartPanel::OnConnect, this, ID_START_CONNECT);
}

StartPanel::~StartPanel()
{
    // The control object is ours; its parts are children of the page and go
    // with it.
    delete m_ipCtrl;
}

void StartPanel::OnConnect(wxCommandEvent&)
{
    if (!m_ipCtrl->Validate())
    {
        ShowMessageBox(wxT("Invalid IP = ") + m_ipCtrl->GetValue(), wxT("Error"), wxOK | wxICON_ERROR);
        return;
    }

    // The address as typed, leading zeros kept, is what the question names and what OpenPanel
    // receives.
    const wxString ip = m_ipCtrl->GetValue();
    const wxString port = m_portText->GetValue();
    // Refused before the question: a port out of range would be cut to 16
    // bits and connect somewhere else than the question names.
    if (!ParseTcpPort(port, NULL))
    {
        ShowMessageBox(wxT("Invalid Port = ") + port + wxT(": the port must be a whole number from 1 to 65535"),
                       wxT("Error"), wxOK | wxICON_ERROR);
        return;
    }
    const wxString question =
        wxT("Are you sure to connect to device with IP = ") + ip + wxT(" and Port = ") + port + wxT("?");
    // wxNO_DEFAULT makes No the default button; only a wxYES answer, from the box or from an
    // interceptor, opens the panel.
    if (ShowMessageBox(question, wxT("Connect to device?"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) == wxYES)
        MainWindow::GetInstance()->OpenPanel(ip, port, false);
}

void StartPanel::RefreshDeviceList()
{
    wxArrayString entries;
    wxArrayString ips;
    // FetchDeviceRows runs first and the results land in locals, so a thrown database error leaves
    // m_deviceIps, the address and the chooser untouched.
    BuildDeviceEntries(FetchDeviceRows(), entries, ips);
    m_deviceIps = ips;
    // The address moves to the first module's; a stored address that SetValue refuses is reported
    // in a box and shows as 223.255.255.255.
    if (!m_deviceIps.IsEmpty())
        m_ipCtrl->SetValue(m_deviceIps[0]);

    // The old chooser goes before the new one takes the same place and id, so the page shows one
    // chooser.
    if (m_deviceCombo != NULL)
        m_deviceCombo->Destroy();
    // Placed at x 130 on the address row (m_y 80), beginning inside the IP control.
    m_deviceCombo = new wxComboBox(this, ID_START_DEVICES, entries[0], wxPoint(m_x + 100, m_y),
                                   wxSize(DEVICE_COMBO_WIDTH, wxDefaultCoord), entries, wxCB_READONLY);
    // With no module addresses the handler is not bound, and a choice changes nothing.
    if (!m_deviceIps.IsEmpty())
        Bind(wxEVT_COMMAND_COMBOBOX_SELECTED, &StartPanel::OnDeviceSelected, this, ID_START_DEVICES);
}

void StartPanel::OnDeviceSelected(wxCommandEvent& event)
{
    // The chooser's index is used directly as an index into m_deviceIps; the bounds check skips an
    // index with no address.
    const int index = event.GetInt();
    if (index >= 0 && static_cast<size_t>(index) < m_deviceIps.GetCount())
        m_ipCtrl->SetValue(m_deviceIps[index]);
}
