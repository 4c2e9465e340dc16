#ifndef VELQUIN_REPORTQUEUE_H
#define VELQUIN_REPORTQUEUE_H

#include "PanelEvents.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

class ReceiveTrace;

// One report of the data side of a reader thread: a packet, or the loss of
// the connection (always the last report of a thread).
struct WifiReport
{
    bool lost = false;
    WifiPacket packet;
};

// The hand-over of data reports from a reader thread to its panel: a bounded
// first-in first-out queue that the panel empties a batch at a time. When
// the panel falls behind for longer than the queue covers, the queue fills
// and the reader waits for room, so the module is slowed down by the
// connection's own flow control instead of the program piling up reports
// without bound. Nothing is dropped while the queue is open, and the order
// of the reports is kept.
//
// The reader must not wait at the rates a module really sends: a reader
// that waits lets the connection join several packets into one receive,
// and such a chunk shows only its first packet. So the queue holds far more
// than arrives between two frames, and the panel is woken well before the
// queue is full.
//
// The reader wakes the panel when a report arrives and the panel is not
// already going to look (once per batch, not once per report). A panel that
// will look again on its own at its next frame says so (LookAgainSoon), and
// is then woken only when the queue is half full or the frame is overdue.
//
// The queue starts shut: data handed over before the panel is ready is
// dropped, as the panel would ignore it anyway. A loss is not: it is kept
// until Open, so that a module that went while the panel was still being
// made is reported once the panel can show it.
class ReportQueue
{
public:
    // A fifth of a second at 20,000 packets/s, twelve display frames: a
    // panel woken at half of it has a tenth of a second to look before the
    // reader would have to wait. About 2.5 MB when full, and as much again
    // in the batch the panel holds.
    static const std::size_t DEFAULT_CAPACITY = 4096;

    explicit ReportQueue(std::size_t capacity = DEFAULT_CAPACITY);

    // Reader side. Waits while the queue is full, until there is room, the
    // queue is closed or stopRequested answers true. False when the report
    // was not taken because of a close or a stop; true when it was queued,
    // or dropped because the queue is not open yet. wakePanel is called
    // (without the queue's lock held) when the panel must be told that
    // reports wait.
    bool Push(const WifiReport& report, const std::function<bool()>& stopRequested,
              const std::function<void()>& wakePanel);

    // Reader side, for the polled input types: waits until the panel has
    // taken every report handed over, so that a new poll cycle starts only
    // once the last result is in the panel's hands. A queue not open yet
    // is waited on until it opens. False when a close or a stop ended the
    // wait. A panel that said it would look again and is overdue is woken
    // (wakePanel, called without the queue's lock held).
    bool WaitUntilTaken(const std::function<bool()>& stopRequested, const std::function<void()>& wakePanel);

    // Panel side. From Open on, reports are kept; Close drops what waits,
    // refuses every further report and releases a reader waiting for room
    // or for its reports to be taken. Open returns true when a report
    // waits already (a loss from before it): the panel must look, as no
    // reader will wake it for that one.
    bool Open();
    void Close();

    // Moves every waiting report into batch (emptied first), in order, and
    // makes room for the reader. The next report wakes the panel again.
    // Returns the number taken.
    std::size_t TakeAll(std::vector<WifiReport>& batch);

    // The panel will call TakeAll again on its own before long: until then
    // new reports do not wake it, unless the queue is half full or it has
    // not looked within LOOK_AGAIN_LIMIT.
    void LookAgainSoon();
    static const std::chrono::milliseconds LOOK_AGAIN_LIMIT;

    std::size_t Capacity() const { return m_capacity; }

    // How the hand-over has kept up since the queue was made: the reports
    // the reader had to wait for room with, and the most reports taken at
    // once.
    long ReaderWaits() const;
    std::size_t LargestBatch() const;

    // A trace the reader of this queue records its receives in, from its
    // next receive on; null (the default) records nothing. The reader may be
    // writing into the trace until it has ended: the trace must outlive it.
    void TraceReceives(ReceiveTrace* trace) { m_receiveTrace.store(trace, std::memory_order_release); }
    ReceiveTrace* ReceiveTracer() const { return m_receiveTrace.load(std::memory_order_acquire); }

private:
    const std::size_t m_capacity;
    mutable std::mutex m_lock;
    std::condition_variable m_room;
    // Swapped with the panel's batch when it takes, so that neither side
    // allocates once both have grown to what the rate needs.
    std::vector<WifiReport> m_reports;
    bool m_open;
    bool m_closed;
    bool m_lostBeforeOpen;
    // Since the last batch was taken: the panel has been woken, or has said
    // it will look again (and when), or neither.
    enum class Watch
    {
        NONE,
        WOKEN,
        LOOKING_AGAIN
    };
    Watch m_watch;
    std::chrono::steady_clock::time_point m_lookAgainSince;
    long m_readerWaits;
    std::size_t m_largestBatch;
    std::atomic<ReceiveTrace*> m_receiveTrace;
};

#endif
