#include "tools/scenara/script_output.h"

#include "platform/regular_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace scenara {

const ScriptFile* OutputAmongScripts(const std::filesystem::path& output, const std::vector<ScriptFile>& files)
{
    const std::optional<platform::FileIdentity> identity = platform::IdentityOf(output);
    if (!identity)
        return nullptr;
    for (const ScriptFile& file : files)
        if (file.identity == *identity)
            return &file;
    return nullptr;
}

int RemoveOutput(const std::filesystem::path& path) { return platform::RemoveRegularFile(path); }

bool AppendOutputLine(const std::filesystem::path& path, std::string_view display)
{
    const int fd = platform::OpenRegularFileForAppend(path);
    if (fd < 0)
        return false; // errno: FILE_E_NOT_REGULAR for what is no regular file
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
