#ifndef VELQUIN_MODBUSPOLL_H
#define VELQUIN_MODBUSPOLL_H

#include "LinkEnding.h"
#include "PanelEvents.h"
#include "ReaderLink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

struct modbus;

// The times the rules of a poll are made of (the tests scale them down).
struct ModbusPollTiming
{
    // Requests that wait this long without any reply end the link.
    std::chrono::nanoseconds silenceLimit = LinkEnding::REPLY_SILENCE_LIMIT;
    // The least a read waits, and all it waits for a slave that has not
    // answered yet on this connection.
    std::chrono::nanoseconds leastWait = std::chrono::milliseconds(500);
    // A register whose every read has failed for this long is reported
    // stale: no reading of it stands any more.
    std::chrono::nanoseconds staleAfter = std::chrono::milliseconds(5000);
};

// The poll cycles of one Modbus link: each record's register read, cycle
// after cycle, into the record's place of a poll result, and each place
// saying what the slave gave for it.
//
// A value is shown on its own signal or not at all. The master takes no
// reply that could answer more than one of its requests still waiting (RTU
// frames carry no transaction id), so a read asks for as many registers as
// make its reply as long as that of no request still waiting: one on a
// link in step, more after a time-out. The value is the first register of
// the reply (the last at the top of the address range).
//
// How long a read waits follows its slave: at least the least wait, and one
// and a half times the longest any reply of that slave has taken on this
// connection, late ones too. Every wait ends once requests have waited the
// silence limit without any reply, and the link with it. A slave that has
// not answered yet holds at most two requests, so that one slow to start is
// not buried in requests it will answer long after.
class ModbusPoll
{
public:
    using Timing = ModbusPollTiming;

    // A slave is waited for this many times its slowest reply.
    static constexpr double SLOWEST_REPLY_MARGIN = 1.5;

    // Polls through the connected context, which stays the caller's. A poll
    // result has twenty places: records after the twentieth are not polled.
    ModbusPoll(modbus* context, const std::vector<ModbusRegisterRead>& registers, const Timing& timing = Timing());

    enum class Outcome
    {
        POLLED,   // the packet holds the cycle's result
        LOST,     // the link has ended: the cycle's result is not to be shown
        STOPPED   // stopRequested answered true
    };

    // Reads every polled record once. stopRequested is asked before each read.
    Outcome PollCycle(WifiPacket& packet, const std::function<bool()>& stopRequested);

    // Whether any record is read at all: a cycle of none waits for nothing.
    bool ReadsAny() const { return m_readsAny; }

private:
    struct Register
    {
        bool polled;   // function 3 or 4, and a slave and address the request can carry
        int function;
        int slaveId;
        int address;
    };

    // One read; false with its error number when it fails.
    bool Read(const Register& polled, uint16_t& value, int& error);

    modbus* m_context;
    Timing m_timing;
    LinkEnding m_ending;
    Register m_registers[POLL_VALUE_COUNT];
    int m_registerCount;
    bool m_readsAny;
    // When each register last gave its value (the first cycle's start before).
    std::chrono::steady_clock::time_point m_lastRead[POLL_VALUE_COUNT];
};

#endif
