#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int NotRegularFileError(mode_t mode) noexcept { return S_ISDIR(mode) ? EISDIR : FILE_E_NOT_REGULAR; }

namespace {

FileIdentity IdentityOfStat(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// O_NONBLOCK: a named pipe would wait in open for its other end.
int OpenRegular(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        // A named pipe without a reader refuses a writer with ENXIO: say what it is instead.
        const int error = errno;
        struct stat info { };
        errno = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? NotRegularFileError(info.st_mode) : error;
        return -1;
    }
    struct stat info { };
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISREG(info.st_mode))
        return fd;
    else
        error = NotRegularFileError(info.st_mode);
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOfStat(info);
}

namespace {

RegularFileRead ReadOpened(const std::filesystem::path& path, int flags, std::uintmax_t limit, bool secret)
{
    using Failure = RegularFileRead::Failure;
    RegularFileRead result;
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.failure = Failure::Open;
        result.error = errno;
        return result;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        result.failure = Failure::Read;
        result.error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        result.failure = Failure::NotRegular;
        result.error = NotRegularFileError(info.st_mode);
    } else if (secret && info.st_uid != ::geteuid() && info.st_uid != 0) {
        // Another user could have written it.
        result.failure = Failure::Open;
        result.error = FILE_E_SECRET_OTHER_OWNER;
    } else if (secret && (info.st_mode & 077) != 0) {
        result.failure = Failure::Open;
        result.error = FILE_E_SECRET_OPEN_TO_OTHERS;
    } else if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        result.failure = Failure::TooLarge;
        result.error = EFBIG;
        result.size = static_cast<std::uintmax_t>(info.st_size);
    }
    if (result.failure != Failure::None) {
        ::close(fd);
        return result;
    }
    result.identity = IdentityOfStat(info);
    if (secret) // grown in place: no copy of the secret left behind in freed memory
        result.bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.failure = Failure::Read;
            result.error = errno;
            result.bytes.clear();
            break;
        }
        if (n == 0)
            break;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
        if (result.bytes.size() > limit) { // grew while read
            result.failure = Failure::TooLarge;
            result.error = EFBIG;
            result.bytes.clear();
            break;
        }
    }
    if (secret) {
        volatile char* wipe = buffer;
        for (std::size_t i = 0; i < sizeof buffer; ++i)
            wipe[i] = 0;
    }
    ::close(fd);
    result.size = result.failure == Failure::None ? result.bytes.size() : result.size;
    return result;
}

} // namespace

RegularFileRead ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit)
{
    return ReadOpened(path, 0, limit, false);
}

RegularFileRead ReadSecretFile(const std::filesystem::path& path, std::uintmax_t limit)
{
    return ReadOpened(path, O_NOFOLLOW, limit, true);
}

int OpenRegularFileStream(const std::filesystem::path& path, std::ifstream& stream)
{
    stream.close();
    stream.clear();
    const int fd = OpenRegular(path, O_RDONLY | O_NOCTTY);
    if (fd < 0)
        return errno;
    // The stream opens the file already checked (its descriptor's own name), not the path
    // again, which something else may have become meanwhile.
    stream.open("/proc/self/fd/" + std::to_string(fd), std::ios::in | std::ios::binary);
    const int error = stream.is_open() ? 0 : (errno != 0 ? errno : EIO);
    ::close(fd);
    return error;
}

int WriteWhole(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int RemoveRegularFile(const std::filesystem::path& path)
{
    struct stat own { };
    if (::lstat(path.c_str(), &own) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(own.st_mode)) {
        struct stat target { };
        if (::stat(path.c_str(), &target) != 0)
            return EINVAL; // a link to nothing
        if (!S_ISREG(target.st_mode))
            return NotRegularFileError(target.st_mode);
    } else if (!S_ISREG(own.st_mode)) {
        return NotRegularFileError(own.st_mode);
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

int SyncFolderOf(const std::filesystem::path& path)
{
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace platform
