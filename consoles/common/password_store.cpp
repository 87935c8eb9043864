#include "consoles/common/password_store.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/error_xml.h"
#include "platform/file_writer.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacSize = crypto_secretbox_MACBYTES;

bool SodiumReady() { return sodium_init() >= 0; }

// Holds key bytes and wipes them when it goes.
struct KeyBytes {
    unsigned char bytes[kKeySize];
    ~KeyBytes() { sodium_memzero(bytes, sizeof bytes); }
};

} // namespace

CPasswordStore::CPasswordStore(fs::path keyFile) : m_KeyFile(std::move(keyFile)) { }

fs::path CPasswordStore::DefaultKeyFile(const char* xdgConfigHome, const char* home)
{
    fs::path base;
    if (xdgConfigHome != nullptr && fs::path(xdgConfigHome).is_absolute())
        base = xdgConfigHome;
    else if (home != nullptr && *home != '\0')
        base = fs::path(home) / ".config";
    else
        return {};
    return base / "ZORV" / "handheld.key";
}

fs::path CPasswordStore::DefaultKeyFile()
{
    return DefaultKeyFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

bool CPasswordStore::LoadKey(unsigned char* key, bool create) const
{
    if (m_KeyFile.empty())
        return false;
    platform::RegularFileRead read = platform::ReadSecretFile(m_KeyFile, kKeySize);
    const bool ok = read && read.bytes.size() == kKeySize;
    if (ok)
        std::memcpy(key, read.bytes.data(), kKeySize);
    sodium_memzero(read.bytes.data(), read.bytes.size());
    if (ok)
        return true;
    if (read.failure != platform::RegularFileRead::Failure::Open || read.error != ENOENT || !create) {
        // A file of another length is not a key of ours.
        errno = read ? EINVAL : read.error;
        return false;
    }
    // Only a folder made here gets the private mode; one that is there stays as it is.
    if (const int error = platform::MakeFolders(m_KeyFile.parent_path(), 0700); error != 0) {
        errno = error;
        return false;
    }
    crypto_secretbox_keygen(key);
    platform::FileWriteOptions options;
    options.secret = true;
    options.createOnly = true;
    const int error = platform::ReplaceFileContent(
        m_KeyFile, std::string_view(reinterpret_cast<const char*>(key), kKeySize), options);
    if (error == EEXIST) {
        // Another program made it meanwhile: take that one.
        return LoadKey(key, false);
    }
    errno = error;
    return error == 0;
}

std::string CPasswordStore::Protect(std::string_view password) const
{
    KeyBytes key;
    if (!SodiumReady() || !LoadKey(key.bytes, true))
        throw ErrorXML("Ошибка ключа защиты паролей " + m_KeyFile.string(), errno != 0 ? errno : EINVAL);
    std::vector<unsigned char> sealed(kNonceSize + kMacSize + password.size());
    randombytes_buf(sealed.data(), kNonceSize);
    crypto_secretbox_easy(sealed.data() + kNonceSize, reinterpret_cast<const unsigned char*>(password.data()),
                          password.size(), sealed.data(), key.bytes);
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return std::string(kPrefix) + text;
}

CPasswordStore::Opened CPasswordStore::Open(std::string_view stored) const
{
    Opened clear{std::string(stored), false};
    if (stored.substr(0, kPrefix.size()) != kPrefix || !SodiumReady())
        return clear;
    const std::string_view text = stored.substr(kPrefix.size());
    if (text.empty())
        return clear;
    std::vector<unsigned char> sealed(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < kNonceSize + kMacSize)
        return clear;
    KeyBytes key;
    if (!LoadKey(key.bytes, false))
        return clear;
    std::string password(length - kNonceSize - kMacSize, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()), sealed.data() + kNonceSize,
                                   length - kNonceSize, sealed.data(), key.bytes) != 0)
        return clear;
    return {std::move(password), true};
}
