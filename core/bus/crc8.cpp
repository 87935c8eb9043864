#include "core/bus/crc8.h"

namespace {
constexpr std::array<std::uint8_t, 256> kTable = MakeCrc8Table();
static_assert(kTable[1] == 0x43 && kTable[2] == 0x86 && kTable[4] == 0x4F);
} // namespace

const std::array<std::uint8_t, 256>& Crc8Table() noexcept { return kTable; }

std::uint8_t Crc8Update(std::uint8_t crc, std::span<const std::uint8_t> bytes) noexcept
{
    for (std::uint8_t b : bytes)
        crc = kTable[static_cast<std::uint8_t>(b ^ crc)];
    return crc;
}

std::uint8_t ComputeCrc8(std::span<const std::uint8_t> bytes) noexcept { return Crc8Update(0, bytes); }

std::uint8_t FrameCheckByte(std::span<const std::uint8_t> bytes) noexcept
{
    return static_cast<std::uint8_t>(ComputeCrc8(bytes) & kFrameCheckMask);
}
