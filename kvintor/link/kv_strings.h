#pragma once

#include <string>

namespace kvintor {

// Kvintor's string by id: from the resource library when loaded, else the program's own
// table; "String%d" for an id that neither has; empty for id 0. Nothing is logged.
std::string LoadString(int id);
// The same as a C string that lives as long as the program: for the windows' texts.
const char* Text(int id);

} // namespace kvintor

#include <initializer_list>
#include <string_view>

namespace kvintor {

// Fills %d (with an optional 0 flag and width), %x and %% of a table pattern with the
// numbers in order. The pattern is never handed to printf; a conversion without a number
// stays as written.
std::string FormatNumbers(std::string_view pattern, std::initializer_list<long long> numbers);

} // namespace kvintor
