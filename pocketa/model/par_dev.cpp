#include "pocketa/model/par_dev.h"

#include "core/bus/monitor_state.h"
#include "core/text/kind_names.h"
#include "core/text/program_strings.h"
#include "core/text/text_format.h"
#include "pocketa/model/lift_state.h"
#include "pocketa/model/pocketa_text.h"
#include "remote/send_rmt.h"

#include <algorithm>
#include <array>

namespace {

// Classes by flag; flag 0 is decided by the key value.
constexpr std::array<int, kLiftStateFlagCount> kFlagClass = {
    2,  11, 5, 2, 6,  4,  5,  7,  8,  6,  0,  6,  6,  6,  3,  8,  7,  2, 7, 7, 7,
    11, 11, 8, 6, 11, 10, 11, 11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 1, 7, 9, 9,
};

constexpr std::array<int, kLiftStateFlagCount> kFlagNameId = {
    41158, 41216, 41163, 41164, 41165, 41166, 41168, 41169, 41170, 41171, 41172, 41175, 41176, 41177,
    41178, 41181, 41182, 41185, 41186, 41187, 41188, 41191, 41196, 41197, 41198, 41199, 41200, 41201,
    41202, 41203, 41204, 41205, 41206, 41207, 41208, 41209, 41210, 41211, 41215, 41212, 41213, 41214,
};

constexpr int kNoMcsExchange = 41190;
constexpr int kServiceToolKey = 21587;     // 0x5453
constexpr int kRemoteTerminalKey = 65520;  // 0xFFF0
constexpr int kStationMessageBase = 65280; // 0xFF00

std::mutex g_ReportLock;
std::function<void(const std::string&)> g_Report;

} // namespace

int StateNameId(int flag) noexcept
{
    return flag >= 0 && flag < kLiftStateFlagCount ? kFlagNameId[static_cast<std::size_t>(flag)] : 0;
}

std::string GetStateName(int flag)
{
    const int id = StateNameId(flag);
    return id == 0 ? LoadResString(0) : LoadResourceString(id);
}

int FlagAlarmLevel(int flag) noexcept { return StateBitPriority(flag); }

std::string GetDeviceKindText(const CDev& device) { return GetLiftUnitKindName(device.m_Type, device.m_SubType); }

CParDev::CParDev(CPocketaDev* device, CRemotNode* node, platform::Clock& clock)
    : m_Device(device), m_Node(node), m_Clock(clock)
{
    if (m_Device != nullptr)
        m_Device->m_StateTime.reset();
}

CParDev::~CParDev() { StopAskThread(); }

void CParDev::Reset()
{
    m_PollCount = 0;
    if (m_Device == nullptr)
        return;
    ResetState(*m_Device);
    m_Device->m_Times[1] = TreeTime{};
}

bool CParDev::StateChanged(const CDevState& state) const
{
    const CDevState& current = m_Device->Current();
    const auto linkFlag = [](const CDevState& s) {
        return s.Test(CDevState::kFlagNoInformation) || s.Test(CDevState::kFlagNoLink);
    };
    const bool currentLink = linkFlag(current);
    const bool newLink = linkFlag(state);
    if (currentLink || newLink)
        return !(currentLink && newLink && DevStateOps::SameLinkFlags(current, state));
    CDevState a = current;
    CDevState b = state;
    for (CDevState* s : {&a, &b}) {
        DevStateOps::ClearFlag(*s, SF_MAIN_DRIVE_ON);
        DevStateOps::ClearFlag(*s, SF_RESERVE1);
    }
    for (int i = 0; i < 8; ++i)
        if (DevStateOps::GetByte(a, i) != DevStateOps::GetByte(b, i))
            return true;
    return false;
}

bool CParDev::ApplyState(CDevState state)
{
    CPocketaDev& dev = *m_Device;
    const bool hadTime = dev.m_StateTime.has_value();
    const TreeTime now = m_Clock.WallNow();
    dev.m_StateTime = now;
    if (dev.m_Slot != nullptr)
        dev.m_Slot->m_Times[0] = now;

    const bool had39 = dev.Current().Test(SF_IDLE_1H);
    if (state.Test(SF_IDLE_1H) && !had39)
        DevStateOps::ClearFlag(state, SF_IDLE_1H);
    const bool vanished39 = had39 && !state.Test(SF_IDLE_1H);

    const bool changed = StateChanged(state);
    DevStateOps::Assign(dev.Current(), state);
    if (!dev.KeepsLongState())
        dev.Current().m_Count = 4;
    return changed || vanished39 || !hadTime;
}

int CParDev::GetStateClass(int flag) const
{
    if (flag == SF_SERVICE_KEY) {
        if (m_Device == nullptr || m_Device->m_Unit.station.code == 0)
            return kClassNothing;
        return m_Device->m_Unit.station.messageClass != 0 ? 10 : 2;
    }
    if (flag < 0 || flag >= kLiftStateFlagCount)
        return kClassNothing;
    return kFlagClass[static_cast<std::size_t>(flag)];
}

