#pragma once

// Pocketa's display state of one lift unit and its poll thread. Attached to the unit's
// device as its parameters; never written to or read from XML.

#include "core/bus/device_tree.h"
#include "core/bus/lift_poll_plan.h"
#include "platform/clock.h"
#include "platform/watched_thread.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CPocketaDev;
class CRemotNode;

// The kind byte of the handheld's requests to a unit.
inline constexpr int kAskKind = 16;

// Sends one request of a poll round to the unit (kAskKind); not flushed.
void SendPollRequest(CPocketaDev& device, const bus::PollRequest& request);

// Lift state flags 0..41.
enum LiftStateFlag : int {
    SF_SERVICE_KEY = 0,
    SF_UNIT_RESTART = 1,
    SF_DOOR_REVERSALS = 2,
    SF_MR_INTRUSION = 3,
    SF_NO_CONTROL_VOLTAGE = 4,
    SF_CAR_STOP_BUTTON = 5,
    SF_CAR_DOOR_OPEN = 6,
    SF_SAFETY_CHAIN_BREAK = 7,
    SF_UB_SENSOR_FAILED = 8,
    SF_SAFETY_CHAIN_SHORT = 9,
    SF_DISPATCHER_CALL = 10,
    SF_UNAUTHORISED_MOVE = 11,
    SF_MAIN_DRIVE_FAULT = 12,
    SF_DOOR_DRIVE_FAULT = 13,
    SF_SHAFT_INTRUSION = 14,
    SF_UB_FAULT = 15,
    SF_EMERGENCY_LOCK = 16,
    SF_MR_OPEN = 17,
    SF_CAR_BETWEEN_FLOORS = 18,
    SF_DK_SENSOR_FAILED = 19,
    SF_SHAFT_DOOR_OPEN = 20,
    SF_MAIN_DRIVE_ON = 21,
    SF_RESERVE1 = 22,
    SF_STARTER_JUMPER = 23,
    SF_RD_LOCK = 24,
    SF_DISPATCHER_CALL_MR = 25,
    SF_CAR_VOICE_FAULT = 26,
    SF_STAT_LOW_BIT = 27,
    SF_STAT_HIGH_BIT = 28,
    SF_RESERVE29 = 29,
    SF_RESERVE30 = 30,
    SF_RESERVE31 = 31,
    SF_USER1 = 32,
    SF_USER2 = 33,
    SF_USER3 = 34,
    SF_USER4 = 35,
    SF_BACKUP_POWER = 36,
    SF_AC_IN_SAFETY_CHAIN = 37,
    SF_FIRE = 38,
    SF_IDLE_1H = 39,
    SF_NO_INFO = 40,
    SF_NO_LINK = 41,
};
inline constexpr int kLiftStateFlagCount = 42;

// Display classes: 0 dispatcher call, 1 fire, 2-8 alarms and faults, 9 no data or link,
// 10 information, 11 nothing to show; the smaller wins.
inline constexpr int kClassCall = 0;
inline constexpr int kClassNoData = 9;
inline constexpr int kClassNothing = 11;

// String id of a flag's name (0 above 41) and the name.
int StateNameId(int flag) noexcept;
std::string GetStateName(int flag);
// Alarm level of one flag, 0 for most.
int FlagAlarmLevel(int flag) noexcept;
// The unit kind text by kind and subtype; empty for kinds without one.
std::string GetDeviceKindText(const CDev& device);

class CParDev : public CParam {
public:
    // Waits of a poll round, in ms.
    static constexpr int kRoundWaitMs = 15000;
    static constexpr int kPeriodicWaitMs = bus::kSubscriptionPeriod * 1000 / 2;

    CParDev(CPocketaDev* device, CRemotNode* node, platform::Clock& clock = platform::SystemClock::Instance());
    ~CParDev() override;

    CPocketaDev* Device() const noexcept { return m_Device; }
    CRemotNode* Node() const noexcept { return m_Node; }

    // The unit came back (its unit and kind are new already): the rounds start anew, the
    // second record and its time are cleared. The subscribed mark and the asked mark stay.
    void Reset();
    // Whether `state` differs from the current one for the display.
    bool StateChanged(const CDevState& state) const;
    // Takes a received state in; true when the display must be redrawn.
    bool ApplyState(CDevState state);

    int GetStateClass(int flag) const;
    int GetTopStateClass() const;
    int GetAlarmLevel() const;
    bool IsQuiet() const;
    std::string GetStateText(int flag) const;

    // The poll thread, while the unit's dialog is open.
    void StartAskThread();
    void StopAskThread();
    bool AskThreadRunning() const { return m_Thread.Alive(); }
    // Ends the current wait at once with this wait time for later waits (0 keeps it). A wake
    // that comes while a round is being sent is discarded. With `unlessSubscribed`, only while
    // no round has subscribed; false when dropped for that.
    bool WakeAskThread(int waitMs = 0, bool unlessSubscribed = false);
    // How many wakes were asked for so far, taken or discarded (tests).
    int WakesAsked() const noexcept { return m_WakesAsked.load(); }
    // One poll round as the thread sends it (tests call it directly).
    void SendRound();
    // The subscriptions ended, as the thread does when it stops.
    void EndSubscriptions();
    // Test builds shorten the waits.
    void SetWaits(int roundMs, int periodicMs) noexcept;

    // What a stop reports of a poll thread that does not end (every kThreadReportInterval);
    // by default nothing.
    static void SetThreadReport(std::function<void(const std::string& name)> report);

    // What the dialog shows of the unit: whether it drew it as normal.
    bool m_DrawnNormal = true;
    std::atomic<bool> m_Subscribed{false}; // a round subscribed; read by the poll thread
    bool m_Asked = false;
    std::atomic<int> m_PollCount{0}; // rounds sent

private:
    void AskThreadProc();
    // What the next round is planned from.
    bus::PollInputs PollState() const;

    CPocketaDev* m_Device;
    CRemotNode* m_Node;
    platform::Clock& m_Clock;

    std::mutex m_WakeLock;
    std::condition_variable m_WakeCv;
    bool m_Woken = false;
    bool m_InWait = false;
    int m_WaitMs = 0;
    int m_RoundWaitMs = kRoundWaitMs;
    int m_PeriodicWaitMs = kPeriodicWaitMs;
    std::atomic<bool> m_Running{false};
    std::atomic<int> m_WakesAsked{0};
    platform::WatchedThread m_Thread;
};
