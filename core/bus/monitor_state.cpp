#include "core/bus/monitor_state.h"

#include "core/bus/lift_main_state.h"

#include <algorithm>

namespace {
constexpr int kSubscriptionKind = 32;
}

int SubscriptionPeriodCode(int periodSeconds) noexcept
{
    if (periodSeconds == 0)
        return 0;
    return ((periodSeconds - 1) / 20 + 1) & 0x0F;
}

CPack BuildSubscription(int dstModule, int dstSlot, int ownModule, int ownSlot, int address, int periodSeconds,
                        int subCommand, std::span<const std::uint8_t> data) noexcept
{
    const int groups = data.empty() ? 0 : ((static_cast<int>(data.size()) - 1) / 4 + 1) & 3;
    std::array<std::uint8_t, 7 + 12> payload{};
    const SextetPair own = PackPair(ownModule, ownSlot);
    payload[0] = 2;
    payload[1] = own.first;
    payload[2] = own.second;
    payload[3] = static_cast<std::uint8_t>(SubscriptionPeriodCode(periodSeconds));
    payload[4] = static_cast<std::uint8_t>(groups);
    const SextetPair target = PackPair(address, subCommand);
    payload[5] = static_cast<std::uint8_t>(target.first | (subCommand > 15 ? 0x20 : 0));
    payload[6] = target.second;
    for (int i = 0; i < 4 * groups; ++i)
        payload[7 + static_cast<std::size_t>(i)] =
            i < static_cast<int>(data.size()) ? data[static_cast<std::size_t>(i)] : 0;
    CPack pack;
    pack.BuildShort(dstModule, dstSlot, ownModule, ownSlot, PackCommand::Subscription,
                    std::span<const std::uint8_t>(payload.data(), 7 + 4 * static_cast<std::size_t>(groups)));
    return pack;
}

bool SendSubscription(CSlot& slot, int address, int periodSeconds, int subCommand, std::span<const std::uint8_t> data,
                      int directChannel)
{
    const CPult* subnet = slot.Subnet();
    if (subnet == nullptr || slot.m_Module == nullptr)
        return false;
    const CPack pack = BuildSubscription(slot.m_Module->m_Number, slot.m_Number, subnet->m_OwnModule, subnet->m_OwnSlot,
                                         address, periodSeconds, subCommand, data);
    return slot.AddPack(kSubscriptionKind, pack, directChannel);
}

bool IsIdentified(const CDev& device) noexcept { return bus::IsIdentified(device.m_Type, device.m_SubType); }

void ResetState(CDev& device) noexcept
{
    device.m_Type = 0;
    device.m_SubType = 0;
    device.m_Flags = 0;
    device.m_States[1].Clear();
    device.m_StateFormat = -1;
    device.m_IdentPending = true;
}

CPult* FindSubnetByNumber(int number, const std::vector<std::unique_ptr<CPult>>& subnets) noexcept
{
    return FindByNumber(number, subnets);
}

int StateBitPriority(int flag) noexcept
{
    switch (flag) {
    case 4:
        return 2;
    case 7:
        return 4;
    case 9:
        return 9;
    case 11:
        return 8;
    case 12:
        return 7;
    case 13:
        return 6;
    case 14:
        return 10;
    case 15:
        return 3;
    case 16:
        return 5;
    case 35:
        return 1;
    default:
        return 0;
    }
}

int TopAlarm(const CDevState& state) noexcept
{
    int top = 0;
    for (int flag = 0; flag <= 35; ++flag)
        if (state.Test(flag))
            top = std::max(top, StateBitPriority(flag));
    return top;
}
