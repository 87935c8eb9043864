#include "core/crypto/crc16.h"

#include <array>

namespace {

// Table k holds the CRC of a byte followed by k zero bytes (CRC-16, polynomial 0x1021, MSB
// first, zero start). Since the CRC is linear, eight bytes are taken at once: the two state
// bytes go into the first two message bytes and each byte is looked up in the table of its
// distance to the end of the group.
using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[0][static_cast<std::size_t>(i)] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint16_t c = t[k - 1][i];
            t[k][i] = static_cast<std::uint16_t>((c << 8) ^ t[0][c >> 8]);
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();

} // namespace

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint16_t crc = 0;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        crc = static_cast<std::uint16_t>(kTables[7][(crc >> 8) ^ p[0]] ^ kTables[6][(crc & 0xFF) ^ p[1]] ^
                                         kTables[5][p[2]] ^ kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^
                                         kTables[1][p[6]] ^ kTables[0][p[7]]);
    }
    for (; n > 0; --n, ++p)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTables[0][((crc >> 8) ^ *p) & 0xFF]);
    return crc;
}
