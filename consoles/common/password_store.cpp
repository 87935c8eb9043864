#include "consoles/common/password_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/bus/error_xml.h"
#include "platform/file_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacSize = crypto_secretbox_MACBYTES;

bool SodiumReady() { return sodium_init() >= 0; }

bool ReadExactly(int fd, unsigned char* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    // A longer file is not a key of ours.
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0;
}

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
    // Without blocking: a named pipe there is no key and never waits for a writer.
    const int fd = ::open(m_KeyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        struct stat info { };
        const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        const bool ok = regular && ReadExactly(fd, key, kKeySize);
        ::close(fd);
        if (!ok)
            errno = regular ? EINVAL : platform::NotRegularFileError(info.st_mode);
        return ok;
    }
    if (errno != ENOENT || !create)
        return false;
    std::error_code ec;
    fs::create_directories(m_KeyFile.parent_path(), ec);
    ::chmod(m_KeyFile.parent_path().c_str(), 0700);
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
