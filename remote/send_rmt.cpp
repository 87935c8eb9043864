#include "remote/send_rmt.h"

#include "core/bus/error_xml.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace {

constexpr int kTakeTries = 1000;

#if defined(__x86_64__) || defined(__i386__)
inline void CpuRelax() noexcept { __builtin_ia32_pause(); }
#else
inline void CpuRelax() noexcept { }
#endif

// A thread that puts many packets in a row holds the queue lock again at once each time, and
// the receive thread holds it while it merges the heads: a thread that sleeps on it waits for
// the whole run, and the one that lets it go pays for the wake-up. Trying for a moment first
// takes it in one of the gaps. On one processor the holder cannot let go while this one spins.
void LockQueue(std::mutex& lock)
{
    static const int tries = std::thread::hardware_concurrency() > 1 ? kTakeTries : 0;
    for (int i = 0; i < tries; ++i) {
        if (lock.try_lock())
            return;
        CpuRelax();
    }
    lock.lock();
}

} // namespace

// --- Window -----------------------------------------------------------------------------

CRemoteWind::CRemoteWind(CSendRmt& owner) : m_Owner(owner) { }

CRemoteWind::~CRemoteWind()
{
    m_Running = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_StopRequested = true;
    }
    m_Changed.notify_all();
    m_TimerWake.notify_all();
    m_Thread.Join();
}

void CRemoteWind::Start()
{
    if (m_Running.load())
        return;
    m_Thread.Join();
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_StopRequested = false;
    }
    m_Running = true;
    if (int code = 0; !m_Thread.Start([this] { TimerProc(); }, code)) {
        m_Running = false;
        if (code == 0 || code == 1)
            m_Owner.LogText("Error start TimerProc for socket", code);
        else
            m_Owner.LogError("Error start TimerProc for socket", code);
    }
}

void CRemoteWind::Stop()
{
    if (!m_Running.load())
        return;
    m_Running = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_StopRequested = true;
    }
    m_Changed.notify_all();
    m_TimerWake.notify_all();
    m_Thread.Join(kThreadReportInterval, [this] { m_Owner.ThreadNotEnding("Not stopped CRemoteWind::TimerProc"); });
}

void CRemoteWind::TimerProc()
{
    platform::Clock& clock = m_Owner.GetClock();
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        auto next = clock.SteadyNow() + std::chrono::milliseconds(kTickMs);
        while (m_Running.load() && !m_StopRequested) {
            clock.WaitUntil(m_TimerWake, lock, next);
            if (!m_Running.load() || m_StopRequested)
                break;
            // A clock that jumped ahead gets its ticks one after the other.
            int ticks = 0;
            while (clock.SteadyNow() >= next && ticks < 1000) {
                lock.unlock();
                Tick();
                lock.lock();
                next += std::chrono::milliseconds(kTickMs);
                ++ticks;
            }
            if (ticks == 1000)
                next = clock.SteadyNow() + std::chrono::milliseconds(kTickMs);
        }
    }
}

void CRemoteWind::Tick()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (std::size_t i = 0; i < m_Entries.size(); ++i) {
        Entry& e = m_Entries[i];
        if (e.sends >= kMaxSends)
            continue;
        e.timerMs -= kTickMs;
        if (e.timerMs <= 0) {
            m_Owner.SendSocket(e.packet);
            e.timerMs = kResendMs;
            ++e.sends;
        }
    }
    RemoveFinished(true);
    HandOver();
    if (m_Owner.IsRunning() && !m_Owner.IsStopping())
        Pump();
    lock.unlock();
    m_Changed.notify_all();
}

void CRemoteWind::RemoveFinished(bool countFailures)
{
    while (!m_Entries.empty() && m_Entries.front().sends >= kMaxSends) {
        if (countFailures && m_Entries.front().packet.IsDataPacket())
            m_Owner.AddFailure();
        m_Entries.pop_front();
    }
}

