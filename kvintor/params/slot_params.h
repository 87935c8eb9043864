#pragma once

// The general view of a slot's device: the word table, one word's binary and hexadecimal
// bytes, the administrator's address and the bus-speed rules.

#include "kvintor/link/parameter_words.h"

#include <string>
#include <vector>

namespace kvparams {

// Eight lines "%02d:" + the words' low and high bytes ("%02X " or ".. "), CR LF each.
std::string WordTable(const ParameterWords& words);
// Eight binary digits, bit 7 first.
std::string BinaryText(int byte);
// A byte from binary digits / two hexadecimal digits; -1 when the text is not one.
int ParseBinary(const std::string& text);
int ParseHex(const std::string& text);
// What a byte field keeps of typed text: binary digits / digits and upper-case A..F.
std::string FilterBinary(const std::string& text);
std::string FilterHex(const std::string& text);

// The administrator (module, slot) from data bytes 0 and 1 of the identification.
std::pair<int, int> AdministratorAddress(int byte0, int byte1) noexcept;

struct SpeedRules {
    bool enabled = false;
    bool hidden = false;
    std::vector<std::string> speeds{"9600", "19200", "38400"};
};
SpeedRules SlotSpeedRules(int kind, int major, int minor);

} // namespace kvparams
