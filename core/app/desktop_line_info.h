#pragma once

// Command-line switches of the desktop tools: a letter after '-' or '/', in either case,
// with its value glued to it (-s3, /S3, -cOPS). Tools with more switches derive from
// CDesktopLineInfo, handle their own letters in ParseParam and pass the rest on.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/pult_switches.h"

// Largest manager index whose channel still fits an int.
inline constexpr int kMaxManagerIndex = 0x7FFFFFFF - kManagerChannelBase;

// The lift unit named on the command line and how to reach it.
struct DesktopSwitches {
    int U = 0;                 // node module (-u)
    int S = -1;                // slot (-s)
    int A = 0;                 // bus address (-a)
    bool addressGiven = false; // -a was given (forced by -r)
    std::string C;             // computer that runs the servers (-c); empty: this computer
    int D = -1;                // direct channel (-d); negative: none
    int N = -1;                // subnet, the line server's channel (-n)
    int R = 0;                 // manager index (-r); above 0 selects the manager server

    bool operator==(const DesktopSwitches&) const = default;

    // The values the server link takes.
    PultSwitches ToPultSwitches() const;
};

// A switch value read as an integer: leading blanks and a sign allowed, decimal digits up
// to the first other character, no digits give 0. Values beyond the int range give the
// nearest limit.
int ReadSwitchInteger(std::string_view text) noexcept;

// -c's value as the link wants it: white space trimmed at both ends, upper case (ASCII and
// Cyrillic letters).
std::string NormalizeComputerName(std::string_view text);

enum class SwitchCheck {
    Ok,
    MissingSlot, // neither -s nor -r: the tool has no unit to work on
};

// After parsing: C normalised; R > 0 selects the manager's unit (N = R + 65536, U = 0,
// S = 7, A = 1, address given), overwriting -n, -u, -s and -a; then the slot check.
SwitchCheck FinishSwitches(DesktopSwitches& switches);

// The switches -a -c -d -n -r -s -u.
class CDesktopLineInfo {
public:
    virtual ~CDesktopLineInfo() = default;

    // Hands every argument (without the program's own path) to ParseParam: '-' or '/' at
    // its start makes a flag, whose text after that character is passed.
    void ParseCommandLine(std::span<const std::string> args);

    // One argument. Letters of the switch table set their value; everything else goes to
    // ParseStandard.
    virtual void ParseParam(std::string_view param, bool isFlag, bool isLast);

    DesktopSwitches m_Switches;
    // Arguments no switch took, as they were given ("-x5", "file"). They change nothing.
    std::vector<std::string> m_Unhandled;

protected:
    // Takes a switch of the table; false when the letter is not one of them.
    bool ParseDesktopSwitch(char letter, std::string_view value);
    // Where the class library's own handling was: records the argument.
    virtual void ParseStandard(std::string_view param, bool isFlag, bool isLast);
};

// The process's command line as one text, for the log: the arguments joined by blanks,
// those with blanks or quotes in them quoted.
std::string JoinCommandLine(std::span<const std::string> argv);
