#pragma once

// The output file: one line per matched display marked '>', the 32 display bytes as the
// station sent them (windows-1251) followed by CR LF. The run's lines go to a temporary
// beside the file that replaces it when the run ends, a run that broke off included; a
// failed write (a full disk) leaves the old output whole.

#include "platform/file_writer.h"
#include "tools/scenara/script.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace scenara {

inline constexpr char kOutputLineEnd[] = "\r\n";

// The script file that `output` names too (the same file, by device and inode, links
// followed); null when it names none of them or nothing that exists.
const ScriptFile* OutputAmongScripts(const std::filesystem::path& output, const std::vector<ScriptFile>& files);
// Whether the run may write `output`, checked before anything is sent: not one of the
// scripts, not one of the program's own files, not write-protected, a regular file or
// missing, in a folder that takes it. 0 or the error code.
int CheckOutput(const std::filesystem::path& output, const std::vector<ScriptFile>& files);

// One run's output, through the one writer: the file keeps its mode and owner, a link keeps
// leading to it.
class CRunOutput {
public:
    // Checks the output as CheckOutput does and starts the temporary. 0 or the error code.
    int Begin(const std::filesystem::path& output, const std::vector<ScriptFile>& files);
    // False while nothing is begun, after Finish and after a failed line.
    bool IsOpen() const noexcept { return m_Replacement.IsOpen(); }
    // Adds one line; false (errno set to the error code) when it could not be written, and
    // then the old output stays.
    bool AppendLine(std::string_view display);
    // The lines so far replace the output. 0 or the error code.
    int Finish();
    const std::filesystem::path& Path() const noexcept { return m_Path; }

private:
    platform::FileReplacement m_Replacement;
    std::filesystem::path m_Path;
};

} // namespace scenara
