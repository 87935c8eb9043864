#pragma once

// The run's lines on their way to the window: pushed from any thread, taken by the window all
// at once at its own rate, so that a burst of lines costs the window one update, not one each.

#include <mutex>
#include <string>
#include <vector>

namespace scenara {

class CLineBatch {
public:
    // Appends the line; true when the batch was empty, so the caller wakes its taker.
    bool Push(std::string line);
    // Every line pushed since the last take, in order.
    std::vector<std::string> TakeAll();

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Lines;
};

} // namespace scenara
