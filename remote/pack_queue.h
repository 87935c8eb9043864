#pragma once

// The handheld programs' queue of received packs: the receive thread pushes each pack of a
// packet, the window drains it on the GUI thread with TryPop. Packs are copied in and out.

#include "core/bus/pack.h"
#include "platform/wait_queue.h"

namespace remote {

// A class, not an alias, so that windows can declare it ahead.
class PackQueue final : public platform::WaitQueue<CPack> {
public:
    using WaitQueue::WaitQueue;
    // Drained on the GUI thread, which never waits without a limit.
    bool Pop(CPack&) = delete;
};

} // namespace remote
