#pragma once

// The lift collection's inbound queue: frames from the servers' sinks and the scenario replay,
// each stamped with the wall time of its push; the dispatcher thread waits on it.

#include "core/bus/pack_frame.h"
#include "platform/wait_queue.h"

class CWaitFrameQueue final : public platform::WaitQueue<CPackFrame> {
public:
    explicit CWaitFrameQueue(platform::Clock& clock = platform::SystemClock::Instance())
        : WaitQueue(clock, [](CPackFrame& frame, platform::WallTime now) { frame.SetTimeStamp(now); })
    {
    }
};
