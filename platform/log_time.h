#pragma once

#include <ctime>
#include <string>

#include "platform/clock.h"

namespace platform {

// The time stamp that begins a log line: local time as "%d.%m.%Y %H:%M:%S " (two-digit
// day and month, four-digit year, 24-hour time, one blank at the end).
std::string FormatLogTime(WallTime t);
// The same for a broken-down time already in local time.
std::string FormatLogTime(const std::tm& local);

} // namespace platform
