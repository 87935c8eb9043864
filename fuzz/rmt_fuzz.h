#pragma once

// The remote targets' way past the check sum: clear text that gets a right CRC-16 at the place
// its first byte names, enciphered with the link key, as a peer with the key would send it.

#include "core/crypto/crc16.h"
#include "core/crypto/idea.h"
#include "remote/pack_rmt.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

inline std::vector<std::uint8_t> EncipheredWithCheck(std::span<const std::uint8_t> text, const CIdeaKey& key)
{
    std::array<std::uint8_t, CPackRmt::kBufferSize> clear{};
    std::copy_n(text.begin(), std::min(text.size(), clear.size()), clear.begin());
    const int crcAt = std::min<int>(clear[0], CPackRmt::kBufferSize - 2);
    const std::uint16_t crc = Crc16(std::span<const std::uint8_t>(clear.data(), static_cast<std::size_t>(crcAt)));
    clear[static_cast<std::size_t>(crcAt)] = static_cast<std::uint8_t>(crc);
    clear[static_cast<std::size_t>(crcAt) + 1] = static_cast<std::uint8_t>(crc >> 8);
    const int blocks = std::min<int>(32, (crcAt + 2 + 7) / 8);
    std::vector<std::uint8_t> wire(static_cast<std::size_t>(blocks) * 8, 0);
    key.Encrypt(clear.data(), wire.data(), blocks);
    return wire;
}

} // namespace fuzz
