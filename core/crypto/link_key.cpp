#include "core/crypto/link_key.h"

#include "core/crypto/key_file.h"
#include "platform/codepage.h"

#include <algorithm>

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

// Hands the windows-1251 bytes of the text, one per character as the wide text had them, to
// `use`, then wipes them: the text's whole buffer, and no other copy is made.
template <class Use> void WithKeyBytes(std::string_view utf8, Use use)
{
    auto converted = platform::Utf8ToCp1251(utf8);
    std::string& bytes = converted.text;
    use(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::min(bytes.size(), CharacterCount(utf8)),
        converted.Clean());
    WipeBytes(bytes.data(), bytes.capacity());
}

} // namespace

LinkKey MakeLinkKey(std::string_view user, std::string_view password, const LinkKeyBase& base)
{
    LinkKey key = base;
    WithKeyBytes(user, [&](const std::uint8_t* u, std::size_t n, bool) {
        for (std::size_t i = 0; i < n; ++i)
            key[i % 16] ^= u[i];
    });
    WithKeyBytes(password, [&](const std::uint8_t* p, std::size_t n, bool) {
        for (std::size_t j = 0; j < n; ++j) {
            // (j - n) mod 16
            const std::size_t k = (j + 16 * (n / 16 + 1) - n) % 16;
            key[k] ^= p[j];
        }
    });
    return key;
}

bool IsLinkKeyText(std::string_view text)
{
    bool clean = false;
    WithKeyBytes(text, [&](const std::uint8_t*, std::size_t, bool c) { clean = c; });
    return clean;
}

bool LoadKeyBase(const std::string& path, LinkKeyBase& base, std::string& error)
{
    return crypto::ReadKeyFile(path, "Файл ключа сети", base, error);
}
