#include "kvintor/link/queue_out.h"

#include "kvintor/link/bus_logs.h"
#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include <algorithm>
#include <cstdio>

SendBatch::Result SendBatch::ResultLocked() const
{
    if (m_Failed)
        return Result::Failed;
    if (m_Parts > 0 || !m_Used)
        return Result::Pending;
    return Result::Delivered;
}

SendBatch::Result SendBatch::Get() const
{
    std::lock_guard lock(m_Lock);
    return ResultLocked();
}

SendBatch::Result SendBatch::Wait(platform::Clock& clock, platform::Duration limit) const
{
    std::unique_lock lock(m_Lock);
    const platform::SteadyTime until = clock.DeadlineAfter(limit);
    while (ResultLocked() == Result::Pending && clock.SteadyNow() < until)
        clock.WaitUntil(m_Done, lock, until);
    return ResultLocked();
}

void SendBatch::Cancel()
{
    std::lock_guard lock(m_Lock);
    m_Failed = true;
    m_Done.notify_all();
}

bool SendBatch::Over() const
{
    {
        std::lock_guard lock(m_Lock);
        if (m_Failed)
            return true;
    }
    return m_Group && m_Group->Over();
}

bool SendBatch::Queued() const
{
    std::lock_guard lock(m_Lock);
    return m_Used;
}

void SendBatch::AddPart()
{
    std::lock_guard lock(m_Lock);
    ++m_Parts;
    m_Used = true;
}

void SendBatch::Settle(bool ok)
{
    {
        std::lock_guard lock(m_Lock);
        if (!ok)
            m_Failed = true;
        if (m_Parts > 0)
            --m_Parts;
        if (m_Parts == 0 || m_Failed)
            m_Done.notify_all();
    }
    if (!ok && m_Group)
        m_Group->Cancel();
}

CQueueOut::CQueueOut(SerialOutQueue& out, const BusTiming& timing, platform::Clock& clock)
    : m_Out(out), m_Timing(timing), m_Clock(clock)
{
    m_Current.InitHeader(0, 0, CPackFrame::kNoKind);
}

CQueueOut::~CQueueOut() { Stop(); }

int CQueueOut::NextIdent()
{
    m_IdentCounter = (m_IdentCounter + 1) % 64;
    if (m_IdentCounter == 0)
        m_IdentCounter = 1;
    return m_IdentCounter;
}

bool CQueueOut::Start(int station)
{
    {
        std::lock_guard lock(m_Lock);
        if (m_Running)
            return true;
        m_Station = station;
        m_Pending.clear();
        m_Outstanding = false;
        m_CopyUnsent = false;
        m_SendCount = m_Timing.transmissions;
        m_TimerDue = platform::SteadyTime::max();
        // A station that restarted while we were away may begin its idents anywhere.
        m_StationIdent = kNoIdent;
        m_MarkSent = true;
        m_Running = true;
    }
    int error = 0;
    const char* failed = nullptr;
    if (!m_PutThread.Start([this] { PutThread(); }, error))
        failed = "Error start PutProc";
    else if (!m_TimerThread.Start([this] { TimerThread(); }, error))
        failed = "Error start TimerProc";
    if (failed == nullptr)
        return true;
    Stop();
    if (m_Log != nullptr)
        m_Log->WriteError(failed, error, true);
    return false;
}

bool CQueueOut::IsRunning() const
{
    std::lock_guard lock(m_Lock);
    return m_Running;
}

void CQueueOut::Stop()
{
    std::deque<Element> dropped;
    {
        std::lock_guard lock(m_Lock);
        if (!m_Running && !m_PutThread.Running() && !m_TimerThread.Running())
            return;
        m_Running = false;
        dropped.swap(m_Pending);
        if (m_Outstanding)
            SettleCurrentLocked(!m_CurrentAcknowledged);
        m_Outstanding = false;
        m_SendCount = m_Timing.transmissions;
        m_TimerDue = platform::SteadyTime::max();
    }
    for (auto& e : dropped)
        if (e.batch)
            e.batch->Settle(false);
    m_PutWake.notify_all();
    m_TimerWake.notify_all();
    char name[48];
    std::snprintf(name, sizeof name, "CQueueOut(%d)::", m_Station);
    kvintor::JoinReporting(m_TimerThread, std::string(name) + "m_hTimerThread", m_Log, m_Clock, m_Timing.joinReport);
    kvintor::JoinReporting(m_PutThread, std::string(name) + "m_hPutThread", m_Log, m_Clock, m_Timing.joinReport);
}

