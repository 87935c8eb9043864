#pragma once

// The monitored lifts in column order, the inbound queue of received frames and the dispatcher
// thread that hands each pack to the lift or slot it concerns.

#include "movix/model/lift.h"
#include "movix/model/wait_frame_queue.h"

#include <atomic>
#include <functional>
#include <thread>
#include <unordered_map>
#include <vector>

class CDisp;

class CLiftTab {
public:
    // `processor`: where the dispatcher runs, and the lift state threads it wakes for each
    // report; null: wherever the system puts them.
    CLiftTab(CDisp& tree, LiftViewSink& sink, platform::SharedProcessor* processor = nullptr);
    CLiftTab(const CLiftTab&) = delete;
    CLiftTab& operator=(const CLiftTab&) = delete;
    // Stops the threads when they still run; the lifts belong to the tree.
    ~CLiftTab();

    CWaitFrameQueue& Inbound() noexcept { return m_Inbound; }

    // The lift sequence changes only while the threads are stopped (GUI thread).
    const std::vector<CLift*>& Lifts() const noexcept { return m_Lifts; }
    void Append(CLift* lift);
    // Takes the lift out and numbers the columns again; false when it is not listed.
    bool Remove(CLift* lift);
    std::size_t Count() const noexcept { return m_Lifts.size(); }

    // Dispatcher first, then every lift that is not held. False, with no lift thread started,
    // when the dispatcher cannot start (reported once through the sink).
    bool StartThreads();
    // Wakes and ends the dispatcher, then stops every lift's threads as `how` says.
    void StopThreads(LiftStop how = LiftStop::End);
    bool IsRunning() const noexcept { return m_Running.load(); }

    CLift* FindLift(int subnet, int module, int slot, int address) const noexcept;
    CLift* FindById(int id) const noexcept;
    // max(floor count - B) + max(B) over the lifts; 0 without lifts.
    int GetRowCount() const;
    // max(B): a lift's B is set before it is listed and never changes.
    int GetMaxFloorBase() const;

    // One received frame as the dispatcher handles it (tests and benchmarks).
    void Dispatch(const CPackFrame& frame);

private:
    friend class CLiftTabTesting;

    void DispatchProc();
    CSlot* FindSlot(int subnet, int module, int slot) const noexcept;

    struct Address {
        int subnet, module, slot, address;
        bool operator==(const Address&) const = default;
    };
    struct AddressHash {
        std::size_t operator()(const Address& a) const noexcept;
    };
    void Index(CLift* lift);

    CDisp& m_Tree;
    LiftViewSink& m_Sink;
    platform::SharedProcessor* const m_Processor;
    std::vector<CLift*> m_Lifts;
    // The first lift in column order for each address: the dispatcher's lookup.
    std::unordered_map<Address, CLift*, AddressHash> m_ByAddress;
    int m_MaxFloorBase = 0;
    std::atomic<bool> m_Running{false};
    CWaitFrameQueue m_Inbound;
    std::thread m_Dispatcher;
    bool m_FailNextStart = false;
};
