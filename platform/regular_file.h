#pragma once

// Reading a file a user named: opened without blocking and taken only when it is a regular
// file, so that a folder, a named pipe or a device is refused at once instead of hanging or
// feeding without end.

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

struct RegularFileRead {
    enum class Failure { None, Open, NotRegular, TooLarge, Read };
    Failure failure = Failure::None;
    int error = 0;           // errno of the failed step; EISDIR or EINVAL for what is not a regular file
    std::uintmax_t size = 0; // once known
    std::string bytes;       // the whole file, when nothing failed

    explicit operator bool() const { return failure == Failure::None; }
};

// The whole file, refused past `limit` bytes (TooLarge, with its size).
RegularFileRead ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit);

} // namespace platform
