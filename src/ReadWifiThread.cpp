/*
 * A detached reader thread tied to one panel. The constructor keeps the port and widget count. The
 * destructor clears the panel's thread pointer, and TestDestroy also honours the panel's stop
 * flag.
 */
#include "ReadWifiThread.h"
#include "KorvoPanel.h"
// A detached thread deletes itself once Entry returns.
ReadWifiThread::ReadWifiThread(KorvoPanel* panel, const char*, int port, int widgetCount)
    : wxThread(wxTHREAD_DETACHED), m_port(port), m_widgetCount(widgetCount), m_panel(panel), m_inputType(0), m_linkSocket(-1), m_ipAccepted(false) { m_ip[0] = 0; }
// Runs on that self-deletion, so the panel never keeps a pointer to a destroyed thread.
ReadWifiThread::~ReadWifiThread() { m_panel->m_thread = NULL; }
// Stops on either the panel's flag or the toolkit's own Delete request.
bool ReadWifiThread::TestDestroy() { return m_panel->m_stopRequested || wxThread::TestDestroy(); }
wxThread::ExitCode ReadWifiThread::Entry() { return 0; }
void ReadWifiThread::Report(wxEventType) {}
void ReadWifiThread::StreamLoop() {}
