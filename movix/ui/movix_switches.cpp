#include "movix/ui/movix_switches.h"

#include <cstring>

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

MovixSwitchCheck FinishMovixSwitches(MovixSwitches& s, bool firstInstance)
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
