#pragma once

// The XML targets' entity check: a file with this text exists while they run, and the seed
// corpora hold documents whose entities name it. No loaded text may contain it.

#include <filesystem>
#include <fstream>

namespace fuzz {

inline constexpr char kEntityMarker[] = "zorv-fuzz-entity-marker-text";

inline const bool kEntityFileWritten = [] {
    std::ofstream(std::filesystem::temp_directory_path() / "zorv-fuzz-entity") << kEntityMarker;
    return true;
}();

} // namespace fuzz
