#pragma once

// Threads that the program stops by waking them and then waits for with a report: while a
// thread has not ended, the error log gets "<name> - поток не завершается" every
// `report` interval (31 s), and the wait goes on. Every thread here is wakeable, so a wait
// that reports means a fault, not a slow stop.

#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CBadLog;

class WatchedThread {
public:
    WatchedThread() = default;
    ~WatchedThread();
    WatchedThread(const WatchedThread&) = delete;
    WatchedThread& operator=(const WatchedThread&) = delete;

    // Starts `body`; false (with the system error in `error`) when no thread can be made.
    bool Start(std::function<void()> body, int& error);
    bool Running() const { return m_Thread.joinable(); }
    // Waits for the thread to end, reporting as above; nothing when none was started.
    void Join(const std::string& name, CBadLog* log, platform::Clock& clock, std::chrono::seconds report);

private:
    std::thread m_Thread;
    std::mutex m_Lock;
    std::condition_variable m_Ended;
    bool m_Done = true;
};
