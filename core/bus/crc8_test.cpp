#include "core/bus/crc8.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace {

std::span<const std::uint8_t> AsBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc8, TableStartsWithThePublishedEntries)
{
    const std::array<std::uint8_t, 8> first{0x00, 0x43, 0x86, 0xC5, 0x4F, 0x0C, 0xC9, 0x8A};
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Crc8Table()[i], first[i]);
    }
}

TEST(Crc8, CheckValue)
{
    EXPECT_EQ(ComputeCrc8(AsBytes("123456789")), 0x29);
    EXPECT_EQ(FrameCheckByte(AsBytes("123456789")), 0x29);
    EXPECT_EQ(ComputeCrc8({}), 0x00);
    const std::uint8_t zero = 0;
    EXPECT_EQ(ComputeCrc8({&zero, 1}), 0x00);
}

TEST(Crc8, CheckByteIsSevenBits)
{
    std::mt19937 rng(1102); // fixed seed
    std::vector<std::uint8_t> bytes(63);
    for (int round = 0; round < 2000; ++round) {
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        const std::uint8_t crc = ComputeCrc8(bytes);
        ASSERT_EQ(FrameCheckByte(bytes), crc & 0x7F);
        ASSERT_LE(FrameCheckByte(bytes), 0x7F);
    }
}

TEST(Crc8, IncrementalEqualsWhole)
{
    const auto text = AsBytes("lift bus frame check");
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::uint8_t head = Crc8Update(0, text.first(cut));
        EXPECT_EQ(Crc8Update(head, text.subspan(cut)), ComputeCrc8(text));
    }
}

// Every single-bit error in a frame-sized message changes the CRC.
TEST(Crc8, EveryBitFlipIsDetected)
{
    std::mt19937 rng(1103); // fixed seed
    std::vector<std::uint8_t> bytes(61);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng() & 0x3F);
    const std::uint8_t good = ComputeCrc8(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            bytes[i] ^= static_cast<std::uint8_t>(1u << bit);
            ASSERT_NE(ComputeCrc8(bytes), good) << "byte " << i << " bit " << bit;
            bytes[i] ^= static_cast<std::uint8_t>(1u << bit);
        }
    EXPECT_EQ(ComputeCrc8(bytes), good);
}

} // namespace
