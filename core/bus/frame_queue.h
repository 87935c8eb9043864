#pragma once

// The program's queue of received frames: the server link's sinks push on their threads, the
// window drains it on the GUI thread. Frames are copied in and out; nothing is shared.

#include "core/bus/pack_frame.h"

#include <cstddef>
#include <deque>
#include <mutex>

class CFrameQueue {
public:
    CFrameQueue() = default;
    CFrameQueue(const CFrameQueue&) = delete;
    CFrameQueue& operator=(const CFrameQueue&) = delete;

    // Appends a copy of the frame; always true.
    bool Push(const CPackFrame& frame);
    // Copies the oldest frame into `frame` and removes it; false, `frame` untouched, when empty.
    bool Pop(CPackFrame& frame);

    std::size_t Size() const;
    bool IsEmpty() const { return Size() == 0; }
    // Discards every queued frame.
    void Clear();

private:
    mutable std::mutex m_Lock;
    std::deque<CPackFrame> m_Frames;
};
