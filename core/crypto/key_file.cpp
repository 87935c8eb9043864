#include "core/crypto/key_file.h"

#include "platform/error_text.h"

#include "core/crypto/link_key.h"
#include "platform/text.h"

#include "platform/regular_file.h"

#include <cctype>

namespace crypto {

bool ParseKeyFileText(std::string_view text, KeyFileBytes& key)
{
    if (text.size() > kKeyFileCap)
        return false;
    KeyFileBytes value{};
    std::size_t digits = 0;
    bool ok = true;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // Blanks only around the digits.
            if (digits != 0 && digits != 32)
                ok = false;
            continue;
        }
        const int v = platform::HexDigitValue(c);
        if (v < 0 || digits >= 32) {
            ok = false;
            break;
        }
        value[digits / 2] = static_cast<std::uint8_t>(value[digits / 2] | (digits % 2 == 0 ? v << 4 : v));
        ++digits;
    }
    ok = ok && digits == 32;
    if (ok)
        key = value;
    WipeBytes(value.data(), value.size());
    return ok;
}

bool ReadKeyFile(const std::string& path, std::string_view what, KeyFileBytes& key, std::string& error)
{
    using Failure = platform::RegularFileRead::Failure;
    const std::string named = std::string(what) + " " + path;
    platform::RegularFileRead read = platform::ReadSecretFile(path, kKeyFileCap);
    bool ok = false;
    switch (read.failure) {
    case Failure::None:
        if (!(ok = ParseKeyFileText(read.bytes, key)))
            error = named + " должен содержать ровно 32 шестнадцатеричные цифры";
        break;
    case Failure::Open:
        if (read.error == FILE_E_SECRET_OTHER_OWNER)
            error = named + " принадлежит другому пользователю";
        else if (read.error == FILE_E_SECRET_OPEN_TO_OTHERS)
            error = named + " доступен другим пользователям (нужен режим 0600 или строже)";
        else
            error = named + " не открывается: " + platform::ErrnoText(read.error);
        break;
    case Failure::NotRegular:
        error = named + " не является обычным файлом";
        break;
    case Failure::TooLarge:
        error = named + " длиннее " + std::to_string(kKeyFileCap) + " байт";
        break;
    case Failure::Read:
        error = named + " не читается: " + platform::ErrnoText(read.error);
        break;
    }
    WipeBytes(reinterpret_cast<std::uint8_t*>(read.bytes.data()), read.bytes.size());
    return ok;
}

} // namespace crypto
