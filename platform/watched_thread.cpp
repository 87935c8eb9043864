#include "platform/watched_thread.h"

#include <system_error>

namespace platform {

WatchedThread::~WatchedThread()
{
    if (!m_Thread.joinable())
        return;
    if (m_Thread.get_id() == std::this_thread::get_id())
        m_Thread.detach();
    else
        m_Thread.join();
}

bool WatchedThread::Start(std::function<void()> body, int& error)
{
    error = 0;
    if (m_Thread.joinable())
        return false;
    // Held until m_Thread holds the new thread: a body that asks whether it is this thread, or
    // joins itself, must find it there.
    std::lock_guard lock(m_Lock);
    m_Done = false;
    try {
        m_Thread = std::thread([this, body = std::move(body)] {
            {
                std::lock_guard started(m_Lock);
            }
            body();
            std::lock_guard ended(m_Lock);
            m_Done = true;
            m_Ended.notify_all();
        });
    } catch (const std::system_error& e) {
        m_Done = true;
        error = e.code().value();
        return false;
    }
    return true;
}

bool WatchedThread::Alive() const
{
    std::lock_guard lock(m_Lock);
    return !m_Done;
}

void WatchedThread::Join(Duration report, const std::function<void()>& notEnding, Clock& clock)
{
    if (!m_Thread.joinable())
        return;
    {
        std::unique_lock lock(m_Lock);
        SteadyTime next = clock.DeadlineAfter(report);
        while (!m_Done) {
            clock.WaitUntil(m_Ended, lock, next);
            if (!m_Done && clock.SteadyNow() >= next) {
                if (notEnding) {
                    lock.unlock();
                    notEnding();
                    lock.lock();
                }
                next = clock.DeadlineAfter(report);
            }
        }
    }
    m_Thread.join();
}

bool WatchedThread::JoinBy(SteadyTime deadline, Clock& clock)
{
    if (!m_Thread.joinable())
        return true;
    if (m_Thread.get_id() == std::this_thread::get_id()) {
        m_Thread.detach();
        return false;
    }
    bool ended;
    {
        std::unique_lock lock(m_Lock);
        while (!m_Done && clock.SteadyNow() < deadline)
            clock.WaitUntil(m_Ended, lock, deadline);
        ended = m_Done;
    }
    if (ended)
        m_Thread.join();
    else
        m_Thread.detach();
    return ended;
}

} // namespace platform
