#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// Lock names may hold characters that are not good in file names.
std::string FileName(const std::string& name)
{
    std::string out;
    for (char c : name)
        out.push_back(c == '/' || c == '\0' ? '_' : c);
    return out + ".lock";
}

} // namespace

NamedLock::NamedLock(const std::filesystem::path& folder, const std::string& name)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = (folder / FileName(name)).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_Error = errno;
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_Error = errno == EWOULDBLOCK ? 0 : errno;
        ::close(fd);
        return;
    }
    m_Fd = fd;
}

NamedLock::~NamedLock()
{
    if (m_Fd >= 0)
        ::close(m_Fd); // releases the flock
}

std::filesystem::path NamedLock::RuntimeFolder(const std::string& program)
{
    std::filesystem::path base;
    std::error_code ec;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
        base = run;
    } else {
        base = std::filesystem::temp_directory_path() / ("zorv-" + std::to_string(::getuid()));
        std::filesystem::create_directories(base, ec);
        ::chmod(base.c_str(), 0700);
    }
    const auto folder = base / program;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

} // namespace platform
