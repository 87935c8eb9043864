#pragma once

// The reports of a lift unit that every lift view reads the same way: the main state
// (command 26, sub-command 10) and the station message (command 26, sub-command 6). Each
// program compares the decoded value with the one it holds and redraws what changed.

#include "core/bus/monitor_state.h"

#include <array>
#include <cstdint>

struct LiftMainState {
    // Pack layout. Byte 8 and 9 in every format; bytes 12.. from format 1 on.
    static constexpr int kPowerByte = 8;
    static constexpr int kPowerBit = 0x01;      // control voltage present
    static constexpr int kDoorGivenBit = 0x08;  // format 0: the door bit below is valid
    static constexpr int kDoorClosedBit = 0x10; // format 0
    static constexpr int kMotionByte = 9;
    static constexpr int kOpeningBit = 0x01;
    static constexpr int kClosingBit = 0x02;
    static constexpr int kMovingBit = 0x04;
    // Main-state bits of formats 1 and 2 (TestStateBit).
    static constexpr int kStateBitDoorOpen = 0;
    static constexpr int kStateBitUp = 1;
    static constexpr int kStateBitDown = 2;
    static constexpr int kStateBitLoad1 = 3; // load levels 1, 2, 3 on bits 3, 4, 5
    static constexpr int kStateBitStationMessage = 6;
    static constexpr int kFloorByte = 14;       // bits 0-5; 0: not given
    static constexpr int kModeByte = 15;        // bits 0-3
    static constexpr int kTypeByte = 16;        // bits 0-5
    static constexpr int kSubTypeByte = 17;     // bits 0-5
    static constexpr int kStationLowByte = 18;  // bits 4-5: bits 0-1 of the station message number
    static constexpr int kStationHighByte = 19; // bits 0-5: bits 2-7 of it
    static constexpr int kFloorMarksByte = 20;  // format 2: 8 bytes of calls and orders
    static constexpr int kFloorMarksLength = 8;

    // Door and motion values; the views keep the same numbers.
    static constexpr int kDoorNotGiven = 0; // format 0 without a door: the door stays as it was
    static constexpr int kDoorOpening = 1;
    static constexpr int kDoorClosing = 2;
    static constexpr int kDoorOpen = 3;
    static constexpr int kDoorClosed = 4;
    static constexpr int kMoving = 1;
    static constexpr int kMovingUp = 2;
    static constexpr int kMovingDown = 3;
    static constexpr int kStanding = 4;
    static constexpr int kMaxLoad = 3;

    int format = -1; // 0, 1 or 2 by the pack length; -1 for a pack that is no main state
    MainStateRecord record;
    bool power = false; // false: voltage lost, and nothing below is decoded
    int door = kDoorNotGiven;
    int motion = kStanding;
    // Formats 1 and 2 only; 0 in format 0.
    int load = 0;  // 0..3
    int floor = 0; // 0: not given
    int mode = 0;
    int type = 0;
    int subType = 0;
    int stationNumber = 0;
    bool stationFlag = false;                                 // a numbered station message is present
    std::array<std::uint8_t, kFloorMarksLength> floorMarks{}; // format 2; zeros in format 1

    // Load, floor, mode, kind, station message and floor marks are given (formats 1 and 2).
    bool HasDetails() const noexcept { return format >= 1; }

    bool operator==(const LiftMainState&) const = default;
};

// The main state of a command-26 sub-command-10 pack; format -1 and nothing else for any
// other pack. Bytes beyond the pack read 0.
LiftMainState DecodeMainState(const CPack& pack) noexcept;

// A station message report: the 16-bit code, and from a pack of 16 bytes on the class, sub
// and value octets that bytes 12-15 hold as four sextets.
struct StationMessageReport {
    static constexpr int kDetailsLength = 16;

    std::uint16_t code = 0;
    bool hasDetails = false;
    int messageClass = 0;
    int sub = 0;
    int value = 0;

    bool operator==(const StationMessageReport&) const = default;
};

StationMessageReport DecodeStationMessage(const CPack& pack) noexcept;