bool CRemoteWind::SendNow(CPackRmt& packet)
{
    if (!packet.IsDataPacket()) {
        packet.ClearIdent();
        return m_Owner.SendSocket(packet);
    }
    packet.SetIdent(m_Owner.NextIdent());
    const bool ok = m_Owner.SendSocket(packet);
    if (ok)
        m_Entries.push_back(Entry{packet, 1, kResendMs});
    return ok;
}

bool CRemoteWind::HandOver()
{
    bool sent = false;
    while (!m_Waiting.empty() && HasRoom()) {
        Waiting* w = m_Waiting.front();
        m_Waiting.pop_front();
        w->result = SendNow(*w->packet);
        w->done = true;
        sent = true;
    }
    return sent;
}

bool CRemoteWind::Send(CPackRmt& packet)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    const bool data = packet.IsDataPacket();
    // A control packet is not kept, so the close packet and (while stopping) every control
    // packet go out without waiting for room; a data packet still waiting when the sender
    // stops is dropped with the rest of the queue.
    const bool bypass = !data && (packet.Type() == CPackRmt::kTypeClose || m_Owner.IsStopping());
    if (bypass || (HasRoom() && m_Waiting.empty()))
        return SendNow(packet);
    Waiting w{&packet};
    m_Waiting.push_back(&w);
    m_Changed.wait(lock, [&] { return w.done || m_Owner.IsStopping(); });
    if (w.done)
        return w.result;
    std::erase(m_Waiting, &w);
    if (!HasRoom() && data)
        return false;
    return SendNow(packet);
}

void CRemoteWind::SendQueued()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        CPackRmt packet;
        switch (m_Owner.TakeHead(packet, HasRoom() && m_Waiting.empty())) {
        case CSendRmt::Take::Taken:
            SendNow(packet);
            return;
        case CSendRmt::Take::Empty:
            return;
        case CSendRmt::Take::Dropped:
            continue;
        case CSendRmt::Take::Wait:
            break;
        }
        m_Changed.wait(lock, [&] { return (HasRoom() && m_Waiting.empty()) || m_Owner.IsStopping(); });
    }
}

void CRemoteWind::Pump()
{
    if (!HasRoom() || !m_Waiting.empty())
        return;
    // All the free places at once: one pass over the queue under its lock.
    CPackRmt packets[kSize];
    const int n = m_Owner.TakeHeads(packets, kSize - static_cast<int>(m_Entries.size()));
    for (int i = 0; i < n; ++i)
        SendNow(packets[i]);
}

bool CRemoteWind::TrySend(CPackRmt& packet)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!HasRoom() || !m_Waiting.empty())
        return false;
    SendNow(packet);
    return true;
}

void CRemoteWind::Acknowledge(const std::uint8_t* idents, int n, bool refillLater)
{
    if (n < 1)
        return;
    bool wake;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (std::size_t j = 0; j < m_Entries.size(); ++j) {
            Entry& e = m_Entries[j];
            for (int i = 0; i < n; ++i) {
                if (e.packet.Ident() == idents[i]) {
                    e.sends = kMaxSends;
                    m_Owner.ResetFailures();
                }
            }
        }
        RemoveFinished(false);
        wake = HandOver() || !refillLater;
    }
    if (wake)
        m_Changed.notify_all();
}

void CRemoteWind::Refill()
{
    bool wake;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_Owner.IsRunning() || m_Owner.IsStopping())
            return;
        Pump();
        // Only a place the queue could not fill is left to the send thread.
        wake = HasRoom();
    }
    if (wake)
        m_Changed.notify_all();
}

int CRemoteWind::Size() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return static_cast<int>(m_Entries.size());
}

std::vector<int> CRemoteWind::Idents() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<int> idents;
    for (std::size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].sends < kMaxSends)
            idents.push_back(m_Entries[i].packet.Ident());
    return idents;
}

void CRemoteWind::WakeForStop()
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
    }
    m_Changed.notify_all();
}

// --- Sender -----------------------------------------------------------------------------

CSendRmt::CSendRmt(std::uint32_t ip, int port, platform::Clock& clock)
    : m_Clock(clock), m_Ip(ip), m_Port(port), m_Random(std::make_unique<RmtDefaultRandom>()), m_Window(*this)
{
}

