#pragma once

// Image files on disk: a save writes beside its target (PartialPath) and replaces the target
// only with a whole image, so a failed or cancelled save leaves the old file as it was and
// what it read under the partial name (nothing when it read nothing); a load reads the whole image first, refusing sizes
// the device cannot take before anything is sent. Only regular files are opened: a named
// pipe or device would block or never end.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nvram {

// A file being written: created or replaced, readable by its owner only; Close flushes it
// to disk.
class CImageWriter {
public:
    CImageWriter() = default;
    CImageWriter(const CImageWriter&) = delete;
    CImageWriter& operator=(const CImageWriter&) = delete;
    ~CImageWriter();

    // False with errno kept in Error() when the file cannot be created.
    bool Create(const std::string& path);
    // False on a failed or short write (Error() holds the system error; ENOSPC for short).
    bool Write(std::span<const std::uint8_t> bytes);
    // False when the final close reports an error.
    bool Close();
    bool IsOpen() const noexcept { return m_Fd >= 0; }
    int Error() const noexcept { return m_Error; }
    // Bytes written since Create.
    std::uintmax_t Written() const noexcept { return m_Written; }

private:
    int m_Fd = -1;
    int m_Error = 0;
    std::uintmax_t m_Written = 0;
};

// "<path>.partial": where a save writes, and what a failed save leaves.
std::string PartialPath(const std::string& path);
// 0 when `path` is a regular file or does not exist; else EISDIR or FILE_E_NOT_REGULAR.
int NotARegularFile(const std::string& path);
// Replaces `path` with the file at `from`; false with errno kept in `error`.
bool ReplaceFile(const std::string& from, const std::string& path, int& error);

struct ImageRead {
    enum class Failure { None, Open, Size, Read };
    Failure failure = Failure::None;
    int error = 0;           // system error of the failure
    std::uintmax_t size = 0; // the file's size, once known
    std::vector<std::uint8_t> bytes;

    bool Ok() const noexcept { return failure == Failure::None; }
};

// Reads the whole file when it holds at most `limit` bytes; a larger file is not read
// (its size is given, bytes stay empty) so that the caller can refuse it.
ImageRead ReadImageFile(const std::string& path, std::uintmax_t limit);

} // namespace nvram
