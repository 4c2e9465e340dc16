/*
 * The constructor and handlers have empty bodies, so building the bar adds no menus and each
 * command does nothing.
 */
#include "KorvoMenuBar.h"
KorvoMenuBar::KorvoMenuBar() {}
void KorvoMenuBar::OnHome(wxCommandEvent&) {}
void KorvoMenuBar::OnOpenEditor(wxCommandEvent&) {}
void KorvoMenuBar::OnQuit(wxCommandEvent&) {}
void KorvoMenuBar::OnViewFullScreen(wxCommandEvent&) {}
