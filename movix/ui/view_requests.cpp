#include "movix/ui/view_requests.h"

#include <algorithm>

namespace {

bool ById(const std::pair<int, unsigned>& item, int id) noexcept { return item.first < id; }

} // namespace

void CViewRequests::Pieces::Add(int liftId, unsigned piece)
{
    const auto at = std::lower_bound(m_Items.begin(), m_Items.end(), liftId, ById);
    if (at != m_Items.end() && at->first == liftId) {
        at->second |= piece;
    } else {
        m_Items.insert(at, {liftId, piece});
    }
}

unsigned CViewRequests::Pieces::Of(int liftId) const noexcept
{
    const auto at = std::lower_bound(m_Items.begin(), m_Items.end(), liftId, ById);
    return at != m_Items.end() && at->first == liftId ? at->second : 0;
}

void CViewRequests::SetNotifier(std::function<void()> notify)
{
    std::lock_guard lock(m_Lock);
    m_Notify = std::move(notify);
}

void CViewRequests::Ask(int liftId, Piece piece)
{
    std::unique_lock lock(m_Lock);
    m_Batch.pieces.Add(liftId, piece);
    Added(lock);
}

void CViewRequests::AskRepaint(bool fit)
{
    std::unique_lock lock(m_Lock);
    m_Batch.repaint = true;
    m_Batch.fit = m_Batch.fit || fit;
    Added(lock);
}

void CViewRequests::Take(Batch& batch, bool hold)
{
    batch.pieces.clear();
    std::lock_guard lock(m_Lock);
    std::swap(batch.pieces, m_Batch.pieces);
    batch.repaint = std::exchange(m_Batch.repaint, false);
    batch.fit = std::exchange(m_Batch.fit, false);
    m_Notified = hold && !batch.Empty();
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
