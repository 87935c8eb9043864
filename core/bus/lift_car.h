#pragma once

// The car of a lift unit as every lift view keeps it, and the rules that take a decoded main
// state or floors report into it. The rules are pure: each gives the car after the report and
// what changed, and the program decides from that what to redraw.

#include "core/bus/lift_main_state.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace bus {

// The highest floor a report can name (six bits).
inline constexpr int kMaxReportedFloor = 63;

struct LiftCar {
    int topFloor = kMaxReportedFloor; // a main state raises the floor count up to this floor
    int floorCount = 1;
    int currentFloor = 1; // 1 = lowest
    Door door = Door::Closed;
    Motion motion = Motion::Standing;
    int load = 0;           // 0..3
    bool noVoltage = false; // the unit reports no voltage in its control circuit
    int mode = 0;
    int stationNumber = 0;
    bool stationFlag = false; // a numbered station message is present
    // Calls (bytes 0-3) and orders (4-7), six floors a byte; zeros until a format-2 report.
    std::array<std::uint8_t, LiftMainState::kFloorMarksLength> floorMarks{};

    bool operator==(const LiftCar&) const = default;
};

// One field of the car that a report changed.
enum class CarChange : unsigned {
    Voltage = 1u << 0, // noVoltage
    Door = 1u << 1,
    Motion = 1u << 2,
    Load = 1u << 3,
    Floor = 1u << 4, // currentFloor
    FloorCount = 1u << 5,
    Mode = 1u << 6,
    StationNumber = 1u << 7,
    StationFlag = 1u << 8,
    FloorMarks = 1u << 9,
};

class CarChanges {
public:
    constexpr CarChanges() noexcept = default;
    constexpr CarChanges(std::initializer_list<CarChange> changes) noexcept
    {
        for (CarChange c : changes)
            Add(c);
    }

    constexpr void Add(CarChange change) noexcept { m_Bits |= static_cast<unsigned>(change); }
    constexpr bool Has(CarChange change) const noexcept { return (m_Bits & static_cast<unsigned>(change)) != 0; }
    constexpr bool HasAny(CarChanges changes) const noexcept { return (m_Bits & changes.m_Bits) != 0; }
    constexpr bool None() const noexcept { return m_Bits == 0; }

    constexpr bool operator==(const CarChanges&) const noexcept = default;

private:
    unsigned m_Bits = 0;
};

// The changed fields by name, "Door|Floor"; "none" for none (logs and test output).
std::string CarChangesText(CarChanges changes);

// A car after a report.
struct CarStep {
    LiftCar car;
    CarChanges changed;
    // False for a report that says nothing of the car: the car stays as it was.
    bool taken = true;
};

// A main state. Without voltage only noVoltage changes. Else motion, and the door when the
// report gives one; formats 1 and 2 also give load, mode, station message and floor marks, and
// a floor (0: not given) that raises a smaller floor count up to the car's top floor; a floor
// above that reads as the floor count. A pack that is no main state (format -1) is not taken.
CarStep ApplyMainState(const LiftCar& car, const LiftMainState& state);

// A floors report to a lift of state format `format`. Formats 1 and 2 take the floor count
// only (0: kept; their main state gives the floor). Formats -1 and 0 take the count (0: kept)
// and the floor, capped by the count; a report without a floor is not taken.
CarStep ApplyFloors(const LiftCar& car, const FloorsReport& report, int format);

// The car of a unit that came back from no link or no information: floors (top, count, current)
// and floor marks as they were, everything else as a new car.
LiftCar RestartCar(const LiftCar& car) noexcept;

// Whether a lift shows as normal. In formats 1 and 2: no link, no voltage and a station
// message are not; in the others: no voltage and any alarm flag (TopAlarm above 0) are not.
bool IsNormal(const LiftCar& car, int format, const CDevState& state) noexcept;

} // namespace bus
