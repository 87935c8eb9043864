#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hresult.h"

namespace platform {

// The text for an errno value, in Russian whatever the locale; a value the table does not
// know is said to be unknown, with its number. A value of 0 or below is taken as an HRESULT
// (the file and link helpers give their own codes in place of an errno value).
std::string ErrnoText(int err);

// The text of an HRESULT: the named codes of hresult.h, the wrapped errno and Win32
// codes, else an unknown code with its number. No trailing line break.
std::string HresultText(HRESULT hr);

// The text for an error code as carried by an error report: 0 is success, a negative code
// is an HRESULT, a positive one an errno value (system and socket errors alike).
std::string ErrorText(std::int32_t code);

// The text for a code of the name lookup (getaddrinfo's EAI_ values).
std::string ResolveErrorText(int code);

// The text of an XML parser error by its code (the parser's own numbering of its errors), in
// Russian; where the code's text names an element, an attribute, an entity or an encoding,
// `name` (as the parser gives it, UTF-8) follows it, cut to a few dozen bytes. A code the
// table does not know is said to be unknown, with its number.
std::string XmlParseErrorText(int code, std::string_view name = {});

// "%d (0x%x) - %s": the code in decimal, in hexadecimal (as 32 bits) and its text.
std::string FormatErrorCode(std::int32_t code);
// The same with `sentence` after it, the two kept apart: the system text ends with a full stop
// (unless it ends with one, '!' or '?'), then a blank. An empty `sentence` adds nothing.
std::string FormatErrorCode(std::int32_t code, std::string_view sentence);

// The calling thread's last system error (errno), for reports whose code is -1.
int LastSystemError();

} // namespace platform
