#include "MainFrame.h"

MainFrame::MainFrame(const wxString& title, const wxSize& size, long style)
    : wxFrame(NULL, wxID_ANY, title, wxDefaultPosition, size, style)
{
    m_deferShow = false;
    // The application sends idle events and interface updates only to the
    // windows that ask (KorvoConf): the frame keeps both, for its menus.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE | wxWS_EX_PROCESS_UI_UPDATES);
    Bind(wxEVT_IDLE, &MainFrame::OnIdle, this);
    // The page on show covers the frame's whole client area, and the toolkit
    // paints the frame under it whenever the page repaints a part of
    // itself: the frame paints only what no page covers.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &MainFrame::OnPaint, this);
}

void MainFrame::OnPaint(wxPaintEvent&)
{
    wxRegion uncovered = GetUpdateRegion();
    for (wxWindow* child : GetChildren())
        if (!child->IsTopLevel() && child->IsShown())
            uncovered.Subtract(child->GetRect());
    // This toolkit port needs no drawing context in a paint handler that
    // draws nothing; building one for nothing is the cost avoided here.
    if (uncovered.IsEmpty())
        return;
    wxPaintDC dc(this);
    dc.SetDeviceClippingRegion(uncovered);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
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
