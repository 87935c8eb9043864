#include "kvintor/link/password.h"

#include "core/crypto/key_file.h"
#include "core/crypto/link_key.h"
#include "platform/codepage.h"

#include <cstring>

std::filesystem::path PasswordKeyFile(const char* environment, const std::string& setting)
{
    if (environment != nullptr && environment[0] != '\0')
        return environment;
    return setting;
}

std::optional<CIdeaKey> LoadPasswordKey(const std::filesystem::path& file, std::string& error)
{
    error.clear();
    if (file.empty()) {
        error = "Файл ключа паролей не задан";
        return std::nullopt;
    }
    crypto::KeyFileBytes key{};
    if (!crypto::ReadKeyFile(file.string(), "Файл ключа паролей", key, error))
        return std::nullopt;
    CIdeaKey idea;
    idea.Set(key.data());
    WipeBytes(key.data(), key.size());
    return idea;
}

std::array<std::uint8_t, 4> PasswordBytes(std::string_view utf8, const CIdeaKey& key)
{
    if (utf8.empty())
        return {0xFF, 0xFF, 0xFF, 0xFF};
    const std::string ansi = platform::Utf8ToCp1251(utf8).text;
    std::uint8_t block[kIdeaBlockBytes] = {};
    std::memcpy(block, ansi.data(), std::min<std::size_t>(ansi.size(), kIdeaBlockBytes));
    std::uint8_t out[kIdeaBlockBytes] = {};
    key.Encrypt(block, out, 1);
    std::array<std::uint8_t, 4> bytes = {out[0], out[1], out[2], out[3]};
    if (bytes[0] == 0x00 || bytes[0] == 0xFF)
        bytes[0] = 0x01;
    return bytes;
}
