#pragma once

#include "platform/clock.h"
#include "platform/waitable.h"

namespace platform {

// A one-shot waitable timer on an injectable clock. SetDue arms it (clearing any signal it
// had); when the clock reaches the due time it signals like an event of its reset mode:
// Automatic releases one wait and clears, Manual stays signalled until armed again. Any
// thread may re-arm or cancel it while another waits; a due time of zero or less signals
// at once (the usual way to wake a thread that waits on it).
class Timer final : public Waitable {
public:
    explicit Timer(ResetMode mode = ResetMode::Automatic, Clock& clock = SystemClock::Instance())
        : Waitable(mode, false, clock)
    {
    }

    void SetDue(Duration from_now) { Arm(GetClock().DeadlineAfter(from_now)); }
    void SetDueAt(SteadyTime due) { Arm(due); }
    // Stops a pending due time; a signal already given stays.
    void Cancel() { Disarm(); }
    bool IsPending() const { return IsArmed(); }
};

} // namespace platform
