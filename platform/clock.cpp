#include "platform/clock.h"

#include <algorithm>

namespace platform {

SteadyTime Clock::DeadlineAfter(Duration d) const
{
    const SteadyTime now = SteadyNow();
    if (d <= Duration::zero()) {
        return now;
    }
    if (now.time_since_epoch() > SteadyTime::duration::max() - d) {
        return SteadyTime::max();
    }
    return now + d;
}

SystemClock& SystemClock::Instance()
{
    static SystemClock clock; // stateless
    return clock;
}

SteadyTime SystemClock::SteadyNow() const { return std::chrono::steady_clock::now(); }

WallTime SystemClock::WallNow() const { return std::chrono::system_clock::now(); }

void SystemClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, SteadyTime deadline)
{
    cv.wait_until(lock, deadline);
}

ManualClock::ManualClock(WallTime wall_start) : steady_(SteadyTime(std::chrono::hours(1000))), wall_(wall_start) { }

ManualClock::~ManualClock() = default;

WallTime ManualClock::DefaultWallStart()
{
    // 2024-04-03 06:05:07 UTC: a fixed instant so that tests see the same wall time.
    return WallTime(std::chrono::seconds(1712124307));
}

SteadyTime ManualClock::SteadyNow() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return steady_;
}

WallTime ManualClock::WallNow() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return wall_;
}

void ManualClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, SteadyTime deadline)
{
    Sleeper self{&cv, lock.mutex(), deadline};
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (steady_ >= deadline) {
            return;
        }
        sleepers_.push_back(&self);
    }
    sleepers_changed_.notify_all();
    // Advance cannot notify before this wait has released `lock`, so no wake-up is lost.
    cv.wait(lock);
    lock.unlock();
    {
        std::lock_guard<std::mutex> advancing(advance_mutex_);
        std::lock_guard<std::mutex> guard(mutex_);
        sleepers_.erase(std::remove(sleepers_.begin(), sleepers_.end(), &self), sleepers_.end());
    }
    sleepers_changed_.notify_all();
    lock.lock();
}

void ManualClock::Advance(Duration d)
{
    if (d <= Duration::zero()) {
        return;
    }
    std::lock_guard<std::mutex> advancing(advance_mutex_);
    std::vector<Sleeper*> due;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        steady_ += d;
        wall_ += std::chrono::duration_cast<WallTime::duration>(d);
        for (Sleeper* s : sleepers_) {
            if (s->deadline <= steady_) {
                due.push_back(s);
            }
        }
    }
    // The sleepers stay valid: each leaves the list only under advance_mutex_.
    for (Sleeper* s : due) {
        std::lock_guard<std::mutex> guard(*s->mutex);
        s->cv->notify_all();
    }
}

void ManualClock::SetWallTime(WallTime t)
{
    std::lock_guard<std::mutex> guard(mutex_);
    wall_ = t;
}

std::size_t ManualClock::PendingLocked() const
{
    // A sleeper whose deadline has passed is already woken and only leaving the list.
    return static_cast<std::size_t>(
        std::count_if(sleepers_.begin(), sleepers_.end(), [&](const Sleeper* s) { return s->deadline > steady_; }));
}

std::size_t ManualClock::SleeperCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return PendingLocked();
}

bool ManualClock::WaitForSleepers(std::size_t n, std::chrono::milliseconds real_limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return sleepers_changed_.wait_for(lock, real_limit, [&] { return PendingLocked() >= n; });
}

} // namespace platform
