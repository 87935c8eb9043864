#include "peers/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace peers {

std::string SwitchError(std::string_view name, std::string_view value, std::string_view reason)
{
    std::string text(name);
    if (!value.empty()) {
        text += ' ';
        text += value;
    }
    text += ": ";
    text += reason;
    return text;
}

std::string ParseOptions(std::span<const std::string> args, std::span<const Option> table)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto row = std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.name == arg; });
        if (row == table.end())
            return SwitchError(arg, {}, "unknown switch");
        std::string value;
        if (row->takesValue) {
            if (i + 1 >= args.size())
                return SwitchError(arg, {}, "needs a value");
            value = args[++i];
        }
        if (const std::string reason = row->apply(value); !reason.empty())
            return SwitchError(arg, value, reason);
    }
    return {};
}

std::optional<long long> OptionNumber(std::string_view text, long long low, long long high)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars takes a minus sign; a number here has none.
    if (text.empty() || text[0] == '-')
        return std::nullopt;
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<std::vector<long long>> OptionNumbers(std::string_view text, std::size_t count, long long low,
                                                    long long high)
{
    std::vector<long long> numbers;
    for (;;) {
        const auto colon = text.find(':');
        const auto n = OptionNumber(text.substr(0, colon), low, high);
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    if (numbers.size() != count)
        return std::nullopt;
    return numbers;
}

void PrintUsage(const char* program, std::string_view usage)
{
    std::fprintf(stderr, "usage: %s %.*s\n", program, static_cast<int>(usage.size()), usage.data());
}

int FailOnSwitches(const char* program, const std::string& message, std::string_view usage)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    PrintUsage(program, usage);
    return kExitBadSwitch;
}

} // namespace peers
