#include "ReportQueue.h"

#include <chrono>

namespace
{
// A stop asked for through the thread's own flag, rather than by Close, is
// noticed within this time.
const std::chrono::milliseconds STOP_CHECK_INTERVAL(20);
}

ReportQueue::ReportQueue(std::size_t capacity)
    : m_capacity(capacity > 0 ? capacity : 1), m_open(false), m_closed(false), m_panelWillLook(false),
      m_fullWakeSent(false)
{
}

bool ReportQueue::Push(const WifiReport& report, const std::function<bool()>& stopRequested,
                       const std::function<void()>& wakePanel)
{
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_closed && m_open && m_reports.size() >= m_capacity)
    {
        if (stopRequested && stopRequested())
            return false;
        // A panel that meant to look again at its next frame may not get
        // one soon (its window hidden, say): a full queue wakes it anyway.
        if (!m_fullWakeSent)
        {
            m_fullWakeSent = true;
            m_panelWillLook = true;
            hold.unlock();
            wakePanel();
            hold.lock();
            continue;
        }
        m_room.wait_for(hold, STOP_CHECK_INTERVAL);
    }
    if (m_closed)
        return false;
    if (!m_open)
        return true;
    m_reports.push_back(report);
    if (m_panelWillLook)
        return true;
    m_panelWillLook = true;
    hold.unlock();
    wakePanel();
    return true;
}

void ReportQueue::Open()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_closed)
        m_open = true;
}

void ReportQueue::Close()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
        m_open = false;
        m_reports.clear();
    }
    m_room.notify_all();
}

std::size_t ReportQueue::TakeAll(std::vector<WifiReport>& batch)
{
    batch.clear();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        batch.assign(m_reports.begin(), m_reports.end());
        m_reports.clear();
        m_panelWillLook = false;
        m_fullWakeSent = false;
    }
    m_room.notify_all();
    return batch.size();
}

void ReportQueue::LookAgainSoon()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_panelWillLook = true;
}
