#include "kvintor/link/kv_tree.h"

#include "core/bus/parameter_sextets.h"
#include "platform/text.h"

#include <cctype>
#include <cstdio>

std::string MacAddress::Format() const
{
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

bool MacAddress::Parse(std::string_view text)
{
    std::array<std::uint8_t, 6> out{};
    if (!platform::ParseHexBytes(text, out))
        return false;
    bytes = out;
    return true;
}

bool Ipv4Address::IsSet() const noexcept
{
    const auto set = [](std::uint8_t b) { return b != 0 && b != 255; };
    return set(bytes[0]) && set(bytes[3]);
}

KvSlotEntry::KvSlotEntry(int number) : CSlotEntry(number) { m_Values.fill(255); }

KvSlot::KvSlot(int number, CUM* module, int type) : CSlot(number, module, type) { }

bool KvSlot::IsLocalBusControllerKind(int kind) noexcept { return kind == 0 || kind == 1 || (kind >= 3 && kind <= 6); }

bool KvSlot::IsLocalBusController() const noexcept { return IsLocalBusControllerKind(m_NodeKind); }

CSlotEntry* KvSlot::FindEntry(int number) const noexcept { return FindByNumber(number, m_Entries); }

KvSlotEntry* KvSlot::GetOrCreateEntry(int number)
{
    if (number < 0 || number > kEntryMax)
        return nullptr;
    if (CSlotEntry* found = FindEntry(number))
        return dynamic_cast<KvSlotEntry*>(found);
    return dynamic_cast<KvSlotEntry*>(CreateEntry(number));
}

bool KvSlot::SendRaw(int kind, PackCommand command, std::span<const std::uint8_t> data)
{
    CPult* subnet = Subnet();
    if (subnet == nullptr || m_Module == nullptr)
        return false;
    CPack pack;
    if (!pack.BuildRaw(m_Module->m_Number, m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, command, data))
        return false;
    return AddPack(kind, pack);
}

bool KvSlot::SendIapPack(int kind, int value, std::span<const std::uint8_t> data)
{
    CPult* subnet = Subnet();
    if (subnet == nullptr || m_Module == nullptr)
        return false;
    CPack pack;
    if (!pack.BuildIapPack(m_Module->m_Number, m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, value, data))
        return false;
    return AddPack(kind, pack);
}

void KvSlot::RequestAllParameters()
{
    m_Words.Clear();
    for (int n = 0; n < ParameterWords::kCount; ++n)
        SendShort(60, PackCommand::ParameterWord, n);
    Flush();
}

bool KvSlot::WriteParameter(int kind, int n, std::uint16_t v)
{
    const auto data = ParameterWordSextets(n, v);
    return SendRaw(kind, PackCommand::ParameterWord, data);
}

bool KvSlot::WritePasswordBytes(const std::array<std::uint8_t, 4>& bytes)
{
    CPult* subnet = Subnet();
    if (subnet == nullptr || m_Module == nullptr)
        return false;
    CPack pack;
    if (!pack.BuildMemoryRequest(m_Module->m_Number, m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, true,
                                 kPasswordAddress, 4, bytes))
        return false;
    return AddPack(32, pack);
}
