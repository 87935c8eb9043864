#pragma once

// A thread that its owner stops by waking it and then waits for. The wait never gives up: while
// the thread has not ended, a report callback runs every report interval and the wait goes on.
// Every thread stopped this way is wakeable, so a report means a fault, not a slow stop.

#include "platform/clock.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// What an owner's report writes after the thread's name while the wait goes on: the
// consoles' text, and Pocketa's own for its poll and voice threads.
inline constexpr char kThreadNotEndingText[] = " - поток не завершается";
inline constexpr char kThreadNotCompletedText[] = " - thread not be completed";

class WatchedThread {
public:
    WatchedThread() = default;
    // Joins a thread still running; from that thread itself, leaves it to end on its own.
    ~WatchedThread();
    WatchedThread(const WatchedThread&) = delete;
    WatchedThread& operator=(const WatchedThread&) = delete;

    // Starts `body`; false (with the system error in `error`) when no thread can be made, or
    // while a thread started before has not been joined.
    bool Start(std::function<void()> body, int& error);
    // Started and not yet joined (the body may have returned).
    bool Running() const noexcept { return m_Thread.joinable(); }
    // Started and its body has not returned yet.
    bool Alive() const;
    // The calling thread is this one.
    bool IsCurrent() const noexcept { return m_Thread.get_id() == std::this_thread::get_id(); }

    // Waits for the thread to end, `notEnding` after every `report` of waiting; nothing when
    // none was started.
    void Join() { Join(Duration::max(), nullptr); }
    void Join(Duration report, const std::function<void()>& notEnding, Clock& clock = SystemClock::Instance());
    // Waits for the thread to end until `deadline`, then joins it; a thread that has not ended
    // by then, or the calling thread itself, is left to end on its own (its body holds what it
    // uses). True when joined or none was started.
    bool JoinBy(SteadyTime deadline, Clock& clock);

private:
    std::thread m_Thread;
    mutable std::mutex m_Lock;
    std::condition_variable m_Ended;
    bool m_Done = true;
};

} // namespace platform
