#include "core/text/shared_strings.h"

// Generated at build time from resources/strings/shared.txt, the file the resource libraries
// are built from, so the programs and the libraries carry the same block.
#include "core/text/shared_string_rows.h"

std::span<const StringRow> SharedStrings() noexcept { return SharedStringRows(); }