int CParDev::GetTopStateClass() const
{
    if (m_Device == nullptr || !m_Device->m_StateTime)
        return kClassNothing;
    const CDevState& state = m_Device->Current();
    if (state.Test(SF_NO_INFO) || state.Test(SF_NO_LINK))
        return kClassNoData;
    int top = kClassNothing;
    for (int flag = 0; flag <= SF_IDLE_1H; ++flag) {
        if (flag == SF_MAIN_DRIVE_ON || flag == SF_DISPATCHER_CALL_MR || flag == SF_STAT_LOW_BIT ||
            flag == SF_STAT_HIGH_BIT)
            continue;
        if (state.Test(flag))
            top = std::min(top, GetStateClass(flag));
    }
    return top;
}

int CParDev::GetAlarmLevel() const { return TopAlarm(m_Device->Current()); }

bool CParDev::IsQuiet() const
{
    return bus::IsNormal(m_Device->m_Unit.car, m_Device->m_Unit.format, m_Device->Current());
}

std::string CParDev::GetStateText(int flag) const
{
    const CPocketaDev& dev = *m_Device;
    const bus::StationMessageReport& station = dev.m_Unit.station;
    if (flag == SF_SERVICE_KEY) {
        const int k = station.code;
        if (k == kServiceToolKey)
            return LoadResString(32830);
        if (k == kRemoteTerminalKey)
            return LoadResString(32835);
        if (k >= kStationMessageBase)
            return FormatText(LoadResString(32831), {k - kStationMessageBase});
        if (station.messageClass != 0)
            return FormatText(LoadResString(32832), {station.messageClass, station.sub, station.value});
        if (k != 0)
            return FormatText(LoadResString(32834), {k});
        return LoadResString(32833);
    }
    if (flag == SF_UNIT_RESTART && dev.m_Unit.restartTime)
        return GetStateName(flag) + FormatText(" 0x%02X", {dev.m_Unit.restartCode});
    if (flag == SF_SHAFT_DOOR_OPEN && bus::IsStationKind(dev.m_Type))
        return LoadResourceString(kNoMcsExchange);
    return GetStateName(flag);
}

// --- Poll thread ------------------------------------------------------------------------

void CParDev::SetThreadReport(std::function<void(const std::string&)> report)
{
    std::lock_guard lock(g_ReportLock);
    g_Report = std::move(report);
}

void CParDev::SetWaits(int roundMs, int periodicMs) noexcept
{
    m_RoundWaitMs = roundMs;
    m_PeriodicWaitMs = periodicMs;
}

void SendPollRequest(CPocketaDev& device, const bus::PollRequest& request)
{
    bus::SendPollRequest(device, kAskKind, request);
}

bus::PollInputs CParDev::PollState() const
{
    return bus::PollInputsOf(m_Device->Unit(), m_Device->m_Type, m_Device->PocketaSlot(), m_PollCount.load());
}

void CParDev::SendRound()
{
    const bus::PollInputs in = PollState();
    const bus::PollPlan plan = bus::PlanPollRound(in);
    for (const bus::PollRequest& request : plan.requests)
        SendPollRequest(*m_Device, request);
    if (plan.subscribes) {
        std::lock_guard lock(m_WakeLock);
        m_Subscribed = true;
    }
    m_Device->Flush();
    m_PollCount = in.round + 1;
}

void CParDev::EndSubscriptions()
{
    bus::SendSubscriptionEnd(
        PollState(), [this](const bus::PollRequest& request) { SendPollRequest(*m_Device, request); },
        [this] { m_Device->Flush(); });
}

void CParDev::StartAskThread()
{
    if (m_Thread.Alive())
        return;
    m_Thread.Join();
    m_Running = true;
    {
        std::lock_guard lock(m_WakeLock);
        m_Woken = false;
        m_InWait = false;
    }
    if (int code = 0; !m_Thread.Start([this] { AskThreadProc(); }, code))
        m_Running = false;
}

void CParDev::StopAskThread()
{
    {
        std::lock_guard lock(m_WakeLock);
        m_Running = false;
        m_WaitMs = 0;
    }
    m_WakeCv.notify_all();
    if (!m_Thread.Running())
        return;
    std::function<void(const std::string&)> report;
    {
        std::lock_guard lock(g_ReportLock);
        report = g_Report;
    }
    m_Thread.Join(kThreadReportInterval, [&] {
        if (report)
            report("m_hAskThread");
    });
}

bool CParDev::WakeAskThread(int waitMs, bool unlessSubscribed)
{
    ++m_WakesAsked;
    {
        std::lock_guard lock(m_WakeLock);
        // The round that subscribes sets the flag under this lock: a report read before it
        // cannot end the subscription's wait.
        if (unlessSubscribed && m_Subscribed.load())
            return false;
        if (waitMs > 0)
            m_WaitMs = waitMs;
        if (m_InWait)
            m_Woken = true;
    }
    m_WakeCv.notify_all();
    return true;
}

void CParDev::AskThreadProc()
{
    while (m_Running.load()) {
        SendRound();
        std::unique_lock lock(m_WakeLock);
        if (!m_Running.load())
            break;
        m_WaitMs = m_Subscribed.load() ? m_PeriodicWaitMs : m_RoundWaitMs;
        // A wake that came while the round was sent is discarded; a stop is not.
        m_Woken = false;
        m_InWait = true;
        const platform::SteadyTime deadline = m_Clock.DeadlineAfter(std::chrono::milliseconds(m_WaitMs));
        while (m_Running.load() && !m_Woken && m_Clock.SteadyNow() < deadline)
            m_Clock.WaitUntil(m_WakeCv, lock, deadline);
        m_InWait = false;
        m_Woken = false;
    }
    EndSubscriptions();
}
