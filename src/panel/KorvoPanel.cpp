#include "KorvoPanel.h"
#include "GenericWidget.h"
// The one upward reach of the panel: every panel is a child of the main
// window's frame, which only the main window's instance hands out.
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "PanelEvents.h"
#include "ReadWifiThread.h"
#include "ReaderLink.h"
#include "ReportQueue.h"

#include "quorvel.h"

#include <wx/dragimag.h>
#include <wx/log.h>
#include <wx/progdlg.h>

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace
{
// The wait polls this many times, advancing the bar by two each time.
const int CONNECTION_POLL_LAST = 100;
const int CONNECTION_POLL_STEP = 2;
}

KorvoPanel::KorvoPanel(const wxString& ip, const wxString& port, const wxString& templatePath, bool editorMode)
    : wxPanel(MainWindow::GetInstance()->m_frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
              wxT("korvoPanel")),
      m_thread(NULL),
      m_ready(false),
      m_socket(-1),
      m_templatePath(templatePath),
      m_port(0),
      m_inputType(INPUT_ASCII),
      m_showGrid(false),
      m_snapToGrid(false),
      m_editorMode(editorMode),
      m_layoutLeft(30),
      m_layoutTop(30),
      m_connectionState(0),
      m_backgroundMode(0),
      m_moveState(0),
      m_pressX(0),
      m_pressY(0),
      m_movingWidget(NULL),
      m_moveImage(NULL),
      m_hoverWidget(NULL),
      m_deviceCombo(NULL),
      m_stopRequested(false),
      m_dataReports(0),
      m_shownReports(0),
      m_threadRunning(false),
      m_reports(new ReportQueue),
      m_frameRequested(false),
      m_composingFrame(false),
      m_frameComplete(false),
      m_wholeFrameRequested(false),
      m_wholeFrameDeferred(false),
      m_handlingReports(false),
      m_reportsLeft(false),
      m_pressedButtonWidget(NULL),
      m_pressedButtonOffset(0)
{
    // The reader thread takes at most 19 characters of address anyway; a
    // longer text (only a hand-edited config.ini gives one) is cut here so
    // that it can never overflow the buffer.
    const wxScopedCharBuffer ipUtf8 = ip.utf8_str();
    std::strncpy(m_ipAddress, ipUtf8.data() ? ipUtf8.data() : "", sizeof(m_ipAddress) - 1);
    m_ipAddress[sizeof(m_ipAddress) - 1] = '\0';
    const wxScopedCharBuffer portText = port.mb_str(wxConvLibc);
    m_port = std::atoi(portText.data() ? portText.data() : "");

    {
        wxLogNull quiet;
        m_logoImage.LoadFile(wxT("icons/logo_quorvel.png"), wxBITMAP_TYPE_ANY);
    }

    // A throw from here on leaves no destructor to clean up after us: the
    // widgets made so far, the socket and the reader thread are released
    // before the text travels on to the caller.
    try
    {
        LoadTemplate();
        SetBackgroundColour(*wxWHITE);

        if (m_editorMode)
            BindEditorEvents();
        else
            WaitForConnection();

        // Every paint covers what it is asked to paint, so the toolkit need
        // not erase it first; and with a font and colours of its own, the
        // drawing context of a paint looks nothing up in the theme.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetOwnFont(GetFont());
        SetOwnForegroundColour(GetForegroundColour());
        Bind(wxEVT_PAINT, &KorvoPanel::OnPaint, this);
        SetCursor(wxCursor(wxCURSOR_ARROW));
        Bind(wxEVT_CLOSE_WINDOW, &KorvoPanel::OnClose, this, GetId());
        m_ready = true;
        // Whatever the module sent while we waited for the connection came
        // before the panel was ready, and is dropped; from here on every
        // report is kept. A loss in that time is kept too, and shown now:
        // a panel whose link has already gone must not pass for a live one.
        if (m_reports->Open())
            wxQueueEvent(this, new wxCommandEvent(EVT_WIFI_REPORTS_WAITING));
    }
    catch (...)
    {
        ReleaseConnection();
        DeleteWidgets();
        throw;
    }
}

