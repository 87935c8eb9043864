#include "core/crypto/link_key.h"

#include "core/crypto/key_file.h"
#include "platform/codepage.h"

namespace {

// Number of characters of a UTF-8 text (a bad sequence counts as one).
std::size_t CharacterCount(std::string_view utf8)
{
    std::size_t count = 0;
    while (!utf8.empty()) {
        const auto step = platform::DecodeUtf8(utf8);
        utf8.remove_prefix(step.length);
        ++count;
    }
    return count;
}

std::string ToKeyBytes(std::string_view utf8)
{
    auto converted = platform::Utf8ToCp1251(utf8);
    // One byte per character, as the wide text had them.
    const std::size_t n = CharacterCount(utf8);
    if (converted.text.size() > n)
        converted.text.resize(n);
    return std::move(converted.text);
}

} // namespace

LinkKey MakeLinkKey(std::string_view user, std::string_view password, const LinkKeyBase& base)
{
    LinkKey key = base;
    std::string u = ToKeyBytes(user);
    std::string p = ToKeyBytes(password);
    for (std::size_t i = 0; i < u.size(); ++i)
        key[i % 16] ^= static_cast<std::uint8_t>(u[i]);
    const std::size_t n = p.size();
    for (std::size_t j = 0; j < n; ++j) {
        // (j - n) mod 16
        const std::size_t k = (j + 16 * (n / 16 + 1) - n) % 16;
        key[k] ^= static_cast<std::uint8_t>(p[j]);
    }
    WipeBytes(u.data(), u.size());
    WipeBytes(p.data(), p.size());
    return key;
}

bool IsLinkKeyText(std::string_view text) { return platform::Utf8ToCp1251(text).Clean(); }

bool LoadKeyBase(const std::string& path, LinkKeyBase& base, std::string& error)
{
    return crypto::ReadKeyFile(path, "Файл ключа сети", base, error);
}
