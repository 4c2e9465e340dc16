#include "ModbusPoll.h"

#include "modbus.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>

namespace
{
using std::chrono::nanoseconds;

nanoseconds FromTimeval(const timeval& time)
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

timeval ToTimeval(nanoseconds duration)
{
    const long long microseconds = std::max<long long>(0, duration.count() / 1000);
    timeval time;
    time.tv_sec = time_t(microseconds / 1000000);
    time.tv_usec = suseconds_t(microseconds % 1000000);
    return time;
}

const int HIGHEST_ADDRESS = 0xFFFF;
// The most requests a slave that has not answered yet is given to hold.
const int UNHEARD_SLAVE_REQUESTS = 2;
}

ModbusPoll::ModbusPoll(modbus* context, const std::vector<ModbusRegisterRead>& registers, const Timing& timing)
    : m_context(context), m_timing(timing), m_ending(timing.silenceLimit), m_registers(), m_registerCount(0),
      m_readsAny(false)
{
    m_registerCount = int(std::min<size_t>(registers.size(), POLL_VALUE_COUNT));
    for (int i = 0; i < m_registerCount; ++i)
    {
        const ModbusRegisterRead& named = registers[size_t(i)];
        Register& polled = m_registers[i];
        polled.function = named.function;
        polled.slaveId = named.slaveId;
        polled.address = named.address;
        // A slave id or an address the frame cannot carry would send the
        // request to another slave or register: such a record is not read.
        polled.polled = (named.function == MODBUS_FC_READ_HOLDING_REGISTERS ||
                         named.function == MODBUS_FC_READ_INPUT_REGISTERS) &&
                        named.slaveId >= 0 && named.slaveId <= 255 && named.address >= 0 &&
                        named.address <= HIGHEST_ADDRESS;
        m_readsAny = m_readsAny || polled.polled;
    }
    std::fill(m_lastRead, m_lastRead + POLL_VALUE_COUNT, std::chrono::steady_clock::now());
    // A read ends when the link's silence is up, whatever is left of its own
    // wait: a slave that froze is told lost when the limit says, not a
    // response time-out later.
    const timeval limit = ToTimeval(m_timing.silenceLimit);
    modbus_set_silence_limit(m_context, &limit);
    // Each read waits for its slave at least as long as the slowest reply
    // that slave has given, with a margin; a late reply that shows it slower
    // lengthens the wait under way.
    const timeval leastWait = ToTimeval(m_timing.leastWait);
    modbus_set_response_timeout(m_context, &leastWait);
    modbus_set_response_timeout_follow(m_context, SLOWEST_REPLY_MARGIN);
}

bool ModbusPoll::Read(const Register& polled, uint16_t& value, int& error)
{
    if (modbus_set_slave(m_context, polled.slaveId) == -1)
    {
        error = errno;
        return false;
    }

    // A slave that has not answered on this connection yet may be slow to
    // start, or not there at all. It is given a second request (another
    // register may answer where the first does not), but no more to queue
    // behind those it owes: a read that would be its third waits for one of
    // them to be answered first, as long as it would wait for its own, and
    // fails unsent if none is.
    timeval slowest = {0, 0};
    modbus_get_slowest_reply(m_context, polled.slaveId, &slowest);
    if (slowest.tv_sec == 0 && slowest.tv_usec == 0 && modbus_await_slave(m_context, UNHEARD_SLAVE_REQUESTS) == -1)
    {
        error = errno;
        return false;
    }

    // The reply of a read must not look like one still owed to an earlier
    // request: the count that makes it as long as none of those is asked.
    // The master remembers far fewer requests than a read may ask for
    // registers, so there is always such a count.
    int count = 1;
    while (count < MODBUS_MAX_READ_REGISTERS && modbus_reply_owed(m_context, polled.function, count) == 1)
        ++count;
    int first = polled.address;
    if (first + count - 1 > HIGHEST_ADDRESS)
        first = polled.address - (count - 1);

    uint16_t values[MODBUS_MAX_READ_REGISTERS] = {};
    errno = 0;
    const int result = polled.function == MODBUS_FC_READ_INPUT_REGISTERS
                           ? modbus_read_input_registers(m_context, first, count, values)
                           : modbus_read_registers(m_context, first, count, values);
    if (result != count)
    {
        error = result == -1 && errno != 0 ? errno : EIO;
        return false;
    }
    value = values[polled.address - first];
    return true;
}

ModbusPoll::Outcome ModbusPoll::PollCycle(WifiPacket& packet, const std::function<bool()>& stopRequested)
{
    for (int i = 0; i < m_registerCount; ++i)
    {
        const Register& polled = m_registers[i];
        if (!polled.polled)
            continue;
        // A slow slave costs seconds per record: a stop must not wait for
        // the rest of the cycle.
        if (stopRequested())
            return Outcome::STOPPED;
        uint16_t value = 0;
        int error = 0;
        const bool read = Read(polled, value, error);
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (read)
        {
            packet.values[i] = int32_t(value);
            packet.valueStates[i] = POLL_VALUE_READ;
            m_lastRead[i] = now;
        }
        else
        {
            // The place keeps no value; once its reads have failed for long
            // enough, the last one it gave no longer stands for it either.
            packet.valueStates[i] = now - m_lastRead[i] >= m_timing.staleAfter ? POLL_VALUE_STALE : POLL_VALUE_NONE;
        }
        timeval silence = {0, 0};
        modbus_get_silence(m_context, &silence);
        if (m_ending.ReadEnded(read ? 0 : error, FromTimeval(silence)))
            return Outcome::LOST;
    }
    return Outcome::POLLED;
}
