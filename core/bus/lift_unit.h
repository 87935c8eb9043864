#pragma once

// The lift unit around the car as every lift view keeps it, and the one step that takes a lift
// reply into it. The step is pure: it gives the unit after the reply, what changed and what to
// ask the unit; each program keeps only what to redraw and where to send. The rules in which the
// programs differ are inputs (UnitRules).

#include "core/bus/device_tree.h"
#include "core/bus/lift_car.h"
#include "core/bus/lift_poll_plan.h"
#include "core/bus/lift_state_record.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace bus {

struct LiftUnit {
    LiftCar car;
    int format = -1;          // the state format: the highest a main state had; -1 while none came
    bool identPending = true; // no state record came yet with the kind known
    MainStateRecord mainState;
    StationMessageReport station;
    int stationRetries = 0; // how often an empty station message may still be asked again
    int restartCode = 0;
    std::optional<TreeTime> restartTime; // null until a restart code came

    bool operator==(const LiftUnit&) const = default;
};

// The unit of a unit that came back from no link or no information: the car as RestartCar,
// the restart code kept, everything else as a new unit.
LiftUnit RestartUnit(const LiftUnit& unit, bool keepStationCode) noexcept;

// Where the programs differ.
struct UnitRules {
    int askKind = 0;   // the kind byte of what a state record asks
    int retryKind = 8; // of a station message asked again
    // A code 0xFFFF without the details reads as no message and ends the retries.
    bool emptyFfff = false;
    // The station message goes when its flag goes off; the restart code when its flag comes on or
    // goes off.
    bool dropWithFlag = false;
    // An answer that asks no more (a code or a class) ends the retries.
    bool answerEndsRetries = true;
    // The unit coming back keeps the station code.
    bool restartKeepsStationCode = false;
};

// A lift reply read once: what it is, and what it carries for that.
struct LiftReply {
    // StateRecord also for a state reply (command 25).
    DeviceSubCommand sub = DeviceSubCommand::Unknown;
    Identification identification;
    FloorsReport floors;
    LiftMainState mainState;
    StationMessageReport station;
    CDevState record; // a state record as reported
    int restartCode = 0;
};

// A state reply, or a device reply of sub-command `sub` (ClassifyDeviceReply); Unknown for any
// other pack.
LiftReply ReadLiftReply(const CPack& pack, DeviceSubCommand sub);

// What else a step is taken with.
struct UnitInput {
    Identification kind; // the device's type, subtype and flags
    // A state record: the record the program kept before it and the one it keeps now.
    CDevState recordBefore;
    CDevState recordAfter;
    TreeTime now{}; // the time of a restart code
};

// Something to ask the unit, with its kind byte; flushed on its own.
struct UnitAsk {
    int kind = 0;
    PollRequest request;

    bool operator==(const UnitAsk&) const = default;
};

struct UnitStep {
    LiftUnit unit;
    Identification kind; // the device's kind after
    // Floors or a main state: the car's changes; `carTaken` false for floors without a floor in
    // formats -1 and 0, and for no reply of either.
    CarChanges car;
    bool carTaken = false;
    bool kindChanged = false;
    bool formatChanged = false;
    bool station = false;   // a station message reply, or the message cleared
    bool restart = false;   // a restart code reply, or the code cleared
    StateRecordStep record; // a state record: its reaction; its requests are in `asks`
    std::vector<UnitAsk> asks;
};

// The unit after `reply`.
UnitStep StepUnit(const LiftUnit& before, const LiftReply& reply, const UnitInput& input, const UnitRules& rules);

// What both lift views keep of a slot: whether it reported itself, and what it said.
struct LiftSlotRecord {
    // The slot has reported itself (command 24); until then the poll rounds ask for it.
    std::atomic<bool> m_Answered{false};
    // The last report said the slot takes subscriptions.
    std::atomic<bool> m_TakesSubscriptions{false};

    // A slot report of the slot.
    void TakeSlotReport(const CPack& pack) noexcept;
};

// The inputs of a poll round of a unit in round `round` on `slot` (null: none).
PollInputs PollInputsOf(const LiftUnit& unit, int type, const LiftSlotRecord* slot, int round) noexcept;

} // namespace bus
