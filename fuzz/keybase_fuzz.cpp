// The key files (the remote driver's key base, Kvintor's password key): any content gives the
// key of its 32 hex digits when they are the only thing in it but white space, and an error
// without the content for anything else. Both readers take the same files the same way.

#include "core/crypto/link_key.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "kvintor/link/password.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto path = fuzz::FuzzFile("keybase", bytes);
    // What the file should give: the digits between white space, nothing else.
    std::string digits;
    bool clean = size <= crypto::kKeyFileCap;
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
    std::string passwordError;
    const std::optional<CIdeaKey> password = LoadPasswordKey(path, passwordError);
    FUZZ_CHECK(password.has_value() == clean);
    if (!loaded) {
        FUZZ_CHECK(base == before);
        FUZZ_CHECK(!error.empty() && !passwordError.empty());
        // A reason never shows the digits.
        if (digits.size() >= 8 &&
            std::all_of(digits.begin(), digits.begin() + 8, [](char c) { return platform::HexDigitValue(c) >= 0; })) {
            FUZZ_CHECK(error.find(digits.substr(0, 8)) == std::string::npos);
            FUZZ_CHECK(passwordError.find(digits.substr(0, 8)) == std::string::npos);
        }
        return 0;
    }
    LinkKeyBase expected{};
    FUZZ_CHECK(platform::ParseHexBytes(digits, expected));
    FUZZ_CHECK(base == expected);
    CIdeaKey key;
    key.Set(expected.data());
    FUZZ_CHECK(password->EncryptionKeys() == key.EncryptionKeys());
    return 0;
}
