#include "MainFrame.h"

MainFrame::MainFrame(const wxString& title, const wxSize& size, long style)
    : wxFrame(NULL, wxID_ANY, title, wxDefaultPosition, size, style)
{
    m_deferShow = false;
}
