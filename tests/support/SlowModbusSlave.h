#ifndef VELQUIN_SLOWMODBUSSLAVE_H
#define VELQUIN_SLOWMODBUSSLAVE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// A Modbus slave on 127.0.0.1 (RTU frames over TCP) that answers register
// reads correctly but as slowly as it is told to, in the order they came:
// one request at a time, as a serial gateway does (a request waits until the
// one before it has been answered, then takes its own time), or each reply
// late after its own request. Some registers may never be answered or be
// refused with an exception, some slave addresses may not answer at all,
// and the slave may freeze: its connection stays open and nothing more is
// answered.
//
// Every register of every slave and table holds its own value
// (RegisterValue), so that a value read into another signal's place shows.
class SlowModbusSlave
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Order
    {
        OneAtATime,        // a request begins once the reply before it has gone
        EachAfterItsOwn    // a request begins when it comes; replies still go in order
    };

    struct Behaviour
    {
        Order order = Order::OneAtATime;
        // How long request n (counted from 0 on the connection) takes.
        std::function<std::chrono::milliseconds(int request)> delay;
        // Slave addresses that answer; a request to any other gets nothing.
        std::set<int> slaves = {1};
        // Addresses (in either table) whose reads are never answered, or are
        // refused with "Illegal data address". A read that covers one of
        // them is.
        std::set<int> silentAddresses;
        std::set<int> refusedAddresses;
    };

    explicit SlowModbusSlave(Behaviour behaviour);
    ~SlowModbusSlave();

    int Port() const { return m_port; }

    // From now on nothing is answered or read; the connection stays open.
    void Freeze();

    // The requests read so far, those of them that asked for more than one
    // register, and when each reply went out, in order.
    int Requests() const { return m_requests; }
    int WideRequests() const { return m_wideRequests; }
    std::vector<Clock::time_point> ReplyTimes() const;

    // What register `address` of that slave and table (function 3 or 4)
    // holds: a different value for every slave below 60, function and
    // address below 500.
    static uint16_t RegisterValue(int slave, int function, int address)
    {
        return uint16_t(1000 * slave + (function == 4 ? 500 : 0) + address);
    }

private:
    struct Pending
    {
        Clock::time_point due;
        std::vector<uint8_t> reply;  // empty: nothing is sent
    };

    void Serve();
    void ServeConnection(int connection);
    std::vector<uint8_t> ReplyTo(const uint8_t* request) const;

    Behaviour m_behaviour;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_frozen{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_wideRequests{0};
    mutable std::mutex m_lock;
    std::vector<Clock::time_point> m_replyTimes;
    std::thread m_thread;
};

#endif
