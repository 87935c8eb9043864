#pragma once

// The reports of a lift unit that every lift view reads the same way: what a device reply
// (command 26) carries by its sub-command, the main state (sub-command 10) and the station
// message (sub-command 6) above all. Each program compares the decoded value with the one it
// holds and redraws what changed.

#include "core/bus/pack.h"

#include <array>
#include <cstdint>

namespace bus {

// The sub-commands of a lift unit's requests (command 58) and replies (command 26). Append
// only: the values are the wire's.
enum class DeviceSubCommand : int {
    Unknown = -1,       // a reply of any other sub-command, and any pack that is no device reply
    Identification = 0, // kind, subtype and flags
    StateRecord = 1,    // replies 1-4, 7 and 8: flags and extra word, as a state reply
    Floors = 5,         // current floor and floor count
    StationMessage = 6,
    Restart = 9, // the unit's restart code
    MainState = 10,
};

// Name of a sub-command for logs: "MainState".
const char* DeviceSubCommandName(DeviceSubCommand sub) noexcept;

// Command 57 with this sub-command asks the unit for its state record.
inline constexpr int kStateRecordUnitRequest = 1;

// What a device reply carries, by its sub-command.
DeviceSubCommand ClassifyDeviceReply(const CPack& pack) noexcept;

// Door and motion of a lift car; the views keep the same numbers.
enum class Door : int {
    NotGiven = 0, // format 0 without a door: the door stays as it was
    Opening = 1,
    Closing = 2,
    Open = 3,
    Closed = 4,
};

enum class Motion : int {
    Moving = 1, // direction not given
    MovingUp = 2,
    MovingDown = 3,
    Standing = 4,
};

// Kinds 7..15 are units behind a control station.
inline constexpr bool IsStationKind(int kind) noexcept { return kind >= 7 && kind <= 15; }
// False only for kinds 7..10 with subtype 0 (the station behind the unit is not yet known).
inline constexpr bool IsIdentified(int kind, int subType) noexcept
{
    return !(kind >= 7 && kind <= 10 && subType == 0);
}

// Sub-command 0: bytes 8 (kind), 9 (flags in bits 2-3) and 11 (subtype); bytes beyond the
// pack read 0.
struct Identification {
    int type = 0;
    int subType = 0;
    int flags = 0;

    bool operator==(const Identification&) const = default;
};

Identification DecodeIdentification(const CPack& pack) noexcept;

// Sub-command 5: bytes 8 and 9 hold floor and count shifted left by one; 0: not given.
struct FloorsReport {
    int floor = 0;
    int count = 0;

    bool operator==(const FloorsReport&) const = default;
};

FloorsReport DecodeFloors(const CPack& pack) noexcept;

// Sub-commands 1-4, 7 and 8: the state record of the bytes from 8 on, marked as a reply.
CDevState DecodeStateRecord(const CPack& pack) noexcept;

// Sub-command 9: bits 0-5 of byte 8 and bits 0-1 of byte 9.
int DecodeRestartCode(const CPack& pack) noexcept;

// A slot report (command 24) of 10 bytes or more: bit 1 of byte 9 says the slot takes
// subscriptions; a shorter report says it does not.
bool SlotTakesSubscriptions(const CPack& pack) noexcept;

// The state sextets of a main-state report and their count (0, 4, 8, 12 or 20).
struct MainStateRecord {
    std::array<std::uint8_t, 20> bytes{};
    int count = 0;

    bool operator==(const MainStateRecord&) const = default;
};

// Main-state report layout: its format by length.
inline constexpr int kMainStateFormat1Length = 22;
inline constexpr int kMainStateFormat2Length = 30;

// Format 0, 1 or 2 of a main-state report by its length (< 22, 22..29, 30 and more).
int MainStateFormat(const CPack& pack) noexcept;
// Bit (n mod 6) of byte 12 + (n div 6) of a main-state report of at least 22 bytes; false
// for any other pack and for a byte beyond the pack.
bool TestStateBit(const CPack& pack, int bit) noexcept;
// Command 28: 8 bytes; 26/10: 4, 12 or 20 bytes by length; else 0. Copied from byte 8.
MainStateRecord GetMainState(const CPack& pack) noexcept;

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
    static constexpr int kMaxLoad = 3;

    int format = -1; // 0, 1 or 2 by the pack length; -1 for a pack that is no main state
    MainStateRecord record;
    bool power = false; // false: voltage lost, and nothing below is decoded
    Door door = Door::NotGiven;
    Motion motion = Motion::Standing;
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
    // Type and subtype are given: formats 1 and 2 with voltage.
    bool GivesKind() const noexcept { return power && HasDetails(); }

    bool operator==(const LiftMainState&) const = default;
};

// The main state of a main-state report; format -1 and nothing else for any other pack.
// Bytes beyond the pack read 0.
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

} // namespace bus
