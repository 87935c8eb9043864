#include "kvintor/firmware/firmware_image.h"

#include "kvintor/link/kv_strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/bus/error_xml.h"
#include "kvintor/firmware/iap_protocol.h"

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_Fd(fd) { }
    ~Fd()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_Fd; }

private:
    int m_Fd;
};

} // namespace

FirmwareImage FirmwareImage::Read(const std::filesystem::path& path)
{
    const std::string name = path.string();
    // Non-blocking, so that a named pipe chosen by mistake cannot hang the open.
    Fd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0)
        throw ErrorXML(kvintor::Text(4304) + name, errno);
    struct stat st { };
    if (::fstat(fd.Get(), &st) != 0)
        throw ErrorXML(kvintor::Text(4305) + name, errno);
    if (!S_ISREG(st.st_mode))
        throw ErrorXML(kvintor::Text(4304) + name, EINVAL);
    if (st.st_size % kIapFragmentBytes != 0)
        throw ErrorXML(kvintor::Text(4306), 0);
    if (st.st_size > kIapMaxImageBytes)
        throw ErrorXML(kvintor::Text(4307), 0);

    FirmwareImage image;
    image.m_Bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < image.m_Bytes.size()) {
        const ssize_t n = ::read(fd.Get(), image.m_Bytes.data() + have, image.m_Bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ErrorXML(kvintor::Text(4308) + name, errno);
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    if (have != image.m_Bytes.size())
        throw ErrorXML(kvintor::Text(4309), 0);
    return image;
}

std::span<const std::uint8_t, 32> FirmwareImage::Fragment(int i) const
{
    return std::span<const std::uint8_t, 32>(m_Bytes.data() + static_cast<std::size_t>(i) * 32, 32);
}

std::string FirmwareExtension(int hardwarePart)
{
    char text[8];
    std::snprintf(text, sizeof text, ".B%02X", hardwarePart & 0xFF);
    return text;
}

std::string FirmwareFilter(int hardwarePart)
{
    return kvintor::Text(4310) + FirmwareExtension(hardwarePart) + ")";
}

std::filesystem::path FirmwareFolder(const std::filesystem::path& lastUsed, const std::filesystem::path& programFolder)
{
    std::error_code ec;
    return !lastUsed.empty() && std::filesystem::is_directory(lastUsed, ec) ? lastUsed : programFolder;
}