bool CQueueOut::Push(const CPackFrame& frame, bool acknowledged, std::shared_ptr<SendBatch> batch)
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_Running)
            return false;
        if (batch && batch->Over())
            return true; // its owner gave up on it: nothing more of it goes out
        if (batch)
            batch->AddPart();
        m_Pending.push_back({frame, acknowledged, std::move(batch)});
    }
    m_PutWake.notify_all();
    return true;
}

bool CQueueOut::IsIdle() const
{
    std::lock_guard lock(m_Lock);
    return !m_Outstanding && m_Pending.empty();
}

bool CQueueOut::Quiet() const
{
    std::lock_guard lock(m_Lock);
    if (!m_Running)
        return true;
    const bool putIdle = m_Outstanding || m_Pending.empty();
    const bool timerIdle = !m_Outstanding || m_TimerDue > m_Clock.SteadyNow();
    return putIdle && timerIdle;
}

platform::SteadyTime CQueueOut::TimerDue() const
{
    std::lock_guard lock(m_Lock);
    return m_Outstanding ? m_TimerDue : platform::SteadyTime::max();
}

void CQueueOut::SettleCurrentLocked(bool ok)
{
    for (auto& b : m_Riding)
        b->Settle(ok);
    m_Riding.clear();
}

void CQueueOut::DropOverLocked()
{
    for (auto it = m_Pending.begin(); it != m_Pending.end();) {
        if (it->batch && it->batch->Over()) {
            it->batch->Settle(false);
            it = m_Pending.erase(it);
        } else {
            ++it;
        }
    }
}

bool CQueueOut::CurrentAbandonedLocked() const
{
    if (m_CurrentUnowned || m_Riding.empty())
        return false;
    return std::all_of(m_Riding.begin(), m_Riding.end(), [](const auto& b) { return b->Over(); });
}

void CQueueOut::FireLocked()
{
    m_TimerDue = m_Clock.SteadyNow();
    m_TimerWake.notify_all();
}

void CQueueOut::PutThread()
{
    std::unique_lock lock(m_Lock);
    while (m_Running) {
        m_PutWake.wait(lock, [this] { return !m_Running || (!m_Outstanding && !m_Pending.empty()); });
        if (!m_Running)
            break;
        DropOverLocked();
        if (m_Pending.empty())
            continue;

        Element first = std::move(m_Pending.front());
        m_Pending.pop_front();
        m_Current = first.frame;
        m_CurrentAcknowledged = first.acknowledged;
        if (first.acknowledged) {
            m_SendCount = 0; // the first copy counts when it is handed on
            m_Awaited = NextIdent();
            m_Current.SetIdent(m_Awaited);
        } else {
            m_SendCount = m_Timing.transmissions;
            m_Awaited = 0;
            m_Current.RemoveIdent();
        }
        m_CurrentUnowned = !first.batch;
        if (first.batch)
            m_Riding.push_back(first.batch); // its element's part moves to the transmission

        // Later elements of the same kind ride along as far as they fit.
        const auto isEmpty = [](const Element& e) { return e.frame.Length() <= (e.frame.HasIdent() ? 2 : 1); };
        for (auto it = m_Pending.begin(); it != m_Pending.end();) {
            if (it->acknowledged != first.acknowledged || isEmpty(*it)) {
                ++it;
                continue;
            }
            if (!m_Current.MergeFrom(it->frame))
                break;
            if (!it->batch)
                m_CurrentUnowned = true;
            if (!isEmpty(*it)) {
                if (it->batch) {
                    it->batch->AddPart();
                    m_Riding.push_back(it->batch);
                }
                break;
            }
            if (it->batch)
                m_Riding.push_back(it->batch);
            it = m_Pending.erase(it);
        }

        if (!m_MarkSent && m_StationIdent != kNoIdent)
            m_MarkSent = m_Current.AddMark(m_StationIdent);
        if (m_MarkSent) {
            // Mark-only elements waiting behind have had their work done by this frame.
            for (auto it = m_Pending.begin(); it != m_Pending.end();) {
                if (isEmpty(*it)) {
                    if (it->batch)
                        it->batch->Settle(true);
                    it = m_Pending.erase(it);
                } else {
                    ++it;
                }
            }
        }

        const bool empty = m_Current.Length() <= 1;
        if (empty) {
            // Nothing to say and the mark already went out: nothing to send.
            SettleCurrentLocked(true);
            continue;
        }
        m_Outstanding = true;
        SendCopyLocked();
        if (m_Current.IsMarkOnly())
            FireLocked(); // nothing to wait for
    }
}

