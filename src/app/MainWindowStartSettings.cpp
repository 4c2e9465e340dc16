#include "MainWindow.h"
#include "StartDialog.h"

#include <wx/fileconf.h>

void MainWindow::ShowStartSettingsDialog()
{
    const wxString skipStart = m_config->Read(wxT("skipStart"), wxEmptyString);
    const wxString skipQuestion = m_config->Read(wxT("skipQuestion"), wxEmptyString);
    const wxString ip = m_config->Read(wxT("ip"), wxEmptyString);
    // The port field cannot be edited and OK refuses an empty one: before
    // any settings were saved, the dialog shows the port start-up uses, so
    // that it can be confirmed at all.
    wxString port = m_config->Read(wxT("port"), wxEmptyString);
    if (port.IsEmpty())
        port = wxT("65100");
    const wxString fullscreen = m_config->Read(wxT("fullscreen"), wxEmptyString);
    StartDialog::Open(skipStart == wxT("true"), ip, port, fullscreen == wxT("true"), skipQuestion == wxT("true"));
}
