#include "platform/file_writer.h"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

// The regular file a name leads to, or the free name where it is missing.
struct Target {
    fs::path file;
    bool exists = false;
    struct stat info { };
};

FileIdentity IdentityOfInfo(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool OwnPlainFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

int Resolve(const fs::path& path, const FileWriteOptions& options, Target& target)
{
    if (path.empty())
        return ENOENT;
    struct stat own { };
    if (::lstat(path.c_str(), &own) != 0) {
        if (errno != ENOENT)
            return errno;
        target.file = path;
        return 0;
    }
    if (options.createOnly)
        return EEXIST;
    if (options.ownPlainFileOnly && !OwnPlainFile(own))
        return FILE_E_NOT_OWN_LEFTOVER;
    if (S_ISLNK(own.st_mode)) {
        struct stat info { };
        if (::stat(path.c_str(), &info) != 0)
            return errno == ENOENT ? FILE_E_LINK_TO_NOTHING : errno;
        if (!S_ISREG(info.st_mode))
            return NotRegularFileError(info.st_mode);
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr)
            return errno;
        target.file = real;
        std::free(real);
        target.exists = true;
        target.info = info;
        return 0;
    }
    if (!S_ISREG(own.st_mode))
        return NotRegularFileError(own.st_mode);
    target.file = path;
    target.exists = true;
    target.info = own;
    return 0;
}

fs::path FolderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// Write permission by the mode: root passes every check but this one.
int CheckMode(const Target& target)
{
    if (!target.exists)
        return 0;
    if (::geteuid() == 0 && (target.info.st_mode & 0222) == 0)
        return FILE_E_WRITE_PROTECTED;
    if (::faccessat(AT_FDCWD, target.file.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES ? FILE_E_WRITE_PROTECTED : errno;
    return 0;
}

void AddIdentity(const fs::path& path, std::vector<FileIdentity>& out)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        out.push_back(IdentityOfInfo(info));
}

// Open for writing, by its flags in /proc/self/fdinfo.
bool OpenForWriting(const std::string& fd)
{
    std::ifstream info("/proc/self/fdinfo/" + fd);
    std::string key;
    while (info >> key) {
        if (key == "flags:") {
            std::string octal;
            info >> octal;
            return (std::strtol(octal.c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY;
        }
        info.ignore(1 << 16, '\n');
    }
    return false;
}

// The executable, every file mapped into the process (its libraries) and every regular file
// it holds open for writing (its logs); the standard streams are the caller's, not its own.
std::vector<FileIdentity> OwnFiles()
{
    std::vector<FileIdentity> own;
    AddIdentity("/proc/self/exe", own);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos)
            AddIdentity(line.substr(slash), own);
    }
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            const std::string fd = entry->d_name;
            if (fd.empty() || fd[0] < '0' || fd[0] > '9' || std::atoi(fd.c_str()) <= 2)
                continue;
            if (OpenForWriting(fd))
                AddIdentity("/proc/self/fd/" + fd, own);
        }
        ::closedir(fds);
    }
    return own;
}

int CheckIdentity(const Target& target, const FileWriteOptions& options)
{
    if (!target.exists)
        return 0;
    const FileIdentity identity = IdentityOfInfo(target.info);
    if (std::find(options.inputs.begin(), options.inputs.end(), identity) != options.inputs.end())
        return FILE_E_JOB_INPUT;
    const std::vector<FileIdentity> own = OwnFiles();
    if (std::find(own.begin(), own.end(), identity) != own.end())
        return FILE_E_OWN_FILE;
    return 0;
}

