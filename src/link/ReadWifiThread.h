#ifndef VELQUIN_READWIFITHREAD_H
#define VELQUIN_READWIFITHREAD_H

#include "common.h"
#include "PanelEvents.h"
#include "ReaderLink.h"

#include <wx/thread.h>

#include <vector>

struct WifiReport;
struct modbus;

// The background thread of one live connection: it connects the panel's
// socket, then receives (or polls) the module's data and reports every
// packet to the panel. Detached: it deletes itself when Entry returns.
// What it needs of its panel comes in one ReaderLink, taken when it is made.
class ReadWifiThread : public wxThread
{
public:
    explicit ReadWifiThread(const ReaderLink& link);
    virtual ~ReadWifiThread();

    bool TestDestroy() override;

protected:
    ExitCode Entry() override;

private:
    void Report(wxEventType type);
    // Every EVT_WIFI_DATA of every loop goes through here, so that the
    // hand-over to the panel is one and the same for all input types. It
    // waits while the panel is far behind (ReportQueue). Returns false when
    // the thread is to end: a stop was requested, and nothing was handed over.
    bool ReportData(const WifiPacket& packet);
    // A poll result, for the polled input types: handed over like any data,
    // then waited on until the panel has taken it, so that the next cycle
    // starts no sooner. A slave that answers at once is then polled as
    // often as the panel shows a result, not as often as it can answer.
    bool ReportPollResult(const WifiPacket& packet);
    // The loss of the connection travels behind the data reports before it.
    void ReportLoss();
    bool HandOver(const WifiReport& report);
    void StreamLoop();
    // Hands each packet the framer gives on; false when the thread is to end.
    bool ReportPacket(const unsigned char* bytes, std::size_t count);
    void CommandLoop();
    void PauseAfterFailedExchange();
    void ModbusSession();
    void ModbusLoop(modbus* context);
    // Once the connection can no longer be used (the stream ended, or the
    // library closed our handle), shuts it down.
    void ShutDownEndedConnection();

    char m_ip[20];
    int m_port;
    int m_widgetCount;
    // Taken from the panel when the thread is made; nothing of it changes
    // while the thread runs.
    ReaderLink m_link;

    int m_linkSocket;      // our own handle on the panel's socket
    bool m_ipAccepted;     // false when the address text did not fit m_ip

    // The panel's own handle, open for as long as this thread runs: ours may
    // already be closed by the library when the connection is to be shut down.
    int m_panelSocket;
    bool m_linkConnected;  // the panel's socket was connected by this thread
};

#endif
