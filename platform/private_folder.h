#pragma once

// A folder that only this user can reach, for records and locks that another local user must
// not prepare, replace or read. The path is walked from the root one part at a time:
//   - a missing part is created 0700;
//   - a part that was created here, and the folder itself, must be a folder (not a link) of
//     this user that grants nothing to anybody else;
//   - a part above that was already there must belong to this user or to root and may be
//     open for others to write only with the sticky bit (the system's temporary folder);
//     a link there is followed only when it belongs to this user or to root.
// Files are opened relative to the checked folder, never through a link, and refused unless
// they are regular files of this user that grant nothing to anybody else.

#include <filesystem>
#include <string>

namespace platform {

struct FolderError {
    int code = 0; // errno of a failed call; 0 when the folder or file was refused
    std::string text;
};

class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Walks `path` (absolute) as above; false with the reason, and nothing is held.
    bool Open(const std::filesystem::path& path, FolderError& error);
    bool IsOpen() const noexcept { return m_Fd >= 0; }
    const std::filesystem::path& Path() const noexcept { return m_Path; }

    // The file `name` (no folder part) read-write, created 0600 when missing; -1 with the
    // reason when it cannot be opened or is refused. The caller closes the descriptor.
    int OpenFile(const std::string& name, FolderError& error) const;
    // The named pipe `name`, without blocking: the reader makes it 0600 when missing and holds
    // both ends (so it never reads an end of the pipe); a writer's open fails with ENXIO while
    // nobody reads. Refused as OpenFile refuses a file, unless it is a pipe of this user that
    // grants nothing to anybody else.
    int OpenPipe(const std::string& name, bool reader, FolderError& error) const;

private:
    bool PlainName(const std::string& name, FolderError& error) const;
    // Opens `name` in the folder, never through a link, and keeps it only when it is of
    // `type` (S_IFREG, S_IFIFO), this user's and granting nothing to anybody else.
    int OpenChecked(const std::string& name, int flags, unsigned type, const char* what, FolderError& error) const;

    int m_Fd = -1;
    std::filesystem::path m_Path;
};

} // namespace platform
