#pragma once

// The console side of the simulated lift unit and control station behind the stand-in
// dispatch server: probe answers, display frames for keys and keep-alives, and a record of
// the console messages that came in.
//   unit:    58/0 -> 26/0 (kind, RMEM 0x08, subtype); 58/14 -> 26/14 of 18 bytes
//   station: 58/0 -> 26/0 (state flag 1, MECS 0x04); 58/14 -> 26/14 of 54 bytes (2 x 16)
// A keep-alive repeats the current display; the exit message [239, 0, 0] is only recorded.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/bus/pack.h"

namespace peers {

enum class ConsoleDeviceKind {
    LiftUnit,  // RMEM
    Station,   // MECS
    PlainUnit, // answers without RMEM and without state flag 1 (the station's MECS)
    Silent,    // answers nothing
    Refusing,  // answers with the refusal bit
};

struct ConsoleMessageRecord {
    int address = 0;
    int subCommand = 0;
    bool keepAlive = false;  // 58/14 without data
    int x = 0, a = 0, b = 0; // the console record
};

// What the unit shows for a key pair: VERSION gives "V: 1 2 3", a digit d gives "A: d",
// "Состояние" an 'L' frame, "Этажи" the bit view of channel letter 'A', any other pair
// "R: a b".
std::array<std::uint8_t, 6> UnitDisplayForKey(int a, int b);
// What the station shows for a key code: "MODULE 1" after M, else "KEY <code>"; line 2 "STANVER SIM".
std::string StationDisplayForKey(int code);

class CConsoleDevices {
public:
    // The replies of one device to a request pack addressed to it.
    std::vector<CPack> Replies(ConsoleDeviceKind kind, int unitKind, int subtype, const CPack& request);

    std::vector<ConsoleMessageRecord> Messages() const;

private:
    CPack Answer(const CPack& request, int subCommand, const std::vector<std::uint8_t>& sextets, int tail) const;

    mutable std::mutex m_Lock;
    std::vector<ConsoleMessageRecord> m_Messages;
    std::map<int, std::array<std::uint8_t, 6>> m_UnitDisplay; // by address
    std::map<int, std::string> m_StationDisplay;              // by address
};

} // namespace peers
