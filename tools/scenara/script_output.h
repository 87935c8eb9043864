#pragma once

// The output file: one line per matched display marked '>', the 32 display bytes as the
// station sent them (windows-1251) followed by CR LF. Each line is appended on its own
// (open, write, close), so a reader sees whole lines.

#include "tools/scenara/script.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace scenara {

inline constexpr char kOutputLineEnd[] = "\r\n";

// The script file that `output` names too (the same file, by device and inode, links
// followed); null when it names none of them or nothing that exists.
const ScriptFile* OutputAmongScripts(const std::filesystem::path& output, const std::vector<ScriptFile>& files);
// Removes the file when it is a regular file or a link to one; a file that is not there is
// no failure, anything else stays as it is. 0 or the errno value.
int RemoveOutput(const std::filesystem::path& path);
// Appends one line; false (errno set) when the file cannot be opened (it is no regular file)
// or written.
bool AppendOutputLine(const std::filesystem::path& path, std::string_view display);

} // namespace scenara
