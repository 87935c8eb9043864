#include "core/bus/self_test_pack.h"

#include "core/bus/device_tree.h"

#include <algorithm>
#include <array>

int PackSextets(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> area) noexcept
{
    const std::size_t groups = (bytes.size() + 2) / 3;
    if (groups * 4 > area.size())
        return -1;
    for (std::size_t g = 0; g < groups; ++g) {
        std::array<std::uint8_t, 3> in{};
        for (std::size_t i = 0; i < 3 && g * 3 + i < bytes.size(); ++i)
            in[i] = bytes[g * 3 + i];
        const auto out = PackOctets(in[0], in[1], in[2]);
        std::copy(out.begin(), out.end(), area.begin() + static_cast<std::ptrdiff_t>(g * 4));
    }
    return static_cast<int>(groups * 4);
}

int UnpackSextetBlock(std::span<const std::uint8_t> sextets, int count, std::span<std::uint8_t> buffer) noexcept
{
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    const std::size_t available =
        std::min<std::size_t>(sextets.size(), count > 0 ? static_cast<std::size_t>(count) : 0);
    std::size_t filled = 0;
    for (std::size_t g = 0; (g + 1) * 4 <= available && filled + 3 <= buffer.size(); ++g) {
        const auto out = UnpackOctets(sextets[g * 4], sextets[g * 4 + 1], sextets[g * 4 + 2], sextets[g * 4 + 3]);
        std::copy(out.begin(), out.end(), buffer.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += 3;
    }
    return static_cast<int>(filled);
}

bool BuildSelfTestPack(CPack& pack, int dstModule, int dstSlot, int srcModule, int srcSlot, int address, int op,
                       std::span<const std::uint8_t> data) noexcept
{
    pack.Clear();
    if (data.size() > static_cast<std::size_t>(kSelfTestMaxData) || op < 0 || op > 255)
        return false;
    std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(op), 0, 0};
    std::copy(data.begin(), data.end(), bytes.begin() + 1);
    std::array<std::uint8_t, 4> sextets{};
    PackSextets(bytes, sextets);
    return pack.BuildCommand(dstModule, dstSlot, srcModule, srcSlot, address, PackCommand::DeviceRequest,
                             kSelfTestSubCommand, sextets);
}

int CPack::GetPayloadBytes(std::span<std::uint8_t> buffer) const noexcept
{
    const std::span<const std::uint8_t> bytes = Bytes();
    const std::span<const std::uint8_t> data = bytes.size() > 8 ? bytes.subspan(8) : std::span<const std::uint8_t>();
    return UnpackSextetBlock(data, static_cast<int>(data.size()), buffer);
}

bool CSlot::SendSelfTest(int kind, int address, int op, std::span<const std::uint8_t> data, int directChannel)
{
    const CPult* subnet = Subnet();
    if (subnet == nullptr)
        return false;
    CPack pack;
    if (!BuildSelfTestPack(pack, m_Module->m_Number, m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, address, op,
                           data))
        return false;
    return AddPack(kind, pack, directChannel);
}

bool CDev::SendSelfTest(int kind, int op, std::span<const std::uint8_t> data)
{
    return m_Slot != nullptr && m_Slot->SendSelfTest(kind, m_Number, op, data, m_DirectChannel);
}
