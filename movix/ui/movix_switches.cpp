#include "movix/ui/movix_switches.h"

#include <cstring>
#include <optional>

#include "platform/text.h"

void CMovixLineInfo::Parse(std::span<const std::string> args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        bool isFlag = !arg.empty() && (arg.front() == '-' || arg.front() == '/');
        if (isFlag && arg.front() == '/' && arg.find('/', 1) != std::string_view::npos) {
            isFlag = false; // a path such as /home/dispatcher/demo.scn
        }
        if (isFlag) {
            arg.remove_prefix(1);
        }
        ParseParam(arg, isFlag, i + 1 == args.size());
    }
    m_Movix.link = m_Switches;
}

void CMovixLineInfo::ParseParam(std::string_view param, bool isFlag, bool isLast)
{
    if (!isFlag || param.empty()) {
        ParseStandard(param, isFlag, isLast);
        return;
    }
    const std::string_view value = param.substr(1);
    MovixSwitches& s = m_Movix;
    const char letter = static_cast<char>(param.front() | 0x20);
    if (std::string_view("abdnrsu").find(letter) != std::string_view::npos) {
        s.numbers[letter] = std::string(value);
    }
    switch (param.front()) {
    case 'b':
    case 'B':
        s.B = ReadSwitchInteger(value);
        return;
    case 'e':
    case 'E':
        s.scenario = true;
        s.scenarioFile = std::string(value);
        return;
    case 'f':
    case 'F':
        s.F = std::string(value);
        return;
    case 'i':
    case 'I':
        s.I = std::string(value);
        return;
    case 'l':
    case 'L':
        s.L = std::string(value);
        return;
    case 'p':
    case 'P':
        s.P = std::string(value);
        return;
    case 'x':
    case 'X':
        s.X = true;
        return;
    default:
        break;
    }
    if (!ParseDesktopSwitch(param.front(), value)) {
        ParseStandard(param, isFlag, isLast);
    }
}

namespace {

struct NumberRange {
    char letter;
    int low;
    int high;
    bool withManager;   // still counts when -r selects the manager's unit
    bool zeroIsMissing; // 0 is the switch not given, refused by its own box
};

// A floor base beyond the floor count (at most 63) names no floor.
constexpr NumberRange kNumberRanges[] = {
    {'r', 0, kMaxManagerIndex, true, false},
    {'d', -1, 15, true, false},
    {'b', 0, 63, true, false},
    {'n', 0, kManagerChannelBase, false, false},
    {'u', 0, kMaxLiftModule, false, false},
    {'s', 0, kMaxLiftSlot, false, false},
    {'a', 1, kMaxLiftAddress, false, true},
};

// The values as the switches read them (no digits: 0), so that only a number beyond what
// the tree addresses is refused here.
std::optional<BadSwitch> FindBadNumber(const MovixSwitches& s)
{
    const auto r = s.numbers.find('r');
    const bool manager = r != s.numbers.end() && ReadSwitchInteger(r->second) > 0;
    for (const NumberRange& range : kNumberRanges) {
        const auto given = s.numbers.find(range.letter);
        if (given == s.numbers.end() || (manager && !range.withManager)) {
            continue;
        }
        const int value = ReadSwitchInteger(given->second);
        if (value == 0 && range.zeroIsMissing) {
            continue;
        }
        if (value < range.low || value > range.high) {
            return BadSwitch{std::string("-") + range.letter + given->second,
                             std::to_string(range.low) + ".." + std::to_string(range.high)};
        }
    }
    return std::nullopt;
}

} // namespace

MovixSwitchCheck FinishMovixSwitches(MovixSwitches& s, bool firstInstance, BadSwitch* bad)
{
    DesktopSwitches& link = s.link;
    link.C = NormalizeComputerName(link.C);
    s.P = std::string(platform::Trim(s.P));
    if (firstInstance) {
        s.scenarioFile = std::string(platform::Trim(s.scenarioFile));
        s.L = std::string(platform::Trim(s.L));
        s.I = std::string(platform::Trim(s.I));
        s.F = std::string(platform::Trim(s.F));
    }
    if (const std::optional<BadSwitch> refused = FindBadNumber(s)) {
        if (bad != nullptr) {
            *bad = *refused;
        }
        return MovixSwitchCheck::BadValue;
    }
    if (link.R > 0) {
        link.N = link.R + 65536;
        link.U = 0;
        link.S = 7;
        link.A = 1;
        return MovixSwitchCheck::Ok;
    }
    if (link.S < 0) {
        return MovixSwitchCheck::MissingSlot;
    }
    if (link.A == 0) {
        return MovixSwitchCheck::MissingAddress;
    }
    return MovixSwitchCheck::Ok;
}

LiftSettings ToLiftSettings(const MovixSwitches& s)
{
    LiftSettings settings;
    settings.subnet = s.link.N;
    settings.module = s.link.U;
    settings.slot = s.link.S;
    settings.address = s.link.A;
    settings.managerIndex = s.link.R;
    settings.floorBase = s.B;
    settings.permissions = s.X;
    settings.directChannel = s.link.D;
    settings.site = s.L;
    settings.name = s.I;
    settings.floorLabels = s.F;
    return settings;
}

void WipePasswordArguments(int argc, char** argv) noexcept
{
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (arg == nullptr || (arg[0] != '-' && arg[0] != '/') || (arg[1] != 'p' && arg[1] != 'P')) {
            continue;
        }
        std::memset(arg + 2, 0, std::strlen(arg + 2));
    }
}
