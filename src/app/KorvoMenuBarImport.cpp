#include "KorvoMenuBar.h"
#include "FileDialogs.h"
#include "MainWindow.h"

#include <wx/filedlg.h>

void KorvoMenuBar::OnImportDatabase(wxCommandEvent&)
{
    const wxString path =
        ShowFileDialog(MainWindow::GetInstance()->m_frame, wxT("Import file"), wxT("*.db"), wxFD_OPEN);
    if (path.IsEmpty())
        return;
    // The module database is not part of this build yet: the chosen file
    // has nowhere to go.
}
