#pragma once

// The two queues between the serial driver's threads and the rest of the program.

#include "core/bus/pack_frame.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

// Frames waiting to go out, filled by the station queues, emptied by the output thread.
class SerialOutQueue {
public:
    struct Element {
        CPackFrame frame;
        bool acknowledged = false;
    };

    void Push(const Element& element);
    // Waits for an element; false (nothing taken) once Wake was called and the queue is
    // empty or stopped.
    bool Pop(Element& out);
    // Never waits.
    bool TryPop(Element& out);
    void Clear();
    // Ends every Pop that waits now and, until Restart, every later one at once.
    void Wake();
    void Restart();
    std::size_t Size() const;

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Data;
    std::deque<Element> m_Items;
    bool m_Woken = false;
};

// A received frame with the link layer's verdict, taken on the input thread.
struct ReceivedFrame {
    CPackFrame frame;
    // The station's ident was the same as last time: acknowledged again, packs to be skipped.
    bool repeat = false;
    // Made by the program itself (a notice): no link-layer step applies to it.
    bool synthetic = false;
};

// Good frames received, filled by the input thread (and by the program's own notices),
// drained by the user-interface thread. No data event: consumers are told by a post.
class ReceivedQueue {
public:
    void Push(const ReceivedFrame& frame);
    bool Pop(ReceivedFrame& out);
    bool Pop(CPackFrame& out);
    std::size_t Size() const;
    void Clear();

private:
    mutable std::mutex m_Lock;
    std::deque<ReceivedFrame> m_Items;
};
