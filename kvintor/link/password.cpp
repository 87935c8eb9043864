#include "kvintor/link/password.h"

#include "platform/codepage.h"
#include "platform/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
        error = "no password key file is set";
        return std::nullopt;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "password key file " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "password key file " + file.string() + " is not a regular file";
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        error = "password key file " + file.string() + " may be read by others (mode must be 0600 or stricter)";
        return std::nullopt;
    }
    std::vector<char> text(128);
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    std::array<std::uint8_t, kIdeaKeyBytes> key{};
    bool ok = false;
    if (n == kIdeaKeyBytes) {
        std::memcpy(key.data(), text.data(), kIdeaKeyBytes);
        ok = true;
    } else if (n >= 32) {
        std::size_t len = static_cast<std::size_t>(n);
        while (len > 32 && (text[len - 1] == '\n' || text[len - 1] == '\r'))
            --len;
        ok = platform::ParseHexBytes(std::string_view(text.data(), len), key);
    }
    std::fill(text.begin(), text.end(), '\0');
    if (!ok) {
        error = "password key file " + file.string() + " holds no key (16 bytes or 32 hexadecimal digits)";
        return std::nullopt;
    }
    CIdeaKey idea;
    idea.Set(key.data());
    key.fill(0);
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
