#pragma once

// Ids of Sollix's own strings (resources/strings/sollix.txt holds the texts). Append only:
// the resource library serves the same ids. The NVRAM texts are the NVRAM room's
// (core/nvram/nvram_strings.h).

namespace sollix::ids {

inline constexpr int kAboutDialog = 3100;  // a dialog id, not a string
inline constexpr int kAboutItem = 3101;    // "&О Sollix..."
inline constexpr int kNoSlotSwitch = 3102; // the main dialog's id too

} // namespace sollix::ids
