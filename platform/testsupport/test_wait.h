#pragma once

// Test-only hand-off helper: waits for a condition that another thread brings about.
// Polls with a generous real-time bound; nothing here waits for a protocol time-out.

#include <chrono>
#include <thread>

namespace platform::testing {

template <class Pred>
bool Eventually(Pred pred, std::chrono::steady_clock::duration real_limit = std::chrono::seconds(20),
                std::chrono::steady_clock::duration poll = std::chrono::microseconds(200))
{
    const auto give_up = std::chrono::steady_clock::now() + real_limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace platform::testing
