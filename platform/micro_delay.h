#pragma once

// Waits of microseconds for bus timing: a sleep for the coarse part and a spin on the
// monotonic clock for the last stretch, so a hold ends within a few microseconds.

#include <chrono>
#include <cstdint>

namespace platform {

class MicroDelay {
public:
    virtual ~MicroDelay() = default;
    // Microseconds on a monotonic clock since an arbitrary start.
    virtual std::int64_t NowMicros() const;
    // Returns once at least `us` microseconds have passed.
    virtual void DelayMicroseconds(std::int64_t us);

    static MicroDelay& Instance();
};

} // namespace platform