int CheckFolder(const Target& target)
{
    if (::faccessat(AT_FDCWD, FolderOf(target.file).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

int Prepare(const fs::path& path, const FileWriteOptions& options, Target& target)
{
    if (const int error = Resolve(path, options, target); error != 0)
        return error;
    if (const int error = CheckMode(target); error != 0)
        return error;
    return CheckIdentity(target, options);
}

// A new file beside `name` in the folder: a descriptor and its name, or -1 with errno.
int CreateTemporary(int folder, const std::string& name, mode_t mode, std::string& temporary)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            for (unsigned char& r : random)
                r = static_cast<unsigned char>(std::rand());
        temporary = name + ".new";
        for (const unsigned char r : random)
            temporary += kLetters[r % (sizeof kLetters - 1)];
        const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int WriteTemporary(int fd, std::string_view bytes, const Target& target, const FileWriteOptions& options)
{
    if (const int error = WriteWhole(fd, bytes); error != 0)
        return error;
    if (target.exists) {
        struct stat made { };
        if (::fstat(fd, &made) == 0 && (made.st_uid != target.info.st_uid || made.st_gid != target.info.st_gid)) {
            // Kept where the system lets this user keep it.
            if (::fchown(fd, target.info.st_uid, target.info.st_gid) != 0)
                (void)::fchown(fd, static_cast<uid_t>(-1), target.info.st_gid);
        }
        const mode_t mode = options.secret ? 0600 : target.info.st_mode & 07777;
        if (::fchmod(fd, mode) != 0)
            return errno;
    }
    if (::fsync(fd) != 0)
        return errno;
    return 0;
}

// renameat() that fails with EEXIST where `to` is taken.
int RenameAtWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second name, then the first one goes.
    if (::linkat(fromFolder, from, toFolder, to, 0) != 0)
        return errno;
    return ::unlinkat(fromFolder, from, 0) == 0 ? 0 : errno;
}

} // namespace

int CheckFileWritable(const fs::path& path, const FileWriteOptions& options)
{
    Target target;
    if (const int error = Prepare(path, options, target); error != 0)
        return error;
    return CheckFolder(target);
}

int ReplaceFileContent(const fs::path& path, std::string_view bytes, const FileWriteOptions& options)
{
    FileReplacement replacement;
    if (const int error = replacement.Begin(path, options); error != 0)
        return error;
    if (const int error = replacement.Append(bytes); error != 0)
        return error;
    return replacement.Commit();
}

struct FileReplacement::State {
    FileWriteOptions options;
    std::vector<FileIdentity> inputs; // the options' inputs, held for the options' span
    Target target;
    std::string name;
    std::string temporary;
    int folder = -1;
    int fd = -1;
};

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

int FileReplacement::Begin(const fs::path& path, const FileWriteOptions& options)
{
    Abandon();
    auto state = std::make_unique<State>();
    state->inputs.assign(options.inputs.begin(), options.inputs.end());
    state->options = options;
    state->options.inputs = state->inputs;
    if (const int error = Prepare(path, state->options, state->target); error != 0)
        return error;
    state->name = state->target.file.filename().string();
    if (state->name.empty() || state->name == "." || state->name == "..")
        return EISDIR;
    state->folder = ::open(FolderOf(state->target.file).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (state->folder < 0)
        return errno;
    const mode_t mode = options.secret || state->target.exists ? 0600 : options.newMode;
    state->fd = CreateTemporary(state->folder, state->name, mode, state->temporary);
    if (state->fd < 0) {
        const int error = errno;
        ::close(state->folder);
        return error;
    }
    m_State = std::move(state);
    return 0;
}

int FileReplacement::Append(std::string_view bytes)
{
    if (!m_State)
        return EBADF;
    const int error = WriteWhole(m_State->fd, bytes);
    if (error != 0)
        Abandon();
    return error;
}

int FileReplacement::Commit()
{
    if (!m_State)
        return EBADF;
    State& state = *m_State;
    int error = WriteTemporary(state.fd, {}, state.target, state.options);
    if (::close(state.fd) != 0 && error == 0)
        error = errno;
    state.fd = -1;
    if (error == 0 && state.options.createOnly)
        error = RenameAtWithoutReplacing(state.folder, state.temporary.c_str(), state.folder, state.name.c_str());
    else if (error == 0 && ::renameat(state.folder, state.temporary.c_str(), state.folder, state.name.c_str()) != 0)
        error = errno;
    if (error == 0) {
        state.temporary.clear();
        (void)SyncFolderOf(state.target.file); // the rename is done: the save has succeeded
    }
    Abandon();
    return error;
}

void FileReplacement::Abandon()
{
    if (!m_State)
        return;
    if (m_State->fd >= 0)
        ::close(m_State->fd);
    if (!m_State->temporary.empty())
        ::unlinkat(m_State->folder, m_State->temporary.c_str(), 0);
    ::close(m_State->folder);
    m_State.reset();
}

int RemoveOwnLeftover(const fs::path& path)
{
    struct stat own { };
    if (::lstat(path.c_str(), &own) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!OwnPlainFile(own))
        return FILE_E_NOT_OWN_LEFTOVER;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

int MakeFolders(const fs::path& path, mode_t mode)
{
    if (path.empty())
        return ENOENT;
    fs::path walked;
    for (const fs::path& part : path) {
        walked /= part;
        if (::mkdir(walked.c_str(), mode) == 0)
            continue;
        const int error = errno;
        struct stat info { };
        if (::stat(walked.c_str(), &info) != 0)
            return error;
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
    }
    return 0;
}

int RenameWithoutReplacing(const fs::path& from, const fs::path& to)
{
    return RenameAtWithoutReplacing(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

int KeepAsidePrivately(const fs::path& from, const fs::path& to)
{
    const int fd = ::open(from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info { };
    int error = ::fstat(fd, &info) == 0 ? 0 : errno;
    if (error == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
        // The descriptor's own name: the file checked, not whatever the path has become.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::chmod(self.c_str(), info.st_mode & 07700) != 0)
            error = errno;
    }
    ::close(fd);
    return error != 0 ? error : RenameWithoutReplacing(from, to);
}

int OpenFileForAppend(const fs::path& path, mode_t newMode)
{
    Target target;
    const FileWriteOptions options;
    int error = Resolve(path, options, target);
    if (error == 0)
        error = CheckMode(target);
    if (error != 0) {
        errno = error;
        return -1;
    }
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const int fd = ::open(target.file.c_str(), kFlags | O_CREAT, newMode);
    if (fd < 0) {
        error = errno;
        struct stat info { };
        // ELOOP: a link put there since; ENXIO: a pipe put there since.
        errno = ::lstat(target.file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)
            ? NotRegularFileError(info.st_mode)
            : error;
        return -1;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = NotRegularFileError(info.st_mode);
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::FILE* OpenStreamForAppend(const fs::path& path, mode_t newMode)
{
    const int fd = OpenFileForAppend(path, newMode);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(fd, "ab");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

int AppendToFile(const fs::path& path, std::string_view bytes, mode_t newMode)
{
    const int fd = OpenFileForAppend(path, newMode);
    if (fd < 0)
        return errno;
    const int error = WriteWhole(fd, bytes);
    if (::close(fd) != 0 && error == 0)
        return errno;
    return error;
}

} // namespace platform
