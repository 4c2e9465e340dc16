#include "ReportQueue.h"

#include <algorithm>
#include <utility>

namespace
{
// A stop asked for through the thread's own flag, rather than by Close, is
// noticed within this time.
const std::chrono::milliseconds STOP_CHECK_INTERVAL(20);
}

// A frame normally comes within a sixtieth of a second; a panel whose window
// is not painted (covered on some desktops) is woken after this anyway.
const std::chrono::milliseconds ReportQueue::LOOK_AGAIN_LIMIT(100);

ReportQueue::ReportQueue(std::size_t capacity)
    : m_capacity(capacity > 0 ? capacity : 1), m_open(false), m_closed(false), m_lostBeforeOpen(false),
      m_watch(Watch::NONE), m_readerWaits(0), m_largestBatch(0), m_receiveTrace(NULL)
{
}

bool ReportQueue::Push(const WifiReport& report, const std::function<bool()>& stopRequested,
                       const std::function<void()>& wakePanel)
{
    std::unique_lock<std::mutex> hold(m_lock);
    bool waited = false;
    while (!m_closed && m_open && m_reports.size() >= m_capacity)
    {
        if (stopRequested && stopRequested())
            return false;
        if (!waited)
        {
            waited = true;
            ++m_readerWaits;
        }
        // Only a panel already woken is sure to come: one that meant to look
        // again at its next frame may not get one soon (its window hidden).
        if (m_watch != Watch::WOKEN)
        {
            m_watch = Watch::WOKEN;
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
    {
        if (report.lost)
            m_lostBeforeOpen = true;
        return true;
    }
    m_reports.push_back(report);
    if (m_watch == Watch::WOKEN)
        return true;
    if (m_watch == Watch::LOOKING_AGAIN)
    {
        // The next frame may be late (a busy machine, a long paint): the
        // panel is fetched while the other half still leaves room for
        // everything that comes until it looks.
        const bool halfFull = m_reports.size() * 2 >= m_capacity;
        const bool overdue = std::chrono::steady_clock::now() - m_lookAgainSince > LOOK_AGAIN_LIMIT;
        if (!halfFull && !overdue)
            return true;
    }
    m_watch = Watch::WOKEN;
    hold.unlock();
    wakePanel();
    return true;
}

bool ReportQueue::WaitUntilTaken(const std::function<bool()>& stopRequested,
                                 const std::function<void()>& wakePanel)
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;)
    {
        if (m_closed)
            return false;
        if (m_open && m_reports.empty())
            return true;
        if (stopRequested && stopRequested())
            return false;
        // A panel that meant to look at its next frame may get none (its
        // window covered): nothing else would fetch it while we wait.
        if (m_open && m_watch == Watch::LOOKING_AGAIN &&
            std::chrono::steady_clock::now() - m_lookAgainSince > LOOK_AGAIN_LIMIT)
        {
            m_watch = Watch::WOKEN;
            hold.unlock();
            wakePanel();
            hold.lock();
            continue;
        }
        m_room.wait_for(hold, STOP_CHECK_INTERVAL);
    }
}

bool ReportQueue::Open()
{
    bool lossWaits = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed)
            return false;
        m_open = true;
        if (m_lostBeforeOpen)
        {
            WifiReport loss;
            loss.lost = true;
            m_reports.push_back(loss);
            m_lostBeforeOpen = false;
            m_watch = Watch::WOKEN;
            lossWaits = true;
        }
    }
    // A poll loop waits for the queue to open.
    m_room.notify_all();
    return lossWaits;
}

void ReportQueue::Close()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
        m_open = false;
        // Given back, not only emptied: a closed queue keeps no memory.
        std::vector<WifiReport>().swap(m_reports);
    }
    m_room.notify_all();
}

std::size_t ReportQueue::TakeAll(std::vector<WifiReport>& batch)
{
    batch.clear();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A swap, not a copy: the reader is held up for no longer than that.
        std::swap(batch, m_reports);
        m_watch = Watch::NONE;
        m_largestBatch = std::max(m_largestBatch, batch.size());
    }
    m_room.notify_all();
    return batch.size();
}

void ReportQueue::LookAgainSoon()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A wake already on its way stays on its way.
    if (m_watch != Watch::NONE)
        return;
    m_watch = Watch::LOOKING_AGAIN;
    m_lookAgainSince = std::chrono::steady_clock::now();
}

long ReportQueue::ReaderWaits() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_readerWaits;
}

std::size_t ReportQueue::LargestBatch() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_largestBatch;
}
