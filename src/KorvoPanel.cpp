/*
 * Sets up the panel's connection, input and editor state. The panel starts not ready, with no
 * reader thread and no socket, ASCII input, the grid and snapping off, and the layout origin at
 * (30,30). The two connection handlers only record their outcome in m_connectionState.
 */
#include "KorvoPanel.h"
#include "GenericWidget.h"
#include "MainWindow.h"
KorvoPanel::KorvoPanel(const wxString&, const wxString&, const wxString& templatePath, bool editorMode)
    : m_thread(NULL), m_ready(false), m_socket(0), m_templatePath(templatePath), m_port(0), m_inputType(INPUT_ASCII),
      m_showGrid(false), m_snapToGrid(false), m_editorMode(editorMode), m_layoutLeft(30), m_layoutTop(30),
      m_connectionState(0), m_backgroundMode(0), m_moveState(0), m_pressX(0), m_pressY(0), m_movingWidget(NULL),
      m_moveImage(NULL), m_hoverWidget(NULL), m_deviceCombo(NULL), m_stopRequested(false), m_dataReports(0)
{
    // An empty C string, so the address reads as unset until it is written.
    m_ipAddress[0] = 0;
}
KorvoPanel::~KorvoPanel() {}
// Connection state: 0 before any report, 1 once opened, -1 after a failure.
void KorvoPanel::OnConnectionOpened(wxCommandEvent&) { m_connectionState = 1; }
void KorvoPanel::OnConnectionFailed(wxCommandEvent&) { m_connectionState = -1; }
// Callers must catch a wxString; the thrown text is empty.
void KorvoPanel::ThrowLibraryError() { throw wxString(); }
void KorvoPanel::BindEditorEvents() {}
void KorvoPanel::OnClose(wxCloseEvent&) {}
void KorvoPanel::StopReaderThread() {}
void KorvoPanel::WaitForReaderThread() {}
void KorvoPanel::DeleteWidgets() {}
