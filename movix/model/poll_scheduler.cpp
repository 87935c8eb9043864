#include "movix/model/poll_scheduler.h"

namespace movix {

PollScheduler::PollScheduler(platform::Clock& clock, PollThread thread)
    : m_Clock(clock), m_ThreadKind(thread), m_Timer(clock)
{
}

PollScheduler::~PollScheduler()
{
    {
        std::lock_guard lock(m_Lock);
        m_Stop = true;
        m_Timer.SetDueAt(m_Clock.SteadyNow());
        m_TimerDue.reset();
    }
    if (m_Thread.joinable())
        m_Thread.join();
}

void PollScheduler::Start()
{
    std::lock_guard lock(m_Lock);
    if (m_ThreadKind == PollThread::Caller || m_Thread.joinable() || m_Stop)
        return;
    m_Thread = std::thread([this] { Run(); });
}

platform::SteadyTime PollScheduler::Arm(PollClient& client, platform::SteadyTime due)
{
    std::lock_guard lock(m_Lock);
    return ArmLocked(client, due);
}

platform::SteadyTime PollScheduler::ArmAfter(PollClient& client, platform::Duration wait)
{
    std::lock_guard lock(m_Lock);
    return ArmLocked(client, m_Clock.DeadlineAfter(wait));
}

platform::SteadyTime PollScheduler::ArmLocked(PollClient& client, platform::SteadyTime due)
{
    const auto found = m_Entries.find(&client);
    if (found != m_Entries.end()) {
        // A lift that reports arms at every report; mostly its cycle is due sooner already.
        if (found->second->due <= due)
            return found->second->due;
        auto node = m_Schedule.extract(found->second);
        node.value().due = due;
        node.value().order = m_NextOrder++;
        found->second = m_Schedule.insert(std::move(node)).position;
    } else {
        m_Entries.emplace(&client, m_Schedule.insert(Entry{due, m_NextOrder++, &client}).first);
    }
    ArmTimerLocked();
    return due;
}

void PollScheduler::Cancel(PollClient& client)
{
    std::lock_guard lock(m_Lock);
    EraseLocked(client);
    ArmTimerLocked();
}

void PollScheduler::WaitIdle(const PollClient& client)
{
    std::unique_lock lock(m_Lock);
    m_Idle.wait(lock, [&] { return m_Running != &client || m_RunningOn == std::this_thread::get_id(); });
}

void PollScheduler::EraseLocked(const PollClient& client)
{
    const auto it = m_Entries.find(&client);
    if (it == m_Entries.end())
        return;
    m_Schedule.erase(it->second);
    m_Entries.erase(it);
}

void PollScheduler::ArmTimerLocked()
{
    const platform::SteadyTime due = m_Schedule.empty() ? platform::SteadyTime::max() : m_Schedule.begin()->due;
    // A timer set earlier than the earliest cycle is left: the thread then wakes once, finds
    // nothing due and sets it again, rather than setting the timer at each cancel.
    if (m_Stop || m_TimerDue == due || (m_TimerDue && *m_TimerDue < due))
        return;
    m_TimerDue = due;
    m_Timer.SetDueAt(due);
}

void PollScheduler::RunDue()
{
    std::unique_lock lock(m_Lock);
    while (!m_Stop && !m_Schedule.empty() && m_Schedule.begin()->due <= m_Clock.SteadyNow()) {
        PollClient* client = m_Schedule.begin()->client;
        m_Entries.erase(client);
        m_Schedule.erase(m_Schedule.begin());
        m_Running = client;
        m_RunningOn = std::this_thread::get_id();
        lock.unlock();
        client->RunPoll();
        lock.lock();
        m_Running = nullptr;
        m_RunningOn = {};
        m_Idle.notify_all();
    }
}

void PollScheduler::Run()
{
    for (;;) {
        RunDue();
        {
            std::lock_guard lock(m_Lock);
            if (m_Stop)
                return;
            ArmTimerLocked();
            m_Waiting = true;
        }
        m_Timer.Wait();
        std::lock_guard lock(m_Lock);
        m_Waiting = false;
        ++m_Wakes;
        // The signal is taken: the next wait needs the timer set again.
        m_TimerDue.reset();
    }
}

bool PollScheduler::IsWaiting(const PollClient& client) const
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Entries.find(&client);
    return m_Running != &client && it != m_Entries.end() && it->second->due > m_Clock.SteadyNow();
}

std::optional<platform::SteadyTime> PollScheduler::DueOf(const PollClient& client) const
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Entries.find(&client);
    if (it == m_Entries.end())
        return std::nullopt;
    return it->second->due;
}

std::size_t PollScheduler::Size() const
{
    std::lock_guard lock(m_Lock);
    return m_Schedule.size();
}

bool PollScheduler::Waiting() const
{
    std::lock_guard lock(m_Lock);
    return m_Waiting;
}

std::uint64_t PollScheduler::Wakes() const
{
    std::lock_guard lock(m_Lock);
    return m_Wakes;
}

} // namespace movix
