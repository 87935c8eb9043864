#include "core/nvram/nvram_strings.h"

// Generated at build time from resources/strings/nvram.txt, the file the resource library is
// built from, so the programs and the library carry the same rows.
#include "core/nvram/nvram_string_rows.h"

namespace nvram {

std::span<const StringRow> NvramStrings() noexcept { return NvramStringRows(); }

} // namespace nvram
