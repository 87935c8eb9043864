#include "pocketa/model/send_variants.h"

#include <algorithm>
#include <array>

bool BuildShortData(CPack& pack, int dstNode, int dstSlot, int srcNode, int srcSlot, PackCommand command,
                    std::span<const std::uint8_t> data) noexcept
{
    if (!pack.BuildShort(dstNode, dstSlot, srcNode, srcSlot, command, data))
        return false;
    pack.Decode();
    pack.m_Address = 0;
    pack.m_SubCommand = 0;
    return true;
}

int SubscriptionPeriodByte(int periodSeconds) noexcept
{
    if (periodSeconds <= 0)
        return 0;
    // 301..320 s would wrap to 0, which the unit reads as "stop".
    const int period = std::min(periodSeconds, 300);
    return ((period - 1) / 20 + 1) & 0x0F;
}

int BuildSubscriptionData(std::span<std::uint8_t> out, int type, int ownNode, int ownSlot, int periodSeconds,
                          int address, int function, std::span<const std::uint8_t> data) noexcept
{
    const int length = static_cast<int>(data.size());
    const int groups = length == 0 ? 0 : ((length - 1) / 4 + 1) & 3;
    const int total = 7 + 4 * groups;
    if (static_cast<int>(out.size()) < total)
        return 0;
    std::fill(out.begin(), out.begin() + total, std::uint8_t{0});
    const SextetPair own = PackPair(ownNode, ownSlot);
    const SextetPair target = PackPair(address, function);
    out[0] = static_cast<std::uint8_t>(type);
    out[1] = own.first;
    out[2] = own.second;
    out[3] = static_cast<std::uint8_t>(SubscriptionPeriodByte(periodSeconds));
    out[4] = static_cast<std::uint8_t>(groups);
    out[5] = static_cast<std::uint8_t>(target.first | (function > 15 ? 0x20 : 0));
    out[6] = target.second;
    for (int i = 0; i < 4 * groups && i < length; ++i)
        out[static_cast<std::size_t>(7 + i)] = data[static_cast<std::size_t>(i)];
    return total;
}

bool SendPeriodic(CSlot& slot, int kind, int type, int periodSeconds, int address, int function,
                  std::span<const std::uint8_t> data)
{
    CPult* subnet = slot.Subnet();
    if (subnet == nullptr || slot.m_Module == nullptr)
        return false;
    std::array<std::uint8_t, 7 + 16> bytes{};
    const int n = BuildSubscriptionData(bytes, type, subnet->m_OwnModule, subnet->m_OwnSlot, periodSeconds, address,
                                        function, data);
    CPack pack;
    if (n == 0 ||
        !BuildShortData(pack, slot.m_Module->m_Number, slot.m_Number, subnet->m_OwnModule, subnet->m_OwnSlot,
                        PackCommand::Subscription,
                        std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n))))
        return false;
    return slot.AddPack(kind, pack);
}

bool SendPeriodic(CDev& device, int kind, int type, int periodSeconds, int function, std::span<const std::uint8_t> data)
{
    return device.m_Slot != nullptr &&
        SendPeriodic(*device.m_Slot, kind, type, periodSeconds, device.m_Number, function, data);
}

bool SendOwnCommand(CSlot& slot, int kind, PackCommand command, std::span<const std::uint8_t> data)
{
    CPult* subnet = slot.Subnet();
    if (subnet == nullptr || slot.m_Module == nullptr)
        return false;
    CPack pack;
    if (!BuildShortData(pack, slot.m_Module->m_Number, slot.m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, command,
                        data))
        return false;
    return slot.AddPack(kind, pack);
}
