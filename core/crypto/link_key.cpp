#include "core/crypto/link_key.h"

#include "platform/codepage.h"
#include "platform/text.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Without blocking: a named pipe would wait in the open for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = "Key base file " + path + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "Key base file " + path + " is not a regular file";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        error = "Key base file " + path + " may be read by others (mode must be 0600 or stricter)";
        return false;
    }
    // Room for the digits and any white space around them; a larger file is not a key base.
    char buf[kKeyBaseFileCap + 1];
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
    if (readError != 0) {
        WipeBytes(buf, sizeof buf);
        error = "Key base file " + path + " cannot be read: " + std::strerror(readError);
        return false;
    }
    if (got > kKeyBaseFileCap) {
        WipeBytes(buf, sizeof buf);
        error = "Key base file " + path + " is larger than " + std::to_string(kKeyBaseFileCap) + " bytes";
        return false;
    }
    LinkKeyBase value{};
    int digits = 0;
    bool ok = got > 0;
    for (std::size_t i = 0; ok && i < got; ++i) {
        const char c = buf[i];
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
        value[static_cast<std::size_t>(digits / 2)] =
            static_cast<std::uint8_t>(value[static_cast<std::size_t>(digits / 2)] | (digits % 2 == 0 ? v << 4 : v));
        ++digits;
    }
    WipeBytes(buf, sizeof buf);
    if (!ok || digits != 32) {
        WipeBytes(value.data(), value.size());
        error = "Key base file " + path + " must hold exactly 32 hex digits";
        return false;
    }
    base = value;
    WipeBytes(value.data(), value.size());
    return true;
}
