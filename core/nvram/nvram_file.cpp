#include "core/nvram/nvram_file.h"

#include "platform/regular_file.h"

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
    m_Written = 0;
    // Owner only: a link controller's image holds its enciphered password.
    m_Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0600);
    m_Error = m_Fd < 0 ? errno : 0;
    if (m_Fd >= 0 && ::fchmod(m_Fd, 0600) != 0) { // a partial file left from before keeps its mode otherwise
        m_Error = errno;
        Close();
        return false;
    }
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
        m_Written += static_cast<std::uintmax_t>(n);
    }
    return true;
}

bool CImageWriter::Close()
{
    if (m_Fd < 0)
        return true;
    // On the disk before a rename puts it under the image's name.
    const int synced = ::fsync(m_Fd) == 0 ? 0 : errno;
    const int rc = ::close(m_Fd);
    m_Fd = -1;
    if (synced != 0 || rc != 0) {
        m_Error = synced != 0 ? synced : errno;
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
    return platform::NotRegularFileError(info.st_mode);
}

bool ReplaceFile(const std::string& from, const std::string& path, int& error)
{
    if (::rename(from.c_str(), path.c_str()) != 0) {
        error = errno;
        return false;
    }
    error = platform::SyncFolderOf(path);
    return error == 0;
}

ImageRead ReadImageFile(const std::string& path, std::uintmax_t limit)
{
    using Failure = platform::RegularFileRead::Failure;
    platform::RegularFileRead read = platform::ReadRegularFile(path, limit);
    ImageRead result;
    result.size = read.size;
    result.error = read.error;
    switch (read.failure) {
    case Failure::None:
        result.bytes.assign(read.bytes.begin(), read.bytes.end());
        break;
    case Failure::TooLarge: // its size is the answer
        result.error = 0;
        break;
    case Failure::Open:
        result.failure = ImageRead::Failure::Open;
        break;
    case Failure::NotRegular: // only a plain file has a size to trust
        result.failure = ImageRead::Failure::Size;
        break;
    case Failure::Read:
        result.failure = ImageRead::Failure::Read;
        break;
    }
    return result;
}

} // namespace nvram