CSendRmt::~CSendRmt()
{
    Halt();
    m_Key.Wipe();
}

void CSendRmt::Halt()
{
    m_Stopping = true;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Queue.clear();
        m_Running = false;
    }
    m_QueueNotEmpty.notify_all();
    m_Window.WakeForStop();
    m_Thread.Join();
    m_Window.Stop();
}

void CSendRmt::Lock(std::unique_lock<std::mutex>& lock, const char*)
{
    LockQueue(*lock.mutex());
    lock = std::unique_lock<std::mutex>(*lock.mutex(), std::adopt_lock);
}

void CSendRmt::ThreadNotEnding(const std::string&) { }

void CSendRmt::LogSent(std::uint32_t, int, const std::uint8_t*, int) { }

void CSendRmt::SetPeer(std::uint32_t ip, int port) noexcept
{
    m_Ip = ip;
    m_Port = port;
}

void CSendRmt::SetKey(std::string_view user, std::string_view password, const LinkKeyBase& base)
{
    LinkKey key = MakeLinkKey(user, password, base);
    SetKey(key);
    WipeBytes(key.data(), key.size());
}

void CSendRmt::SetKey(const LinkKey& key) { m_Key.Set(key.data()); }

void CSendRmt::SetRandom(std::unique_ptr<RmtRandom> random)
{
    std::lock_guard<std::mutex> guard(m_RandomLock);
    if (random)
        m_Random = std::move(random);
}

void CSendRmt::ResetFailures() noexcept
{
    m_Failures = 0;
    m_LostReported = false;
}

int CSendRmt::NextIdent() noexcept
{
    m_IdentCounter = m_IdentCounter % 255 + 1;
    return m_IdentCounter;
}

void CSendRmt::Start()
{
    m_Thread.Join();
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        ForgetReceived();
    }
    m_Stopping = false;
    m_Running = true;
    if (int code = 0; !m_Thread.Start([this] { PutProc(); }, code)) {
        m_Running = false;
        throw ErrorXML("Error start CSendRmt::PutProc from socket", code);
    }
    m_Window.Start();
}

bool CSendRmt::PutLocked(const CPackRmt& packet)
{
    bool report = false;
    if (m_Queue.size() <= kQueueLimit / 2) {
        m_Dropping = false;
    } else if (m_Queue.size() >= kQueueLimit) {
        // The oldest pack packet in queue order: the one that would have gone first.
        std::size_t drop = 0;
        while (drop < m_Queue.size() && !m_Queue[drop].HasRecords())
            ++drop;
        if (drop != m_Queue.size()) {
            m_Queue.erase(drop);
            m_DroppedPacks.fetch_add(1);
            report = !m_Dropping;
            m_Dropping = true;
        }
    }
    // The queue is in priority order, so the place before the first greater priority is the
    // one after the last that is not greater; from the back it is found at once when, as
    // usual, the queued packets share the new one's priority.
    std::size_t at = m_Queue.size();
    while (at > 0 && m_Queue[at - 1].Priority() > packet.Priority())
        --at;
    m_Queue.insert(at, packet).Rewind();
    return report;
}

bool CSendRmt::Put(const CPackRmt& packet, bool takeLock)
{
    if (takeLock && m_Failures.load() > kLostAfter && packet.Type() != CPackRmt::kTypeClose) {
        if (!m_LostReported.exchange(true))
            RemoteLost(m_Ip.load(), m_Port.load());
    }
    bool dropped;
    if (takeLock) {
        std::unique_lock<std::mutex> lock(m_Lock, std::defer_lock);
        Lock(lock, "CSendRmt::Put");
        dropped = PutLocked(packet);
    } else {
        dropped = PutLocked(packet);
    }
    m_QueueNotEmpty.notify_all();
    // Outside the lock when it was taken here; a caller that holds it puts only a carrier
    // into an empty queue, which drops nothing.
    if (dropped)
        LogText("CSendRmt::Put: очередь отправки полна, самые старые пакеты шины отброшены", 0);
    return true;
}

