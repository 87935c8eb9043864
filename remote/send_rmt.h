#pragma once

// The sending side of the remote driver toward one peer: a send queue ordered by priority, a
// send thread that merges pack packets and hands them to the send window, the acknowledgement
// bookkeeping for packets received from the peer, and the link key.
//
// The window keeps at most 7 data packets until they are acknowledged, resends each every
// 2000 ms up to 5 sends in all and counts the ones it gives up. Time comes from an injected
// clock, so the window is tested without real waiting.
//
// Packets leave the queue only under the window lock, in queue order, whichever thread sends
// them: the send thread for what is put while the window has room, the thread that frees a
// place (the receiver on an acknowledgement, the timer on a give-up) for what waits while it
// is full, and the receiver for an ack carrier when the send thread has nothing in hand. So
// an answer goes out without waiting for another thread to wake.
//
// Lock order: the window lock may be held while the sender lock is taken, never the reverse.
// Addresses are IPv4 in host order, ports in host order.

#include "core/crypto/idea.h"
#include "core/crypto/link_key.h"
#include "platform/clock.h"
#include "platform/ring.h"
#include "platform/watched_thread.h"
#include "remote/pack_rmt.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CSendRmt;

// How often a stop reports a remote-driver thread that does not end.
inline constexpr std::chrono::seconds kThreadReportInterval{10};

class CRemoteWind {
public:
    static constexpr int kSize = 7;
    static constexpr int kResendMs = 2000;
    static constexpr int kMaxSends = 5;
    static constexpr int kTickMs = 100;

    explicit CRemoteWind(CSendRmt& owner);
    ~CRemoteWind();
    CRemoteWind(const CRemoteWind&) = delete;
    CRemoteWind& operator=(const CRemoteWind&) = delete;

    // Starts the timer thread (nothing when it runs); a failure is reported through the
    // owner's LogError/LogText and the window then never resends.
    void Start();
    // Ends the timer thread; the entries stay.
    void Stop();
    // Numbers and sends a data packet and keeps it, or sends a control packet once; waits for
    // room first (a close packet, and any control packet while the owner stops, does not).
    // A packet that waits is sent by whichever thread frees the place (an acknowledgement, a
    // give-up), before this one wakes.
    bool Send(CPackRmt& packet);
    // Send without the wait: false, nothing sent, when the window is full.
    bool TrySend(CPackRmt& packet);
    // The send thread's round: the sender's next packet (merged) into the window. A data
    // packet waits in the queue while the window is full, so that whoever frees a place sends
    // it; the close packet, and control packets while stopping, pass at once.
    void SendQueued();
    // Entries whose ident is listed are finished; finished entries leave from the front.
    // With `refillLater` the caller fills the freed places through Refill once it is done with
    // the datagram that carried the acks, and the send thread is not woken for them.
    void Acknowledge(const std::uint8_t* idents, int n, bool refillLater = false);
    // While the owner runs: fills the free places from its queue on the calling thread, as the
    // send thread would after waking.
    void Refill();

    // One timer pass (what the timer thread does every 100 ms).
    void Tick();
    // Wakes a send that waits for room, so that a stopping sender goes on.
    void WakeForStop();

    // For tests and logs.
    int Size() const;
    // The idents of the kept data packets, oldest first.
    std::vector<int> Idents() const;
    bool IsRunning() const noexcept { return m_Running.load(); }

private:
    struct Entry {
        CPackRmt packet;
        int sends = 0;
        int timerMs = 0;
    };
    // A packet waiting for room, and what became of it.
    struct Waiting {
        CPackRmt* packet;
        bool done = false;
        bool result = false;
    };
    void TimerProc();
    // The rest under the window lock.
    void RemoveFinished(bool countFailures);
    bool HasRoom() const noexcept { return static_cast<int>(m_Entries.size()) < kSize; }
    bool SendNow(CPackRmt& packet);
    // Sends the waiting packets that now have room; true when one was sent.
    bool HandOver();
    // Fills the free places from the sender's queue.
    void Pump();

    CSendRmt& m_Owner;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;   // room, a waiting packet sent, stop
    std::condition_variable m_TimerWake; // stop only: acknowledgements do not wake the timer
    platform::Ring<Entry> m_Entries;
    std::deque<Waiting*> m_Waiting;
    std::atomic<bool> m_Running{false};
    bool m_StopRequested = false;
    platform::WatchedThread m_Thread;
};

class CSendRmt {
public:
    static constexpr int kIdentListSize = 14;
    static constexpr int kLostAfter = 10; // RemoteLost once more than this many were given up
    static constexpr int kStopDeadlineMs = 1000;
    // Packets the send queue holds before pack packets make room; a peer that takes nothing
    // must not grow the sender without end. Above what a program queues in any burst (a
    // pack packet is about 290 bytes here).
    static constexpr std::size_t kQueueLimit = 8192;

    CSendRmt(std::uint32_t ip, int port, platform::Clock& clock = platform::SystemClock::Instance());
    virtual ~CSendRmt();
    CSendRmt(const CSendRmt&) = delete;
    CSendRmt& operator=(const CSendRmt&) = delete;

