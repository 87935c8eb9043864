#include "tools/scenara/script_output.h"

#include "platform/regular_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace scenara {

int RemoveOutput(const std::filesystem::path& path) { return platform::RemoveRegularFile(path); }

bool AppendOutputLine(const std::filesystem::path& path, std::string_view display)
{
    const int fd = platform::OpenRegularFileForAppend(path);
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
