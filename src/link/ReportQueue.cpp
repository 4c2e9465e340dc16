#include "ReportQueue.h"

#include <chrono>

namespace
{
// A stop asked for through the thread's own flag, rather than by Close, is
// noticed within this time.
const std::chrono::milliseconds STOP_CHECK_INTERVAL(20);
}

ReportQueue::ReportQueue(std::size_t capacity)
    : m_capacity(capacity > 0 ? capacity : 1), m_open(false), m_closed(false), m_panelWoken(false)
{
}

bool ReportQueue::Push(const WifiReport& report, const std::function<bool()>& stopRequested, bool* wakePanel)
{
    *wakePanel = false;
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_closed && m_open && m_reports.size() >= m_capacity)
    {
        if (stopRequested && stopRequested())
            return false;
        m_room.wait_for(hold, STOP_CHECK_INTERVAL);
    }
    if (m_closed)
        return false;
    if (!m_open)
        return true;
    m_reports.push_back(report);
    if (!m_panelWoken)
    {
        m_panelWoken = true;
        *wakePanel = true;
    }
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
        m_panelWoken = false;
    }
    m_room.notify_all();
    return batch.size();
}
