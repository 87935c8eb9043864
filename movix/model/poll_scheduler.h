#pragma once

// The poll cycles of every lift of a monitor on one thread and one timer: the lifts wait in
// an order of due times, and the thread wakes only when the earliest is due. A silent lift
// then costs nothing between its cycles, however many there are.

#include "platform/clock.h"
#include "platform/movable_timer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace movix {

// What the scheduler runs when a client is due.
class PollClient {
public:
    virtual void RunPoll() = 0;

protected:
    ~PollClient() = default;
};

// Who runs the due cycles: the scheduler's own thread, or only the caller's RunDue (a test
// that steps the schedule on a manual clock).
enum class PollThread { Own, Caller };

class PollScheduler {
public:
    explicit PollScheduler(platform::Clock& clock = platform::SystemClock::Instance(),
                           PollThread thread = PollThread::Own);
    // Ends the thread; a poll running then is finished first.
    ~PollScheduler();
    PollScheduler(const PollScheduler&) = delete;
    PollScheduler& operator=(const PollScheduler&) = delete;

    // Starts the thread unless it runs (or the caller runs the cycles); throws
    // std::system_error when it cannot.
    void Start();

    // Puts `client` in the schedule, due at `due`, or brings it forward to `due`; a client
    // already due earlier keeps its time, so that no arming puts a cycle off. Returns when
    // the client is due. Clients due at the same time run in the order they were armed.
    platform::SteadyTime Arm(PollClient& client, platform::SteadyTime due);
    // Arm with the due time `wait` from now, read under the schedule's lock: a cycle that ran
    // while the caller was on its way leaves it due after that cycle, never at once.
    platform::SteadyTime ArmAfter(PollClient& client, platform::Duration wait);
    // Takes `client` out of the schedule at once; a poll of it running now goes on.
    void Cancel(PollClient& client);
    // Until no poll of `client` runs; at once on the scheduler's own thread.
    void WaitIdle(const PollClient& client);

    // Runs, in order, every client due by now (each leaves the schedule before it runs and
    // is back only when it arms itself again); the thread's step, callable without it.
    void RunDue();

    // In the schedule for a due time still ahead (and not running).
    bool IsWaiting(const PollClient& client) const;
    std::optional<platform::SteadyTime> DueOf(const PollClient& client) const;
    std::size_t Size() const;
    // The thread waits on the timer now.
    bool Waiting() const;
    // The thread's wake-ups so far.
    std::uint64_t Wakes() const;

private:
    struct Entry {
        platform::SteadyTime due;
        std::uint64_t order;
        PollClient* client;
        bool operator<(const Entry& other) const noexcept
        {
            return due != other.due ? due < other.due : order < other.order;
        }
    };
    void Run();
    // Sets the timer to the earliest due time when that changed.
    void ArmTimerLocked();
    platform::SteadyTime ArmLocked(PollClient& client, platform::SteadyTime due);
    void EraseLocked(const PollClient& client);

    platform::Clock& m_Clock;
    const PollThread m_ThreadKind;
    platform::MovableTimer m_Timer;
    mutable std::mutex m_Lock;
    std::condition_variable m_Idle;
    std::set<Entry> m_Schedule;
    std::map<const PollClient*, std::set<Entry>::iterator> m_Entries;
    std::uint64_t m_NextOrder = 0;
    std::optional<platform::SteadyTime> m_TimerDue;
    const PollClient* m_Running = nullptr;
    std::thread::id m_RunningOn;
    bool m_Waiting = false;
    bool m_Stop = false;
    std::uint64_t m_Wakes = 0;
    std::thread m_Thread;
};

} // namespace movix
