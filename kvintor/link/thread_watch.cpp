#include "kvintor/link/thread_watch.h"

#include "kvintor/link/bus_logs.h"
#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include <system_error>

WatchedThread::~WatchedThread()
{
    if (m_Thread.joinable())
        m_Thread.join();
}

bool WatchedThread::Start(std::function<void()> body, int& error)
{
    error = 0;
    if (m_Thread.joinable())
        return false;
    {
        std::lock_guard lock(m_Lock);
        m_Done = false;
    }
    try {
        m_Thread = std::thread([this, body = std::move(body)] {
            body();
            std::lock_guard lock(m_Lock);
            m_Done = true;
            m_Ended.notify_all();
        });
    } catch (const std::system_error& e) {
        std::lock_guard lock(m_Lock);
        m_Done = true;
        error = e.code().value();
        return false;
    }
    return true;
}

void WatchedThread::Join(const std::string& name, CBadLog* log, platform::Clock& clock, std::chrono::seconds report)
{
    if (!m_Thread.joinable())
        return;
    {
        std::unique_lock lock(m_Lock);
        platform::SteadyTime next = clock.DeadlineAfter(report);
        while (!m_Done) {
            clock.WaitUntil(m_Ended, lock, next);
            if (!m_Done && clock.SteadyNow() >= next) {
                if (log != nullptr) {
                    lock.unlock();
                    log->WriteLine(name + kvintor::LoadString(kvintor_ids::kThreadNotEnding));
                    lock.lock();
                }
                next = clock.DeadlineAfter(report);
            }
        }
    }
    m_Thread.join();
}
