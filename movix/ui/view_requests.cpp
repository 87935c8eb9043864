#include "movix/ui/view_requests.h"

void CViewRequests::SetNotifier(std::function<void()> notify)
{
    std::lock_guard lock(m_Lock);
    m_Notify = std::move(notify);
}

void CViewRequests::Ask(int liftId, Piece piece)
{
    std::unique_lock lock(m_Lock);
    m_Batch.pieces[liftId] |= piece;
    Added(lock);
}

void CViewRequests::AskRepaint(bool fit)
{
    std::unique_lock lock(m_Lock);
    m_Batch.repaint = true;
    m_Batch.fit = m_Batch.fit || fit;
    Added(lock);
}

CViewRequests::Batch CViewRequests::Take(bool hold)
{
    std::lock_guard lock(m_Lock);
    Batch batch = std::move(m_Batch);
    m_Batch = {};
    m_Notified = hold && !batch.Empty();
    return batch;
}

void CViewRequests::Added(std::unique_lock<std::mutex>& lock)
{
    if (m_Notified) {
        return;
    }
    m_Notified = true;
    const std::function<void()> notify = m_Notify;
    lock.unlock();
    if (notify) {
        notify();
    }
}
