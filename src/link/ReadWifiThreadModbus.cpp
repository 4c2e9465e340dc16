// The reader thread in Modbus mode: one holding or input register per field
// record, polled cycle after cycle, twenty values per report.

#include "ReadWifiThread.h"
#include "ModbusPoll.h"

#include "modbus.h"
#include "quorvel.h"

#include <wx/utils.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace
{
// The slave gets this long after the connection before the first request.
const int FIRST_POLL_DELAY_MS = 500;
const int STOP_CHECK_STEP_MS = 10;
}

void ReadWifiThread::ModbusSession()
{
    modbus_t* context = modbus_new_tcp(m_ip, m_port);
    int failure = errno;
    if (context != NULL && modbus_connect(context) == -1)
    {
        failure = errno;
        modbus_free(context);
        context = NULL;
    }
    if (context == NULL)
    {
        // The panel shows the command library's last error when a connection
        // fails; the Modbus library's reason is put there so that the user
        // reads why, and not what an earlier failure left behind.
        quorvel_set_error(failure);
        quorvel_set_error_text(modbus_strerror(failure));
        Report(EVT_WIFI_FAILED);
        return;
    }

    // The panel stops us by shutting its socket down, which this mode leaves
    // unused: that number becomes a second handle on the Modbus connection,
    // so the stop wakes a read that a slow or trickling slave holds. The
    // panel keeps the number open until we have ended, so it never names
    // another socket meanwhile. The stop check comes after: a stop asked
    // for before this point is seen there, one asked for later shuts this
    // connection down.
    if (m_panelSocket != -1)
        dup3(modbus_get_socket(context), m_panelSocket, O_CLOEXEC);

    if (!TestDestroy())
    {
        Report(EVT_WIFI_CONNECTED);
        ModbusLoop(context);
    }
    modbus_close(context);
    modbus_free(context);
}

void ReadWifiThread::ModbusLoop(modbus_t* context)
{
    for (int waited = 0; waited < FIRST_POLL_DELAY_MS; waited += STOP_CHECK_STEP_MS)
    {
        if (TestDestroy())
            return;
        wxMilliSleep(STOP_CHECK_STEP_MS);
    }

    // From here on the slave is to answer: a connection that is closed, or
    // one whose requests wait too long without any reply, ends the reader
    // with a loss. Only the reads count that time: the wait for the panel
    // to take a result does not.
    ModbusPoll poll(context, m_link.modbusRegisters);
    const std::function<bool()> stopRequested = [this] { return TestDestroy(); };
    for (;;)
    {
        if (TestDestroy())
            return;
        WifiPacket packet;
        switch (poll.PollCycle(packet, stopRequested))
        {
        case ModbusPoll::Outcome::STOPPED:
            return;
        case ModbusPoll::Outcome::LOST:
            // No value of the cycle the link ended in, or of any later one,
            // is shown.
            if (!TestDestroy())
                ReportLoss();
            return;
        case ModbusPoll::Outcome::POLLED:
            break;
        }
        if (TestDestroy())
            return;
        if (!ReportPollResult(packet))
            return;
        // With nothing to read, nothing paces the cycles but the panel.
        if (!poll.ReadsAny())
            PauseAfterFailedExchange();
    }
}
