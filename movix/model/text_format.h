#pragma once

// Fills the %d, %u and %s of a table text with the given values, in order. Anything else after
// '%' is copied as it stands; missing values read 0. Never reads past the values given.

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace movix {

using TextArg = std::variant<long long, std::string>;

std::string FormatText(std::string_view format, std::initializer_list<TextArg> args);

} // namespace movix
