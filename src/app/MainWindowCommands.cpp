#include "MainWindow.h"
#include "FileDialogs.h"
#include "KorvoPanel.h"
#include "MessageBoxes.h"
#include "PanelEvents.h"

#include <algorithm>

#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listbox.h>

namespace
{
// The open panel when it is an editor panel, else none.
KorvoPanel* EditorPanel()
{
    KorvoPanel* panel = MainWindow::GetInstance()->m_panel;
    return panel != NULL && panel->m_editorMode ? panel : NULL;
}

// The path the user picked, or an empty text when the dialog was cancelled.
wxString ChooseFile(const wxString& title, const wxString& wildcard, long style)
{
    return ShowFileDialog(MainWindow::GetInstance()->m_frame, title, wildcard, style);
}

// The toolkit sizes its choice dialog for three and a half rows of the
// theme's list and for its message alone, which cuts the last mode and,
// under a window manager, the dialog's own caption. The list gets a row's
// height for every entry and the dialog the width of its caption beside the
// window manager's buttons.
void MakeRoomForEveryChoice(wxSingleChoiceDialog& chooser)
{
    // A row of the theme's list is its text with a little padding above and
    // below; a few pixels more than it needs cost nothing.
    const int rowPadding = 8;
    const int listFrame = 4;
    const int titleButtonsWidth = 120;

    wxSizer* sizer = chooser.GetSizer();
    if (sizer == NULL)
        return;
    // The dialog's text height: the list's own is not yet measured while
    // the list is not on the screen.
    const int rowHeight = chooser.GetCharHeight() + rowPadding;
    for (wxWindow* child : chooser.GetChildren())
        if (wxListBox* list = dynamic_cast<wxListBox*>(child))
            list->SetMinSize(wxSize(list->GetMinSize().GetWidth(),
                                    std::max(list->GetBestSize().GetHeight(),
                                             int(list->GetCount()) * rowHeight + listFrame)));
    const wxFont captionFont = chooser.GetFont().Bold();
    int captionWidth = 0, captionHeight = 0;
    chooser.GetTextExtent(chooser.GetTitle(), &captionWidth, &captionHeight, NULL, NULL, &captionFont);
    sizer->SetMinSize(wxSize(captionWidth + titleButtonsWidth, wxDefaultCoord));
    chooser.Fit();
    chooser.CentreOnParent();
}

void SendSaveTemplate(KorvoPanel* panel)
{
    wxCommandEvent save(EVT_SAVE_TEMPLATE, 120);
    save.SetInt(1);
    panel->GetEventHandler()->ProcessEvent(save);
}

// A template that cannot be read must not end the program: its text is
// shown like a panel that cannot be opened, and the editor keeps what was
// read before the failure. The panel goes back to the template path it had
// before the command: Home stores that path for every later panel, and a
// rejected file there would refuse them all.
void LoadTemplateReportingFailure(KorvoPanel* panel, const wxString& pathBefore)
{
    try
    {
        panel->LoadTemplate();
    }
    catch (const wxString& text)
    {
        panel->m_templatePath = pathBefore;
        panel->Refresh();
        if (!text.IsEmpty())
            ShowMessageBox(text, wxT("Error"), wxOK | wxICON_ERROR);
    }
}
}

void MainWindow::OnNewTemplate(wxCommandEvent&)
{
    if (KorvoPanel* panel = EditorPanel())
        panel->ClearWidgets();
}

void MainWindow::OnLoadTemplate(wxCommandEvent&)
{
    KorvoPanel* panel = EditorPanel();
    if (panel == NULL)
        return;
    const wxString path = ChooseFile(wxT("Load XML template"), wxT("*.xml"), wxFD_OPEN);
    if (path.IsEmpty())
        return;
    const wxString pathBefore = panel->m_templatePath;
    panel->m_templatePath = path;
    LoadTemplateReportingFailure(panel, pathBefore);
}

void MainWindow::OnSaveTemplate(wxCommandEvent&)
{
    if (KorvoPanel* panel = EditorPanel())
        SendSaveTemplate(panel);
}

void MainWindow::OnSaveTemplateAs(wxCommandEvent&)
{
    KorvoPanel* panel = EditorPanel();
    if (panel == NULL)
        return;
    const wxString path = ChooseFile(wxT("Save As..."), wxT("*.xml"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (path.IsEmpty())
        return;
    panel->CopyTemplateTo(path);
    SendSaveTemplate(panel);
}

void MainWindow::OnToggleGrid(wxCommandEvent&)
{
    if (m_panel != NULL)
        m_panel->ToggleGrid();
}

void MainWindow::OnSnapToGrid(wxCommandEvent&)
{
    if (KorvoPanel* panel = EditorPanel())
        panel->ToggleSnapToGrid();
}

void MainWindow::OnChangeBackground(wxCommandEvent&)
{
    KorvoPanel* panel = EditorPanel();
    if (panel == NULL)
        return;
    const wxString path = ChooseFile(wxT("Choose a file"),
                                     wxT("Image files (*.jpg,*.jpeg,*.png,*.gif)|*.jpg;*.jpeg;*.png;*.gif;"),
                                     wxFD_OPEN);
    if (path.IsEmpty())
        return;

    const wxString modes[] = {wxT("Plain"), wxT("Fill"), wxT("Scale"), wxT("Repeat")};
    wxSingleChoiceDialog modeChooser(m_frame, wxT("Select mode"), wxT("Please select background mode"),
                                     WXSIZEOF(modes), modes, NULL, wxCHOICEDLG_STYLE);
    MakeRoomForEveryChoice(modeChooser);
    if (modeChooser.ShowModal() != wxID_OK)
        return;
    panel->SetBackground(path, wxFileName(path).GetFullName(), modeChooser.GetSelection());
}

void MainWindow::OnChangeInputType(wxCommandEvent&)
{
    if (KorvoPanel* panel = EditorPanel())
        panel->ShowInputTypeDialog();
}

void MainWindow::OnAddWidget(wxCommandEvent&)
{
    if (KorvoPanel* panel = EditorPanel())
        panel->ShowAddWidgetDialog();
}

void MainWindow::OnRevertAll(wxCommandEvent&)
{
    if (KorvoPanel* panel = EditorPanel())
    {
        const wxString pathBefore = panel->m_templatePath;
        LoadTemplateReportingFailure(panel, pathBefore);
    }
}

void MainWindow::OnViewFullScreen(wxCommandEvent&)
{
    ToggleFullScreen();
}

void MainWindow::OnEditStartSettings(wxCommandEvent&)
{
    ShowStartSettingsDialog();
}