    // --- Virtual slots, in this order; the programs' sender overrides the pure ones ---
    // Takes the sender lock (by default after trying for a moment); the text names the
    // calling operation.
    virtual void Lock(std::unique_lock<std::mutex>& lock, const char* caller);
    // A stop has waited kThreadReportInterval more for a thread that does not end; by default
    // nothing. The text names the thread ("Not stopped CSendRmt::PutProc", "Not stopped
    // CRemoteWind::TimerProc").
    virtual void ThreadNotEnding(const std::string& name);
    // One clear packet given to the socket (header to CRC, `length` = L + 2).
    virtual void LogSent(std::uint32_t ip, int port, const std::uint8_t* packet, int length);
    // An error without a usable code.
    virtual void LogText(const std::string& text, int code) = 0;
    // A failed output.
    virtual void LogError(const std::string& text, int code) = 0;
    // Not called by the library.
    virtual void LogBytes(const std::string& text, const std::uint8_t* bytes, int count) = 0;
    // Puts one encoded datagram on the wire; the socket result, -1 on error (errno set).
    virtual int Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port) = 0;
    // The peer is considered lost: more than 10 packets given up. Reported once per episode;
    // the next acknowledgement of a packet in the window ends the episode. Other packets from
    // the peer do not: a peer that sends but never acknowledges is lost all the same.
    virtual void RemoteLost(std::uint32_t ip, int port) = 0;

    // --- What the programs call ---
    // Starts the send thread, then the window's timer thread. Throws ErrorXML
    // ("Error start CSendRmt::PutProc from socket", code) when the thread cannot start.
    void Start();
    // Queues a copy by priority (stable for equal priorities). With take lock set and the
    // failure counter above 10, reports RemoteLost first (once per episode). A queue of
    // kQueueLimit packets first drops its oldest pack packet in queue order (never a
    // command, a carrier or the close packet); the first drop after the queue was at most
    // half full is reported by one LogText line. Always true.
    bool Put(const CPackRmt& packet, bool takeLock = true);
    // Drops the queue, queues a close packet (after an ack carrier when acks are pending),
    // lets the send thread deliver it (at most 1 s), ends both threads, empties the
    // received-ident list. The window keeps its entries.
    void Stop();
    // Drops every queued packet and queues a close packet.
    void Clear();
    // Ends both threads at once without sending anything; the queue is dropped. A subclass
    // that outputs calls Stop or Halt in its own destructor, before its part is gone.
    void Halt();

    // Forms the link key and keeps only its schedules; nothing of the texts is kept.
    void SetKey(std::string_view user, std::string_view password, const LinkKeyBase& base);
    void SetKey(const LinkKey& key);
    const CIdeaKey& Key() const noexcept { return m_Key; }

    // --- What the receiver calls ---
    // Drops every queued packet but those marked to be kept on a clear (the peer's clear flag).
    void ClearQueue();
    // Duplicate filter for a packet from the peer with this ident and content digest (0: none).
    // The peer has at most 7 packets in flight and resends each with its content unchanged,
    // each send with padding of its own. A content taken at that ident since Start is seen
    // whatever its bytes: a resend within the window of a packet taken lately is a duplicate
    // (its ack re-armed, its acks taken); any other is not delivered, its acks are ignored and
    // it is acknowledged only where no packet of the peer still in flight can have its ident.
    // New content is taken where a numbering of the peer followed within kLiveMs can stand: up
    // to 6 behind the stretch it spans, or kAheadReach ahead of its newest; idents 1..7 may
    // start a numbering anew, followed side by side with the old one until either falls silent;
    // after kLiveMs of silence anything is taken. The rest is refused (docs/remote-replay.md).
    enum class Ident { New, Duplicate, Seen, Refused };
    // How long a numbering is followed without a packet taken from it: a packet's five sends
    // (8 s) and one resend interval of the network's delay.
    static constexpr int kLiveMs = CRemoteWind::kMaxSends * CRemoteWind::kResendMs;
    // How far ahead of a followed numbering's newest the peer can be within kLiveMs: its window
    // and two more windows given up.
    static constexpr int kAheadReach = 3 * CRemoteWind::kSize - 1;
    // Numberings followed side by side at most; while they are all live, none is started.
    static constexpr int kNumberings = 4;
    // Contents remembered per ident: the last this many taken with each ident (a ring of 255
    // times this, about 130 KiB per sender).
    static constexpr int kSeenPerIdent = 64;
    Ident MngIdentInp(int ident, std::uint64_t content = 0);
    // Queues an empty ack carrier when the queue is empty and an ack is still pending.
    void SendReply();
    CRemoteWind& Window() noexcept { return m_Window; }
    // The counter of packets given up since the last ack of a packet in the window.
    int FailureCount() const noexcept { return m_Failures.load(); }
    void ResetFailures() noexcept;
    void AddFailure() noexcept { m_Failures.fetch_add(1); }

    // --- Internal, open to tests ---
    int NextIdent() noexcept;
    // The window takes the head of the queue (merged) under its own lock, so packets leave in
    // queue order whichever thread sends them. Without room only what passes a full window is
    // taken.
    enum class Take { Taken, Empty, Wait, Dropped };
    Take TakeHead(CPackRmt& packet, bool room);
    // Up to `count` heads (merged) that a window with that much room takes, under one lock;
    // how many were taken.
    int TakeHeads(CPackRmt* packets, int count);
    // One round of the send thread: takes the head (merged), hands it to the window. False
    // when nothing was queued within `waitMs` (-1: no limit).
    bool PutNext(int waitMs = -1);
    // Attaches pending acks (never to a close packet), encodes and outputs. True on success
    // and for an empty ack carrier with nothing to carry (not sent).
    bool SendSocket(CPackRmt& packet);
    void SetRandom(std::unique_ptr<RmtRandom> random);

    std::uint32_t PeerIp() const noexcept { return m_Ip; }
    int PeerPort() const noexcept { return m_Port; }
    void SetPeer(std::uint32_t ip, int port) noexcept;
    bool IsStopping() const noexcept { return m_Stopping.load(); }
    // The send thread waits for the queue with nothing in hand and nothing is queued: what
    // was handed to the sender has left (for tests that drive a running sender).
    bool IsIdle() const;
    bool IsRunning() const noexcept { return m_Running.load(); }
    platform::Clock& GetClock() const noexcept { return m_Clock; }
    std::size_t QueueSize() const;
    // Pack packets dropped from a full queue since construction.
    std::uint64_t DroppedPacks() const noexcept { return m_DroppedPacks.load(); }
    // Idents of the received-ident list, oldest first, and how many still wait for their ack.
    std::vector<int> ReceivedIdents() const;
    int PendingAcks() const;

