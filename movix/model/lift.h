#pragma once

#include "core/bus/lift_car.h"
#include "core/bus/lift_poll_plan.h"
#include "core/bus/lift_unit.h"

// One monitored lift: the lift unit at bus address A of a slot, with its state thread (decodes
// the packs the dispatcher queues for it; a plain report the dispatcher applies itself) and its
// poll cycles (probes, identifies, subscribes or asks), which the monitor's poll scheduler runs.
// The windows read a lift through Snapshot() and the text operations, on the GUI thread; they
// reach it by its Id(), never by a pointer kept across events.

#include "catalog/station_catalog.h"
#include "core/bus/device_tree.h"
#include "movix/model/floor_flags.h"
#include "movix/model/lift_view_sink.h"
#include "movix/model/poll_scheduler.h"
#include "platform/clock.h"
#include "platform/shared_processor.h"
#include "platform/wait_queue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What the start that brought a lift says about it (the switches, or a hand-off record).
struct LiftSettings {
    int subnet = 0;           // N; 65536 + R for a lift on the manager server
    int module = 0;           // U
    int slot = 0;             // S
    int address = 0;          // A
    int managerIndex = 0;     // R
    int floorBase = 0;        // B
    bool permissions = false; // X
    int directChannel = -1;   // D
    std::string site;         // L
    std::string name;         // I
    std::string floorLabels;  // F: ';'-separated, lowest floor first
};

// What the device tree addresses: node module 0..255, slot 0..15, bus address 1..127.
inline constexpr int kMaxLiftModule = 255;
inline constexpr int kMaxLiftSlot = 15;
inline constexpr int kMaxLiftAddress = 127;
constexpr bool LiftAddressInRange(int module, int slot, int address) noexcept
{
    return module >= 0 && module <= kMaxLiftModule && slot >= 0 && slot <= kMaxLiftSlot && address >= 1 &&
        address <= kMaxLiftAddress;
}

// State flags the lift reacts to.
namespace lift {
inline constexpr int kFlagStationMessage = 0;
inline constexpr int kFlagDispatcherCall = 10;
} // namespace lift

// A consistent copy of everything the windows show of a lift.
struct LiftDisplay {
    int id = 0;
    int column = 0;
    int subnet = 0, module = 0, slot = 0, address = 0;
    bus::LiftCar car;
    int floorBase = 0;
    int stateFormat = -1;
    int type = 0;
    int subType = 0;
    CDevState state; // the last reported state record
    std::uint16_t stationCode = 0;
    int stationClass = 0, stationSub = 0, stationValue = 0;
    CFloorFlags floors;       // the bitmap is the car's floor marks
    bool permissions = false; // X
    int selectedFloor = 0;
    int managerIndex = 0;
    int directChannel = -1;
    std::string site, name, floorLabels;

    bool Test(int flag) const noexcept { return state.Test(flag); }
    bool IsNormal() const noexcept;
    int GetTopAlarm() const noexcept;
};

// How StopThreads leaves a lift. End stops its subscriptions, and its next start polls at once.
// Pause (around a change of the lift collection) keeps them, and the next start resumes the
// poll schedule at the due time it stood at.
enum class LiftStop { End, Pause };

// What all lifts of one monitor share.
struct LiftContext {
    LiftViewSink* sink = nullptr;
    StationMessageCatalog* catalog = nullptr; // lookups on the GUI thread only
    platform::Clock* clock = &platform::SystemClock::Instance();
    // Where the lift's state thread runs; null: wherever the system puts it.
    platform::SharedProcessor* processor = nullptr;
    // Runs the poll cycles of every lift; null: the lift keeps a scheduler of its own.
    movix::PollScheduler* polls = nullptr;
};

namespace movix_test {
struct LiftSteps;
}

