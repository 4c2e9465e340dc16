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
    if (!IsActive() || wxWindow::FindFocus() != NULL)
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
