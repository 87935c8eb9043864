#include "core/nvram/nvram_file.h"

#include "platform/regular_file.h"

namespace nvram {

std::string PartialPath(const std::string& path) { return path + ".partial"; }

platform::FileWriteOptions ImageWriteOptions()
{
    platform::FileWriteOptions options;
    options.secret = true;
    return options;
}

int CheckImageTarget(const std::string& path) { return platform::CheckFileWritable(path, ImageWriteOptions()); }

namespace {

std::string_view AsText(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

int WriteImageFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return platform::ReplaceFileContent(path, AsText(bytes), ImageWriteOptions());
}

int KeepPartialImage(const std::string& path, std::span<const std::uint8_t> bytes)
{
    platform::FileWriteOptions options = ImageWriteOptions();
    options.ownPlainFileOnly = true;
    return platform::ReplaceFileContent(PartialPath(path), AsText(bytes), options);
}

int RemovePartialImage(const std::string& path) { return platform::RemoveOwnLeftover(PartialPath(path)); }

ImageRead ReadImageFile(const std::string& path, std::uintmax_t limit)
{
    using Failure = platform::RegularFileRead::Failure;
    platform::RegularFileRead read = platform::ReadRegularFile(path, limit);
    ImageRead result;
    result.size = read.size;
    result.error = read.error;
    switch (read.failure) {
    case Failure::None:
        result.bytes.assign(read.bytes.begin(), read.bytes.end());
        break;
    case Failure::TooLarge: // its size is the answer
        result.error = 0;
        break;
    case Failure::Open:
        result.failure = ImageRead::Failure::Open;
        break;
    case Failure::NotRegular: // only a plain file has a size to trust
        result.failure = ImageRead::Failure::Size;
        break;
    case Failure::Read:
        result.failure = ImageRead::Failure::Read;
        break;
    }
    return result;
}

} // namespace nvram
