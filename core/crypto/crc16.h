#pragma once

#include <cstdint>
#include <span>

// CRC-16 with polynomial 0x1021, initial value 0, most significant bit first, no reflection and
// no final XOR. "123456789" gives 0x31C3.
std::uint16_t Crc16(std::span<const std::uint8_t> bytes) noexcept;
