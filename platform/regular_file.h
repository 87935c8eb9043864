#pragma once

// Files a user names: opened without blocking and used only when they are regular files, so
// that a folder, a named pipe or a device never hangs or ends a program. Error codes are
// errno values: EISDIR for a folder, EINVAL for anything else that is not a regular file.

#include <filesystem>
#include <string>

namespace platform {

struct FileBytes {
    bool ok = false;
    int error = 0; // errno when not ok
    std::string bytes;
};

// The whole file.
FileBytes ReadRegularFile(const std::filesystem::path& path);

// Opens a regular file for appending, created when missing; -1 with errno set otherwise.
int OpenRegularFileForAppend(const std::filesystem::path& path);

// Removes a regular file or a symbolic link to one (the link, not its target); a name that
// is not there is no failure. Anything else stays as it is. 0 or the errno value.
int RemoveRegularFile(const std::filesystem::path& path);

} // namespace platform
