#pragma once

#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"

namespace platform {

// Automatic: a signal releases exactly one wait and the object is clear again.
// Manual: the object stays signalled, releasing every wait, until it is reset.
enum class ResetMode { Automatic, Manual };

namespace detail {
struct Waiter;
}

// Common part of Event and Timer: a signalled flag with the hand-off rules of the reset
// mode, the waits on one object, and WaitAny over several. All objects of one wait must
// share one Clock; it measures the time limits and the timers' due times.
class Waitable {
public:
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

    // Waits without a time limit.
    void Wait();
    // Waits at most `limit` on this object's clock; true when signalled, false on time-out.
    // A limit of zero only tests (and, for automatic reset, takes) the signal.
    bool Wait(Duration limit);
    // Waits until the clock reaches `deadline` (SteadyTime::max(): no limit).
    bool WaitUntil(SteadyTime deadline);

    // Whether a wait now would return at once; takes nothing.
    bool IsSignalled() const;
    ResetMode Mode() const { return mode_; }
    Clock& GetClock() const { return clock_; }
    // Number of waits currently blocked on this object (for hand-off in tests).
    std::size_t WaiterCount() const;

protected:
    Waitable(ResetMode mode, bool signalled, Clock& clock);
    ~Waitable();

    // Signals, handing the signal to the oldest blocked waits (one for automatic reset).
    void Signal();
    void Clear();
    // Due time for timers: the object signals itself once its clock reaches `due`.
    // Arming clears the signal; disarming keeps it as it is.
    void Arm(SteadyTime due);
    void Disarm();
    bool IsArmed() const; // armed and not yet due

private:
    friend std::optional<std::size_t> WaitAnyUntil(std::span<Waitable* const>, SteadyTime);

    struct Entry {
        detail::Waiter* waiter;
        std::size_t index;
    };

    // Registers `w` as waiting for this object at position `index` of its wait, unless the
    // object is signalled: then the signal goes to `w` at once. Returns true when `w` has
    // been given a signal (by this object or, concurrently, another one). Lowers `wake` to
    // the due time of an armed timer.
    bool Attach(detail::Waiter& w, std::size_t index, SteadyTime& wake);
    void Detach(detail::Waiter& w);
    void FireIfDueLocked();
    void HandOffLocked();
    void KickLocked();

    const ResetMode mode_;
    Clock& clock_;
    mutable std::mutex mutex_;
    bool signalled_;
    std::optional<SteadyTime> due_;
    std::vector<Entry> waiters_;
};

// Waits until one of `objects` is signalled and returns its index (the lowest one when
// several are already signalled; only that one's signal is taken), or nullopt when the
// time limit passes first. Throws std::invalid_argument for an empty list or objects on
// different clocks.
std::optional<std::size_t> WaitAny(std::span<Waitable* const> objects);
std::optional<std::size_t> WaitAny(std::span<Waitable* const> objects, Duration limit);
std::optional<std::size_t> WaitAnyUntil(std::span<Waitable* const> objects, SteadyTime deadline);
std::optional<std::size_t> WaitAny(std::initializer_list<Waitable*> objects);
std::optional<std::size_t> WaitAny(std::initializer_list<Waitable*> objects, Duration limit);

} // namespace platform
