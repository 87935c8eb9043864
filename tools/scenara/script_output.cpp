#include "tools/scenara/script_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace scenara {

bool RemoveOutput(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return !ec;
}

bool AppendOutputLine(const std::filesystem::path& path, std::string_view display)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string line(display);
    line += kOutputLineEnd;
    const ssize_t written = ::write(fd, line.data(), line.size());
    const int writeErrno = errno;
    const bool ok = written == static_cast<ssize_t>(line.size());
    if (::close(fd) != 0 && ok)
        return false;
    if (!ok)
        errno = written < 0 ? writeErrno : EIO;
    return ok;
}

} // namespace scenara
