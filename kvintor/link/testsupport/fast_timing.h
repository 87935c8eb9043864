#pragma once

// The link layer's timing for tests on a simulated bus: short arbitration back-offs and reads.

#include "kvintor/link/kvintor_services.h"

#include <chrono>

namespace kvtest {

inline BusTiming FastTiming()
{
    BusTiming t;
    t.backoffMin = std::chrono::milliseconds(0);
    t.backoffMax = std::chrono::milliseconds(1);
    t.readSlice = std::chrono::milliseconds(20);
    return t;
}

} // namespace kvtest
