#pragma once

#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace platform {

// windows-1251 (the ANSI code page of the stations, files and logs) <-> UTF-8 (text inside
// the programs), through iconv.
//
// Replacement rule (see Converted): a byte that windows-1251 leaves undefined (0x98) becomes
// U+FFFD; a bad UTF-8 sequence, or a character that windows-1251 cannot write, becomes one
// '?' (0x3F) per sequence, as the Windows conversion to the ANSI code page does. Nothing is
// cut off. Throws std::system_error only when the system has no windows-1251 converter.
Converted<std::string> Cp1251ToUtf8(std::string_view cp1251);
Converted<std::string> Utf8ToCp1251(std::string_view utf8);

} // namespace platform
