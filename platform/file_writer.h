#pragma once

// The one way a program writes a file the user owns.
//
// Replacing: the content goes to a new temporary beside the file (created exclusively, never
// through a link), is flushed to disk and renamed over the file, so until the rename the old
// file is whole and a failure leaves it as it was. A link stays a link: the regular file it
// leads to is replaced; a link to anything else is refused like that thing. A file whose mode
// forbids writing is refused even where a rename would get past it, and so are the program's
// own files (its executable, the libraries it has loaded, the files it holds open for writing)
// and the inputs of the same job. Syncing the folder after the rename is best effort: the
// save has succeeded.
//
// Owner and mode: the new file takes the old one's mode (0600 for a secret) and its owner and
// group where the system lets this user give them: always as root, and for the user's own
// file. An ordinary user who replaces another user's file (one the mode lets the user write,
// in a folder the user may write) makes it the user's own, with the old group where the user
// belongs to it and the old mode; the other user keeps no hold on the new file. An append
// changes neither.
//
// Appending: opened without blocking, links followed to a regular file only, the same mode
// rule.
//
// Error codes are errno values or the FILE_E_ codes of hresult.h; ErrorText reads both.

#include "platform/regular_file.h"

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace platform {

struct FileWriteOptions {
    mode_t newMode = 0644; // of a file made anew; an existing file keeps its mode (and owner, above)
    bool secret = false;   // 0600 whatever the old mode: the content may hold a secret
    // For a name the program keeps for itself (a partial image): what is there is replaced
    // only when it is a plain regular file of this user with no other name; anything else
    // (a link, another user's file, a hard link) is left alone, FILE_E_NOT_OWN_LEFTOVER.
    bool ownPlainFileOnly = false;
    // For a file made once and never replaced (a key): the name must be free, also at the
    // rename; anything there, a link included, is EEXIST and stays as it is.
    bool createOnly = false;
    // The inputs of the same job: refused as FILE_E_JOB_INPUT.
    std::span<const FileIdentity> inputs;
};

// Whether `path` can be replaced (or appended to) as the options say, checked as the writer
// checks it, and that its folder takes a new file: for a job to refuse before it starts.
// 0 or the error code.
int CheckFileWritable(const std::filesystem::path& path, const FileWriteOptions& options = {});

// Replaces the whole content of `path` with `bytes` as above. 0 or the error code.
int ReplaceFileContent(const std::filesystem::path& path, std::string_view bytes, const FileWriteOptions& options = {});

// A replacement written in parts: Begin checks and makes the temporary as ReplaceFileContent
// does, Append adds to it, Commit renames it over the file. Until Commit the old file is
// whole; a failed Append or Commit, Abandon and the destructor remove the temporary.
class FileReplacement {
public:
    FileReplacement();
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // 0 or the error code.
    int Begin(const std::filesystem::path& path, const FileWriteOptions& options = {});
    bool IsOpen() const noexcept { return m_State != nullptr; }
    // 0 or the error code; after a failure nothing is open.
    int Append(std::string_view bytes);
    // 0 or the error code; nothing is open afterwards.
    int Commit();
    void Abandon();

private:
    struct State;
    std::unique_ptr<State> m_State;
};

// Removes `path` when it is what ownPlainFileOnly replaces (a plain regular file of this
// user with no other name); a name that is not there is no failure, anything else stays as
// it is (FILE_E_NOT_OWN_LEFTOVER). 0 or the error code.
int RemoveOwnLeftover(const std::filesystem::path& path);

// Makes the folder `path` and the parts of it that are missing, each made with `mode` (less
// the umask); a folder that is there, or a link to one, is used as it is, its mode untouched.
// 0 or the error code (ENOTDIR when a part is something else).
int MakeFolders(const std::filesystem::path& path, mode_t mode);

// Gives the file `from` the name `to`, only while that name is free: for keeping a file
// aside. 0 or the error code (EEXIST when `to` is taken).
int RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// The same for a copy that may hold a secret: a regular file (not a link) of this user is
// first narrowed to its owner's bits (a 0644 file is kept 0600). 0 or the error code.
int KeepAsidePrivately(const std::filesystem::path& from, const std::filesystem::path& to);

// Opens `path` to append to, created with `newMode` when missing: a descriptor, or -1 with
// errno set to the error code (FILE_E_ codes included: read them through ErrorText).
int OpenFileForAppend(const std::filesystem::path& path, mode_t newMode = 0644);
// The same as a stream ("ab"); null with errno set when it cannot be opened.
std::FILE* OpenStreamForAppend(const std::filesystem::path& path, mode_t newMode = 0644);
// Appends `bytes` to `path` through OpenFileForAppend, opened and closed again. 0 or the
// error code.
int AppendToFile(const std::filesystem::path& path, std::string_view bytes, mode_t newMode = 0644);

} // namespace platform