void CSendRmt::ClearQueue()
{
    std::unique_lock<std::mutex> lock(m_Lock, std::defer_lock);
    Lock(lock, "CSendRmt::Clear");
    m_Queue.erase_if([](const CPackRmt& p) { return !p.KeepOnClear(); });
}

void CSendRmt::Clear()
{
    bool pending;
    {
        std::unique_lock<std::mutex> lock(m_Lock, std::defer_lock);
        Lock(lock, "CSendRmt::Clear");
        m_Queue.clear();
        pending = AckPending();
        // Close packets carry no acks: a carrier goes first.
        if (pending) {
            CPackRmt carrier;
            carrier.InitCommand(0);
            PutLocked(carrier);
        }
    }
    CPackRmt close;
    close.InitType(CPackRmt::kTypeClose);
    Put(close, true);
}

void CSendRmt::Stop()
{
    m_Stopping = true;
    m_Window.WakeForStop();
    if (m_Running.load()) {
        Clear();
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Running = false;
        }
        m_QueueNotEmpty.notify_all();
        m_Thread.Join(kThreadReportInterval, [this] { ThreadNotEnding("Not stopped CSendRmt::PutProc"); });
    }
    m_Window.Stop();
    std::lock_guard<std::mutex> guard(m_Lock);
    ForgetReceived();
}

void CSendRmt::ForgetReceived() noexcept
{
    m_Received.clear();
    m_Numberings.clear();
    m_Taken.reset();
    CountAcksDue();
}

bool CSendRmt::IsTaken(int ident, std::uint64_t content) const noexcept
{
    if (content == 0 || !m_Taken)
        return false;
    const auto& digests = m_Taken->digests[static_cast<std::size_t>(ident & 0xFF)];
    return std::find(digests.begin(), digests.end(), content) != digests.end();
}

void CSendRmt::RememberTaken(int ident, std::uint64_t content, const Numbering& on)
{
    if (!m_Taken)
        m_Taken = std::make_unique<TakenContents>();
    const auto i = static_cast<std::size_t>(ident & 0xFF);
    m_Taken->last[i] = {content, on.id, on.takes, false};
    if (content == 0 || IsTaken(ident, content))
        return;
    m_Taken->digests[i][m_Taken->next[i]] = content;
    m_Taken->next[i] = static_cast<std::uint8_t>((m_Taken->next[i] + 1) % kSeenPerIdent);
}

void CSendRmt::MergeNumberings(Numbering& on)
{
    // Two numberings that have come within reach of each other are one: a peer cannot have two
    // streams of packets in flight at the same idents, and acks there must be judged as one.
    const auto gap = [](int from, int to) { return (to - from + 255) % 255; };
    for (std::size_t i = 0; i < m_Numberings.size();) {
        Numbering& m = m_Numberings[i];
        const bool near = &m != &on &&
            (gap(on.low, m.newest) <= kAheadReach || gap(m.low, on.newest) <= kAheadReach ||
             gap(m.newest, on.low) <= CRemoteWind::kSize || gap(on.newest, m.low) <= CRemoteWind::kSize);
        if (!near) {
            ++i;
            continue;
        }
        // The one ahead gives the newest; the span reaches back as far as the reach allows.
        const bool mAhead = gap(on.newest, m.newest) <= kAheadReach && m.newest != on.newest;
        const int newest = mAhead ? m.newest : on.newest;
        const int lowOn = gap(on.low, newest) <= kAheadReach ? on.low : newest;
        const int lowM = gap(m.low, newest) <= kAheadReach ? m.low : newest;
        on.low = gap(lowOn, newest) >= gap(lowM, newest) ? lowOn : lowM;
        on.newest = newest;
        on.last = std::max(on.last, m.last);
        // The takes of the other count as this one's, as lately as they were there, but marked:
        // a resend of such a packet is a duplicate, while a copy of another content there is no
        // ack's business (the peer's own packet at that ident may not be taken yet).
        if (m_Taken) {
            std::uint64_t shift = 0;
            for (const auto& last : m_Taken->last)
                if (last.numbering == m.id && m.takes - last.take > on.takes)
                    shift = std::max(shift, m.takes - last.take - on.takes);
            for (auto& last : m_Taken->last) {
                if (last.numbering == on.id) {
                    last.take += shift;
                } else if (last.numbering == m.id) {
                    last.take = on.takes + shift - (m.takes - last.take);
                    last.numbering = on.id;
                    last.folded = true;
                }
            }
            on.takes += shift;
        }
        const std::uint64_t id = on.id;
        m_Numberings.erase(m_Numberings.begin() + static_cast<std::ptrdiff_t>(i));
        // `on` may have moved with the erase.
        for (auto& n : m_Numberings)
            if (n.id == id)
                return MergeNumberings(n);
        return;
    }
}

