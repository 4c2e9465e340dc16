/*
 * The setters ignore their text, both getters return empty strings, and Connect does nothing; only
 * the control pointers start at NULL.
 */
#include "StartPanel.h"
StartPanel::StartPanel() : m_ipText(NULL), m_portText(NULL), m_connectButton(NULL) {}
void StartPanel::SetAddress(const wxString&) {}
void StartPanel::SetPort(const wxString&) {}
wxString StartPanel::GetAddress() const { return wxString(); }
wxString StartPanel::GetPort() const { return wxString(); }
void StartPanel::OnConnect(wxCommandEvent&) {}
