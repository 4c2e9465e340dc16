/*
 * Times each receive on the steady clock: Returned fills a pending record, and BackToReceive
 * stamps it and copies it into the next preallocated slot, or drops it once all are used.
 */
#include "ReceiveTrace.h"

#include <chrono>

namespace
{
long long SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}

ReceiveTrace::ReceiveTrace(std::size_t capacity)
    : m_receives(capacity), m_count(0)
{
}

void ReceiveTrace::Returned(int byteCount)
{
    m_pending.returnedNs = SteadyNs();
    m_pending.byteCount = byteCount;
}

void ReceiveTrace::BackToReceive()
{
    const std::size_t index = m_count.load(std::memory_order_relaxed);
    if (index >= m_receives.size())
        return;
    m_pending.backNs = SteadyNs();
    m_receives[index] = m_pending;
    // The count rises only after the slot is written, with release ordering, so a Count read with
    // acquire never covers a half-written record.
    m_count.store(index + 1, std::memory_order_release);
}
