#include "platform/named_lock.h"

#include "platform/private_folder.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace platform {

NamedLock::NamedLock(std::filesystem::path folder, std::string name)
    : m_Folder(std::move(folder)), m_Name(std::move(name) + ".lock")
{
}

NamedLock::~NamedLock() { Unlock(); }

bool NamedLock::TryLock()
{
    if (m_Fd >= 0)
        return true;
    m_Error.clear();
    PrivateFolder folder;
    FolderError error;
    const int fd = folder.Open(m_Folder, error) ? folder.OpenFile(m_Name, error) : -1;
    if (fd < 0) {
        m_Error = error.text;
        return false;
    }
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
