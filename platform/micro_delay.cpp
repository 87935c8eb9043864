#include "platform/micro_delay.h"

#include <thread>
#include <time.h>

namespace platform {

std::int64_t MicroDelay::NowMicros() const
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void MicroDelay::DelayMicroseconds(std::int64_t us)
{
    if (us <= 0)
        return;
    const std::int64_t end = NowMicros() + us;
    // Sleep while more than a scheduler slice is left; spin the rest.
    constexpr std::int64_t kSpinMicros = 200;
    for (;;) {
        const std::int64_t left = end - NowMicros();
        if (left <= 0)
            return;
        if (left > kSpinMicros)
            std::this_thread::sleep_for(std::chrono::microseconds(left - kSpinMicros));
        else
            std::this_thread::yield();
    }
}

MicroDelay& MicroDelay::Instance()
{
    static MicroDelay delay;
    return delay;
}

} // namespace platform
