#include "movix/model/lift.h"

#include "core/bus/error_xml.h"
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

// The monitor keeps an unanswered 0xFFFF and the station message whose flag went off; the unit
// coming back keeps its station code.
constexpr bus::UnitRules kRules{.askKind = kKindRequest,
                                .retryKind = kKindRetry,
                                .emptyFfff = false,
                                .dropWithFlag = false,
                                .answerEndsRetries = true,
                                .restartKeepsStationCode = true};

bool IsTrim(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

int LiftDisplay::GetTopAlarm() const noexcept { return TopAlarm(state); }

bool LiftDisplay::IsNormal() const noexcept { return bus::IsNormal(car, stateFormat, state); }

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

LiftDisplay CLift::Snapshot() const { return SnapshotWith(true); }

LiftDisplay CLift::LookSnapshot() const { return SnapshotWith(false); }

LiftDisplay CLift::SnapshotWith(bool rowTexts) const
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
    d.car = m_Unit.car;
    d.floorBase = m_FloorBase;
    d.stateFormat = m_Unit.format;
    d.type = m_Type;
    d.subType = m_SubType;
    d.state = m_States[0];
    d.stationCode = m_Unit.station.code;
    d.stationClass = m_Unit.station.messageClass;
    d.stationSub = m_Unit.station.sub;
    d.stationValue = m_Unit.station.value;
    if (rowTexts) {
        d.floors = m_Floors;
    } else {
        d.floors.m_CallsUp = m_Floors.m_CallsUp;
        d.floors.m_CallsDown = m_Floors.m_CallsDown;
        d.floors.m_Orders = m_Floors.m_Orders;
    }
    d.floors.m_Bitmap = m_Unit.car.floorMarks;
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
    return m_Unit.car.floorCount;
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
    // Due then whatever a report the state thread took first armed: arming only brings it sooner.
    const bool resume = m_ResumeSchedule.load() && m_PollCount.load() > 0;
    std::lock_guard arm(m_ArmLock);
    m_NextPoll = m_Polls->Arm(*this, resume ? m_NextPoll.load() : m_Context.clock->SteadyNow());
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
    while (m_Queue.Pop(pack)) {
        const bool running = m_Running;
        if (running)
            ProcessPack(pack);
        m_InHand.fetch_sub(1);
        if (!running)
            break;
    }
}

bool CLift::TakenAtOnce(const CPack& pack)
{
    switch (bus::ClassifyDeviceReply(pack)) {
    case bus::DeviceSubCommand::MainState:
    case bus::DeviceSubCommand::Floors:
    case bus::DeviceSubCommand::Identification:
        return true;
    default:
        return false;
    }
}

