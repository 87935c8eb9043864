#pragma once

// Files a user names: opened without blocking and used only when they are regular files, so
// that a folder, a named pipe or a device never hangs or ends a program. Error codes are as
// ErrorText reads them: errno values, EISDIR for a folder, and FILE_E_NOT_REGULAR for anything
// else that is not a regular file (a named pipe, a device, a socket).

#include "platform/hresult.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The error code for a file of this mode that is not a regular file.
int NotRegularFileError(mode_t mode) noexcept;

// Which file a name stands for: two names of one file (hard links, symbolic links, other
// spellings of the path) have the same identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names, links followed; nullopt when there is none.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

struct RegularFileRead {
    enum class Failure { None, Open, NotRegular, TooLarge, Read };
    Failure failure = Failure::None;
    int error = 0;           // code of the failed step (EFBIG for one too large)
    std::uintmax_t size = 0; // once known
    std::string bytes;       // the whole file, when nothing failed
    FileIdentity identity;   // of the file opened

    explicit operator bool() const noexcept { return failure == Failure::None; }
};

// The whole file; one of more than `limit` bytes is not read (TooLarge, with its size).
RegularFileRead ReadRegularFile(const std::filesystem::path& path,
                                std::uintmax_t limit = std::numeric_limits<std::uintmax_t>::max());

// A secret (a key): as ReadRegularFile, but never through a link, and only a file of this user
// or of root that grants nothing to anybody else (mode 0600 or stricter); anything else is
// refused at the open (Open, FILE_E_SECRET_OTHER_OWNER or FILE_E_SECRET_OPEN_TO_OTHERS) and
// is not read.
// The caller wipes the bytes.
RegularFileRead ReadSecretFile(const std::filesystem::path& path, std::uintmax_t limit);

// Opens `stream` for reading on the regular file `path`; the file is opened without
// blocking and checked before the stream takes it, so a named pipe never waits in open.
// 0 or the errno value (EISDIR for a folder, EINVAL for another kind of file).
int OpenRegularFileStream(const std::filesystem::path& path, std::ifstream& stream);

// Writes all of `bytes` to `fd`, again after an interruption or a short write. 0 or the
// errno value (EIO when the system took nothing).
int WriteWhole(int fd, std::string_view bytes);

// Removes a regular file or a symbolic link to one (the link, not its target); a name that
// is not there is no failure. Anything else stays as it is. 0 or the errno value.
int RemoveRegularFile(const std::filesystem::path& path);

// Flushes the folder that holds `path` to disk, so that a rename into it survives a power
// loss. 0 or the errno value.
int SyncFolderOf(const std::filesystem::path& path);

} // namespace platform
