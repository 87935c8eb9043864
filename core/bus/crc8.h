#pragma once

// CRC-8 of lift-bus frames: polynomial x^8 + x^6 + x + 1 (0x43), MSB first, initial value 0,
// no reflection, no final XOR. A frame stores it masked to 7 bits so that it never looks
// like an ident (0x80 | n) or a mark (0x40 | n).

#include <array>
#include <cstdint>
#include <span>

inline constexpr std::uint8_t kCrc8Polynomial = 0x43;
inline constexpr std::uint8_t kFrameCheckMask = 0x7F;

constexpr std::array<std::uint8_t, 256> MakeCrc8Table() noexcept
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? ((crc << 1) ^ kCrc8Polynomial) : (crc << 1);
        table[i] = static_cast<std::uint8_t>(crc & 0xFF);
    }
    return table;
}

// The 256-entry table every program carries.
const std::array<std::uint8_t, 256>& Crc8Table() noexcept;

// Continues a CRC over more bytes (crc = table[byte ^ crc] per byte).
std::uint8_t Crc8Update(std::uint8_t crc, std::span<const std::uint8_t> bytes) noexcept;

// Full 8-bit CRC of the bytes; callers that store a frame check mask it with kFrameCheckMask.
std::uint8_t ComputeCrc8(std::span<const std::uint8_t> bytes) noexcept;

// The check byte a frame carries after its last byte: ComputeCrc8 & 0x7F.
std::uint8_t FrameCheckByte(std::span<const std::uint8_t> bytes) noexcept;
