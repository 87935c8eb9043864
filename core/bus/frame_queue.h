#pragma once

// The program's queue of received frames: the server link's sinks push on their threads, the
// window drains it on the GUI thread with TryPop. Frames are copied in and out; nothing is shared.

#include "core/bus/pack_frame.h"
#include "platform/wait_queue.h"

// A class, not an alias, so that windows can declare it ahead.
class CFrameQueue final : public platform::WaitQueue<CPackFrame> {
public:
    using WaitQueue::WaitQueue;
    // Drained on the GUI thread, which never waits without a limit.
    bool Pop(CPackFrame&) = delete;
};
