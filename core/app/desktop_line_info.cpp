#include "core/app/desktop_line_info.h"

#include <climits>

#include "platform/text.h"
#include "platform/unicode.h"

namespace {

char32_t UpperCase(char32_t c) noexcept
{
    if (c >= U'a' && c <= U'z') {
        return c - (U'a' - U'A');
    }
    if (c >= U'\u0430' && c <= U'\u044F') { // а..я
        return c - 0x20;
    }
    if (c >= U'\u0450' && c <= U'\u045F') { // ѐ..џ, ё among them
        return c - 0x50;
    }
    return c;
}

} // namespace

int ReadSwitchInteger(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && platform::IsWhiteSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) {
            value = kLimit; // stays at the limit however many digits follow
        }
    }
    if (negative) {
        return static_cast<int>(-value); // -2147483648 at most
    }
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string NormalizeComputerName(std::string_view text)
{
    std::string_view trimmed = platform::Trim(text);
    std::string upper;
    upper.reserve(trimmed.size());
    while (!trimmed.empty()) {
        const platform::Utf8Step step = platform::DecodeUtf8(trimmed);
        if (step.code_point.has_value()) {
            platform::AppendUtf8(upper, UpperCase(*step.code_point));
        } else {
            upper.append(trimmed.substr(0, step.length)); // kept as it came
        }
        trimmed.remove_prefix(step.length);
    }
    return upper;
}

SwitchCheck FinishSwitches(DesktopSwitches& s)
{
    s.C = NormalizeComputerName(s.C);
    if (s.R > 0) {
        if (s.R > kMaxManagerIndex) {
            s.R = kMaxManagerIndex;
        }
        s.N = s.R + kManagerChannelBase;
        s.U = 0;
        s.S = 7;
        s.A = 1;
        s.addressGiven = true;
        return SwitchCheck::Ok;
    }
    return s.S < 0 ? SwitchCheck::MissingSlot : SwitchCheck::Ok;
}

PultSwitches DesktopSwitches::ToPultSwitches() const
{
    PultSwitches link;
    link.N = N;
    link.U = U;
    link.S = S;
    link.A = A;
    link.R = R;
    link.C = C;
    link.D = D;
    return link;
}

void CDesktopLineInfo::ParseCommandLine(std::span<const std::string> args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        const bool isFlag = !arg.empty() && (arg.front() == '-' || arg.front() == '/');
        if (isFlag) {
            arg.remove_prefix(1);
        }
        ParseParam(arg, isFlag, i + 1 == args.size());
    }
}

void CDesktopLineInfo::ParseParam(std::string_view param, bool isFlag, bool isLast)
{
    if (isFlag && !param.empty() && ParseDesktopSwitch(param.front(), param.substr(1))) {
        return;
    }
    ParseStandard(param, isFlag, isLast);
}

bool CDesktopLineInfo::ParseDesktopSwitch(char letter, std::string_view value)
{
    DesktopSwitches& s = m_Switches;
    switch (letter) {
    case 'a':
    case 'A':
        s.A = ReadSwitchInteger(value);
        s.addressGiven = true;
        return true;
    case 'c':
    case 'C':
        s.C = std::string(value);
        return true;
    case 'd':
    case 'D':
        s.D = ReadSwitchInteger(value);
        return true;
    case 'n':
    case 'N':
        s.N = ReadSwitchInteger(value);
        return true;
    case 'r':
    case 'R':
        s.R = ReadSwitchInteger(value);
        return true;
    case 's':
    case 'S':
        s.S = ReadSwitchInteger(value);
        return true;
    case 'u':
    case 'U':
        s.U = ReadSwitchInteger(value);
        return true;
    default:
        return false;
    }
}

void CDesktopLineInfo::ParseStandard(std::string_view param, bool isFlag, bool /*isLast*/)
{
    m_Unhandled.push_back(isFlag ? "-" + std::string(param) : std::string(param));
}

std::string JoinCommandLine(std::span<const std::string> argv)
{
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        const bool quote = arg.empty() || arg.find_first_of(" \t\"") != std::string::npos;
        if (!quote) {
            line += arg;
            continue;
        }
        line += '"';
        for (char c : arg) {
            if (c == '"') {
                line += '\\';
            }
            line += c;
        }
        line += '"';
    }
    return line;
}
