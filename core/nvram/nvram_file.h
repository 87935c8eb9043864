#pragma once

// Image files on disk: a save replaces its target only with a whole image, so a failed or
// cancelled save leaves the old file as it was and what it read under the partial name
// (nothing when it read nothing); a load reads the whole image first, refusing sizes the
// device cannot take before anything is sent. Only regular files are opened: a named pipe
// or device would block or never end.

#include "platform/file_writer.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nvram {

// "<path>.partial": what a failed or cancelled save leaves of what it read.
std::string PartialPath(const std::string& path);
// How an image is written: through the one writer, readable by its owner only (a link
// controller's image holds its enciphered password).
platform::FileWriteOptions ImageWriteOptions();
// Whether `path` can take an image, checked before a save starts. 0 or the error code.
int CheckImageTarget(const std::string& path);
// Replaces `path` with `bytes`. 0 or the error code.
int WriteImageFile(const std::string& path, std::span<const std::uint8_t> bytes);
// What a save read before it failed goes beside the image, under PartialPath; a name there
// that is not an earlier partial of this user's (a link, another user's file) stays as it
// is and is not written. A whole save removes the earlier partial. 0 or the error code.
int KeepPartialImage(const std::string& path, std::span<const std::uint8_t> bytes);
int RemovePartialImage(const std::string& path);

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
