#pragma once

// An automatic-reset timer that one thread waits on while others move its due time; a wait
// ends at the latest due time set. On the system clock the due time lives in a kernel timer:
// moving it, later or earlier, wakes nobody until it is reached, so a due time pushed on by
// every report costs no wake-up. On any other clock (and where the kernel timer cannot be
// had) it is a Timer: a later time is kept until the armed one is reached, and the waiter
// then sleeps on to it, so a report every second wakes the waiter at most once per due time.

#include "platform/clock.h"
#include "platform/timer.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>

namespace platform {

class MovableTimer {
public:
    explicit MovableTimer(Clock& clock = SystemClock::Instance());
    ~MovableTimer();
    MovableTimer(const MovableTimer&) = delete;
    MovableTimer& operator=(const MovableTimer&) = delete;

    // Arms the timer, clearing a signal not yet taken; a due time already reached signals at once.
    void SetDueAt(SteadyTime due);
    void SetDue(Duration fromNow) { SetDueAt(m_Clock.DeadlineAfter(fromNow)); }
    // Waits until the due time is reached (or was reached since the last wait) and takes the signal.
    void Wait();
    // Armed and not yet due.
    bool IsPending() const;
    std::size_t WaiterCount() const;
    // Whether the due time is the kernel's (moves wake nobody).
    bool InKernel() const noexcept { return m_Fd >= 0; }

private:
    Clock& m_Clock;
    int m_Fd = -1;
    std::optional<Timer> m_Timer;
    std::mutex m_Lock;     // the Timer's two due times
    SteadyTime m_Armed{};  // the one the Timer has
    SteadyTime m_Latest{}; // the one asked last
    std::atomic<std::size_t> m_Waiters{0};
};

} // namespace platform
