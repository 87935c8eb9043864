#pragma once

// Firmware image files: raw bytes sent in 32-byte fragments.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

class FirmwareImage {
public:
    // Reads the whole image. Throws ErrorXML with the user's text (and the system error code
    // where there is one) when the file is not a regular file that can be read, or its length
    // is not a multiple of 32 or too long to number its fragments.
    static FirmwareImage Read(const std::filesystem::path& path);

    int FragmentCount() const noexcept { return static_cast<int>(m_Bytes.size() / 32); }
    std::span<const std::uint8_t, 32> Fragment(int i) const;
    const std::vector<std::uint8_t>& Bytes() const noexcept { return m_Bytes; }

private:
    std::vector<std::uint8_t> m_Bytes;
};

// ".B%02X": the extension of the images for a loader's required hardware part.
std::string FirmwareExtension(int hardwarePart);
// The open dialog's filter: "Образы микропрограмм(*.B%02X)" for the hardware part.
std::string FirmwareFilter(int hardwarePart);
// The folder the open dialog starts in: the last one an image was chosen from while it is a
// folder, else the program folder.
std::filesystem::path FirmwareFolder(const std::filesystem::path& lastUsed, const std::filesystem::path& programFolder);