class CLift : public CDev, private movix::PollClient {
public:
    // Poll pacing.
    static constexpr int kPeriodSeconds = 60;
    static constexpr int kPeriodSecondsType12 = 240;
    static constexpr int kUnsubscribedWaitSeconds = 15;
    static constexpr int kAfterReportWaitSeconds = 2;

    CLift(CSlot* slot, int column, int address, const LiftContext& context);
    // Stops the threads when they still run.
    ~CLift() override;

    // Unique within the process; never reused.
    int Id() const noexcept { return m_Id; }
    int Column() const noexcept { return m_Column.load(); }
    void SetColumn(int column) noexcept { m_Column = column; }

    // L, I, F, B, X, D and R of the start that brought the lift (before its threads start).
    void Configure(const LiftSettings& settings);
    LiftDisplay Snapshot() const;
    // The same without the permission rows' tails and keys (left empty): what a column's look
    // reads, at a fraction of the copy.
    LiftDisplay LookSnapshot() const;
    // Two values of the snapshot without copying the rest.
    int FloorBase() const;
    int FloorCount() const;

    // Starts the state thread and puts the lift's polls in the schedule; does nothing while
    // they run (true). False when a thread could not be started.
    bool StartThreads();
    // Takes the polls out of the schedule, ends the state thread and waits until neither
    // runs; true.
    bool StopThreads(LiftStop how = LiftStop::End);
    // The first half of StopThreads: the polls leave the schedule and the state thread is told
    // to end; waits for nothing (a collection wakes all its lifts before it waits for any).
    void WakeToStop(LiftStop how);
    bool ThreadsRunning() const noexcept { return m_Running.load(); }
    // A held lift (its voice link is on) is skipped by the collection's StartThreads.
    void SetHeld(bool held) noexcept { m_Held = held; }
    bool IsHeld() const noexcept { return m_Held.load(); }

    bool IsNormal() const;
    int GetTopAlarm() const;

    // Texts (GUI thread).
    const StationMessage* FindStationMessage() const;
    std::string GetStateText(int flag) const;
    std::string GetStationMessageText() const;
    std::string GetFloorName(int floor) const;

    // Written by the view.
    void SetSelectedFloor(int floor);
    int SelectedFloor() const;
    // Permission masks, row tails and keys (the bitmap stays the reports').
    CFloorFlags GetFloorFlags() const;
    void SetPermissions(std::uint32_t callsUp, std::uint32_t callsDown, std::uint32_t orders,
                        const std::array<std::string, CFloorFlags::kMaskFloors>& rowTails,
                        const std::array<std::string, CFloorFlags::kMaskFloors>& rowKeys);
    void SetPermissionMasks(std::uint32_t callsUp, std::uint32_t callsDown, std::uint32_t orders);

    // One state pack from the dispatcher. A report that asks nothing of the server (the main
    // state, the floors, the identification) is applied at once on the calling thread while
    // the lift runs and its state thread has no pack in hand: a steady stream of reports then
    // wakes no thread of the lift. Any other pack, and every pack while the state thread has
    // packs in hand or the lift is stopped or being started or stopped, waits in the lift's
    // queue behind those before it. One thread hands packs over (the dispatcher).
    void Take(CPack pack);
    // Whether Take applies `pack` itself when the state thread has nothing in hand.
    static bool TakenAtOnce(const CPack& pack);
    // The packs waiting for the state thread, one decode per received frame. Only Take puts
    // packs in (it counts them); tests and benchmarks take them out to look at them.
    platform::WaitQueue<CPack>& Queue() noexcept { return m_Queue; }
    // Packs handed over through the queue that the state thread has not finished with.
    int PacksInHand() const noexcept { return m_InHand.load(); }
    int PollCount() const noexcept { return m_PollCount.load(); }
    bool Subscribed() const noexcept { return m_Subscribed.load(); }
    // Whether the lift waits in the schedule for its next cycle now, and when that is due (tests).
    bool PollWaiting() const { return m_Polls->IsWaiting(*this); }
    std::optional<platform::SteadyTime> PollDue() const { return m_Polls->DueOf(*this); }

