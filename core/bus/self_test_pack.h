#pragma once

// The voice-path self-test of a lift unit: command 58, sub-command 18 (so the address sextet
// carries 0x20), with the data bytes [op, data...] packed three to four sextets. The request
// always carries one group of four sextets: the op and at most two data bytes.

#include "core/bus/pack.h"

#include <cstdint>
#include <span>

inline constexpr int kSelfTestSubCommand = 18;
inline constexpr int kSelfTestMaxData = 2;
// Room for sextets in a pack after its eight header sextets.
inline constexpr int kSextetArea = 55;

// Bytes three to four into `area`, the last group padded with zero bytes. The sextets
// written; -1 (nothing written) when they do not fit.
int PackSextets(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> area) noexcept;
// `count` sextets four to three into `buffer`, cleared first; whole groups only, as far as
// the buffer reaches. The bytes filled.
int UnpackSextetBlock(std::span<const std::uint8_t> sextets, int count, std::span<std::uint8_t> buffer) noexcept;

// The request pack from the program's own address to the unit at `address` on (module, slot).
// False (pack empty) for more than two data bytes or an op outside 0..255.
bool BuildSelfTestPack(CPack& pack, int dstModule, int dstSlot, int srcModule, int srcSlot, int address, int op,
                       std::span<const std::uint8_t> data = {}) noexcept;
