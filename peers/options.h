#pragma once

// The switches of the peers' programs as a table: one row per switch, one parse, one form of
// message for every switch that is wrong.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

// A run that ends on its switches (unknown, without its value, a bad value).
inline constexpr int kExitBadSwitch = 2;

// One switch: its spelling, whether the next argument is its value, and what it does. `apply`
// gets the value (empty for a switch without one) and returns an empty text when it took it,
// else what is wrong ("takes 0..255").
struct Option {
    std::string_view name;
    bool takesValue = false;
    std::function<std::string(const std::string& value)> apply;
};

// The one form of every message about a switch: "SWITCH: REASON", or "SWITCH VALUE: REASON"
// when it came with a value.
std::string SwitchError(std::string_view name, std::string_view value, std::string_view reason);

// Applies `args` in order through `table`. Empty text when every switch was known and took
// its value, else the message of the first that was not:
//   "--fast: unknown switch", "--port: needs a value", "--port 70000: takes a port number 0..65535".
std::string ParseOptions(std::span<const std::string> args, std::span<const Option> table);

// A whole number in [low, high]: decimal, or hexadecimal after 0x; no sign, blank or other
// character before or after it.
std::optional<long long> OptionNumber(std::string_view text, long long low, long long high);
// Exactly `count` such numbers separated by ':'.
std::optional<std::vector<long long>> OptionNumbers(std::string_view text, std::size_t count, long long low,
                                                    long long high);

// Prints "usage: PROGRAM USAGE" on stderr.
void PrintUsage(const char* program, std::string_view usage);
// Prints "PROGRAM: MESSAGE" and the usage on stderr; returns kExitBadSwitch.
int FailOnSwitches(const char* program, const std::string& message, std::string_view usage);

} // namespace peers
