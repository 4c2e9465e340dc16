#include "ReadWifiThread.h"
#include "InputField.h"
#include "KorvoPanel.h"
#include "PanelEvents.h"
#include "ReportQueue.h"

#include "quorvel.h"

#include <cerrno>
#include <cstring>

ReadWifiThread::ReadWifiThread(KorvoPanel* panel, const char* ip, int port, int widgetCount)
    : wxThread(wxTHREAD_DETACHED),
      m_port(port),
      m_widgetCount(widgetCount),
      m_panel(panel),
      m_inputType(panel->m_inputType),
      m_linkSocket(-1),
      m_ipAccepted(false)
{
    // A dotted IPv4 address has at most 15 characters. A longer text is
    // refused rather than cut: a cut address could name another host.
    const size_t length = ip != NULL ? std::strlen(ip) : 0;
    m_ipAccepted = ip != NULL && length < sizeof(m_ip);
    if (m_ipAccepted)
        std::memcpy(m_ip, ip, length + 1);
    else
        m_ip[0] = '\0';
    m_linkSocket = quorvel_socket_duplicate(panel->m_socket);
}

ReadWifiThread::~ReadWifiThread()
{
    if (m_linkSocket != -1)
        quorvel_close(m_linkSocket);
    // Last act towards the panel: it is waiting for this to end.
    m_panel->m_thread = NULL;
}

bool ReadWifiThread::TestDestroy()
{
    return m_panel->m_stopRequested || wxThread::TestDestroy();
}

void ReadWifiThread::Report(wxEventType type)
{
    // The connection state is set here as well as by the panel's handlers:
    // the panel's constructor polls it while the GUI thread is busy waiting.
    if (type == EVT_WIFI_CONNECTED)
        m_panel->m_connectionState = 1;
    else if (type == EVT_WIFI_FAILED)
        m_panel->m_connectionState = -1;
    wxQueueEvent(m_panel, new WifiEvent(type));
}

bool ReadWifiThread::HandOver(const WifiReport& report)
{
    if (TestDestroy())
        return false;
    return m_panel->m_reports->Push(
        report, [this] { return TestDestroy(); },
        [this] { wxQueueEvent(m_panel, new wxCommandEvent(EVT_WIFI_REPORTS_WAITING)); });
}

bool ReadWifiThread::ReportData(const WifiPacket& packet)
{
    WifiReport report;
    report.packet = packet;
    return HandOver(report);
}

void ReadWifiThread::ReportLoss()
{
    WifiReport report;
    report.lost = true;
    HandOver(report);
}

wxThread::ExitCode ReadWifiThread::Entry()
{
    if (TestDestroy())
        return 0;

    if (!m_ipAccepted || m_linkSocket == -1)
    {
        if (!m_ipAccepted)
            quorvel_set_error(EINVAL);
        Report(EVT_WIFI_FAILED);
        return 0;
    }

    sockaddr_in address;
    quorvel_make_address(&address, m_ip, static_cast<uint16_t>(m_port));
    if (quorvel_connect_timeout(m_linkSocket, &address) == -1)
    {
        Report(EVT_WIFI_FAILED);
        return 0;
    }

    if (TestDestroy())
        return 0;
    Report(EVT_WIFI_CONNECTED);

    switch (m_inputType)
    {
    case INPUT_ASCII:
    case INPUT_BINARY:
        StreamLoop();
        break;
    default:
        // The polled input types have loops of their own, which come with
        // their protocol libraries.
        break;
    }
    return 0;
}

void ReadWifiThread::StreamLoop()
{
    char received[WIFI_CHUNK_SIZE];
    for (;;)
    {
        const int count = quorvel_recv(m_linkSocket, received, sizeof(received));
        if (count <= 0)
            m_linkSocket = -1;  // the library closed it
        if (TestDestroy())
            return;
        if (count == 0)
            return;
        if (count < 0)
        {
            ReportLoss();
            return;
        }

        if (TestDestroy())
            return;
        WifiPacket packet;
        std::memcpy(packet.bytes, received, size_t(count));
        packet.count = count;
        if (!ReportData(packet))
            return;
        std::memset(received, 0, sizeof(received));
        if (TestDestroy())
            return;
    }
}