    // The thread steps, callable on their own (tests and benchmarks run them without threads).
    // One pack as the state thread takes it from the queue.
    void ProcessPack(CPack pack) { HandlePack(pack); }
    // One poll cycle's requests, flushed; returns how long the lift then waits.
    platform::Duration PollOnce();
    // The requests that end the subscriptions, flushed.
    void StopSubscriptions();

private:
    friend struct movix_test::LiftSteps;

    // Every pack of one received frame, each as ProcessPack.
    void ProcessFrame(const CPackFrame& frame);
    void StateProc();
    // A due cycle, as the scheduler runs it.
    void RunPoll() override;
    void HandlePack(CPack& pack);
    void HandleFloors(const bus::LiftReply& reply);
    void HandleStationMessage(const bus::LiftReply& reply);
    void HandleMainState(const bus::LiftReply& reply);
    void HandleStateRecord(const bus::LiftReply& reply);
    // The unit's step for `reply`, taken into the unit and the device's kind (under m_Lock).
    bus::UnitStep StepLocked(const bus::LiftReply& reply, const CDevState& before = {}, const CDevState& after = {});
    void ResetDisplay();
    LiftDisplay SnapshotWith(bool rowTexts) const;
    bool IsNormalLocked() const;
    // Sends with the per-slot send lock and reports a failing send once per failure.
    void Send(const bus::PollRequest& request, int kind);
    void Send(const bus::PollRequest& request);
    // Each ask sent and flushed on its own.
    void Ask(const std::vector<bus::UnitAsk>& asks);
    void FlushRequests();
    void ReportSendFailure(const class ErrorXML& error);
    // Puts the next cycle in the schedule, due after `wait` or sooner when it stood sooner, and
    // keeps its due time for a resume after a pause; with `unlessSubscribed` (a report), only
    // while the lift is not subscribed.
    void ArmPoll(platform::Duration wait, bool unlessSubscribed = false);
    // What the next poll cycle is planned from.
    bus::PollInputs PollState() const;

    const int m_Id;
    LiftContext m_Context;
    std::atomic<int> m_Column;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Held{false};
    std::atomic<bool> m_ResumeSchedule{false};
    // A stop whose subscriptions StopThreads has still to end.
    bool m_EndPending = false;
    std::atomic<platform::SteadyTime> m_NextPoll{};

    // Display state and records: written by the state thread, read by the GUI, under m_Lock.
    mutable std::mutex m_Lock;
    bus::LiftUnit m_Unit;
    int m_FloorBase = 0;
    int m_SelectedFloor = 0;
    CFloorFlags m_Floors; // permissions; the bitmap is the car's floor marks
    bool m_Permissions = false;
    int m_ManagerIndex = 0;
    std::string m_Site, m_Name, m_FloorLabels;

    std::atomic<bool> m_DrawnNormal{true};
    std::atomic<int> m_PollCount{0};
    std::atomic<bool> m_Subscribed{false};

    platform::WaitQueue<CPack> m_Queue;
    // Raised by Take for each pack it queues, lowered by the state thread once the pack is done.
    std::atomic<int> m_InHand{0};
    std::unique_ptr<movix::PollScheduler> m_OwnPolls;
    movix::PollScheduler* m_Polls;
    std::thread m_StateThread;
    std::mutex m_ThreadLock; // start and stop
    std::mutex m_ArmLock;    // a cycle's arming against the stop
};

// The name of floor `floor` (1 = lowest) from the ';'-separated labels F of a lift with floor
// base B: the trimmed field, else the number floor - B (one less when that is 0 or below).
std::string FloorNameIn(const std::string& labels, int base, int floor);

// The lift of a tree device; null for a device that is no lift.
inline CLift* AsLift(CDev* device) noexcept { return dynamic_cast<CLift*>(device); }
