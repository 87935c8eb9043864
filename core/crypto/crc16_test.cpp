#include "core/crypto/crc16.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Crc16, KnownValues)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint16_t crc;
    } rows[] = {
        {"check string", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x31C3},
        {"empty", {}, 0x0000},
        {"one zero byte", {0x00}, 0x0000},
        {"A", {'A'}, 0x58E5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Crc16(row.bytes), row.crc);
    }
}

TEST(Crc16, EveryFlippedBitChangesTheValue)
{
    std::vector<std::uint8_t> bytes = {0x08, 0x01, 0x03, 0x01, 0x00, 0x11, 0x22, 0x33};
    const std::uint16_t good = Crc16(bytes);
    for (std::size_t i = 0; i < bytes.size() * 8; ++i) {
        auto copy = bytes;
        copy[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
        EXPECT_NE(Crc16(copy), good) << "bit " << i;
    }
}

// The register shifted bit by bit, as the definition says, against every length from 0 to 40
// (whole groups of eight and the bytes left over), over bytes that use every bit.
TEST(Crc16, MatchesTheBitwiseDefinitionAtEveryLength)
{
    const auto bitwise = [](const std::vector<std::uint8_t>& bytes) {
        std::uint16_t crc = 0;
        for (std::uint8_t b : bytes) {
            crc = static_cast<std::uint16_t>(crc ^ (b << 8));
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    };
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n <= 40; ++n) {
        EXPECT_EQ(Crc16(bytes), bitwise(bytes)) << "length " << n;
        bytes.push_back(static_cast<std::uint8_t>(n * 97 + 0x5B));
    }
}

} // namespace
