#pragma once

// The queue between a program's worker threads and its window: workers push copies on their
// threads, the window drains it on the GUI thread with TryPop. Nothing is shared.

#include "platform/wait_queue.h"

namespace platform {

// A class template, not an alias, so that windows can declare it ahead.
template <typename T> class GuiQueue final : public WaitQueue<T> {
public:
    using WaitQueue<T>::WaitQueue;
    // Drained on the GUI thread, which never waits without a limit.
    bool Pop(T&) = delete;
};

} // namespace platform