void CQueueOut::SendCopyLocked()
{
    if (m_CurrentAcknowledged)
        ++m_SendCount;
    m_CopyUnsent = true;
    m_TimerDue = platform::SteadyTime::max(); // armed when the copy has left the line
    const unsigned copy = ++m_CopySerial;
    m_Out.Push({m_Current, m_CurrentAcknowledged, [this, copy] { OnCopyOnWire(copy); }});
}

void CQueueOut::OnCopyOnWire(unsigned copy)
{
    std::lock_guard lock(m_Lock);
    if (!m_Running || !m_Outstanding || copy != m_CopySerial || !m_CopyUnsent)
        return;
    m_CopyUnsent = false;
    if (m_TimerDue == platform::SteadyTime::max())
        m_TimerDue = m_Clock.DeadlineAfter(m_Timing.resend);
    m_TimerWake.notify_all();
}

void CQueueOut::TimerThread()
{
    std::unique_lock lock(m_Lock);
    while (m_Running) {
        if (m_TimerDue == platform::SteadyTime::max()) {
            m_TimerWake.wait(lock, [this] { return !m_Running || m_TimerDue != platform::SteadyTime::max(); });
            continue;
        }
        if (m_Clock.SteadyNow() < m_TimerDue) {
            m_Clock.WaitUntil(m_TimerWake, lock, m_TimerDue);
            continue;
        }
        m_TimerDue = platform::SteadyTime::max();
        if (!m_Outstanding)
            continue;
        const bool awaited = m_CurrentAcknowledged && m_Awaited != 0;
        if (!awaited || m_SendCount >= m_Timing.transmissions) {
            // Given up only here: the last copy was on the line for the whole wait.
            SettleCurrentLocked(!awaited);
            m_Awaited = 0;
            m_SendCount = m_Timing.transmissions;
            m_Outstanding = false;
            m_PutWake.notify_all();
            if (awaited && m_Log != nullptr) {
                const std::string text =
                    kvintor::FormatNumbers(kvintor::LoadString(kvintor::ids::kGivenUp), {m_Station});
                const CPackFrame frame = m_Current;
                lock.unlock();
                m_Log->WriteDump(text, frame.Bytes(), false);
                lock.lock();
            }
            continue;
        }
        if (CurrentAbandonedLocked()) {
            // Everything in it belongs to batches that are over: not sent again, not logged.
            SettleCurrentLocked(false);
            m_SendCount = m_Timing.transmissions;
            m_Awaited = 0;
            m_Outstanding = false;
            m_PutWake.notify_all();
            continue;
        }
        if (!m_MarkSent && m_StationIdent != kNoIdent)
            m_MarkSent = m_Current.AddMark(m_StationIdent);
        SendCopyLocked();
    }
}

void CQueueOut::OnMark(int mark)
{
    std::lock_guard lock(m_Lock);
    if (!m_Running || !m_Outstanding)
        return;
    const bool awaited = m_CurrentAcknowledged && m_Awaited != 0;
    if (!awaited || mark == m_Awaited) {
        // Acknowledged, whatever went out meanwhile; or nothing awaited: the station spoke,
        // the queue may go on.
        m_Awaited = 0;
        m_SendCount = m_Timing.transmissions;
        FireLocked();
        return;
    }
    // A frame without our mark: send again now, unless the last copy is still waiting for
    // the line (it is the resend) or the last copy went out.
    if (CurrentAbandonedLocked()) {
        FireLocked(); // the timer lets it go
        return;
    }
    if (m_CopyUnsent || m_SendCount >= m_Timing.transmissions)
        return;
    if (!m_MarkSent && m_StationIdent != kNoIdent)
        m_MarkSent = m_Current.AddMark(m_StationIdent);
    SendCopyLocked();
}

bool CQueueOut::OnIdent(int ident)
{
    bool changed = false;
    bool pushMark = false;
    {
        std::lock_guard lock(m_Lock);
        changed = ident != m_StationIdent;
        m_StationIdent = ident;
        m_MarkSent = false;
        pushMark = m_Running && m_Pending.empty();
    }
    if (pushMark) {
        CPackFrame markOnly;
        markOnly.InitHeader(m_Own, m_Station, CPackFrame::kNoKind);
        Push(markOnly, false);
    }
    return changed;
}

void CQueueOut::ResetStationIdent()
{
    std::lock_guard lock(m_Lock);
    m_StationIdent = kNoIdent;
}