private:
    struct ReceivedIdent {
        std::uint8_t ident;
        bool ackSent;
        std::uint64_t content;
        bool copy = false; // only the ack of a copy (Seen): no part of the duplicate filter
    };
    // A numbering of the peer: its newest ident taken, the lowest of the span it covers, when
    // something of it was last taken, and how many were.
    struct Numbering {
        std::uint64_t id = 0;
        int newest = 0;
        int low = 0;
        platform::SteadyTime last{};
        std::uint64_t takes = 0;
    };
    // The digests of the contents taken since Start, per ident, oldest overwritten first, and
    // the last take of each ident: its content, numbering and place among the numbering's takes.
    struct TakenContents {
        struct Last {
            std::uint64_t content = 0;
            std::uint64_t numbering = 0;
            std::uint64_t take = 0;
            bool folded = false; // taken by a numbering folded into this one since
        };
        std::array<std::array<std::uint64_t, kSeenPerIdent>, 256> digests{};
        std::array<std::uint8_t, 256> next{};
        std::array<Last, 256> last{};
    };
    bool IsTaken(int ident, std::uint64_t content) const noexcept;
    // Folds the numberings that have come within reach of `on` into it.
    void MergeNumberings(Numbering& on);
    void RememberTaken(int ident, std::uint64_t content, const Numbering& on);
    // Forgets the idents and contents received from the peer (a new session).
    void ForgetReceived() noexcept;
    void PutProc();
    // The rest with the sender lock held. True when a pack packet was dropped for it and the
    // queue had been at most half full since the last drop: the caller reports it.
    bool PutLocked(const CPackRmt& packet);
    Take TakeHeadLocked(CPackRmt& packet, bool room);
    // After every change of the received-ident list.
    void CountAcksDue() noexcept;
    // An ident whose ack has not left; read without the lock too, as a hint.
    bool AckPending() const noexcept { return m_AcksDue.load() > 0; }

    platform::Clock& m_Clock;
    std::atomic<std::uint32_t> m_Ip;
    std::atomic<int> m_Port;
    mutable std::mutex m_Lock;
    std::condition_variable m_QueueNotEmpty;
    platform::Ring<CPackRmt> m_Queue; // its slots are reused: no allocation per packet
    std::deque<ReceivedIdent> m_Received;
    std::atomic<int> m_AcksDue{0};       // entries of m_Received whose ack has not left
    std::vector<Numbering> m_Numberings; // followed side by side, at most kNumberings
    std::uint64_t m_NumberingIds = 0;
    std::uint64_t m_Takes = 0;              // packets taken since construction
    std::unique_ptr<TakenContents> m_Taken; // from the first packet taken
    bool m_Dropping = false;                // pack packets dropped since the queue was last half empty
    std::atomic<std::uint64_t> m_DroppedPacks{0};
    int m_IdentCounter = 0;
    std::atomic<int> m_Failures{0};
    std::atomic<bool> m_LostReported{false};
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Stopping{false};
    bool m_PutIdle = false; // the send thread waits for the queue with no packet in hand
    CIdeaKey m_Key;
    std::mutex m_RandomLock; // the padding source, apart from the queue
    std::unique_ptr<RmtRandom> m_Random;
    platform::WatchedThread m_Thread;
    CRemoteWind m_Window; // last: its destructor runs first and may still call back
};
