#include "core/bus/lift_unit.h"

#include <algorithm>

namespace bus {
namespace {

void ClearStation(LiftUnit& unit) noexcept { unit.station = {}; }

void TakeCar(UnitStep& step, const CarStep& car)
{
    step.unit.car = car.car;
    step.car = car.changed;
    step.carTaken = car.taken;
}

void StepStationMessage(UnitStep& step, const StationMessageReport& report, const UnitRules& rules)
{
    LiftUnit& unit = step.unit;
    step.station = true;
    unit.station = report;
    if (rules.emptyFfff && !report.hasDetails && report.code == 0xFFFF) {
        unit.station.code = 0;
        unit.stationRetries = 0;
    }
    if (unit.station.code == 0 && unit.stationRetries > 0 && unit.station.messageClass == 0) {
        --unit.stationRetries;
        step.asks.push_back({rules.retryKind, {.action = PollAction::Ask, .sub = DeviceSubCommand::StationMessage}});
    } else if (rules.answerEndsRetries) {
        unit.stationRetries = 0;
    }
}

void StepStateRecord(UnitStep& step, const UnitInput& input, const UnitRules& rules)
{
    LiftUnit& unit = step.unit;
    const CDevState& before = input.recordBefore;
    const CDevState& after = input.recordAfter;
    if (IsIdentified(step.kind.type, step.kind.subType))
        unit.identPending = false;
    step.record = ReactToStateRecord(before, after);
    const auto wentOff = [&](int flag) { return before.Test(flag) && !after.Test(flag); };
    if (step.record.messageAnew || (rules.dropWithFlag && wentOff(kFlagStationMessage))) {
        ClearStation(unit);
        step.station = true;
    }
    if (step.record.messageAnew)
        unit.stationRetries = kStationMessageRetries;
    if (rules.dropWithFlag && before.Test(kFlagUnitRestart) != after.Test(kFlagUnitRestart)) {
        unit.restartCode = 0;
        unit.restartTime.reset();
        step.restart = true;
    }
    for (const PollRequest& request : step.record.requests)
        step.asks.push_back({rules.askKind, request});
    step.record.requests.clear();
    if (step.record.linkBack) {
        unit = RestartUnit(unit, rules.restartKeepsStationCode);
        step.kind = {};
    }
}

} // namespace

LiftUnit RestartUnit(const LiftUnit& unit, bool keepStationCode) noexcept
{
    LiftUnit fresh;
    fresh.car = RestartCar(unit.car);
    fresh.restartCode = unit.restartCode;
    fresh.restartTime = unit.restartTime;
    if (keepStationCode)
        fresh.station.code = unit.station.code;
    return fresh;
}

LiftReply ReadLiftReply(const CPack& pack, DeviceSubCommand sub)
{
    LiftReply reply;
    if (pack.Command() == PackCommand::StateReply) {
        reply.sub = DeviceSubCommand::StateRecord;
        reply.record = pack.m_State;
        return reply;
    }
    reply.sub = sub;
    switch (sub) {
    case DeviceSubCommand::Identification:
        reply.identification = DecodeIdentification(pack);
        break;
    case DeviceSubCommand::StateRecord:
        reply.record = DecodeStateRecord(pack);
        break;
    case DeviceSubCommand::Floors:
        reply.floors = DecodeFloors(pack);
        break;
    case DeviceSubCommand::StationMessage:
        reply.station = DecodeStationMessage(pack);
        break;
    case DeviceSubCommand::Restart:
        reply.restartCode = DecodeRestartCode(pack);
        break;
    case DeviceSubCommand::MainState:
        reply.mainState = DecodeMainState(pack);
        break;
    case DeviceSubCommand::Unknown:
        break;
    }
    return reply;
}

UnitStep StepUnit(const LiftUnit& before, const LiftReply& reply, const UnitInput& input, const UnitRules& rules)
{
    UnitStep step;
    step.unit = before;
    step.kind = input.kind;
    LiftUnit& unit = step.unit;
    switch (reply.sub) {
    case DeviceSubCommand::Identification:
        step.kind = reply.identification;
        break;
    case DeviceSubCommand::Floors:
        TakeCar(step, ApplyFloors(unit.car, reply.floors, unit.format));
        break;
    case DeviceSubCommand::MainState: {
        const LiftMainState& state = reply.mainState;
        unit.mainState = state.record;
        unit.format = std::max(unit.format, state.format);
        if (state.GivesKind()) {
            step.kind.type = state.type;
            step.kind.subType = state.subType;
        }
        TakeCar(step, ApplyMainState(unit.car, state));
        break;
    }
    case DeviceSubCommand::StationMessage:
        StepStationMessage(step, reply.station, rules);
        break;
    case DeviceSubCommand::Restart:
        unit.restartCode = reply.restartCode;
        unit.restartTime = input.now;
        step.restart = true;
        break;
    case DeviceSubCommand::StateRecord:
        StepStateRecord(step, input, rules);
        break;
    case DeviceSubCommand::Unknown:
        break;
    }
    step.kindChanged = step.kind.type != input.kind.type || step.kind.subType != input.kind.subType;
    step.formatChanged = step.unit.format != before.format;
    return step;
}

void LiftSlotRecord::TakeSlotReport(const CPack& pack) noexcept
{
    m_Answered = true;
    m_TakesSubscriptions = SlotTakesSubscriptions(pack);
}

PollInputs PollInputsOf(const LiftUnit& unit, int type, const LiftSlotRecord* slot, int round) noexcept
{
    PollInputs in;
    in.round = round;
    in.format = unit.format;
    in.type = type;
    in.identified = !unit.identPending;
    in.capable = slot != nullptr && slot->m_TakesSubscriptions.load();
    in.slotAnswered = slot != nullptr && slot->m_Answered.load();
    return in;
}

} // namespace bus
