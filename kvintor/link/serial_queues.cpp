#include "kvintor/link/serial_queues.h"

void SerialOutQueue::Push(const Element& element)
{
    {
        std::lock_guard lock(m_Lock);
        m_Items.push_back(element);
    }
    m_Data.notify_one();
}

bool SerialOutQueue::Pop(Element& out)
{
    std::unique_lock lock(m_Lock);
    m_Data.wait(lock, [this] { return !m_Items.empty() || m_Woken; });
    if (m_Woken || m_Items.empty())
        return false;
    out = std::move(m_Items.front());
    m_Items.pop_front();
    return true;
}

bool SerialOutQueue::TryPop(Element& out)
{
    std::lock_guard lock(m_Lock);
    if (m_Items.empty() || m_Woken)
        return false;
    out = std::move(m_Items.front());
    m_Items.pop_front();
    return true;
}

void SerialOutQueue::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Items.clear();
}

void SerialOutQueue::Wake()
{
    {
        std::lock_guard lock(m_Lock);
        m_Woken = true;
    }
    m_Data.notify_all();
}

void SerialOutQueue::Restart()
{
    std::lock_guard lock(m_Lock);
    m_Woken = false;
}

std::size_t SerialOutQueue::Size() const
{
    std::lock_guard lock(m_Lock);
    return m_Items.size();
}

void ReceivedQueue::Push(const ReceivedFrame& frame)
{
    std::lock_guard lock(m_Lock);
    m_Items.push_back(frame);
}

bool ReceivedQueue::Pop(ReceivedFrame& out)
{
    std::lock_guard lock(m_Lock);
    if (m_Items.empty())
        return false;
    out = std::move(m_Items.front());
    m_Items.pop_front();
    return true;
}

bool ReceivedQueue::Pop(CPackFrame& out)
{
    ReceivedFrame item;
    if (!Pop(item))
        return false;
    out = item.frame;
    return true;
}

std::size_t ReceivedQueue::Size() const
{
    std::lock_guard lock(m_Lock);
    return m_Items.size();
}

void ReceivedQueue::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Items.clear();
}
