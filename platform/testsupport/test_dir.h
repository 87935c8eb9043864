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

} // namespace platform::testing
