#pragma once

// The shared string table: ids 41000-41226, the same rows in every program.

#include <span>

#include "core/text/string_table.h"

inline constexpr int kSharedStringFirst = 41000;
inline constexpr int kSharedStringLast = 41226;
inline constexpr int kSharedStringCount = kSharedStringLast - kSharedStringFirst + 1;

// Ranges of the block that code reads.
inline constexpr int kLiftModeNameFirst = 41110;     // modes 0..15
inline constexpr int kDispatchRoomName = 41126;      // "Диспетчерская"
inline constexpr int kElementErrorPattern = 41074;   // "%s элемента %s"
inline constexpr int kAttributeErrorPattern = 41075; // "%s параметра %s элемента %s"

// The block in id order, one row per id (227 rows).
std::span<const StringRow> SharedStrings() noexcept;
