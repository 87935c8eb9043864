#include "platform/movable_timer.h"

#include <cerrno>
#include <cstdint>

#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {

// A kernel timer only while the process keeps at least half its descriptors for the rest:
// hundreds of lifts must not leave the server link without a socket.
int OpenKernelTimer()
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0)
        return -1;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
        (limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(fd) >= limit.rlim_cur / 2)) {
        close(fd);
        return -1;
    }
    return fd;
}

timespec ToTimespec(SteadyTime t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // A time at or before the clock's start would disarm the timer: one nanosecond after it
    // is past as well.
    if (ns <= 0)
        return timespec{0, 1};
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

} // namespace

MovableTimer::MovableTimer(Clock& clock) : m_Clock(clock)
{
    // steady_clock is CLOCK_MONOTONIC on Linux: the kernel timer keeps the same time.
    if (&clock == &SystemClock::Instance())
        m_Fd = OpenKernelTimer();
    if (m_Fd < 0)
        m_Timer.emplace(ResetMode::Automatic, clock);
}

MovableTimer::~MovableTimer()
{
    if (m_Fd >= 0)
        close(m_Fd);
}

void MovableTimer::SetDueAt(SteadyTime due)
{
    if (m_Timer) {
        std::lock_guard lock(m_Lock);
        m_Latest = due;
        if (m_Timer->IsPending() && m_Armed <= due)
            return;
        m_Armed = due;
        m_Timer->SetDueAt(due);
        return;
    }
    // Setting the time clears expiries not yet read.
    itimerspec spec{};
    spec.it_value = due == SteadyTime::max() ? timespec{0x7FFFFFFF, 0} : ToTimespec(due);
    timerfd_settime(m_Fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void MovableTimer::Wait()
{
    ++m_Waiters;
    if (m_Timer) {
        for (;;) {
            m_Timer->Wait();
            std::lock_guard lock(m_Lock);
            if (m_Clock.SteadyNow() >= m_Latest)
                break;
            // Moved later while this thread slept.
            m_Armed = m_Latest;
            m_Timer->SetDueAt(m_Latest);
        }
    } else {
        std::uint64_t expiries = 0;
        while (read(m_Fd, &expiries, sizeof expiries) < 0 && errno == EINTR) { }
    }
    --m_Waiters;
}

bool MovableTimer::IsPending() const
{
    if (m_Timer)
        return m_Timer->IsPending();
    itimerspec now{};
    if (timerfd_gettime(m_Fd, &now) != 0)
        return false;
    return now.it_value.tv_sec != 0 || now.it_value.tv_nsec != 0;
}

std::size_t MovableTimer::WaiterCount() const { return m_Timer ? m_Timer->WaiterCount() : m_Waiters.load(); }

} // namespace platform
