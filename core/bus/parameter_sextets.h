#pragma once

// The value sextets of a node parameter word (command 42 writes, command 10 replies).

#include <array>
#include <cstdint>

// The data of a parameter-word write (command 42): the word number, then the value v as
// bits 8-13; bits 0-3 << 2 | bits 14-15; bits 4-7 << 2 | 3. A reply (10) carries the same
// three sextets after the number, the low two bits of the last one ignored.
constexpr std::array<std::uint8_t, 4> ParameterWordSextets(int word, std::uint16_t v) noexcept
{
    return {static_cast<std::uint8_t>(word & 0x3F), static_cast<std::uint8_t>((v >> 8) & 0x3F),
            static_cast<std::uint8_t>(((v & 0x0F) << 2) | (v >> 14)),
            static_cast<std::uint8_t>((((v >> 4) & 0x0F) << 2) | 3)};
}

constexpr std::uint16_t ParameterWordValue(std::uint8_t s1, std::uint8_t s2, std::uint8_t s3) noexcept
{
    return static_cast<std::uint16_t>(((s2 >> 2) & 0x0F) | (((s3 >> 2) & 0x0F) << 4) | ((s1 & 0x3F) << 8) |
                                      ((s2 & 3) << 14));
}
