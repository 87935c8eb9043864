#pragma once

// Movix's switches: a letter after '-' or '/', either case, the value glued to it:
// a b c d e f i l n p r s u x. An argument that starts with '/' and holds another '/' is a
// path, not a switch; arguments that are not switches change nothing.

#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/app/desktop_line_info.h"
#include "movix/model/lift.h"

struct MovixSwitches {
    DesktopSwitches link; // a c d n r s u
    int B = 0;
    std::string P; // operator password; never shown or logged
    std::string L;
    std::string I;
    std::string F;
    bool X = false;
    bool scenario = false;
    std::string scenarioFile;
    // The value texts of the number switches as given (lower-case letter; the last one wins).
    std::map<char, std::string> numbers;
};

class CMovixLineInfo final : public CDesktopLineInfo {
public:
    void Parse(std::span<const std::string> args);
    void ParseParam(std::string_view param, bool isFlag, bool isLast) override;

    MovixSwitches m_Movix;
};

enum class MovixSwitchCheck { Ok, MissingSlot, MissingAddress, BadValue };

// The switch that was refused, as given ("-s99"), and the values it takes ("0..15").
struct BadSwitch {
    std::string given;
    std::string range;
};

// C trimmed and upper-cased, P trimmed; the first instance also trims the scenario file,
// L, I and F. Then the number switches that count (with R > 0 only -r, -d and -b), each read
// as a switch integer (no digits: 0): a value beyond what the device tree addresses gives
// BadValue and `bad` names it; then the manager rule (R > 0: N = R + 65536, U 0, S 7, A 1)
// and the checks of -s (missing) and -a (missing or 0).
MovixSwitchCheck FinishMovixSwitches(MovixSwitches& switches, bool firstInstance, BadSwitch* bad = nullptr);

// The lift the switches describe.
LiftSettings ToLiftSettings(const MovixSwitches& switches);

// Overwrites the value of every -p argument in place, so that the password does not stay
// readable in the process's command line.
void WipePasswordArguments(int argc, char** argv) noexcept;
