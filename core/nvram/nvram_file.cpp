#include "core/nvram/nvram_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvram {

CImageWriter::~CImageWriter()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

bool CImageWriter::Create(const std::string& path)
{
    if (m_Fd >= 0)
        Close();
    if (const int special = NotARegularFile(path); special != 0) {
        m_Error = special;
        return false;
    }
    m_Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    m_Error = m_Fd < 0 ? errno : 0;
    return m_Fd >= 0;
}

bool CImageWriter::Write(std::span<const std::uint8_t> bytes)
{
    if (m_Fd < 0) {
        m_Error = EBADF;
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_Fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_Error = errno;
            return false;
        }
        if (n == 0) {
            m_Error = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CImageWriter::Close()
{
    if (m_Fd < 0)
        return true;
    const int rc = ::close(m_Fd);
    m_Fd = -1;
    if (rc != 0) {
        m_Error = errno;
        return false;
    }
    return true;
}

std::string PartialPath(const std::string& path) { return path + ".partial"; }

int NotARegularFile(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return 0; // missing (or unreadable: the open says why)
    if (S_ISREG(info.st_mode))
        return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
}

bool ReplaceFile(const std::string& from, const std::string& path, int& error)
{
    if (::rename(from.c_str(), path.c_str()) != 0) {
        error = errno;
        return false;
    }
    return true;
}

ImageRead ReadImageFile(const std::string& path, std::uintmax_t limit)
{
    ImageRead result;
    // Without blocking: a named pipe would wait here for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.failure = ImageRead::Failure::Open;
        result.error = errno;
        return result;
    }
    struct stat info { };
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        // Only a plain file has a size to trust.
        result.failure = ImageRead::Failure::Size;
        result.error = !known ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return result;
    }
    result.size = static_cast<std::uintmax_t>(info.st_size);
    if (result.size > limit) {
        ::close(fd);
        return result;
    }
    result.bytes.resize(static_cast<std::size_t>(result.size));
    std::size_t done = 0;
    while (done < result.bytes.size()) {
        const ssize_t n = ::read(fd, result.bytes.data() + done, result.bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result.failure = ImageRead::Failure::Read;
            result.error = n < 0 ? errno : EIO;
            result.bytes.clear();
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return result;
}

} // namespace nvram
