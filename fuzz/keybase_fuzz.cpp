// The key base file: any content gives the key of its 32 hex digits when they are the only
// thing in it but white space, and an error without the content for anything else.

#include "core/crypto/link_key.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/text.h"

#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto path = FuzzFile("keybase", bytes);
    // What the file should give: the digits between white space, nothing else.
    std::string digits;
    bool clean = size <= kKeyBaseFileCap;
    bool ended = false;
    for (std::uint8_t b : bytes) {
        if (std::isspace(b)) {
            ended = ended || !digits.empty();
            continue;
        }
        clean = clean && !ended && platform::HexDigitValue(static_cast<char>(b)) >= 0;
        digits += static_cast<char>(b);
    }
    clean = clean && digits.size() == 32;
    LinkKeyBase base{};
    base.fill(0xA5);
    const LinkKeyBase before = base;
    std::string error;
    const bool loaded = LoadKeyBase(path.string(), base, error);
    FUZZ_CHECK(loaded == clean);
    if (!loaded) {
        FUZZ_CHECK(base == before);
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    LinkKeyBase expected{};
    FUZZ_CHECK(platform::ParseHexBytes(digits, expected));
    FUZZ_CHECK(base == expected);
    return 0;
}
