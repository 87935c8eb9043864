#include "movix/model/lift.h"

#include "core/bus/error_xml.h"
#include "core/bus/lift_main_state.h"
#include "core/bus/monitor_state.h"
#include "movix/model/movix_slot.h"
#include "movix/model/movix_strings.h"
#include "core/text/text_format.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace {

std::atomic<int> g_NextLiftId{1};

constexpr int kKindRequest = 32;
constexpr int kKindRetry = 8;

std::array<std::uint8_t, 4> DataBlock(int value) noexcept { return {static_cast<std::uint8_t>(value), 0, 0, 0}; }

bool IsTrim(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

int LiftDisplay::GetTopAlarm() const noexcept
{
    int top = 0;
    for (int flag = 0; flag <= 35; ++flag)
        if (state.Test(flag))
            top = std::max(top, StateBitPriority(flag));
    return top;
}

bool LiftDisplay::IsNormal() const noexcept
{
    if (stateFormat == 1 || stateFormat == 2)
        return !(state.Test(CDevState::kFlagNoLink) || noVoltage == 1 || stationFlag);
    return !(noVoltage == 1 || GetTopAlarm() > 0);
}

CLift::CLift(CSlot* slot, int column, int address, const LiftContext& context)
    : CDev(address, slot), m_Id(g_NextLiftId++), m_Context(context), m_Column(column),
      m_OwnPolls(context.polls ? nullptr : std::make_unique<movix::PollScheduler>(*context.clock)),
      m_Polls(context.polls ? context.polls : m_OwnPolls.get())
{
}

CLift::~CLift() { StopThreads(); }

void CLift::Configure(const LiftSettings& settings)
{
    std::lock_guard lock(m_Lock);
    m_Site = settings.site;
    m_Name = settings.name;
    m_FloorLabels = settings.floorLabels;
    m_FloorBase = settings.floorBase;
    m_Permissions = settings.permissions;
    m_DirectChannel = settings.directChannel;
    m_ManagerIndex = settings.managerIndex;
}

LiftDisplay CLift::Snapshot() const
{
    LiftDisplay d;
    d.id = m_Id;
    d.column = Column();
    d.address = m_Number;
    if (m_Slot) {
        const SlotKey key = KeyOf(*m_Slot);
        d.subnet = key.subnet;
        d.module = key.module;
        d.slot = key.slot;
    }
    std::lock_guard lock(m_Lock);
    d.floorCount = m_FloorCount;
    d.currentFloor = m_CurrentFloor;
    d.floorBase = m_FloorBase;
    d.door = m_Door;
    d.movement = m_Movement;
    d.load = m_Load;
    d.noVoltage = m_NoVoltage;
    d.mode = m_Mode;
    d.stateFormat = m_StateFormat;
    d.type = m_Type;
    d.subType = m_SubType;
    d.state = m_States[0];
    d.stationCode = m_StationCode;
    d.stationClass = m_StationClass;
    d.stationSub = m_StationSub;
    d.stationValue = m_StationValue;
    d.stationNumber = m_StationNumber;
    d.stationFlag = m_StationFlag;
    d.floors = m_Floors;
    d.permissions = m_Permissions;
    d.selectedFloor = m_SelectedFloor;
    d.managerIndex = m_ManagerIndex;
    d.directChannel = m_DirectChannel;
    d.site = m_Site;
    d.name = m_Name;
    d.floorLabels = m_FloorLabels;
    return d;
}

int CLift::FloorBase() const
{
    std::lock_guard lock(m_Lock);
    return m_FloorBase;
}

int CLift::FloorCount() const
{
    std::lock_guard lock(m_Lock);
    return m_FloorCount;
}

// --- Threads -----------------------------------------------------------------------------

bool CLift::StartThreads()
{
    std::lock_guard guard(m_ThreadLock);
    if (m_StateThread.joinable())
        return m_Running.load();
    m_Running = true;
    m_Queue.Restart();
    try {
        m_Polls->Start();
        m_StateThread = std::thread([this] { StateProc(); });
    } catch (const std::system_error&) {
        m_Running = false;
        m_Queue.Stop();
        return false;
    }
    // A pause resumes the schedule at the due time it stood at; else the first cycle is now.
    const bool resume = m_ResumeSchedule.load() && m_PollCount.load() > 0;
    std::lock_guard arm(m_ArmLock);
    m_Polls->Arm(*this, resume ? m_NextPoll.load() : m_Context.clock->SteadyNow());
    return true;
}

void CLift::WakeToStop(LiftStop how)
{
    std::lock_guard guard(m_ThreadLock);
    if (!m_Running)
        return;
    m_ResumeSchedule = how == LiftStop::Pause;
    m_EndPending = how == LiftStop::End;
    {
        // No cycle arms itself after this: a cycle running now ends as the last.
        std::lock_guard arm(m_ArmLock);
        m_Running = false;
        m_Polls->Cancel(*this);
    }
    m_Queue.Stop();
}

bool CLift::StopThreads(LiftStop how)
{
    WakeToStop(how);
    std::lock_guard guard(m_ThreadLock);
    if (m_StateThread.joinable())
        m_StateThread.join();
    m_Polls->WaitIdle(*this);
    if (m_EndPending) {
        m_EndPending = false;
        StopSubscriptions();
    }
    return true;
}

void CLift::StateProc()
{
    if (m_Context.processor)
        m_Context.processor->Join();
    CPack pack;
    while (m_Queue.Pop(pack) && m_Running)
        ProcessPack(pack);
}

void CLift::RunPoll()
{
    if (m_Running)
        PollOnce();
}

// --- Sends -------------------------------------------------------------------------------

void CLift::ReportSendFailure(const ErrorXML& error)
{
    if (m_Context.sink)
        m_Context.sink->ShowSystemError(error.ReportedCode(), error.Text());
}

void CLift::ArmPoll(platform::Duration wait)
{
    const platform::SteadyTime due = m_Context.clock->DeadlineAfter(wait);
    std::lock_guard arm(m_ArmLock);
    // Kept even when a stop came first: a cycle that a pause overtook resumes at its own due time.
    m_NextPoll = due;
    if (!m_Running)
        return;
    m_Polls->Arm(*this, due);
}

void CLift::Request(int kind, PackCommand command, int subCommand, std::span<const std::uint8_t> data)
{
    try {
        SendCommand(kind, command, subCommand, data);
    } catch (const ErrorXML& error) {
        ReportSendFailure(error);
    }
}

void CLift::Subscribe(int period, int subCommand, std::span<const std::uint8_t> data)
{
    if (!m_Slot)
        return;
    try {
        SendSubscription(*m_Slot, m_Number, period, subCommand, data, m_DirectChannel);
    } catch (const ErrorXML& error) {
        ReportSendFailure(error);
    }
}

void CLift::RequestSlotReport()
{
    if (!m_Slot || !m_Slot->m_Module)
        return;
    const CPult* subnet = m_Slot->Subnet();
    if (!subnet)
        return;
    CPack pack;
    pack.BuildShort(m_Slot->m_Module->m_Number, m_Slot->m_Number, subnet->m_OwnModule, subnet->m_OwnSlot,
                    PackCommand::SlotReportRequest, std::span<const std::uint8_t>());
    try {
        m_Slot->AddPack(kKindRequest, pack, m_DirectChannel);
    } catch (const ErrorXML& error) {
        ReportSendFailure(error);
    }
}

void CLift::FlushRequests()
{
    if (!m_Slot)
        return;
    try {
        m_Slot->Flush();
    } catch (const ErrorXML& error) {
        ReportSendFailure(error);
    }
}

bool CLift::SlotTakesSubscriptions() const
{
    const CMovixSlot* slot = AsMovixSlot(m_Slot);
    return slot && slot->m_TakesSubscriptions.load();
}

bool CLift::SlotAnswered() const
{
    const CMovixSlot* slot = AsMovixSlot(m_Slot);
    return slot && slot->m_Answered.load();
}

platform::Duration CLift::PollOnce()
{
    int type = 0;
    int format = -1;
    bool identPending = true;
    {
        std::lock_guard lock(m_Lock);
        type = m_Type;
        format = m_StateFormat;
        identPending = m_IdentPending;
    }
    const int period = type == 12 ? kPeriodSecondsType12 : kPeriodSeconds;
    const bool subscribe = SlotTakesSubscriptions() && type != 6;
    const int cycle = m_PollCount.load();
    const auto two = DataBlock(2);
    const auto one = DataBlock(1);
    auto probeFormats = [&] {
        Request(kKindRequest, PackCommand::DeviceRequest, 10, two);
        Request(kKindRequest, PackCommand::DeviceRequest, 10, one);
        Request(kKindRequest, PackCommand::DeviceRequest, 10);
    };

    if (cycle < 2) {
        probeFormats();
        Request(kKindRequest, PackCommand::DeviceRequest, 5);
    } else if (format <= -1) {
        if (cycle < 5)
            probeFormats();
        Request(kKindRequest, PackCommand::DeviceRequest, 5);
    } else if (format == 0) {
        if (subscribe) {
            Subscribe(period, 10, {});
            Subscribe(period, 5, {});
            m_Subscribed = true;
        } else {
            Request(kKindRequest, PackCommand::DeviceRequest, 10);
            Request(kKindRequest, PackCommand::DeviceRequest, 5);
        }
    } else {
        const auto block = DataBlock(format);
        if (subscribe) {
            Subscribe(period, 10, block);
            m_Subscribed = true;
        } else {
            Request(kKindRequest, PackCommand::DeviceRequest, 10, block);
        }
    }
    if (identPending) {
        Request(kKindRequest, PackCommand::DeviceRequest, 0);
        Request(kKindRequest, PackCommand::UnitRequest, 1);
    }
    if (!SlotAnswered())
        RequestSlotReport();
    // Armed before the requests go out: a report answering them re-arms it to 2 s.
    const platform::Duration wait = std::chrono::seconds(m_Subscribed ? period / 2 : kUnsubscribedWaitSeconds);
    ArmPoll(wait);
    FlushRequests();
    ++m_PollCount;
    return wait;
}

void CLift::StopSubscriptions()
{
    int type = 0;
    int format = -1;
    {
        std::lock_guard lock(m_Lock);
        type = m_Type;
        format = m_StateFormat;
    }
    if (!SlotTakesSubscriptions() || type == 6 || format < 0)
        return;
    if (format == 0) {
        Subscribe(0, 10, {});
        Subscribe(0, 5, {});
    } else {
        const auto block = DataBlock(format);
        Subscribe(0, 10, block);
    }
    FlushRequests();
}

// --- State thread ------------------------------------------------------------------------

namespace {
// What a step asks for after the lift's lock is given up.
struct Actions {
    bool repaintFit = false;
    bool repaint = false;
    bool car = false;
    bool marks = false;
    bool icon = false;
    bool askMessage = false;   // 58/6 kind 32
    bool askDetails = false;   // 58/9
    bool retryMessage = false; // 58/6 kind 8
    bool rearmTimer = false;
};
} // namespace

void CLift::ProcessFrame(CPackFrame frame)
{
    frame.SplitMarks();
    if (!frame.IsValid())
        return;
    CPack pack;
    while (frame.NextPack(pack))
        HandlePack(pack);
}

void CLift::HandlePack(CPack& pack)
{
    if (pack.Command() == PackCommand::StateReply) {
        HandleStateRecord(pack);
        return;
    }
    switch (bus::ClassifyDeviceReply(pack)) {
    case bus::DeviceReplyKind::Identification:
        HandleIdentification(pack);
        return;
    case bus::DeviceReplyKind::Floors:
        HandleFloors(pack);
        return;
    case bus::DeviceReplyKind::StationMessage:
        HandleStationMessage(pack);
        return;
    case bus::DeviceReplyKind::MainState:
        HandleMainState(pack);
        return;
    case bus::DeviceReplyKind::StateRecord:
        pack.m_State = bus::DecodeStateRecord(pack);
        HandleStateRecord(pack);
        return;
    case bus::DeviceReplyKind::Restart:
    case bus::DeviceReplyKind::Unknown:
        return;
    }
}

void CLift::HandleIdentification(const CPack& pack)
{
    const bus::Identification id = bus::DecodeIdentification(pack);
    std::lock_guard lock(m_Lock);
    m_Type = id.type;
    m_SubType = id.subType;
}

void CLift::HandleFloors(const CPack& pack)
{
    const bus::FloorsReport report = bus::DecodeFloors(pack);
    bool repaintFit = false;
    bool car = false;
    {
        std::lock_guard lock(m_Lock);
        if (m_StateFormat > 0) {
            if (report.count != 0)
                m_FloorCount = report.count;
            repaintFit = true;
        } else {
            if (report.floor == 0)
                return;
            const int n = report.count != 0 ? report.count : m_FloorCount;
            m_CurrentFloor = std::min(report.floor, n);
            repaintFit = n != m_FloorCount;
            m_FloorCount = n;
            car = !repaintFit;
        }
    }
    if (!m_Context.sink)
        return;
    if (repaintFit) {
        m_DrawnNormal = IsNormal();
        m_Context.sink->RepaintAndFit();
    } else if (car) {
        m_Context.sink->DrawCar(m_Id);
    }
}

void CLift::HandleStationMessage(const CPack& pack)
{
    bool retry = false;
    {
        std::lock_guard lock(m_Lock);
        const bus::StationMessageReport report = bus::DecodeStationMessage(pack);
        m_StationCode = report.code;
        m_StationClass = report.messageClass;
        m_StationSub = report.sub;
        m_StationValue = report.value;
        if (m_StationCode == 0 && m_RetryCount > 0 && m_StationClass == 0) {
            --m_RetryCount;
            retry = true;
        } else {
            m_RetryCount = 0;
        }
    }
    if (retry) {
        Request(kKindRetry, PackCommand::DeviceRequest, 6);
        FlushRequests();
    }
}

void CLift::HandleMainState(const CPack& pack)
{
    Actions act;
    {
        std::lock_guard lock(m_Lock);
        const bus::LiftMainState state = bus::DecodeMainState(pack);
        std::copy(state.record.bytes.begin(), state.record.bytes.end(), m_MainState.begin());
        m_MainStateCount = state.record.count;
        m_StateFormat = std::max(m_StateFormat, state.format);
        if (!state.power) {
            if (m_NoVoltage != 1)
                act.car = true;
            m_NoVoltage = 1;
        } else {
            if (m_NoVoltage == 1)
                act.repaintFit = true;
            m_NoVoltage = 0;
            const bus::Door oldDoor = m_Door;
            const bus::Motion oldMovement = m_Movement;
            const int oldLoad = m_Load;
            m_Movement = state.motion;
            if (state.door != bus::Door::NotGiven)
                m_Door = state.door;
            if (state.HasDetails()) {
                m_Type = state.type;
                m_SubType = state.subType;
                m_StationNumber = state.stationNumber;
                m_StationFlag = state.stationFlag;
                if (state.mode != m_Mode)
                    act.icon = true;
                m_Mode = state.mode;
                if (const int c = state.floor; c > 0) {
                    if (c > m_FloorCount) {
                        m_FloorCount = c;
                        act.repaintFit = true;
                    }
                    if (c != m_CurrentFloor)
                        act.car = true;
                    m_CurrentFloor = c;
                }
                m_Load = state.load;
                act.marks = m_Floors.Update(state.floorMarks);
            }
            if (m_Door != oldDoor || m_Movement != oldMovement || m_Load != oldLoad)
                act.car = true;
        }
        const bool normal = IsNormalLocked();
        if (normal != m_DrawnNormal.load() || act.repaintFit) {
            act.repaintFit = true;
            m_DrawnNormal = normal;
        }
        act.rearmTimer = !m_Subscribed.load();
    }
    if (LiftViewSink* sink = m_Context.sink) {
        if (act.repaintFit) {
            sink->RepaintAndFit();
        } else {
            if (act.car)
                sink->DrawCar(m_Id);
            if (act.marks)
                sink->DrawFloorMarks(m_Id);
            if (act.icon)
                sink->DrawStatusIcon(m_Id);
        }
    }
    if (act.rearmTimer)
        ArmPoll(std::chrono::seconds(kAfterReportWaitSeconds));
}

void CLift::ResetDisplay()
{
    m_Load = 0;
    m_NoVoltage = 0;
    m_Mode = 0;
    m_PollCount = 0;
    m_RetryCount = 0;
    m_StationNumber = 0;
    m_SelectedFloor = 0;
    m_StationClass = m_StationSub = m_StationValue = 0;
    m_Door = bus::Door::Closed;
    m_Movement = bus::Motion::Standing;
    m_StationFlag = false;
    ResetState(*this);
}

void CLift::HandleStateRecord(const CPack& pack)
{
    Actions act;
    {
        std::lock_guard lock(m_Lock);
        const CDevState old = m_States[0];
        if (IsIdentified(*this))
            m_IdentPending = false;
        CDevState next = pack.m_State;
        next.m_Count = std::max(old.m_Count, next.m_Count);
        m_States[0] = next;
        auto rose = [&](int flag) { return !old.Test(flag) && next.Test(flag); };
        if (rose(0)) {
            act.askMessage = true;
            m_StationCode = 0;
            m_RetryCount = 2;
            m_StationClass = m_StationSub = m_StationValue = 0;
        }
        act.askDetails = rose(1);
        const bool oldGone = old.Test(CDevState::kFlagNoInformation) || old.Test(CDevState::kFlagNoLink);
        const bool newGone = next.Test(CDevState::kFlagNoInformation) || next.Test(CDevState::kFlagNoLink);
        if (old.Test(CDevState::kFlagNoInformation) != next.Test(CDevState::kFlagNoInformation) ||
            old.Test(CDevState::kFlagNoLink) != next.Test(CDevState::kFlagNoLink))
            act.repaint = true;
        if (oldGone && !newGone)
            ResetDisplay();
        const bool normal = IsNormalLocked();
        if (normal != m_DrawnNormal.load()) {
            act.repaint = true;
            m_DrawnNormal = normal;
        }
        act.icon = old.Test(lift::kFlagDispatcherCall) != next.Test(lift::kFlagDispatcherCall);
    }
    if (act.askMessage) {
        Request(kKindRequest, PackCommand::DeviceRequest, 6);
        FlushRequests();
    }
    if (act.askDetails) {
        Request(kKindRequest, PackCommand::DeviceRequest, 9);
        FlushRequests();
    }
    if (LiftViewSink* sink = m_Context.sink) {
        if (act.repaint)
            sink->Repaint();
        if (act.icon)
            sink->DrawStatusIcon(m_Id);
    }
}

// --- Judgements and texts ------------------------------------------------------------------

bool CLift::IsNormalLocked() const
{
    LiftDisplay d;
    d.stateFormat = m_StateFormat;
    d.state = m_States[0];
    d.noVoltage = m_NoVoltage;
    d.stationFlag = m_StationFlag;
    return d.IsNormal();
}

bool CLift::IsNormal() const
{
    std::lock_guard lock(m_Lock);
    return IsNormalLocked();
}

int CLift::GetTopAlarm() const
{
    LiftDisplay d;
    {
        std::lock_guard lock(m_Lock);
        d.state = m_States[0];
    }
    return d.GetTopAlarm();
}

const StationMessage* CLift::FindStationMessage() const
{
    if (!m_Context.catalog)
        return nullptr;
    int key = 0, cls = 0, sub = 0, value = 0;
    std::uint16_t code = 0;
    {
        std::lock_guard lock(m_Lock);
        key = GetStationDictionaryKey();
        code = m_StationCode;
        cls = m_StationClass;
        sub = m_StationSub;
        value = m_StationValue;
    }
    if (const StationMessage* row = FindMessageByCode(*m_Context.catalog, key, code))
        return row;
    return FindStructuredMessage(*m_Context.catalog, key, cls, sub, value);
}

std::string CLift::GetStateText(int flag) const
{
    using namespace movix;
    if (flag == 0) {
        int cls = 0, sub = 0, value = 0;
        unsigned code = 0;
        {
            std::lock_guard lock(m_Lock);
            code = m_StationCode;
            cls = m_StationClass;
            sub = m_StationSub;
            value = m_StationValue;
        }
        if (const StationMessage* row = FindStationMessage())
            return FormatStationMessage(value, *row);
        if (code >= 0xFF00)
            return FormatText(LoadString(str::kStationMessageNumber), {static_cast<std::int64_t>(code)});
        if (cls != 0)
            return FormatText(LoadString(str::kStationMessageClass), {cls, sub, value});
        if (code == 0)
            return LoadString(str::kStationWaiting);
        return FormatText(LoadString(str::kServiceKey), {static_cast<std::int64_t>(code)});
    }
    if (flag >= 1 && flag <= 19)
        return LoadString(str::kFirstFlagText + flag - 1);
    if (flag == 20) {
        int type = 0;
        {
            std::lock_guard lock(m_Lock);
            type = m_Type;
        }
        return LoadString(type >= 7 && type <= 15 ? str::kNoLinkMcs : str::kShaftDoorOpen);
    }
    switch (flag) {
    case 21:
        return LoadString(str::kMainDriveOn);
    case 22:
        return LoadString(str::kReserve1);
    case 23:
        return LoadString(str::kStarterJumper);
    case 39:
        return LoadString(str::kIdleHour);
    case 40:
        return LoadString(str::kNoInformation);
    case 41:
        return LoadString(str::kNoLink);
    default:
        return {};
    }
}

std::string CLift::GetStationMessageText() const
{
    int key = 0, number = 0, value = 0;
    {
        std::lock_guard lock(m_Lock);
        if (!m_StationFlag)
            return {};
        key = GetStationDictionaryKey();
        number = m_StationNumber;
        value = m_StationValue;
    }
    if (m_Context.catalog)
        if (const StationMessage* row =
                FindMessageByCode(*m_Context.catalog, key, static_cast<std::uint16_t>(0xFF00 + number)))
            return FormatStationMessage(value, *row);
    return ::FormatText(movix::LoadString(movix::str::kStationMessageNumber), {number});
}

std::string CLift::GetFloorName(int floor) const
{
    std::string labels;
    int base = 0;
    {
        std::lock_guard lock(m_Lock);
        labels = m_FloorLabels;
        base = m_FloorBase;
    }
    return FloorNameIn(labels, base, floor);
}

std::string FloorNameIn(const std::string& labels, int base, int floor)
{
    std::string label;
    std::size_t at = 0;
    bool present = true;
    for (int skip = 1; skip < floor; ++skip) {
        const std::size_t next = labels.find(';', at);
        if (next == std::string::npos) {
            present = false;
            break;
        }
        at = next + 1;
    }
    if (present && floor >= 1) {
        const std::size_t end = labels.find(';', at);
        label = labels.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!label.empty() && IsTrim(label.back()))
            label.pop_back();
        std::size_t lead = 0;
        while (lead < label.size() && IsTrim(label[lead]))
            ++lead;
        label.erase(0, lead);
    }
    if (!label.empty())
        return label;
    int number = floor - base;
    if (number <= 0)
        number -= 1;
    return std::to_string(number);
}

