#pragma once

// Threads that hand work to each other in turn (a dispatcher waking one worker after another)
// cost less on one processor: a hand-off then queues the woken thread where the waker runs
// instead of waking another, idle processor, and a woken thread waits for the waker's turn to
// end instead of taking the processor from it. The first thread that joins picks the
// processor it runs on; the others that join are bound to that one. Binding is an aid, never
// a condition: where the system refuses it the thread runs as before.

#include <atomic>

namespace platform {

class SharedProcessor {
public:
    // Binds the calling thread to the group's processor; false when it stays unbound.
    bool Join();
    // The group's processor, or -1 before the first join.
    int Processor() const noexcept { return m_Processor.load(); }
    // The next thread that joins picks again; threads bound before stay where they are.
    void Choose() noexcept { m_Processor = -1; }

private:
    std::atomic<int> m_Processor{-1};
};

} // namespace platform
