#include "core/crypto/key_file.h"

#include "platform/error_text.h"

#include "core/crypto/link_key.h"
#include "platform/text.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const std::string named = std::string(what) + " " + path;
    // Without blocking: a named pipe would wait in the open for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = named + " не открывается: " + platform::ErrnoText(errno);
        return false;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = named + " не является обычным файлом";
        return false;
    }
    // Another user could have written it: only the one who runs us, or root, may own it.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        ::close(fd);
        error = named + " принадлежит другому пользователю";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        error = named + " доступен другим пользователям (нужен режим 0600 или строже)";
        return false;
    }
    // Room for the digits and any white space around them; a larger file holds no key.
    char buf[kKeyFileCap + 1];
    std::size_t got = 0;
    int readError = 0;
    while (got < sizeof buf) {
        const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bool ok = false;
    if (readError != 0)
        error = named + " не читается: " + platform::ErrnoText(readError);
    else if (got > kKeyFileCap)
        error = named + " длиннее " + std::to_string(kKeyFileCap) + " байт";
    else if (!(ok = ParseKeyFileText(std::string_view(buf, got), key)))
        error = named + " должен содержать ровно 32 шестнадцатеричные цифры";
    WipeBytes(buf, sizeof buf);
    return ok;
}

} // namespace crypto
