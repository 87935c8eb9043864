#pragma once

#include "platform/clock.h"
#include "platform/waitable.h"

namespace platform {

// An event with automatic or manual reset. Automatic: Set releases exactly one wait (the
// oldest blocked one, or the next to come) and the event is clear again. Manual: the event
// stays set, releasing every wait, until Reset.
class Event final : public Waitable {
public:
    Event(ResetMode mode, bool signalled, Clock& clock = SystemClock::Instance()) : Waitable(mode, signalled, clock) { }

    void Set() { Signal(); }
    void Reset() { Clear(); }
};

// Holds an automatic-reset event used as a lock (created signalled): waits for it on
// construction and sets it again on destruction.
class EventGuard {
public:
    explicit EventGuard(Event& lock) : lock_(lock) { lock_.Wait(); }
    ~EventGuard() { lock_.Set(); }
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;

private:
    Event& lock_;
};

} // namespace platform
