/*
 * Gives the one main window through GetInstance and starts its pointers at NULL. The other methods
 * have empty bodies, except that the size handler passes its event on.
 */
#include "MainWindow.h"
#include "KorvoPanel.h"
MainWindow::MainWindow() : m_config(NULL), m_sizer(NULL), m_frame(NULL), m_statusBar(NULL), m_menuBar(NULL), m_startPanel(NULL), m_panel(NULL) {}
MainWindow::~MainWindow() {}
// Created on the first call and never deleted through this path; C++11 makes the first creation
// thread-safe.
MainWindow* MainWindow::GetInstance() { static MainWindow* instance = new MainWindow; return instance; }
void MainWindow::Initialize() {}
void MainWindow::ToggleFullScreen() {}
// Skipped so the frame still does its default size handling.
void MainWindow::OnFrameSize(wxSizeEvent& event) { event.Skip(); }
void MainWindow::SaveStartSettings(bool, const wxString&, const wxString&, bool, bool) {}
void MainWindow::ShutdownNetwork() {}
void MainWindow::OpenPanel(const wxString&, const wxString&, bool) {}
void MainWindow::OnHome() {}
void MainWindow::WriteSetting(const wxString&, const wxString&) {}
void MainWindow::SaveConfig() {}
void MainWindow::RestoreMenus() {}
