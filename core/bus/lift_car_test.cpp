#include "core/bus/lift_car.h"

#include "core/bus/monitor_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <variant>

namespace bus {
void PrintTo(const LiftCar& car, std::ostream* out)
{
    *out << "floor " << car.currentFloor << "/" << car.floorCount << " door " << static_cast<int>(car.door)
         << " motion " << static_cast<int>(car.motion) << " load " << car.load << " noVoltage " << car.noVoltage
         << " mode " << car.mode << " station " << car.stationNumber << (car.stationFlag ? "+" : "-") << " marks";
    for (std::uint8_t b : car.floorMarks)
        *out << " " << static_cast<int>(b);
}
} // namespace bus

namespace {

using namespace bus;
using C = CarChange;

struct MainIn {
    LiftMainState state;
};
struct FloorsIn {
    FloorsReport report;
    int format;
};

CarStep Apply(const LiftCar& car, const std::variant<MainIn, FloorsIn>& report)
{
    if (const auto* main = std::get_if<MainIn>(&report))
        return ApplyMainState(car, main->state);
    const auto& floors = std::get<FloorsIn>(report);
    return ApplyFloors(car, floors.report, floors.format);
}

// Main states as the decoder gives them: format 0 (door and motion only), formats 1 and 2.
LiftMainState Short(Door door, Motion motion = Motion::Standing)
{
    return {.format = 0, .power = true, .door = door, .motion = motion};
}
LiftMainState Long(int floor, Door door = Door::Closed, Motion motion = Motion::Standing, int load = 0, int mode = 0)
{
    return {.format = 1, .power = true, .door = door, .motion = motion, .load = load, .floor = floor, .mode = mode};
}
LiftMainState NoVoltage(int format) { return {.format = format, .power = false}; }

const LiftCar kOpeningLoaded{.floorCount = 9, .currentFloor = 3, .door = Door::Opening, .load = 2, .mode = 1};

TEST(LiftCar, ReportsChangeTheCarAndSayWhat)
{
    LiftMainState formatTwo = Long(7, Door::Closed, Motion::Standing, 0, 3);
    formatTwo.format = 2;
    formatTwo.stationNumber = 16;
    formatTwo.stationFlag = true;
    formatTwo.floorMarks = {0, 0x01, 0, 0, 0x10, 0, 0, 0};
    LiftMainState orderAndOpening = Long(1, Door::Opening, Motion::Standing, 0, 2);
    orderAndOpening.format = 2;
    orderAndOpening.floorMarks = {0, 0, 0, 0, 0x01, 0, 0, 0};
    LiftMainState station = Long(3, Door::Opening, Motion::Standing, 2, 1);
    station.stationNumber = 5;
    station.stationFlag = true;

    const struct {
        const char* name;
        LiftCar before;
        std::variant<MainIn, FloorsIn> report;
        LiftCar after;
        CarChanges changed;
        bool taken = true;
    } rows[] = {
        // Main state, format 0.
        {"format 0, moving with doors open",
         {.floorCount = 12},
         MainIn{Short(Door::Open, Motion::Moving)},
         {.floorCount = 12, .door = Door::Open, .motion = Motion::Moving},
         {C::Door, C::Motion}},
        {"format 0, closing wins over closed", {}, MainIn{Short(Door::Closing)}, {.door = Door::Closing}, {C::Door}},
        {"format 0 without a door keeps the door",
         kOpeningLoaded,
         MainIn{Short(Door::NotGiven, Motion::Moving)},
         {.floorCount = 9, .currentFloor = 3, .door = Door::Opening, .motion = Motion::Moving, .load = 2, .mode = 1},
         {C::Motion}},
        {"format 0 keeps load, mode and floor", kOpeningLoaded, MainIn{Short(Door::Opening)}, kOpeningLoaded, {}},
        // Main state, formats 1 and 2.
        {"floor above the count raises it",
         {.floorCount = 10},
         MainIn{Long(12)},
         {.floorCount = 12, .currentFloor = 12},
         {C::Floor, C::FloorCount}},
        {"floor 20 of 12 raises the count, moving up loaded",
         {.floorCount = 12},
         MainIn{Long(20, Door::Closed, Motion::MovingUp, 2)},
         {.floorCount = 20, .currentFloor = 20, .motion = Motion::MovingUp, .load = 2},
         {C::Floor, C::FloorCount, C::Motion, C::Load}},
        {"floor 0 keeps floor and count",
         {.floorCount = 12, .currentFloor = 12},
         MainIn{Long(0)},
         {.floorCount = 12, .currentFloor = 12},
         {}},
        {"floor above the top floor reads as the floor count",
         {.topFloor = 30, .floorCount = 12},
         MainIn{Long(40)},
         {.topFloor = 30, .floorCount = 12, .currentFloor = 12},
         {C::Floor}},
        {"floor at the top floor raises the count",
         {.topFloor = 30, .floorCount = 12},
         MainIn{Long(30)},
         {.topFloor = 30, .floorCount = 30, .currentFloor = 30},
         {C::Floor, C::FloorCount}},
        {"floor below the count, down overloaded",
         {.floorCount = 12},
         MainIn{Long(3, Door::Closed, Motion::MovingDown, 3)},
         {.floorCount = 12, .currentFloor = 3, .motion = Motion::MovingDown, .load = 3},
         {C::Floor, C::Motion, C::Load}},
        {"nothing new", {.floorCount = 12}, MainIn{Long(1)}, {.floorCount = 12}, {}},
        {"format 2 carries mode, station message and floor marks",
         {},
         MainIn{formatTwo},
         {.floorCount = 7,
          .currentFloor = 7,
          .mode = 3,
          .stationNumber = 16,
          .stationFlag = true,
          .floorMarks = {0, 0x01, 0, 0, 0x10, 0, 0, 0}},
         {C::Floor, C::FloorCount, C::Mode, C::StationNumber, C::StationFlag, C::FloorMarks}},
        {"door opening, mode 2 and an order",
         {},
         MainIn{orderAndOpening},
         {.door = Door::Opening, .mode = 2, .floorMarks = {0, 0, 0, 0, 0x01, 0, 0, 0}},
         {C::Door, C::Mode, C::FloorMarks}},
        {"format 1 clears the floor marks",
         {.floorMarks = {0x3F, 0, 0, 0, 0, 0, 0, 0}},
         MainIn{Long(1)},
         {},
         {C::FloorMarks}},
        {"format 1 takes the station number as given",
         {.floorCount = 9, .currentFloor = 3, .door = Door::Opening, .load = 2, .mode = 1, .stationNumber = 5},
         MainIn{Long(3, Door::Opening, Motion::Standing, 2, 1)},
         {.floorCount = 9, .currentFloor = 3, .door = Door::Opening, .load = 2, .mode = 1},
         {C::StationNumber}},
        {"a station message comes",
         kOpeningLoaded,
         MainIn{station},
         {.floorCount = 9,
          .currentFloor = 3,
          .door = Door::Opening,
          .load = 2,
          .mode = 1,
          .stationNumber = 5,
          .stationFlag = true},
         {C::StationNumber, C::StationFlag}},
        // Voltage.
        {"no voltage keeps the car",
         kOpeningLoaded,
         MainIn{NoVoltage(1)},
         {.floorCount = 9, .currentFloor = 3, .door = Door::Opening, .load = 2, .noVoltage = true, .mode = 1},
         {C::Voltage}},
        {"no voltage again changes nothing", {.noVoltage = true}, MainIn{NoVoltage(0)}, {.noVoltage = true}, {}},
        {"voltage back",
         {.floorCount = 9, .currentFloor = 3, .door = Door::Opening, .load = 2, .noVoltage = true, .mode = 1},
         MainIn{Long(3)},
         {.floorCount = 9, .currentFloor = 3},
         {C::Voltage, C::Door, C::Load, C::Mode}},
        {"a pack that is no main state", kOpeningLoaded, MainIn{LiftMainState{}}, kOpeningLoaded, {}, false},
        // Floors report.
        {"floors, format 0: floor 3 of 9",
         {},
         FloorsIn{{3, 9}, 0},
         {.floorCount = 9, .currentFloor = 3},
         {C::Floor, C::FloorCount}},
        {"floors, format 0: floor 5, count kept",
         {.floorCount = 9, .currentFloor = 3},
         FloorsIn{{5, 0}, 0},
         {.floorCount = 9, .currentFloor = 5},
         {C::Floor}},
        {"floors, format 0: the same floor again",
         {.floorCount = 9, .currentFloor = 5},
         FloorsIn{{5, 9}, 0},
         {.floorCount = 9, .currentFloor = 5},
         {}},
        {"floors, format -1: floor capped by the count",
         {.floorCount = 9},
         FloorsIn{{20, 12}, -1},
         {.floorCount = 12, .currentFloor = 12},
         {C::Floor, C::FloorCount}},
        {"floors, format 0: no floor is no report",
         {.floorCount = 9},
         FloorsIn{{0, 16}, 0},
         {.floorCount = 9},
         {},
         false},
        {"floors, format 1: the count only",
         {.floorCount = 9},
         FloorsIn{{5, 12}, 1},
         {.floorCount = 12},
         {C::FloorCount}},
        {"floors, format 2: no count keeps it, still taken",
         {.floorCount = 9, .currentFloor = 2},
         FloorsIn{{0, 0}, 2},
         {.floorCount = 9, .currentFloor = 2},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CarStep step = Apply(row.before, row.report);
        EXPECT_EQ(step.car, row.after);
        EXPECT_EQ(CarChangesText(step.changed), CarChangesText(row.changed));
        EXPECT_EQ(step.taken, row.taken);
    }
}

TEST(LiftCar, RestartKeepsFloorsAndMarksOnly)
{
    const LiftCar car{.floorCount = 9,
                      .currentFloor = 3,
                      .door = Door::Opening,
                      .motion = Motion::MovingUp,
                      .load = 2,
                      .noVoltage = true,
                      .mode = 4,
                      .stationNumber = 16,
                      .stationFlag = true,
                      .floorMarks = {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(RestartCar(car), (LiftCar{.floorCount = 9, .currentFloor = 3, .floorMarks = {1, 2, 3, 4, 5, 6, 7, 8}}));
}

CDevState WithFlags(std::initializer_list<int> flags)
{
    CDevState state;
    state.m_Count = 8;
    for (int f : flags)
        if (f < 36)
            state.m_Flags[static_cast<std::size_t>(f / 6)] |= static_cast<std::uint8_t>(1 << (f % 6));
    if (std::find(flags.begin(), flags.end(), CDevState::kFlagNoLink) != flags.end()) {
        state.m_Extra = 0x2000;
        state.m_Origin = CDevState::kOriginReply;
    }
    return state;
}

TEST(LiftCar, NormalByFormat)
{
    const struct {
        const char* name;
        LiftCar car;
        int format;
        CDevState state;
        int topAlarm;
        bool normal;
    } rows[] = {
        {"format 0, nothing", {}, 0, WithFlags({}), 0, true},
        {"format 0, a call is no alarm", {}, 0, WithFlags({3, 10}), 0, true},
        {"format 0, shaft intrusion over the call", {}, 0, WithFlags({10, 14}), 10, false},
        {"format -1, flags 4 and 35", {}, -1, WithFlags({4, 35}), 2, false},
        {"format 0, flags 9, 11 and 16", {}, 0, WithFlags({9, 11, 16}), 9, false},
        {"format 0, no voltage", {.noVoltage = true}, 0, WithFlags({}), 0, false},
        {"format 1, alarm flags do not count", {}, 1, WithFlags({4}), 2, true},
        {"format 1, no voltage", {.noVoltage = true}, 1, WithFlags({}), 0, false},
        {"format 2, a station message", {.stationFlag = true}, 2, WithFlags({}), 0, false},
        {"format 2, no link", {}, 2, WithFlags({CDevState::kFlagNoLink}), 0, false},
        {"format 0, no link alone", {}, 0, WithFlags({CDevState::kFlagNoLink}), 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TopAlarm(row.state), row.topAlarm);
        EXPECT_EQ(IsNormal(row.car, row.format, row.state), row.normal);
    }
}

} // namespace
