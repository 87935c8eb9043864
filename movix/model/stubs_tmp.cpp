// Placeholder bodies while the engine is being written.
#include "movix/model/lift.h"
#include "movix/model/lift_tab.h"
#include "movix/model/movix_engine.h"
#include "movix/model/movix_pult.h"
#include "movix/model/movix_slot.h"
#include "movix/model/scenario.h"

namespace {
std::atomic<int> g_NextId{1};
}

int StateBitPriority(int) noexcept { return 0; }
bool LiftDisplay::IsNormal() const noexcept { return true; }
int LiftDisplay::GetTopAlarm() const noexcept { return 0; }

CLift::CLift(CSlot* slot, int column, int address, const LiftContext& context)
    : CDev(address, slot), m_Id(g_NextId++), m_Context(context), m_Column(column),
      m_Timer(platform::ResetMode::Automatic, *context.clock)
{
}
CLift::~CLift() { StopThreads(); }
void CLift::Configure(const LiftSettings&) { }
LiftDisplay CLift::Snapshot() const
{
    LiftDisplay d;
    d.id = m_Id;
    d.column = Column();
    return d;
}
bool CLift::StartThreads() { return true; }
bool CLift::StopThreads() { return true; }
bool CLift::IsNormal() const { return true; }
int CLift::GetTopAlarm() const { return 0; }
const StationMessage* CLift::FindStationMessage() const { return nullptr; }
std::string CLift::GetStateText(int) const { return {}; }
std::string CLift::GetStationMessageText() const { return {}; }
std::string CLift::GetFloorName(int) const { return {}; }
void CLift::SetSelectedFloor(int) { }
int CLift::SelectedFloor() const { return 0; }
void CLift::SetDrawn(int, int, bool) { }
CFloorFlags CLift::GetFloorFlags() const { return {}; }
void CLift::SetPermissions(std::uint32_t, std::uint32_t, std::uint32_t,
                           const std::array<std::string, CFloorFlags::kMaskFloors>&,
                           const std::array<std::string, CFloorFlags::kMaskFloors>&)
{
}
void CLift::SetPermissionMasks(std::uint32_t, std::uint32_t, std::uint32_t) { }
void CLift::ProcessFrame(CPackFrame) { }
platform::Duration CLift::PollOnce() { return {}; }
void CLift::StopSubscriptions() { }

CLiftTab::CLiftTab(CDisp& tree, LiftViewSink& sink) : m_Tree(tree), m_Sink(sink) { }
CLiftTab::~CLiftTab() = default;
void CLiftTab::Append(CLift* lift) { m_Lifts.push_back(lift); }
bool CLiftTab::Remove(CLift*) { return false; }
bool CLiftTab::StartThreads() { return true; }
void CLiftTab::StopThreads() { }
CLift* CLiftTab::FindLift(int, int, int, int) const noexcept { return nullptr; }
CLift* CLiftTab::FindById(int) const noexcept { return nullptr; }
int CLiftTab::GetRowCount() const { return 0; }
int CLiftTab::GetMaxFloorBase() const { return 0; }
void CLiftTab::Dispatch(CPackFrame) { }

std::optional<ScenarioStep> ParseScenarioLine(std::string_view) { return std::nullopt; }
ScenarioRead ReadScenarioLine(std::istream&, std::string&) { return ScenarioRead::EndOfFile; }
ScenarioReplay::ScenarioReplay(CWaitFrameQueue& inbound, platform::Clock& clock)
    : m_Inbound(inbound), m_Clock(clock), m_Timer(platform::ResetMode::Automatic, clock)
{
}
ScenarioReplay::~ScenarioReplay() = default;
bool ScenarioReplay::Start(const std::string&, LiftViewSink&) { return true; }
void ScenarioReplay::Stop() { }

CMovixPult::CMovixPult() = default;
CMovixPult::~CMovixPult() = default;
void CMovixPult::SendPack(CPult*, CPackFrame*) { }
void CMovixPult::SendFrame(CPult*, CPackFrame*, bool, int) { }
std::unique_ptr<CSlot> CMovixPult::NewSlot(CUM* module, int number, int type)
{
    return std::make_unique<CMovixSlot>(number, module, type);
}
CLift* CMovixPult::FindHandOffLift(const LiftSettings&) const { return nullptr; }
CLift* CMovixPult::AddLift(const LiftSettings&, int, const LiftContext&) { return nullptr; }

MovixEngine::MovixEngine(LiftViewSink& sink, platform::Clock& clock)
    : m_Sink(sink), m_Context{&sink, &m_Catalog, &clock}, m_Lifts(m_Pult, sink), m_Replay(m_Lifts.Inbound(), clock)
{
}
MovixEngine::~MovixEngine() = default;
bool MovixEngine::StartScenario(const std::string&) { return true; }
void MovixEngine::StopScenario() { }
CLift* MovixEngine::AddLift(const LiftSettings&) { return nullptr; }
CLift* MovixEngine::TakeHandOff(const LiftSettings&) { return nullptr; }
std::size_t MovixEngine::RemoveLift(int) { return 0; }
bool MovixEngine::StartThreads() { return true; }
void MovixEngine::StopThreads() { }
