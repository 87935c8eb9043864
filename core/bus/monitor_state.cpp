#include "core/bus/monitor_state.h"

#include <algorithm>

namespace {
constexpr int kSubscriptionKind = 32;
}

int MainStateFormat(const CPack& pack) noexcept
{
    if (pack.Length() >= kMainStateFormat2Length)
        return 2;
    if (pack.Length() >= kMainStateFormat1Length)
        return 1;
    return 0;
}

bool TestStateBit(const CPack& pack, int bit) noexcept
{
    if (pack.Command() != PackCommand::DeviceReply || pack.m_SubCommand != kMainStateSubCommand ||
        pack.Length() < kMainStateFormat1Length || bit < 0)
        return false;
    const int index = 12 + bit / 6;
    if (index >= pack.Length())
        return false;
    return (pack.Bytes()[static_cast<std::size_t>(index)] >> (bit % 6)) & 1;
}

MainStateRecord GetMainState(const CPack& pack) noexcept
{
    MainStateRecord record;
    if (pack.Command() == PackCommand::MainState)
        record.count = 8;
    else if (pack.Command() == PackCommand::DeviceReply && pack.m_SubCommand == kMainStateSubCommand)
        record.count = pack.Length() < kMainStateFormat1Length ? 4 : pack.Length() < kMainStateFormat2Length ? 12 : 20;
    const auto bytes = pack.Bytes();
    for (int i = 0; i < record.count; ++i) {
        const std::size_t at = 8 + static_cast<std::size_t>(i);
        record.bytes[static_cast<std::size_t>(i)] = at < bytes.size() ? bytes[at] : 0;
    }
    return record;
}

bool UnpackSextets(std::span<const std::uint8_t, 4> sextets, std::span<std::uint8_t, 3> octets) noexcept
{
    const auto value = UnpackOctets(sextets[0], sextets[1], sextets[2], sextets[3]);
    std::copy(value.begin(), value.end(), octets.begin());
    return true;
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

bool IsIdentified(const CDev& device) noexcept
{
    return !(device.m_Type >= 7 && device.m_Type <= 10 && device.m_SubType == 0);
}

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
