#pragma once

#include "core/bus/lift_main_state.h"

// One monitored lift: the lift unit at bus address A of a slot, with its state thread (decodes
// the reports the dispatcher queues for it) and its poll thread (probes, identifies, subscribes
// or asks). The windows read a lift through Snapshot() and the text operations, on the GUI
// thread; they reach it by its Id(), never by a pointer kept across events.

#include "catalog/station_catalog.h"
#include "core/bus/device_tree.h"
#include "movix/model/floor_flags.h"
#include "movix/model/lift_view_sink.h"
#include "platform/clock.h"
#include "platform/movable_timer.h"
#include "platform/shared_processor.h"
#include "platform/wait_queue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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

// Door, movement and load values: the main state's own.
namespace lift {
inline constexpr int kDoorOpening = LiftMainState::kDoorOpening;
inline constexpr int kDoorClosing = LiftMainState::kDoorClosing;
inline constexpr int kDoorOpen = LiftMainState::kDoorOpen;
inline constexpr int kDoorClosed = LiftMainState::kDoorClosed;
inline constexpr int kMoving = LiftMainState::kMoving;
inline constexpr int kMovingUp = LiftMainState::kMovingUp;
inline constexpr int kMovingDown = LiftMainState::kMovingDown;
inline constexpr int kStanding = LiftMainState::kStanding;
inline constexpr int kFlagStationMessage = 0;
inline constexpr int kFlagDispatcherCall = 10;
} // namespace lift

// A consistent copy of everything the windows show of a lift.
struct LiftDisplay {
    int id = 0;
    int column = 0;
    int subnet = 0, module = 0, slot = 0, address = 0;
    int floorCount = 1;
    int currentFloor = 1; // 1 = lowest
    int floorBase = 0;
    int door = lift::kDoorClosed;
    int movement = lift::kStanding;
    int load = 0;
    int noVoltage = 0;
    int mode = 0;
    int stateFormat = -1;
    int type = 0;
    int subType = 0;
    CDevState state; // the last reported state record
    std::uint16_t stationCode = 0;
    int stationClass = 0, stationSub = 0, stationValue = 0;
    int stationNumber = 0;
    bool stationFlag = false;
    CFloorFlags floors;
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
};

class CLift : public CDev {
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
    // Two values of the snapshot without copying the rest.
    int FloorBase() const;
    int FloorCount() const;

    // Starts the state and poll threads; does nothing while they run (true). False when a
    // thread could not be started.
    bool StartThreads();
    // Wakes both threads and waits until they have ended; true.
    bool StopThreads(LiftStop how = LiftStop::End);
    // The first half of StopThreads: tells both threads to end, waits for nothing (a
    // collection wakes all its lifts before it waits for any).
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
    // The car's last drawn floor and floor count, and whether it was drawn normal.
    void SetDrawn(int floor, int floorCount, bool normal);
    int DrawnFloor() const noexcept { return m_DrawnFloor.load(); }
    int DrawnFloorCount() const noexcept { return m_DrawnFloorCount.load(); }
    bool DrawnNormal() const noexcept { return m_DrawnNormal.load(); }
    // Permission masks, row tails and keys (the bitmap stays the reports').
    CFloorFlags GetFloorFlags() const;
    void SetPermissions(std::uint32_t callsUp, std::uint32_t callsDown, std::uint32_t orders,
                        const std::array<std::string, CFloorFlags::kMaskFloors>& rowTails,
                        const std::array<std::string, CFloorFlags::kMaskFloors>& rowKeys);
    void SetPermissionMasks(std::uint32_t callsUp, std::uint32_t callsDown, std::uint32_t orders);

    // The state packs the dispatcher hands to this lift, one decode per received frame.
    platform::WaitQueue<CPack>& Queue() noexcept { return m_Queue; }
    int PollCount() const noexcept { return m_PollCount.load(); }
    bool Subscribed() const noexcept { return m_Subscribed.load(); }
    // Whether the poll thread waits for its next cycle now (tests).
    bool PollWaiting() const { return m_Timer.WaiterCount() > 0; }

