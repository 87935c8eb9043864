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
// Whether the run may write `output`, checked before anything is sent: not one of the
// scripts, not one of the program's own files, not write-protected, a regular file or
// missing, in a folder that takes it. 0 or the error code.
int CheckOutput(const std::filesystem::path& output, const std::vector<ScriptFile>& files);
// Empties the output for the run through the one writer: the file keeps its mode and owner,
// a link keeps leading to it; a name that is not there stays so, and an empty file stays the
// same file. 0 or the error code.
int ClearOutput(const std::filesystem::path& path);
// Appends one line; false (errno set to the error code) when the file cannot be opened (it
// is no regular file) or written.
bool AppendOutputLine(const std::filesystem::path& path, std::string_view display);

} // namespace scenara
