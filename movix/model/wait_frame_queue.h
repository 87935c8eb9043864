#pragma once

// A blocking first-in first-out queue of frames: the inbound queue of the lift collection and
// each lift's own queue. Frames are copied in and out; Push stamps the frame with the time.

#include "core/bus/pack_frame.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class CWaitFrameQueue {
public:
    using Clock = std::function<CPackFrame::TimePoint()>;

    CWaitFrameQueue();
    // Takes the push time from `clock` (tests); the default is the system's local time.
    explicit CWaitFrameQueue(Clock clock);
    CWaitFrameQueue(const CWaitFrameQueue&) = delete;
    CWaitFrameQueue& operator=(const CWaitFrameQueue&) = delete;

    // Appends a copy stamped with the current time and wakes a waiting Pop; always true.
    bool Push(const CPackFrame& frame);
    // Blocks until a frame is queued, then moves the oldest into `frame`; true.
    bool Pop(CPackFrame& frame);
    // Takes the oldest frame when one is queued; false at once when the queue is empty.
    bool TryPop(CPackFrame& frame);

    std::size_t Size() const;
    void Clear();

private:
    Clock m_Clock;
    mutable std::mutex m_Lock;
    std::condition_variable m_NotEmpty;
    std::deque<CPackFrame> m_Frames;
};
