#include "movix/ui/engine_board.h"

#include "movix/model/movix_slot.h"

LiftLook LookOf(const LiftDisplay& d)
{
    LiftLook look;
    look.id = d.id;
    look.column = d.column;
    look.floors = std::max(1, d.car.floorCount);
    look.current = d.car.currentFloor;
    look.base = d.floorBase;
    look.door = d.car.door;
    look.movement = d.car.motion;
    look.load = d.car.load;
    look.noVoltage = d.car.noVoltage ? 1 : 0;
    look.mode = d.car.mode;
    look.stateFormat = d.stateFormat;
    for (int n = 0; n < kStateFlagCount; ++n) {
        look.flags.set(static_cast<std::size_t>(n), d.Test(n));
    }
    look.normal = d.IsNormal();
    look.permissions = d.permissions;
    look.site = d.site;
    look.name = d.name;
    look.floorNames.reserve(static_cast<std::size_t>(look.floors));
    for (int k = 1; k <= look.floors; ++k) {
        look.floorNames.push_back(FloorNameIn(d.floorLabels, d.floorBase, k));
    }
    look.floorBits = d.floors.m_Bitmap;
    look.callsUp = d.floors.m_CallsUp;
    look.callsDown = d.floors.m_CallsDown;
    look.orders = d.floors.m_Orders;
    look.selectedFloor = d.selectedFloor;
    return look;
}

LiftFacts FactsOf(const LiftDisplay& d)
{
    LiftFacts facts;
    facts.site = d.site;
    facts.name = d.name;
    facts.N = d.subnet;
    facts.U = d.module;
    facts.S = d.slot;
    facts.A = d.address;
    for (int n = 0; n < kStateFlagCount; ++n) {
        facts.flags.set(static_cast<std::size_t>(n), d.Test(n));
    }
    facts.noVoltage = d.car.noVoltage ? 1 : 0;
    facts.stateFormat = d.stateFormat;
    facts.messageCode = d.stationCode;
    return facts;
}

CEngineBoard::CEngineBoard(MovixEngine& engine) : m_Engine(engine) { }

CLift* CEngineBoard::Find(int liftId) const { return m_Engine.Lifts().FindById(liftId); }

int CEngineBoard::LiftCount() const { return static_cast<int>(m_Engine.Lifts().Count()); }

bool CEngineBoard::Unknown(const LiftDisplay& d) const { return m_ServerUp && !m_ServerUp(d.subnet); }

LiftLook CEngineBoard::Look(int column) const
{
    const CLift* lift = m_Engine.Lifts().Lifts().at(static_cast<std::size_t>(column));
    const LiftDisplay d = lift->LookSnapshot();
    LiftLook look = LookOf(d);
    if (Unknown(d)) {
        look.flags.set(kFlagNoInformation);
    }
    look.column = column;
    return look;
}

std::optional<int> CEngineBoard::ColumnOf(int liftId) const
{
    const auto& lifts = m_Engine.Lifts().Lifts();
    for (std::size_t i = 0; i < lifts.size(); ++i) {
        if (lifts[i]->Id() == liftId) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

int CEngineBoard::LiftIdAt(int column) const
{
    return m_Engine.Lifts().Lifts().at(static_cast<std::size_t>(column))->Id();
}

int CEngineBoard::RowCount() const { return m_Engine.Lifts().GetRowCount(); }
int CEngineBoard::MaxFloorBase() const { return m_Engine.MaxFloorBase(); }

void CEngineBoard::SetSelectedFloor(int liftId, int floor)
{
    if (CLift* lift = Find(liftId)) {
        lift->SetSelectedFloor(floor);
    }
}

bool CEngineBoard::RemoveLift(int liftId)
{
    if (Find(liftId) == nullptr) {
        return false;
    }
    m_Engine.RemoveLift(liftId);
    return true;
}

std::optional<LiftFacts> CEngineBoard::Facts(int liftId) const
{
    if (const CLift* lift = Find(liftId)) {
        const LiftDisplay d = lift->Snapshot();
        LiftFacts facts = FactsOf(d);
        if (Unknown(d)) {
            facts.flags.set(kFlagNoInformation);
        }
        return facts;
    }
    return std::nullopt;
}

std::string CEngineBoard::StateText(int liftId, int flag) const
{
    const CLift* lift = Find(liftId);
    return lift != nullptr ? lift->GetStateText(flag) : std::string();
}

std::string CEngineBoard::StationMessageText(int liftId) const
{
    const CLift* lift = Find(liftId);
    return lift != nullptr ? lift->GetStationMessageText() : std::string();
}

LiftSettings CEngineBoard::SettingsOf(const CLift& lift) const
{
    const LiftDisplay d = lift.Snapshot();
    LiftSettings settings;
    settings.subnet = d.subnet;
    settings.module = d.module;
    settings.slot = d.slot;
    settings.address = d.address;
    settings.managerIndex = d.managerIndex;
    return settings;
}

GgsRequest CEngineBoard::ConnectGgs(int liftId, GgsMode mode)
{
    const CLift* lift = Find(liftId);
    if (lift == nullptr || !m_Ggs.connect) {
        return GgsRequest::NoLink;
    }
    return m_Ggs.connect(SettingsOf(*lift), mode);
}

GgsRequest CEngineBoard::DisconnectGgs(int liftId)
{
    const CLift* lift = Find(liftId);
    if (lift == nullptr || !m_Ggs.disconnect) {
        return GgsRequest::NoLink;
    }
    return m_Ggs.disconnect(SettingsOf(*lift));
}

bool CEngineBoard::VoiceLinkUp(int liftId) const
{
    const CLift* lift = Find(liftId);
    const CMovixSlot* slot = lift != nullptr ? AsMovixSlot(lift->m_Slot) : nullptr;
    return slot != nullptr && slot->m_GgsUp.load();
}

void CEngineBoard::StopLift(int liftId)
{
    if (CLift* lift = Find(liftId)) {
        lift->SetHeld(true);
        lift->StopThreads();
    }
}

void CEngineBoard::StartLift(int liftId)
{
    if (CLift* lift = Find(liftId)) {
        lift->SetHeld(false);
        if (m_Engine.Lifts().IsRunning()) {
            lift->StartThreads();
        }
    }
}

bool CEngineBoard::IsSlotOf(int liftId, const std::optional<std::array<int, 3>>& slot) const
{
    const CLift* lift = Find(liftId);
    if (lift == nullptr) {
        return false;
    }
    const LiftDisplay d = lift->Snapshot();
    if (!slot.has_value()) {
        return d.subnet > 65536;
    }
    return d.subnet == (*slot)[0] && d.module == (*slot)[1] && d.slot == (*slot)[2];
}
