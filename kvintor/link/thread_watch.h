#pragma once

// Kvintor's threads end with a report in the error log: while a thread has not ended, the log
// gets "<name> - поток не завершается" every `report` interval (31 s), and the wait goes on.

#include "platform/clock.h"
#include "platform/watched_thread.h"

#include <chrono>
#include <string>

class CBadLog;

namespace kvintor {

void JoinReporting(platform::WatchedThread& thread, const std::string& name, CBadLog* log, platform::Clock& clock,
                   std::chrono::seconds report);

} // namespace kvintor
