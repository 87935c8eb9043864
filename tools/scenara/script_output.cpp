#include "tools/scenara/script_output.h"

#include "platform/file_writer.h"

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

int CheckOutput(const std::filesystem::path& output, const std::vector<ScriptFile>& files)
{
    std::vector<platform::FileIdentity> inputs;
    for (const ScriptFile& file : files)
        inputs.push_back(file.identity);
    platform::FileWriteOptions options;
    options.inputs = inputs;
    return platform::CheckFileWritable(output, options);
}

int ClearOutput(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return 0;
    // Already empty, it stays the same file: a shell's redirection still writes to it.
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec)
        return 0;
    return platform::ReplaceFileContent(path, {});
}

bool AppendOutputLine(const std::filesystem::path& path, std::string_view display)
{
    std::string line(display);
    line += kOutputLineEnd;
    const int error = platform::AppendToFile(path, line);
    if (error != 0)
        errno = error;
    return error == 0;
}

} // namespace scenara
