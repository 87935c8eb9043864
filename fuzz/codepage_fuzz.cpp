// Code pages: windows-1251 bytes to UTF-8 and back give the bytes again where each one has a
// character; UTF-8 that converts cleanly comes back the same. Nothing is dropped silently:
// a conversion that is not clean has replaced something.

#include "fuzz/fuzz_check.h"
#include "platform/codepage.h"
#include "platform/unicode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const auto utf8 = platform::Cp1251ToUtf8(input);
    if (utf8.Clean()) {
        const auto back = platform::Utf8ToCp1251(utf8.text);
        FUZZ_CHECK(back.Clean());
        FUZZ_CHECK(back.text == input);
    }

    const auto cp = platform::Utf8ToCp1251(input);
    if (cp.Clean()) {
        const auto again = platform::Cp1251ToUtf8(cp.text);
        FUZZ_CHECK(again.Clean());
        FUZZ_CHECK(again.text == input);
    } else {
        FUZZ_CHECK(cp.first_bad < size);
    }
    return 0;
}
