#pragma once

// Test-only: a fresh folder of this run under the temporary folder, so that test runs of
// several developers on one machine never share files.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace platform::testing {

// <temporary folder>/<prefix>XXXXXX, created; throws std::filesystem::filesystem_error on failure.
inline std::filesystem::path UniqueTempDir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
    return pattern;
}

// A UniqueTempDir that is removed with all it holds when the owner goes.
class ScopedTempDir {
public:
    explicit ScopedTempDir(const std::string& prefix) : m_Path(UniqueTempDir(prefix)) { }
    ~ScopedTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& Path() const noexcept { return m_Path; }

private:
    std::filesystem::path m_Path;
};

} // namespace platform::testing