CSendRmt::Ident CSendRmt::MngIdentInp(int ident, std::uint64_t content)
{
    std::unique_lock<std::mutex> lock(m_Lock, std::defer_lock);
    Lock(lock, "CSendRmt::MngIdentInp");
    const auto now = m_Clock.SteadyNow();
    std::erase_if(m_Numberings, [&](const Numbering& n) { return now - n.last >= std::chrono::milliseconds(kLiveMs); });
    // How far behind `from` the ident is in the peer's numbering (1..255, 1 after 255);
    // 255 - behind is how far ahead.
    const auto behind = [&](int from) { return (from - ident + 255) % 255; };
    constexpr int window = CRemoteWind::kSize;
    // A numbering spans its idents from `low` to its newest: 0 after a step of the window, more
    // after a step further ahead, which may have passed packets of the peer still to come.
    const auto span = [](const Numbering& n) { return (n.newest - n.low + 255) % 255; };
    const auto isWithin = [&](const Numbering& n) { return behind(n.newest) < span(n) + window; };
    const auto aheadOf = [&](const Numbering& n) { return (255 - behind(n.newest)) % 255; };
    Numbering* within = nullptr;   // 0..6 behind the span
    Numbering* ahead = nullptr;    // 1..kAheadReach ahead of the newest
    Numbering* behindBy = nullptr; // up to kAheadReach behind the newest, past the span
    for (auto& n : m_Numberings) {
        if (isWithin(n))
            within = within != nullptr ? within : &n;
        else if (aheadOf(n) >= 1 && aheadOf(n) <= kAheadReach)
            ahead = ahead != nullptr ? ahead : &n;
        else if (behind(n.newest) <= kAheadReach)
            behindBy = behindBy != nullptr ? behindBy : &n;
    }
    // Taken lately in a numbering: among its last two windows of packets taken, so in this
    // turn of its idents; only then can the peer still resend it. An ack is safe where no
    // numbering followed may have a packet with this ident in flight that was not taken.
    const TakenContents::Last* last = m_Taken ? &m_Taken->last[static_cast<std::size_t>(ident & 0xFF)] : nullptr;
    const auto takenIn = [&](const Numbering& n, bool folded) {
        return last != nullptr && last->numbering == n.id && n.takes - last->take < 2 * window &&
            (folded || !last->folded);
    };
    // Safe for a resend of the packet taken last there, and for anything else.
    bool safeResend = true;
    bool safe = true;
    for (const auto& n : m_Numberings) {
        const bool near = isWithin(n) || (aheadOf(n) >= 1 && aheadOf(n) <= kAheadReach);
        safeResend = safeResend && (!near || takenIn(n, true));
        safe = safe && (!near || takenIn(n, false));
    }
    const auto arm = [&](bool copy) {
        ReceivedIdent* listed = nullptr;
        for (auto& r : m_Received)
            if (r.ident == ident && r.copy == copy)
                listed = &r;
        if (listed != nullptr && (copy || listed->content == content)) {
            listed->ackSent = false;
        } else {
            // Copies never push a packet taken out of the list, nor each other past its size.
            const auto kind = [&](const ReceivedIdent& e) { return e.copy == copy; };
            if (std::count_if(m_Received.begin(), m_Received.end(), kind) >= kIdentListSize)
                m_Received.erase(std::find_if(m_Received.begin(), m_Received.end(), kind));
            m_Received.push_back({static_cast<std::uint8_t>(ident), false, content, copy});
        }
        CountAcksDue();
    };
    const bool lately =
        std::any_of(m_Numberings.begin(), m_Numberings.end(), [&](const Numbering& n) { return takenIn(n, true); });
    if (lately && last->content == content && safeResend) {
        arm(false);
        return Ident::Duplicate;
    }
    // A peer that sends the same content again and again (an idle console's keep-alive)
    // meets its own earlier packet at the ident it has reached: what it has just sent is taken.
    bool elsewhere = false;
    bool here = false;
    for (const auto& r : m_Received) {
        if (r.copy || r.content != content)
            continue;
        (r.ident == ident ? here : elsewhere) = true;
    }
    const bool repeated = ahead != nullptr && aheadOf(*ahead) <= window && elsewhere && !here;
    if (IsTaken(ident, content) && !repeated) {
        // An ack for an ident the peer may still have in flight, not taken, would finish that
        // packet.
        if (safe)
            arm(true);
        return Ident::Seen;
    }
    // A step of the window ahead of one numbering is the newest of that one even where it lies
    // within reach behind another's span: the take brings the two within reach, and the other
    // is folded into it.
    const bool stepAhead = ahead != nullptr && aheadOf(*ahead) <= window;
    Numbering* on = within != nullptr && !stepAhead ? within : ahead;
    if (on == ahead && on != nullptr) {
        // A step of the window leaves the span at the newest before it; a longer one (the peer
        // after packets given up, or a copy of an earlier session) keeps the idents it passed
        // within, as long as the span stays in reach.
        const int step = aheadOf(*on);
        const bool keep = step > window || span(*on) >= window;
        if (!keep)
            on->low = on->newest;
        else if (span(*on) + step > kAheadReach)
            on->low = ((ident - kAheadReach - 1) % 255 + 255) % 255 + 1;
        on->newest = ident;
    } else if (on == nullptr && behindBy != nullptr && ident <= window) {
        // Ident 1..7 shortly behind a numbering: its own restart within reach, or a late packet
        // of it; the span takes it in.
        on = behindBy;
        on->low = ident;
    } else if (on == nullptr) {
        // A new numbering: the first packet after a silence, or a peer that numbers anew, followed
        // beside the old one. None is given up for it: the one the peer goes on with must stay
        // followed.
        if (!m_Numberings.empty() && (ident > window || static_cast<int>(m_Numberings.size()) >= kNumberings))
            return Ident::Refused;
        m_Numberings.push_back(Numbering{++m_NumberingIds, ident, ident, now, 0});
        on = &m_Numberings.back();
    }
    on->last = now;
    ++on->takes;
    RememberTaken(ident, content, *on);
    MergeNumberings(*on);
    arm(false);
    return Ident::New;
}