void KorvoPanel::WaitForConnection()
{
    m_socket = quorvel_socket(AF_INET, SOCK_STREAM, 0);
    if (m_socket == -1)
        throw wxString(wxT("Socket error"));

    Bind(EVT_WIFI_DATA, &KorvoPanel::OnThreadEvent, this);
    Bind(EVT_WIFI_LOST, &KorvoPanel::OnThreadEvent, this);
    Bind(EVT_WIFI_REPORTS_WAITING, &KorvoPanel::OnReportsWaiting, this);
    Bind(EVT_WIFI_CONNECTED, &KorvoPanel::OnConnectionOpened, this);
    Bind(EVT_WIFI_FAILED, &KorvoPanel::OnConnectionFailed, this);

    // Once Run() returns the thread may already have ended and deleted
    // itself, so it is only reached through the local pointer before that.
    ReadWifiThread* thread = new ReadWifiThread(MakeReaderLink());
    m_thread = thread;
    m_threadRunning = true;
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR)
    {
        // A detached thread that never ran has to be deleted by hand; its
        // destructor clears m_thread.
        delete thread;
        m_threadRunning = false;
        throw wxString(wxT("Socket error"));
    }

    bool gaveUp = false;
    {
        wxProgressDialog progress(wxT("Connection to Korvo"), wxT("Connection in progress. Please Wait..."),
                                  CONNECTION_POLL_LAST, this,
                                  wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH);
        const int pollInterval = quorvel_get_connect_timeout() * 10 + 100;
        for (int i = 0; i <= CONNECTION_POLL_LAST && !gaveUp; i += CONNECTION_POLL_STEP)
        {
            wxMilliSleep(pollInterval);
            if (m_connectionState != 0)
                break;
            if (progress.Update(i))
                continue;
            if (ShowMessageBox(wxT("Do you really want to cancel connection?"), wxT("End Connection?"),
                               wxYES_NO | wxICON_QUESTION) == wxYES)
                gaveUp = true;
            else
                progress.Resume();
        }
    }

    const int state = m_connectionState;
    if (state == 0)
    {
        StopReaderThread();
        throw wxString(wxT("Connection aborted by user"));
    }
    if (state == -1)
    {
        WaitForReaderThread();
        ThrowLibraryError();
    }
}

ReaderLink KorvoPanel::MakeReaderLink()
{
    ReaderLink link;
    link.receiver = this;
    link.ip = m_ipAddress;
    link.port = m_port;
    link.widgetCount = int(m_widgets.size());
    switch (m_inputType)
    {
    case INPUT_ASCII:
    case INPUT_BINARY:
        link.mode = ReaderMode::STREAM;
        link.framing = DescribeFraming();
        break;
    case INPUT_MODBUS:
        link.mode = ReaderMode::MODBUS_POLL;
        for (const InputField& field : m_fields)
        {
            ModbusRegisterRead named;
            named.function = field.function;
            named.slaveId = field.slaveId;
            named.address = field.address;
            link.modbusRegisters.push_back(named);
        }
        break;
    case CANBUS_ROSK:
        link.mode = ReaderMode::COMMAND_POLL;
        break;
    default:
        link.mode = ReaderMode::NONE;
        break;
    }
    link.socket = m_socket;
    link.reports = m_reports.get();
    link.stopRequested = &m_stopRequested;
    link.connectionState = &m_connectionState;
    link.threadPointer = &m_thread;
    link.threadRunning = &m_threadRunning;
    return link;
}

KorvoPanel::~KorvoPanel()
{
    ReleaseConnection();
    DeleteWidgets();
}

void KorvoPanel::OnConnectionOpened(wxCommandEvent&)
{
    m_connectionState = 1;
}

void KorvoPanel::OnConnectionFailed(wxCommandEvent&)
{
    m_connectionState = -1;
}

void KorvoPanel::ThrowLibraryError()
{
    throw wxString::FromUTF8(quorvel_strerror(quorvel_get_error()));
}

void KorvoPanel::BindEditorEvents()
{
    Bind(EVT_SAVE_TEMPLATE, &KorvoPanel::SaveTemplate, this);
    Bind(wxEVT_LEFT_DOWN, &KorvoPanel::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &KorvoPanel::OnMouse, this);
    Bind(wxEVT_MOTION, &KorvoPanel::OnMouse, this);
    Refresh(true);
}

void KorvoPanel::OnClose(wxCloseEvent&)
{
    if (!m_editorMode && m_socket != -1)
        StopReaderThread();
    DeleteWidgets();
    Destroy();
}

void KorvoPanel::StopReaderThread()
{
    // The request must be visible before the shutdown wakes a blocked
    // receive, so that the thread ends silently instead of reporting a loss.
    // Closing the hand-over releases a thread that waits for room in it.
    m_stopRequested = true;
    m_reports->Close();
    quorvel_shutdown(m_socket);
    WaitForReaderThread();
}

void KorvoPanel::WaitForReaderThread()
{
    // The thread object is gone before the system thread is: the toolkit
    // still runs its own clean-up of the thread after our destructor, and
    // that has to be over before we free what it may touch.
    while (m_thread.load() != NULL || m_threadRunning.load())
        wxMilliSleep(1);
}

void KorvoPanel::ReleaseConnection()
{
    if (m_editorMode || m_socket == -1)
        return;
    StopReaderThread();
    // The thread worked on a handle of its own; ours is closed only now, so
    // its number cannot be handed to another socket while we still shut it down.
    quorvel_close(m_socket);
    m_socket = -1;
}

void KorvoPanel::DeleteWidgets()
{
    // Nothing of the editor's mouse state may outlive the widgets: a move in
    // progress holds the pointer and is ended (and the pointer given back)
    // before the widget it moves goes.
    AbandonMove();
    for (GenericWidget* widget : m_widgets)
        delete widget;
    m_widgets.clear();
}
