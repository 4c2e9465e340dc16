#include "ReadWifiThread.h"
#include "LinkEnding.h"
#include "PanelEvents.h"
#include "ReceiveTrace.h"
#include "ReportQueue.h"
#include "StreamFramer.h"

#include "quorvel.h"
#include "quorvel_message.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
// The CAN block holds fourteen 4-byte values, but a poll result takes only
// the first four of them, and no more than the panel has widgets.
const int CAN_ELEMENT_COUNT = 14;
const int CAN_ELEMENT_SIZE = 4;
const int CAN_VALUES_TAKEN = 4;
const int FAILED_EXCHANGE_PAUSE_MS = 100;
const int STOP_CHECK_STEP_MS = 10;

// Every packet the framer gives travels as one report.
static_assert(StreamFramer::MAX_PACKET_BYTES <= WIFI_CHUNK_SIZE, "a packet must fit a report");

int32_t BigEndianInt32(const uint8_t* bytes)
{
    return int32_t(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]));
}
}

namespace
{
// Tells the panel that the system thread has really ended. Thread-local
// objects are destroyed when the thread exits, after the toolkit has deleted
// the thread object and finished its own clean-up of the thread, so the flag
// falls only once nothing of the thread can run any more.
class ThreadEndSignal
{
public:
    void Arm(std::atomic<bool>* running) { m_running = running; }
    ~ThreadEndSignal()
    {
        if (m_running != NULL)
            m_running->store(false);
    }

private:
    std::atomic<bool>* m_running = NULL;
};

thread_local ThreadEndSignal t_endSignal;

// The stream reader runs for a microsecond or two per packet and then waits
// in its receive again; what it needs of the scheduler is to run soon after
// a packet arrives, not for long. Asking for a short turn says so (Linux 6.12
// on): woken on a processor where another thread is in the middle of a long
// turn (the panel's own paint, the display server), the reader then comes
// first, instead of waiting for that turn to end while the module's next
// packets arrive behind the first and are received joined with it. It asks
// for no more processor time than before, and needs no privilege; a system
// that does not know the request refuses it and nothing changes.
const uint64_t READER_TURN_NS = 100000;

// The system's scheduling attributes in their first layout, which every
// kernel that has the call accepts; the C library does not declare it.
struct SchedulingAttributes
{
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

void AskForShortTurns()
{
    // A reader the user put in another class (batch, idle, real-time) keeps it.
    if (sched_getscheduler(0) != SCHED_OTHER)
        return;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return;
    SchedulingAttributes attributes = {};
    attributes.size = sizeof attributes;
    attributes.policy = SCHED_OTHER;
    attributes.nice = nice;
    attributes.runtime = READER_TURN_NS;
    syscall(SYS_sched_setattr, 0, &attributes, 0);
}
}

ReadWifiThread::ReadWifiThread(const ReaderLink& link)
    : wxThread(wxTHREAD_DETACHED),
      m_port(link.port),
      m_widgetCount(link.widgetCount),
      m_link(link),
      m_linkSocket(-1),
      m_ipAccepted(false),
      m_panelSocket(link.socket),
      m_linkConnected(false)
{
    // A dotted IPv4 address has at most 15 characters. A longer text is
    // refused rather than cut: a cut address could name another host.
    const size_t length = std::strlen(link.ip.c_str());
    m_ipAccepted = length < sizeof(m_ip);
    if (m_ipAccepted)
        std::memcpy(m_ip, link.ip.c_str(), length + 1);
    else
        m_ip[0] = '\0';
    m_linkSocket = quorvel_socket_duplicate(link.socket);
}

ReadWifiThread::~ReadWifiThread()
{
    // A connection that ended on its own (the module closed it, or a poll
    // loop gave up) is shut down here.
    ShutDownEndedConnection();
    if (m_linkSocket != -1)
        quorvel_close(m_linkSocket);
    // The panel waits for this, and then for t_endSignal, which falls once
    // the toolkit has finished with the thread as well.
    m_link.threadPointer->store(NULL);
}

bool ReadWifiThread::TestDestroy()
{
    return m_link.stopRequested->load() || wxThread::TestDestroy();
}

void ReadWifiThread::Report(wxEventType type)
{
    // The connection state is set here as well as by the panel's handlers:
    // the panel's constructor polls it while the GUI thread is busy waiting.
    if (type == EVT_WIFI_CONNECTED)
        m_link.connectionState->store(1);
    else if (type == EVT_WIFI_FAILED)
        m_link.connectionState->store(-1);
    wxQueueEvent(m_link.receiver, new WifiEvent(type));
}

bool ReadWifiThread::HandOver(const WifiReport& report)
{
    if (TestDestroy())
        return false;
    return m_link.reports->Push(
        report, [this] { return TestDestroy(); },
        [this] { wxQueueEvent(m_link.receiver, new wxCommandEvent(EVT_WIFI_REPORTS_WAITING)); });
}

bool ReadWifiThread::ReportData(const WifiPacket& packet)
{
    WifiReport report;
    report.packet = packet;
    return HandOver(report);
}

bool ReadWifiThread::ReportPollResult(const WifiPacket& packet)
{
    if (!ReportData(packet))
        return false;
    return m_link.reports->WaitUntilTaken(
        [this] { return TestDestroy(); },
        [this] { wxQueueEvent(m_link.receiver, new wxCommandEvent(EVT_WIFI_REPORTS_WAITING)); });
}

void ReadWifiThread::ReportLoss()
{
    WifiReport report;
    report.lost = true;
    HandOver(report);
}

wxThread::ExitCode ReadWifiThread::Entry()
{
    t_endSignal.Arm(m_link.threadRunning);
    if (TestDestroy())
        return 0;

    // A number outside the port range would be cut to 16 bits and name
    // another port: refused like an address that does not fit.
    if (m_port < 1 || m_port > 65535)
    {
        quorvel_set_error(EINVAL);
        Report(EVT_WIFI_FAILED);
        return 0;
    }

    // Modbus has a connection of its own; the panel's socket stays unused.
    if (m_link.mode == ReaderMode::MODBUS_POLL)
    {
        ModbusSession();
        return 0;
    }

    if (!m_ipAccepted || m_linkSocket == -1)
    {
        if (!m_ipAccepted)
            quorvel_set_error(EINVAL);
        Report(EVT_WIFI_FAILED);
        return 0;
    }

    // A module that vanishes (powered off, out of range) closes nothing:
    // only probes find that it has gone.
    LinkEnding::WatchForVanishedPeer(m_linkSocket);
    sockaddr_in address;
    quorvel_make_address(&address, m_ip, static_cast<uint16_t>(m_port));
    if (quorvel_connect_timeout(m_linkSocket, &address) == -1)
    {
        Report(EVT_WIFI_FAILED);
        return 0;
    }
    m_linkConnected = true;

    if (TestDestroy())
        return 0;
    Report(EVT_WIFI_CONNECTED);

    switch (m_link.mode)
    {
    case ReaderMode::STREAM:
        AskForShortTurns();
        StreamLoop();
        break;
    case ReaderMode::COMMAND_POLL:
        CommandLoop();
        break;
    default:
        // Modbus polls on a connection of its own (above).
        break;
    }
    return 0;
}

bool ReadWifiThread::ReportPacket(const unsigned char* bytes, std::size_t count)
{
    if (TestDestroy())
        return false;
    static_assert(StreamFramer::MAX_PACKET_BYTES <= sizeof(WifiPacket::bytes),
                  "a report holds the longest packet the framer hands on");
    if (count > sizeof(WifiPacket::bytes))
        return true;
    WifiReport report;
    std::memcpy(report.packet.bytes, bytes, count);
    report.packet.count = int(count);
    return HandOver(report);
}

void ReadWifiThread::StreamLoop()
{
    // The module's writes do not survive the connection: a receive may hold
    // a piece of a packet or several packets, and the framer puts them
    // together again. Each whole packet is one report. The receive waits
    // without a time limit: a packet under way waits for the bytes that end
    // it however long the connection holds them back, and an idle link
    // costs no processor time.
    StreamFramer framer(m_link.framing);
    const StreamFramer::PacketSink reportPacket = [this](const unsigned char* bytes, std::size_t count) {
        return ReportPacket(bytes, count);
    };
    char received[WIFI_CHUNK_SIZE];
    for (;;)
    {
        const int count = quorvel_recv(m_linkSocket, received, sizeof(received));
        ReceiveTrace* const trace = m_link.reports->ReceiveTracer();
        if (trace != NULL)
            trace->Returned(count);
        if (count <= 0)
            m_linkSocket = -1;  // the library closed it
        if (TestDestroy())
            return;
        // The module closed its side, or the connection failed or was given
        // up: either way no more data comes, and the panel says so.
        if (count <= 0)
        {
            // A packet under way is not whole, and is not shown; but a last
            // field without a footer after it ends with the stream.
            if (!framer.StreamEnded(reportPacket))
                return;
            ReportLoss();
            return;
        }

        if (!framer.Feed(reinterpret_cast<const unsigned char*>(received), size_t(count), reportPacket))
            return;
        if (trace != NULL)
            trace->BackToReceive();
        if (TestDestroy())
            return;
    }
}

void ReadWifiThread::CommandLoop()
{
    // The message record holds two 64 KiB areas: never on this thread's stack.
    std::unique_ptr<QUORVEL_COMMAND_MSG, void (*)(QUORVEL_COMMAND_MSG*)> message(quorvel_msg_new(),
                                                                                  &quorvel_msg_free);
    if (!message)
        return;
    for (;;)
    {
        if (TestDestroy())
            return;
        quorvel_msg_init(message.get(), 1, 0, ACTION_READ);
        if (!quorvel_msg_add_datablock(message.get(), DATABLOCK_CANBUS, CAN_ELEMENT_COUNT, 0, NULL))
            return;
        quorvel_msg_finalize(message.get());

        // A receive that fails or times out closes our handle inside the
        // library, which forgets the number at once: it is never sent on
        // again, and the link has ended. So has one whose send found the
        // connection gone. Any other failed exchange is tried again.
        quorvel_set_error(0);
        if (!quorvel_msg_transact_tracked(message.get(), &m_linkSocket))
        {
            const int failure = quorvel_get_error();
            if (TestDestroy())
                return;
            if (m_linkSocket == -1 || LinkEnding::ConnectionGone(failure))
            {
                ReportLoss();
                return;
            }
            PauseAfterFailedExchange();
            continue;
        }

        uint8_t block[CAN_ELEMENT_COUNT * CAN_ELEMENT_SIZE] = {};
        // A module that answers without the values speaks another protocol:
        // no poll will ever give readings, and the panel must not look live.
        if (!quorvel_msg_get_datablock(message.get(), DATABLOCK_CANBUS, CAN_ELEMENT_COUNT, 0, block))
        {
            ReportLoss();
            return;
        }
        WifiPacket packet;
        for (int j = 0; j < m_widgetCount && j < CAN_VALUES_TAKEN; ++j)
        {
            packet.values[j] = BigEndianInt32(block + j * CAN_ELEMENT_SIZE);
            packet.valueStates[j] = POLL_VALUE_READ;
        }

        if (TestDestroy())
            return;
        if (!ReportPollResult(packet))
            return;
    }
}

void ReadWifiThread::ShutDownEndedConnection()
{
    // Our handle is only a duplicate: while the panel's stays open, the
    // connection does too, and a module that ended its side would be left
    // half-open until the panel closes. On a stop the panel shuts it down
    // itself.
    if (!m_linkConnected || m_link.stopRequested->load())
        return;
    quorvel_shutdown(m_panelSocket);
    m_linkConnected = false;
}

void ReadWifiThread::PauseAfterFailedExchange()
{
    // The next poll follows soon, but not at once: once the connection is
    // gone every exchange fails straight away, and the loop must wait for
    // its stop without spinning.
    for (int waited = 0; waited < FAILED_EXCHANGE_PAUSE_MS && !TestDestroy(); waited += STOP_CHECK_STEP_MS)
        wxMilliSleep(STOP_CHECK_STEP_MS);
}
