#include "MainFrame.h"

MainFrame::MainFrame(const wxString& title, const wxSize& size, long style)
    : wxFrame(NULL, wxID_ANY, title, wxDefaultPosition, size, style)
{
    m_deferShow = false;
    Bind(wxEVT_IDLE, &MainFrame::OnIdle, this);
}

void MainFrame::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (!IsActive())
        return;
    if (!IsEnabled())
    {
        // A dialog of ours that disables the frame (the start settings)
        // keeps the keys: a disabled frame holding the focus hears none of
        // them, Ctrl+F included.
        for (wxWindow* child : GetChildren())
        {
            wxDialog* dialog = dynamic_cast<wxDialog*>(child);
            if (dialog != NULL && dialog->IsShown() && !dialog->IsBeingDeleted())
            {
                dialog->Raise();
                dialog->SetFocus();
                return;
            }
        }
        return;
    }
    if (wxWindow::FindFocus() != NULL)
        return;
    // The page on show (the start page or the open panel) takes the focus
    // itself, so that no button of it gets pressed by a stray Enter.
    for (wxWindow* child : GetChildren())
    {
        wxPanel* page = dynamic_cast<wxPanel*>(child);
        if (page != NULL && page->IsShown() && !page->IsBeingDeleted())
        {
            page->SetFocusIgnoringChildren();
            return;
        }
    }
}
