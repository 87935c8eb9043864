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

int CRunOutput::Begin(const std::filesystem::path& output, const std::vector<ScriptFile>& files)
{
    m_Path = output;
    std::vector<platform::FileIdentity> inputs;
    for (const ScriptFile& file : files)
        inputs.push_back(file.identity);
    platform::FileWriteOptions options;
    options.inputs = inputs;
    return m_Replacement.Begin(output, options);
}

bool CRunOutput::AppendLine(std::string_view display)
{
    std::string line(display);
    line += kOutputLineEnd;
    const int error = m_Replacement.Append(line);
    if (error != 0)
        errno = error;
    return error == 0;
}

int CRunOutput::Finish() { return m_Replacement.Commit(); }

} // namespace scenara
