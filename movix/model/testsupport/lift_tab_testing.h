#pragma once

// The lift table's test seams; the production libraries cannot include this header.

#include "movix/model/lift_tab.h"

class CLiftTabTesting {
public:
    // The next StartThreads fails to start its dispatcher, as when the system has no thread.
    static void FailNextDispatcherStart(CLiftTab& tab) noexcept { tab.m_FailNextStart = true; }
};