void CSendRmt::SendReply()
{
    if (!AckPending())
        return;
    CPackRmt carrier;
    {
        std::unique_lock<std::mutex> lock(m_Lock, std::defer_lock);
        Lock(lock, "CSendRmt::SendReply");
        if (!m_Queue.empty() || !AckPending())
            return;
        carrier.InitCommand(0);
        // The send thread waits with nothing in hand: the carrier would be its next and only
        // packet, so it goes out from here at once instead of after that thread has woken.
        if (!m_PutIdle || !m_Running.load()) {
            Put(carrier, false);
            return;
        }
    }
    if (m_Window.TrySend(carrier))
        return;
    std::unique_lock<std::mutex> lock(m_Lock, std::defer_lock);
    Lock(lock, "CSendRmt::SendReply");
    if (m_Queue.empty() && AckPending())
        Put(carrier, false);
}

void CSendRmt::CountAcksDue() noexcept
{
    int n = 0;
    for (const auto& r : m_Received)
        n += r.ackSent ? 0 : 1;
    m_AcksDue = n;
}

bool CSendRmt::PutNext(int waitMs)
{
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_PutIdle = true;
        if (waitMs < 0)
            m_QueueNotEmpty.wait(lock, [&] { return !m_Queue.empty() || !m_Running.load(); });
        else if (waitMs > 0)
            m_QueueNotEmpty.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !m_Queue.empty(); });
        m_PutIdle = false;
        if (m_Queue.empty())
            return false;
    }
    m_Window.SendQueued();
    return true;
}

