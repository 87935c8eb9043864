#pragma once

// The output queue of one bus station: frames wait here until the station is free, go out
// with an ident (stations 0..7) and are sent again every 2 s until the station's mark comes
// back, at most five times. The station's own idents are acknowledged by a mark on the next
// frame to it, or by a mark-only frame when there is nothing else to send.
//
// The awaited mark is taken whenever it comes, however often the frame went out. A copy is
// counted when it is handed to the line, and no copy is handed on while the last one has not
// left it: a frame from the station without the mark asks for a resend only once the copy
// before went out. The 2 s wait runs from the moment a copy left the line, so a frame is given
// up only when its fifth copy was on the line for the whole wait.

#include "core/bus/pack_frame.h"
#include "kvintor/link/bus_timing.h"
#include "kvintor/link/serial_queues.h"
#include "kvintor/link/thread_watch.h"
#include "platform/clock.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CBadLog;

// The completion of a batch of frames handed to the station queues: delivered once every
// acknowledged frame of it was acknowledged and every other one went out; failed as soon as
// one was given up or dropped, or the batch was cancelled. A failed batch is over: the
// queues drop what still waits of it and stop sending a frame that carries nothing else. A
// batch that never got a frame stays pending (nothing was sent). A batch may belong to a
// group (the writes of one save): its failure ends the group, and it is over with the group.
class SendBatch {
public:
    enum class Result { Pending, Delivered, Failed };

    explicit SendBatch(std::shared_ptr<SendBatch> group = nullptr) : m_Group(std::move(group)) { }

    Result Get() const;
    // Waits at most `limit` on `clock` for the result.
    Result Wait(platform::Clock& clock, platform::Duration limit) const;
    // Ends the batch as failed (its owner gave up on it).
    void Cancel();
    bool Over() const;   // failed or cancelled, itself or its group
    bool Queued() const; // a station queue took a frame of it

    // Queue side: one more part to settle / one part settled.
    void AddPart();
    void Settle(bool ok);

private:
    Result ResultLocked() const;

    const std::shared_ptr<SendBatch> m_Group;
    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Done;
    int m_Parts = 0;
    bool m_Failed = false;
    bool m_Used = false;
};

class CQueueOut {
public:
    static constexpr int kNoIdent = -1; // station ident before the station sent one

    CQueueOut(SerialOutQueue& out, const BusTiming& timing, platform::Clock& clock);
    ~CQueueOut();
    CQueueOut(const CQueueOut&) = delete;
    CQueueOut& operator=(const CQueueOut&) = delete;

    void SetErrorLog(CBadLog* log) { m_Log = log; }
    void SetOwnStation(int own) { m_Own = own; }

    // Starts both threads for `station`; false (error log line, queue stopped) when a thread
    // cannot be made.
    bool Start(int station);
    // Drops what waits (its batches fail), wakes and joins both threads.
    void Stop();
    bool IsRunning() const;

    // Queues a copy; false, nothing queued, while stopped.
    bool Push(const CPackFrame& frame, bool acknowledged, std::shared_ptr<SendBatch> batch = nullptr);

    // A mark (0: the frame carried none) from the station.
    void OnMark(int mark);
    // An ident from the station; false when it repeats the last one (acknowledged again).
    bool OnIdent(int ident);
    // The station reported a restart: its next ident is new, whatever it is.
    void ResetStationIdent();

    int NextIdent(); // 1..63, never 0

    // For tests and the search: nothing waits and nothing is outstanding.
    bool IsIdle() const;
    // For tests on a manual clock: neither thread has anything to do before the clock reaches
    // TimerDue(), a copy leaves the line, a frame is pushed or the station speaks.
    bool Quiet() const;
    platform::SteadyTime TimerDue() const;
    int Station() const { return m_Station; }

private:
    struct Element {
        CPackFrame frame;
        bool acknowledged = false;
        std::shared_ptr<SendBatch> batch;
    };

    void PutThread();
    void TimerThread();
    // Both under m_Lock.
    void FireLocked();
    // Hands a copy of the current frame to the line; the timer waits until it left it.
    void SendCopyLocked();
    void OnCopyOnWire(unsigned copy);
    void SettleCurrentLocked(bool ok);
    // Drops the waiting elements of batches that are over (their parts fail).
    void DropOverLocked();
    // The current frame carries only packs of batches that are over: nothing to send again.
    bool CurrentAbandonedLocked() const;

    SerialOutQueue& m_Out;
    const BusTiming& m_Timing;
    platform::Clock& m_Clock;
    CBadLog* m_Log = nullptr;
    int m_Own = 8;

    mutable std::mutex m_Lock;
    std::condition_variable m_PutWake;
    std::condition_variable m_TimerWake;
    std::deque<Element> m_Pending;
    bool m_Running = false;
    bool m_Outstanding = false;
    bool m_CurrentAcknowledged = false;
    CPackFrame m_Current;
    std::vector<std::shared_ptr<SendBatch>> m_Riding; // batches with packs in m_Current
    bool m_CurrentUnowned = false;                    // m_Current has packs of no batch
    int m_Awaited = 0;
    int m_SendCount = 5;       // copies of the current frame handed to the line
    bool m_CopyUnsent = false; // the last copy has not left the line yet
    unsigned m_CopySerial = 0; // which copy the line reports
    int m_StationIdent = kNoIdent;
    bool m_MarkSent = true;
    int m_IdentCounter = 0;
    int m_Station = 0;
    platform::SteadyTime m_TimerDue = platform::SteadyTime::max();

    platform::WatchedThread m_PutThread;
    platform::WatchedThread m_TimerThread;
};
