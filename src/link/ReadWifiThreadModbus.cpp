// The reader thread in Modbus mode: one holding or input register per field
// record, polled cycle after cycle, twenty values per report.

#include "ReadWifiThread.h"
#include "LinkEnding.h"

#include "modbus.h"
#include "quorvel.h"

#include <wx/utils.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace
{
// The slave gets this long after the connection before the first request.
const int FIRST_POLL_DELAY_MS = 500;
const int STOP_CHECK_STEP_MS = 10;
}

void ReadWifiThread::CopyModbusRegisters(const std::vector<ModbusRegisterRead>& registers)
{
    // A poll result has twenty places; records after the twentieth have none
    // and are not polled at all.
    m_modbusRegisterCount = int(std::min<size_t>(registers.size(), POLL_VALUE_COUNT));
    for (int i = 0; i < m_modbusRegisterCount; ++i)
    {
        const ModbusRegisterRead& named = registers[size_t(i)];
        ModbusRegister& polled = m_modbusRegisters[i];
        polled.function = named.function;
        polled.slaveId = named.slaveId;
        polled.address = named.address;
        // A slave id or an address the frame cannot carry would send the
        // request to another slave or register; such a record reads as 0.
        polled.polled = (named.function == 3 || named.function == 4) && named.slaveId >= 0 &&
                        named.slaveId <= 255 && named.address >= 0 && named.address <= 0xFFFF;
    }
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
    // one on which no read has any reply for a while, ends the reader with
    // a loss.
    LinkEnding link;
    for (;;)
    {
        if (TestDestroy())
            return;
        WifiPacket packet;
        bool anyPolled = false;
        for (int i = 0; i < m_modbusRegisterCount; ++i)
        {
            const ModbusRegister& polled = m_modbusRegisters[i];
            if (!polled.polled)
                continue;
            // A silent slave costs half a second per record: a stop must not
            // wait for the rest of the cycle.
            if (TestDestroy())
                return;
            if (modbus_set_slave(context, polled.slaveId) == -1)
                continue;
            anyPolled = true;
            uint16_t value = 0;
            const int result = polled.function == 4 ? modbus_read_input_registers(context, polled.address, 1, &value)
                                                    : modbus_read_registers(context, polled.address, 1, &value);
            const int failure = errno;
            if (result != -1)
            {
                packet.values[i] = int32_t(value);
                packet.valueStates[i] = POLL_VALUE_READ;
            }
            // While the link lives a failed read is a 0 in its place; once
            // it has gone, no value of this cycle or any later one is shown.
            if (link.ReadEnded(result != -1, failure))
            {
                if (!TestDestroy())
                    ReportLoss();
                return;
            }
        }
        if (TestDestroy())
            return;
        if (!ReportPollResult(packet))
            return;
        // With nothing to read, nothing paces the cycles but the panel.
        if (!anyPolled)
            PauseAfterFailedExchange();
    }
}
