#pragma once

// Helpers of the fuzz targets: a reader that takes the input apart field by field (zero past
// its end), and a scratch file for the readers that only take a path.

#include "platform/testsupport/test_dir.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_Data(data, size) { }
    std::uint8_t Byte() noexcept { return m_At < m_Data.size() ? m_Data[m_At++] : 0; }
    // The next `n` bytes, fewer at the end.
    std::span<const std::uint8_t> Take(std::size_t n) noexcept
    {
        const std::size_t count = std::min(n, m_Data.size() - m_At);
        const auto part = m_Data.subspan(m_At, count);
        m_At += count;
        return part;
    }
    std::span<const std::uint8_t> Rest() noexcept { return Take(m_Data.size()); }
    bool Empty() const noexcept { return m_At >= m_Data.size(); }

private:
    std::span<const std::uint8_t> m_Data;
    std::size_t m_At = 0;
};

// The folder of this process's files: made on first use, removed when the process ends.
inline const std::filesystem::path& FuzzFolder()
{
    static const platform::testing::ScopedTempDir folder("zorv-fuzz-");
    return folder.Path();
}

// FuzzFolder()/<name>, written with the bytes (mode 0600); one per process and name.
inline std::filesystem::path FuzzFile(const std::string& name, std::span<const std::uint8_t> bytes)
{
    const auto path = FuzzFolder() / name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
}

inline std::string Text(std::span<const std::uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace fuzz
