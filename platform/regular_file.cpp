#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

RegularFileRead ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit)
{
    RegularFileRead result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.failure = RegularFileRead::Failure::Open;
        result.error = errno;
        return result;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        result.failure = RegularFileRead::Failure::Read;
        result.error = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.failure = RegularFileRead::Failure::NotRegular;
        result.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return result;
    }
    result.size = static_cast<std::uintmax_t>(info.st_size);
    if (result.size > limit) {
        result.failure = RegularFileRead::Failure::TooLarge;
        result.error = EFBIG;
        ::close(fd);
        return result;
    }
    result.bytes.resize(static_cast<std::size_t>(result.size));
    std::size_t done = 0;
    while (done < result.bytes.size()) {
        const ssize_t n = ::read(fd, result.bytes.data() + done, result.bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A file that shrank while read, or a read error: nothing half-read is handed on.
            result.failure = RegularFileRead::Failure::Read;
            result.error = n < 0 ? errno : EIO;
            result.bytes.clear();
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return result;
}

} // namespace platform
