#include "core/bus/lift_car.h"

#include "core/bus/monitor_state.h"
#include "core/text/name_table.h"

#include <algorithm>

namespace bus {
namespace {

constexpr NamedValue<CarChange> kChangeNames[] = {
    {CarChange::Voltage, "Voltage"},
    {CarChange::Door, "Door"},
    {CarChange::Motion, "Motion"},
    {CarChange::Load, "Load"},
    {CarChange::Floor, "Floor"},
    {CarChange::FloorCount, "FloorCount"},
    {CarChange::Mode, "Mode"},
    {CarChange::StationNumber, "StationNumber"},
    {CarChange::StationFlag, "StationFlag"},
    {CarChange::FloorMarks, "FloorMarks"},
};

CarChanges Compare(const LiftCar& a, const LiftCar& b) noexcept
{
    CarChanges changes;
    const auto mark = [&changes](bool differs, CarChange change) {
        if (differs)
            changes.Add(change);
    };
    mark(a.noVoltage != b.noVoltage, CarChange::Voltage);
    mark(a.door != b.door, CarChange::Door);
    mark(a.motion != b.motion, CarChange::Motion);
    mark(a.load != b.load, CarChange::Load);
    mark(a.currentFloor != b.currentFloor, CarChange::Floor);
    mark(a.floorCount != b.floorCount, CarChange::FloorCount);
    mark(a.mode != b.mode, CarChange::Mode);
    mark(a.stationNumber != b.stationNumber, CarChange::StationNumber);
    mark(a.stationFlag != b.stationFlag, CarChange::StationFlag);
    mark(a.floorMarks != b.floorMarks, CarChange::FloorMarks);
    return changes;
}

CarStep Step(const LiftCar& before, const LiftCar& after) { return {after, Compare(before, after), true}; }

} // namespace

std::string CarChangesText(CarChanges changes)
{
    std::string text;
    for (const auto& entry : kChangeNames)
        if (changes.Has(entry.value))
            text += (text.empty() ? "" : "|") + std::string(entry.name);
    return text.empty() ? "none" : text;
}

CarStep ApplyMainState(const LiftCar& before, const LiftMainState& state)
{
    if (state.format < 0)
        return {before, {}, false};
    LiftCar car = before;
    car.noVoltage = !state.power;
    if (!state.power)
        return Step(before, car);
    car.motion = state.motion;
    if (state.door != Door::NotGiven)
        car.door = state.door;
    if (state.HasDetails()) {
        car.load = state.load;
        car.mode = state.mode;
        car.stationNumber = state.stationNumber;
        car.stationFlag = state.stationFlag;
        car.floorMarks = state.floorMarks;
        if (int floor = state.floor; floor > 0) {
            if (floor > car.floorCount) {
                if (floor <= car.topFloor)
                    car.floorCount = floor;
                else
                    floor = car.floorCount;
            }
            car.currentFloor = floor;
        }
    }
    return Step(before, car);
}

CarStep ApplyFloors(const LiftCar& before, const FloorsReport& report, int format)
{
    LiftCar car = before;
    const int count = report.count != 0 ? report.count : car.floorCount;
    if (format < 1) {
        if (report.floor == 0)
            return {before, {}, false};
        car.currentFloor = std::min(report.floor, count);
    }
    car.floorCount = count;
    return Step(before, car);
}

LiftCar RestartCar(const LiftCar& car) noexcept
{
    LiftCar fresh;
    fresh.topFloor = car.topFloor;
    fresh.floorCount = car.floorCount;
    fresh.currentFloor = car.currentFloor;
    fresh.floorMarks = car.floorMarks;
    return fresh;
}

bool IsNormal(const LiftCar& car, int format, const CDevState& state) noexcept
{
    if (format == 1 || format == 2)
        return !(state.Test(CDevState::kFlagNoLink) || car.noVoltage || car.stationFlag);
    return !(car.noVoltage || TopAlarm(state) > 0);
}

} // namespace bus
