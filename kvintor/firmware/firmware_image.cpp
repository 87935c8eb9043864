#include "kvintor/firmware/firmware_image.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include <cerrno>
#include <cstdio>

#include "core/bus/error_xml.h"
#include "platform/regular_file.h"
#include "kvintor/firmware/iap_protocol.h"

FirmwareImage FirmwareImage::Read(const std::filesystem::path& path)
{
    using Failure = platform::RegularFileRead::Failure;
    const std::string name = path.string();
    platform::RegularFileRead read = platform::ReadRegularFile(path, kIapMaxImageBytes);
    switch (read.failure) {
    case Failure::None:
        break;
    case Failure::Open:
        throw ErrorXML(kvintor::Text(kvintor::ids::kFileOpenError) + name, read.error);
    case Failure::NotRegular:
        throw ErrorXML(kvintor::Text(kvintor::ids::kFileOpenError) + name, read.error);
    case Failure::TooLarge:
        if (read.size % kIapFragmentBytes != 0)
            throw ErrorXML(kvintor::Text(kvintor::ids::kImageNotWhole), 0);
        throw ErrorXML(kvintor::Text(kvintor::ids::kImageTooLong), 0);
    case Failure::Read:
        throw ErrorXML(kvintor::Text(kvintor::ids::kFileReadError) + name, read.error);
    }
    if (read.bytes.size() % kIapFragmentBytes != 0)
        throw ErrorXML(kvintor::Text(kvintor::ids::kImageNotWhole), 0);
    FirmwareImage image;
    image.m_Bytes.assign(read.bytes.begin(), read.bytes.end());
    return image;
}

std::span<const std::uint8_t, 32> FirmwareImage::Fragment(int i) const
{
    return std::span<const std::uint8_t, 32>(m_Bytes.data() + static_cast<std::size_t>(i) * 32, 32);
}

std::string FirmwareExtension(int hardwarePart)
{
    char text[8];
    std::snprintf(text, sizeof text, ".B%02X", hardwarePart & 0xFF);
    return text;
}

std::string FirmwareFilter(int hardwarePart)
{
    return kvintor::Text(kvintor::ids::kImageFilterStart) + FirmwareExtension(hardwarePart) + ")";
}

std::filesystem::path FirmwareFolder(const std::filesystem::path& lastUsed, const std::filesystem::path& programFolder)
{
    std::error_code ec;
    return !lastUsed.empty() && std::filesystem::is_directory(lastUsed, ec) ? lastUsed : programFolder;
}
