#include "MainWindow.h"
#include "StartDialog.h"
#include "TextNumbers.h"

#include <wx/fileconf.h>

void MainWindow::ShowStartSettingsDialog()
{
    const wxString skipStart = m_config->Read(wxT("skipStart"), wxEmptyString);
    const wxString skipQuestion = m_config->Read(wxT("skipQuestion"), wxEmptyString);
    const wxString ip = m_config->Read(wxT("ip"), wxEmptyString);
    // The port field cannot be edited and OK refuses one that is not a
    // port: before any settings were saved, or after a hand edit gave a
    // number out of range, the dialog shows the port start-up uses, so that
    // the settings can be confirmed at all.
    wxString port = m_config->Read(wxT("port"), wxEmptyString);
    if (!ParseTcpPort(port, NULL))
        port = wxT("65100");
    const wxString fullscreen = m_config->Read(wxT("fullscreen"), wxEmptyString);
    StartDialog::Open(skipStart == wxT("true"), ip, port, fullscreen == wxT("true"), skipQuestion == wxT("true"));
}