void CLift::Take(CPack pack)
{
    if (TakenAtOnce(pack) && m_InHand.load() == 0) {
        // Held against a start or stop, so that a stop that returned has nothing of it running.
        std::unique_lock guard(m_ThreadLock, std::try_to_lock);
        if (guard.owns_lock() && m_Running.load()) {
            HandlePack(pack);
            return;
        }
    }
    m_InHand.fetch_add(1);
    m_Queue.Push(std::move(pack));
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

void CLift::ArmPoll(platform::Duration wait, bool unlessSubscribed)
{
    std::lock_guard arm(m_ArmLock);
    // A report's early cycle is for a lift not yet subscribed; the cycle that subscribes sets
    // the flag under this lock, so a report read before it cannot bring its next cycle forward.
    if (unlessSubscribed && m_Subscribed.load())
        return;
    if (!m_Running) {
        // Kept even when a stop came first: a cycle that a pause overtook resumes at its own
        // due time, and a report only brings that forward.
        const platform::SteadyTime due = m_Context.clock->DeadlineAfter(wait);
        const platform::SteadyTime stood = m_NextPoll.load();
        m_NextPoll = unlessSubscribed && stood != platform::SteadyTime{} ? std::min(stood, due) : due;
        return;
    }
    // Only ever sooner: a lift that reports more often than every 2 s is still asked, and a
    // report before a new lift's first cycle leaves that at once. The time is read by the
    // schedule: a report read before a cycle and armed after it brings no second cycle at once.
    m_NextPoll = m_Polls->ArmAfter(*this, wait);
}

void CLift::Send(const bus::PollRequest& request, int kind)
{
    try {
        bus::SendPollRequest(*this, kind, request);
    } catch (const ErrorXML& error) {
        ReportSendFailure(error);
    }
}

void CLift::Send(const bus::PollRequest& request) { Send(request, kKindRequest); }

void CLift::Ask(const std::vector<bus::UnitAsk>& asks)
{
    for (const bus::UnitAsk& ask : asks) {
        Send(ask.request, ask.kind);
        FlushRequests();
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

bus::PollInputs CLift::PollState() const
{
    bus::PollInputs in;
    {
        std::lock_guard lock(m_Lock);
        in = bus::PollInputsOf(m_Unit, m_Type, AsMovixSlot(m_Slot), m_PollCount.load());
    }
    in.longPeriodForType12 = true;
    return in;
}

platform::Duration CLift::PollOnce()
{
    const bus::PollPlan plan = bus::PlanPollRound(PollState());
    for (const bus::PollRequest& request : plan.requests)
        Send(request);
    if (plan.subscribes) {
        std::lock_guard arm(m_ArmLock);
        m_Subscribed = true;
    }
    // Armed before the requests go out: a report answering them brings it forward to 2 s.
    const platform::Duration wait = std::chrono::seconds(m_Subscribed ? plan.period / 2 : kUnsubscribedWaitSeconds);
    ArmPoll(wait);
    FlushRequests();
    ++m_PollCount;
    return wait;
}

void CLift::StopSubscriptions()
{
    bus::SendSubscriptionEnd(
        PollState(), [this](const bus::PollRequest& request) { Send(request); }, [this] { FlushRequests(); });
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
    bool rearmTimer = false;
};
} // namespace

void CLift::ProcessFrame(const CPackFrame& frame)
{
    if (!frame.IsValid())
        return;
    CPack pack;
    for (auto packs = frame.Packs(); packs.Next(pack);)
        HandlePack(pack);
}

void CLift::HandlePack(CPack& pack)
{
    const bus::LiftReply reply = bus::ReadLiftReply(pack, bus::ClassifyDeviceReply(pack));
    switch (reply.sub) {
    case bus::DeviceSubCommand::Identification: {
        std::lock_guard lock(m_Lock);
        StepLocked(reply);
        return;
    }
    case bus::DeviceSubCommand::Floors:
        HandleFloors(reply);
        return;
    case bus::DeviceSubCommand::StationMessage:
        HandleStationMessage(reply);
        return;
    case bus::DeviceSubCommand::MainState:
        HandleMainState(reply);
        return;
    case bus::DeviceSubCommand::StateRecord:
        HandleStateRecord(reply);
        return;
    case bus::DeviceSubCommand::Restart:
    case bus::DeviceSubCommand::Unknown:
        return;
    }
}

bus::UnitStep CLift::StepLocked(const bus::LiftReply& reply, const CDevState& before, const CDevState& after)
{
    bus::UnitInput input;
    input.kind = {m_Type, m_SubType, m_Flags};
    input.recordBefore = before;
    input.recordAfter = after;
    bus::UnitStep step = bus::StepUnit(m_Unit, reply, input, kRules);
    m_Unit = step.unit;
    m_Type = step.kind.type;
    m_SubType = step.kind.subType;
    m_Flags = step.kind.flags;
    return step;
}

void CLift::HandleFloors(const bus::LiftReply& reply)
{
    bool repaintFit = false;
    {
        std::lock_guard lock(m_Lock);
        const bus::UnitStep step = StepLocked(reply);
        if (!step.carTaken)
            return;
        // Formats 1 and 2 fit the view to every count report; format 0 only to a new count.
        repaintFit = m_Unit.format > 0 || step.car.Has(bus::CarChange::FloorCount);
    }
    if (!m_Context.sink)
        return;
    if (repaintFit) {
        m_DrawnNormal = IsNormal();
        m_Context.sink->RepaintAndFit();
    } else {
        m_Context.sink->DrawCar(m_Id);
    }
}

void CLift::HandleStationMessage(const bus::LiftReply& reply)
{
    std::vector<bus::UnitAsk> asks;
    {
        std::lock_guard lock(m_Lock);
        asks = StepLocked(reply).asks;
    }
    Ask(asks);
}

void CLift::HandleMainState(const bus::LiftReply& reply)
{
    using bus::CarChange;
    Actions act;
    {
        std::lock_guard lock(m_Lock);
        const bus::UnitStep step = StepLocked(reply);
        const bus::LiftCar& car = m_Unit.car;
        const bus::CarChanges& changed = step.car;
        // Voltage back and a higher floor count fit the view; voltage lost redraws the car.
        act.repaintFit = (changed.Has(CarChange::Voltage) && !car.noVoltage) || changed.Has(CarChange::FloorCount);
        act.car = (changed.Has(CarChange::Voltage) && car.noVoltage) ||
            changed.HasAny({CarChange::Floor, CarChange::Door, CarChange::Motion, CarChange::Load});
        act.marks = changed.Has(CarChange::FloorMarks);
        act.icon = changed.Has(CarChange::Mode);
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
        ArmPoll(std::chrono::seconds(kAfterReportWaitSeconds), true);
}

// The unit and the kind are new already.
void CLift::ResetDisplay()
{
    m_PollCount = 0;
    m_SelectedFloor = 0;
    ResetState(*this);
}

void CLift::HandleStateRecord(const bus::LiftReply& reply)
{
    Actions act;
    bus::UnitStep step;
    {
        std::lock_guard lock(m_Lock);
        const CDevState old = m_States[0];
        CDevState next = reply.record;
        next.m_Count = std::max(old.m_Count, next.m_Count);
        m_States[0] = next;
        step = StepLocked(reply, old, next);
        act.repaint = step.record.linkFlagsChanged;
        if (step.record.linkBack)
            ResetDisplay();
        const bool normal = IsNormalLocked();
        if (normal != m_DrawnNormal.load()) {
            act.repaint = true;
            m_DrawnNormal = normal;
        }
        act.icon = old.Test(lift::kFlagDispatcherCall) != next.Test(lift::kFlagDispatcherCall);
    }
    Ask(step.asks);
    if (LiftViewSink* sink = m_Context.sink) {
        if (act.repaint)
            sink->Repaint();
        if (act.icon)
            sink->DrawStatusIcon(m_Id);
    }
}

// --- Judgements and texts ------------------------------------------------------------------

bool CLift::IsNormalLocked() const { return bus::IsNormal(m_Unit.car, m_Unit.format, m_States[0]); }

bool CLift::IsNormal() const
{
    std::lock_guard lock(m_Lock);
    return IsNormalLocked();
}

int CLift::GetTopAlarm() const
{
    std::lock_guard lock(m_Lock);
    return TopAlarm(m_States[0]);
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
        code = m_Unit.station.code;
        cls = m_Unit.station.messageClass;
        sub = m_Unit.station.sub;
        value = m_Unit.station.value;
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
            code = m_Unit.station.code;
            cls = m_Unit.station.messageClass;
            sub = m_Unit.station.sub;
            value = m_Unit.station.value;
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
        if (!m_Unit.car.stationFlag)
            return {};
        key = GetStationDictionaryKey();
        number = m_Unit.car.stationNumber;
        value = m_Unit.station.value;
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
    CFloorFlags flags = m_Floors;
    flags.m_Bitmap = m_Unit.car.floorMarks;
    return flags;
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