    // The thread steps, callable on their own (tests and benchmarks run them without threads).
    // One pack as the state thread takes it from the queue.
    void ProcessPack(CPack pack) { HandlePack(pack); }
    // Every pack of one received frame, each as ProcessPack.
    void ProcessFrame(CPackFrame frame);
    // One poll cycle's requests, flushed; returns how long the poll thread then waits.
    platform::Duration PollOnce();
    // The requests that end the subscriptions, flushed.
    void StopSubscriptions();

private:
    void StateProc();
    void PollProc();
    void HandlePack(CPack& pack);
    void HandleIdentification(const CPack& pack);
    void HandleFloors(const CPack& pack);
    void HandleStationMessage(const CPack& pack);
    void HandleMainState(const CPack& pack);
    void HandleStateRecord(const CPack& pack);
    void ResetDisplay();
    bool IsNormalLocked() const;
    // Sends with the per-slot send lock and reports a failing send once per failure.
    void Request(int kind, PackCommand command, int subCommand, std::span<const std::uint8_t> data = {});
    void Subscribe(int period, int subCommand, std::span<const std::uint8_t> data);
    void RequestSlotReport();
    void FlushRequests();
    void ReportSendFailure(const class ErrorXML& error);
    // Arms the poll timer and keeps its due time for a resume after a pause.
    void ArmPoll(platform::Duration wait);
    bool SlotTakesSubscriptions() const;
    bool SlotAnswered() const;

    const int m_Id;
    LiftContext m_Context;
    std::atomic<int> m_Column;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Held{false};
    std::atomic<bool> m_ResumeSchedule{false};
    std::atomic<bool> m_PollWaitsFirst{false};
    std::atomic<platform::SteadyTime> m_NextPoll{};

    // Display state and records: written by the state thread, read by the GUI, under m_Lock.
    mutable std::mutex m_Lock;
    int m_FloorCount = 1;
    int m_CurrentFloor = 1;
    int m_FloorBase = 0;
    int m_Door = lift::kDoorClosed;
    int m_Movement = lift::kStanding;
    int m_Load = 0;
    int m_NoVoltage = 0;
    int m_Mode = 0;
    int m_RetryCount = 0;
    std::uint16_t m_StationCode = 0;
    int m_StationClass = 0, m_StationSub = 0, m_StationValue = 0;
    int m_StationNumber = 0;
    bool m_StationFlag = false;
    std::array<std::uint8_t, 20> m_MainState{};
    int m_MainStateCount = 0;
    int m_SelectedFloor = 0;
    CFloorFlags m_Floors;
    bool m_Permissions = false;
    int m_ManagerIndex = 0;
    std::string m_Site, m_Name, m_FloorLabels;

    std::atomic<int> m_DrawnFloor{1};
    std::atomic<int> m_DrawnFloorCount{1};
    std::atomic<bool> m_DrawnNormal{true};
    std::atomic<int> m_PollCount{0};
    std::atomic<bool> m_Subscribed{false};

    platform::WaitQueue<CPack> m_Queue;
    // Lives as long as the lift: both threads may touch it. The poll thread's wait on it ends
    // at the latest due time set, or at once after a stop.
    platform::MovableTimer m_Timer;
    std::thread m_StateThread;
    std::thread m_PollThread;
    std::mutex m_ThreadLock; // start and stop
    std::mutex m_ArmLock;    // the poll timer's arming against the stop's wake
};

// The name of floor `floor` (1 = lowest) from the ';'-separated labels F of a lift with floor
// base B: the trimmed field, else the number floor - B (one less when that is 0 or below).
std::string FloorNameIn(const std::string& labels, int base, int floor);

// The lift of a tree device; null for a device that is no lift.
inline CLift* AsLift(CDev* device) noexcept { return dynamic_cast<CLift*>(device); }
