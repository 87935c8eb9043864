#include "movix/model/wait_frame_queue.h"

#include <chrono>

CWaitFrameQueue::CWaitFrameQueue() : CWaitFrameQueue([] { return std::chrono::system_clock::now(); }) { }

CWaitFrameQueue::CWaitFrameQueue(Clock clock) : m_Clock(std::move(clock)) { }

bool CWaitFrameQueue::Push(const CPackFrame& frame)
{
    {
        std::lock_guard lock(m_Lock);
        m_Frames.push_back(frame);
        m_Frames.back().SetTimeStamp(m_Clock());
    }
    m_NotEmpty.notify_one();
    return true;
}

bool CWaitFrameQueue::Pop(CPackFrame& frame)
{
    std::unique_lock lock(m_Lock);
    m_NotEmpty.wait(lock, [this] { return !m_Frames.empty(); });
    frame.Assign(m_Frames.front());
    m_Frames.pop_front();
    return true;
}

bool CWaitFrameQueue::TryPop(CPackFrame& frame)
{
    std::lock_guard lock(m_Lock);
    if (m_Frames.empty())
        return false;
    frame.Assign(m_Frames.front());
    m_Frames.pop_front();
    return true;
}

std::size_t CWaitFrameQueue::Size() const
{
    std::lock_guard lock(m_Lock);
    return m_Frames.size();
}

void CWaitFrameQueue::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Frames.clear();
}
