#ifndef VELQUIN_READERLINK_H
#define VELQUIN_READERLINK_H

#include "StreamFramer.h"

#include <atomic>
#include <string>
#include <vector>

class ReadWifiThread;
class ReportQueue;
class wxEvtHandler;

// How a reader thread reads its module: which loop it runs.
enum class ReaderMode
{
    STREAM,         // a byte stream cut into packets by the framing
    MODBUS_POLL,    // Modbus registers, polled
    COMMAND_POLL,   // the CAN values, fetched with the module's command protocol
    NONE            // nothing to read: the thread ends once connected
};

// One register a Modbus poll reads; its place in the list is its value's
// place in the poll result.
struct ModbusRegisterRead
{
    int function = 0;   // 3 holding or 4 input registers; anything else is not polled
    int slaveId = 0;
    int address = 0;
};

// Everything a reader thread takes from its panel, handed over once when
// the thread is made: the thread reads nothing else of the panel. The
// settings are the thread's own copy; the pointers name what the panel and
// the thread share, all of which outlives the thread (the panel waits for
// the thread's end before it lets go of any of it).
struct ReaderLink
{
    // Gets the connection reports; the data reports go through `reports`.
    wxEvtHandler* receiver = NULL;

    std::string ip;        // the module's IPv4 address, as text
    int port = 0;
    int widgetCount = 0;   // bounds the values a CAN poll takes
    ReaderMode mode = ReaderMode::NONE;
    StreamFraming framing;                          // STREAM
    std::vector<ModbusRegisterRead> modbusRegisters;  // MODBUS_POLL

    // The panel's socket, made but not connected (MODBUS_POLL takes it over
    // as a second handle on its own connection, so that a stop wakes it).
    int socket = -1;

    ReportQueue* reports = NULL;
    std::atomic<bool>* stopRequested = NULL;      // set by the panel
    std::atomic<int>* connectionState = NULL;     // 1 connected, -1 failed
    std::atomic<ReadWifiThread*>* threadPointer = NULL;  // cleared as the thread object goes
    std::atomic<bool>* threadRunning = NULL;      // falls once the system thread has ended
};

#endif