// --- Written by the view --------------------------------------------------------------------

void CLift::SetSelectedFloor(int floor)
{
    std::lock_guard lock(m_Lock);
    m_SelectedFloor = floor;
}

int CLift::SelectedFloor() const
{
    std::lock_guard lock(m_Lock);
    return m_SelectedFloor;
}

CFloorFlags CLift::GetFloorFlags() const
{
    std::lock_guard lock(m_Lock);
    return m_Floors;
}

void CLift::SetPermissions(std::uint32_t callsUp, std::uint32_t callsDown, std::uint32_t orders,
                           const std::array<std::string, CFloorFlags::kMaskFloors>& rowTails,
                           const std::array<std::string, CFloorFlags::kMaskFloors>& rowKeys)
{
    std::lock_guard lock(m_Lock);
    m_Floors.m_CallsUp = callsUp;
    m_Floors.m_CallsDown = callsDown;
    m_Floors.m_Orders = orders;
    m_Floors.m_RowTails = rowTails;
    m_Floors.m_RowKeys = rowKeys;
}

void CLift::SetPermissionMasks(std::uint32_t callsUp, std::uint32_t callsDown, std::uint32_t orders)
{
    std::lock_guard lock(m_Lock);
    m_Floors.m_CallsUp = callsUp;
    m_Floors.m_CallsDown = callsDown;
    m_Floors.m_Orders = orders;
}
