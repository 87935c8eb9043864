#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace platform {

using Duration = std::chrono::nanoseconds;
using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// The time source of every timed wait and timer. Code that waits takes a Clock& so that
// tests drive time by hand with ManualClock instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    virtual SteadyTime SteadyNow() const = 0;
    virtual WallTime WallNow() const = 0;

    // Blocks on `cv` (the caller holds `lock`) until the cv is notified or this clock has
    // reached `deadline`. May return early or spuriously; callers re-check their condition
    // and the time. `lock` is held again on return.
    virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, SteadyTime deadline) = 0;

    // now + d, saturating: d <= 0 gives now, a d too large to add gives SteadyTime::max()
    // (which the waits treat as "no time limit").
    SteadyTime DeadlineAfter(Duration d) const;
};

// std::chrono::steady_clock and system_clock.
class SystemClock final : public Clock {
public:
    static SystemClock& Instance();

    SteadyTime SteadyNow() const override;
    WallTime WallNow() const override;
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, SteadyTime deadline) override;
};

// A clock that moves only when Advance() is called. Advance wakes every wait whose
// deadline it passes, so timeouts and timers are tested without real waiting.
class ManualClock final : public Clock {
public:
    // Steady time starts at an arbitrary fixed point; wall time at `wall_start`.
    explicit ManualClock(WallTime wall_start = DefaultWallStart());
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    SteadyTime SteadyNow() const override;
    WallTime WallNow() const override;
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, SteadyTime deadline) override;

    // Moves steady and wall time forward by `d` (negative values are ignored) and wakes
    // the waits whose deadline is now reached.
    void Advance(Duration d);
    // Sets the wall time only (steady time never goes back).
    void SetWallTime(WallTime t);

    // Number of threads blocked in a timed wait on this clock whose deadline is still ahead
    // (a wait that Advance has passed is woken, even while it is still leaving).
    std::size_t SleeperCount() const;
    // Test hand-off: blocks (in real time, at most `real_limit`) until at least `n` threads
    // are blocked in a timed wait on this clock with a deadline still ahead. Returns whether
    // that happened.
    bool WaitForSleepers(std::size_t n, std::chrono::milliseconds real_limit = std::chrono::seconds(20)) const;

    static WallTime DefaultWallStart();

private:
    struct Sleeper {
        std::condition_variable* cv;
        std::mutex* mutex;
        SteadyTime deadline;
    };

    // Lock order: advance_mutex_ before a sleeper's mutex; a sleeper's mutex before mutex_.
    // Advance never holds mutex_ while it takes a sleeper's mutex, and a sleeper takes
    // advance_mutex_ (to leave the list) only after it has released its own mutex.
    std::size_t PendingLocked() const;

    std::mutex advance_mutex_;
    mutable std::mutex mutex_;
    mutable std::condition_variable sleepers_changed_;
    SteadyTime steady_;
    WallTime wall_;
    std::vector<Sleeper*> sleepers_;
};

} // namespace platform