CSendRmt::Take CSendRmt::TakeHead(CPackRmt& packet, bool room)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return TakeHeadLocked(packet, room);
}

int CSendRmt::TakeHeads(CPackRmt* packets, int count)
{
    LockQueue(m_Lock);
    std::lock_guard<std::mutex> guard(m_Lock, std::adopt_lock);
    int n = 0;
    while (n < count && TakeHeadLocked(packets[n], true) == Take::Taken)
        ++n;
    return n;
}

CSendRmt::Take CSendRmt::TakeHeadLocked(CPackRmt& packet, bool room)
{
    if (m_Queue.empty())
        return Take::Empty;
    if (!room) {
        const CPackRmt& head = m_Queue.front();
        const bool data = head.IsDataPacket();
        // What the window lets pass without room; a data packet left when the sender stops
        // goes with the rest of the queue.
        if (data && m_Stopping.load()) {
            m_Queue.pop_front();
            return Take::Dropped;
        }
        if (data || (head.Type() != CPackRmt::kTypeClose && !m_Stopping.load()))
            return Take::Wait;
    }
    packet = m_Queue.front();
    m_Queue.pop_front();
    if (packet.HasRecords()) {
        for (std::size_t i = 0; i < m_Queue.size();) {
            CPackRmt& next = m_Queue[i];
            // Only pack packets merge; commands, close packets and empty carriers stay.
            if (!next.HasRecords()) {
                ++i;
                continue;
            }
            // A packet whose records all moved leaves the queue as it is.
            if (packet.MergeTaking(next) != CPackRmt::Moved::All)
                break;
            m_Queue.erase(i);
        }
        // Encode stores the CRC once the ident and the acks are in.
    }
    return Take::Taken;
}

void CSendRmt::PutProc()
{
    for (;;) {
        if (!PutNext(-1) && !m_Running.load())
            break;
    }
}

bool CSendRmt::SendSocket(CPackRmt& packet)
{
    // Without acks to attach the queue lock is not taken.
    if (AckPending()) {
        std::unique_lock<std::mutex> lock(m_Lock, std::defer_lock);
        Lock(lock, "CSendRmt::SendSocket");
        if (packet.Type() != CPackRmt::kTypeClose) {
            for (auto& r : m_Received) {
                if (r.ackSent)
                    continue;
                if (!packet.AddAcks(&r.ident, 1))
                    break;
                r.ackSent = true;
            }
            // The ack of a copy is owed once.
            std::erase_if(m_Received, [](const ReceivedIdent& r) { return r.copy && r.ackSent; });
        }
        CountAcksDue();
    }
    if (packet.Ident() == 0 && packet.Length() <= CPackRmt::kHeaderSize && !packet.IsControl())
        return true;
    // Enciphering and the output hold no lock the program's Put waits for.
    std::uint8_t out[CPackRmt::kBufferSize];
    int n;
    {
        std::lock_guard<std::mutex> guard(m_RandomLock);
        n = packet.Encode(out, sizeof out, m_Key, *m_Random);
    }
    const std::uint32_t ip = m_Ip.load();
    const int port = m_Port.load();
    const int result = n > 0 ? Send(out, n, ip, port) : -1;
    const int err = errno;
    LogSent(ip, port, packet.Bytes().data(), packet.Length() + 2);
    if (result == -1) {
        LogError("CSendRmt::SendSocket: Send()", n > 0 ? err : EMSGSIZE);
        return false;
    }
    return true;
}

bool CSendRmt::IsIdle() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_PutIdle && m_Queue.empty();
}

std::size_t CSendRmt::QueueSize() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Queue.size();
}

std::vector<int> CSendRmt::ReceivedIdents() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<int> out;
    for (const auto& r : m_Received)
        out.push_back(r.ident);
    return out;
}

int CSendRmt::PendingAcks() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_AcksDue.load();
}
