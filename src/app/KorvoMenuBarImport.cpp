#include "KorvoMenuBar.h"
#include "Db.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "StartPanel.h"

#include <wx/filedlg.h>

namespace
{
wxString ChooseImportPathWithDialog(wxWindow* parent)
{
    wxFileDialog dialog(parent, wxT("Import file"), wxEmptyString, wxEmptyString, wxT("*.db"), wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK)
        return wxEmptyString;
    return dialog.GetPath();
}
}

// Runs as a handler of the frame: everything is reached through the main
// window, never through this object.
void KorvoMenuBar::OnImportDatabase(wxCommandEvent&)
{
    MainWindow* main = MainWindow::GetInstance();
    const std::function<wxString()>& choosePath = main->m_menuBar->m_chooseImportPath;
    const wxString path = choosePath ? choosePath() : ChooseImportPathWithDialog(main->m_frame);
    if (path.IsEmpty())
        return;
    if (!wxSQLite3Database::HasBackupSupport())
        return;

    // A failure ends the import at the failing step; the steps before it
    // stay done (a restored database keeps its new content).
    try
    {
        Db* db = Db::GetInstance();
        db->Restore(path);
        main->m_startPanel->RefreshDeviceList();
        if (main->m_panel != NULL)
            main->m_panel->RefreshDeviceList();
        ShowMessageBox(wxT("DB Loaded"), wxT("Loading complete"), wxOK | wxICON_INFORMATION);
    }
    catch (const wxSQLite3Exception& failure)
    {
        // Not a slip: unlike the program's other error boxes, this one
        // carries the database's message as its caption and "Error" as text.
        ShowMessageBox(wxT("Error"), failure.GetMessage(), wxOK | wxICON_ERROR);
    }
}
