#ifndef VELQUIN_RECEIVETRACE_H
#define VELQUIN_RECEIVETRACE_H

#include <atomic>
#include <cstddef>
#include <vector>

// When a stream reader's receives returned, how many bytes each held, and
// when the reader was waiting in the next receive again: what tells apart
// packets a module sent together from packets the reader joined because it
// came back late. Given to a reader from outside (ReportQueue::TraceReceives)
// when its rhythm is to be measured; a reader without one records nothing.
//
// Every record is made when the trace is, so that the reader only writes
// into memory it already has; receives beyond the capacity are not kept.
// Records can be read while the reader runs: Count covers only whole ones.
class ReceiveTrace
{
public:
    struct Receive
    {
        long long returnedNs = 0;  // the receive returned (steady clock since its epoch)
        long long backNs = 0;      // the report was handed over, the next receive begins
        int byteCount = 0;
    };

    explicit ReceiveTrace(std::size_t capacity);

    // Reader side, in this order for each receive.
    void Returned(int byteCount);
    void BackToReceive();

    std::size_t Count() const { return m_count.load(std::memory_order_acquire); }
    const Receive& At(std::size_t index) const { return m_receives[index]; }

private:
    std::vector<Receive> m_receives;
    Receive m_pending;
    std::atomic<std::size_t> m_count;
};

#endif
