#include "core/bus/frame_queue.h"

bool CFrameQueue::Push(const CPackFrame& frame)
{
    std::lock_guard lock(m_Lock);
    m_Frames.push_back(frame);
    return true;
}

bool CFrameQueue::Pop(CPackFrame& frame)
{
    std::lock_guard lock(m_Lock);
    if (m_Frames.empty())
        return false;
    frame = m_Frames.front();
    m_Frames.pop_front();
    return true;
}

std::size_t CFrameQueue::Size() const
{
    std::lock_guard lock(m_Lock);
    return m_Frames.size();
}

void CFrameQueue::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Frames.clear();
}
