#pragma once

#include <cstdint>
#include <string>

#include "platform/hresult.h"

namespace platform {

// The system's text for an errno value (strerror_r; "Unknown error N" for unknown ones).
std::string ErrnoText(int err);

// The text of an HRESULT: the named codes of hresult.h, the wrapped errno and Win32
// codes, else "Unknown error". No trailing line break.
std::string HresultText(HRESULT hr);

// The text for an error code as carried by an error report: 0 is success, a negative code
// is an HRESULT, a positive one an errno value (system and socket errors alike).
std::string ErrorText(std::int32_t code);

// "%d (0x%x) - %s": the code in decimal, in hexadecimal (as 32 bits) and its text.
std::string FormatErrorCode(std::int32_t code);

// The calling thread's last system error (errno), for reports whose code is -1.
int LastSystemError();

} // namespace platform
