#include "platform/named_lock.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace platform {

NamedLock::NamedLock(std::filesystem::path folder, std::string name)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    m_Path = folder / (name + ".lock");
}

NamedLock::~NamedLock() { Unlock(); }

bool NamedLock::TryLock()
{
    if (m_Fd >= 0)
        return true;
    const int fd = ::open(m_Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    return true;
}

void NamedLock::Unlock()
{
    if (m_Fd < 0)
        return;
    ::flock(m_Fd, LOCK_UN);
    ::close(m_Fd);
    m_Fd = -1;
}

std::filesystem::path NamedLock::DefaultFolder(const std::string& program)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::filesystem::path(runtime) / program;
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp = "/tmp";
    return temp / (program + "-" + std::to_string(::getuid()));
}

} // namespace platform
