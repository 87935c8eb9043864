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
    const int error = platform::WriteWhole(fd, line);
    if (::close(fd) != 0 && error == 0)
        return false;
    if (error != 0)
        errno = error;
    return error == 0;
}

} // namespace scenara
