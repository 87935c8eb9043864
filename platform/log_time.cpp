#include "platform/log_time.h"

namespace platform {

std::string FormatLogTime(const std::tm& local)
{
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M:%S ", &local);
    if (n == 0) {
        return "00.00.0000 00:00:00 ";
    }
    return std::string(buffer, n);
}

std::string FormatLogTime(WallTime t)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return "00.00.0000 00:00:00 "; // a time the system cannot break down
    }
    return FormatLogTime(local);
}

} // namespace platform
