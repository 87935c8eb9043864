#pragma once

// The steps of a lift's state thread that tests and benchmarks run without the thread.

#include "movix/model/lift.h"

namespace movix_test {

struct LiftSteps {
    // Every pack of one received frame, as the state thread takes them from the queue.
    static void ProcessFrame(CLift& lift, CPackFrame frame) { lift.ProcessFrame(std::move(frame)); }
    // When the next poll cycle is due.
    static platform::SteadyTime NextPoll(const CLift& lift) { return lift.m_NextPoll.load(); }
};

} // namespace movix_test
