#include "KorvoPanel.h"

// Placeholder bodies: template reading and saving replace them.
void KorvoPanel::LoadTemplate() {}
void KorvoPanel::WriteDefaultTemplate() {}
void KorvoPanel::SaveTemplate(wxCommandEvent&) {}
void KorvoPanel::CopyTemplateTo(const wxString& newPath) { m_templatePath = newPath; }
