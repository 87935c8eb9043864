#pragma once

// The data sextets of the NVRAM engine's word access (commands 26 and 58, sub-command 15),
// shared by the service tools that read and write a unit's NVRAM and by the simulated devices.

#include <array>
#include <cstdint>

// The four data sextets of a parameter access (commands 26 and 58, sub-command 15), as
// CPack::GetWordReply reads them. A word read and its reply: the 7-bit word number and the
// 16-bit value (0 in the request).
constexpr std::array<std::uint8_t, 4> WordReadSextets(int word, int value) noexcept
{
    return {static_cast<std::uint8_t>(word & 0x3F),
            static_cast<std::uint8_t>(((word >> 6) & 1) | ((value & 0x0F) << 2)),
            static_cast<std::uint8_t>((value >> 4) & 0x3F), static_cast<std::uint8_t>((value >> 10) & 0x3F)};
}

// A byte write and its confirmation: the byte's address (11 bits) and the byte. Bit 1 of the
// second sextet marks the write; bit 3 of the third is set as the devices send and expect it.
constexpr std::array<std::uint8_t, 4> ByteWriteSextets(int address, int value) noexcept
{
    return {static_cast<std::uint8_t>(address & 0x3F),
            static_cast<std::uint8_t>(((address >> 6) & 1) | 0x02 | (((address >> 7) & 0x0F) << 2)),
            static_cast<std::uint8_t>(0x08 | ((value & 3) << 4)), static_cast<std::uint8_t>((value >> 2) & 0x3F)};
}
