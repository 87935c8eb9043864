#include "kvintor/firmware/vantel_bus_link.h"

#include "kvintor/link/kv_tree.h"

namespace {

constexpr int kKind = 16;
constexpr int kCmdDeviceRequest = 58;
constexpr int kCmdNodeIdentify = 40;
constexpr int kCmdSlotStatus = 56;
constexpr int kSubIdentification = 0;
constexpr int kSubIap = 17;
constexpr int kIapMarker = 1;

} // namespace

bool VantelBusLink::SendIap(std::span<const std::uint8_t> request)
{
    if (m_Device != nullptr)
        return m_Device->SendCommand(kKind, kCmdDeviceRequest, kSubIap, request) && m_Device->Flush();
    return m_Slot.SendIapPack(kKind, kIapMarker, request) && m_Slot.Flush();
}

bool VantelBusLink::SendIdentification(bool slotStatus)
{
    if (m_Device != nullptr)
        return m_Device->SendCommand(kKind, kCmdDeviceRequest, kSubIdentification) && m_Device->Flush();
    bool ok = m_Slot.SendRaw(kKind, kCmdNodeIdentify);
    if (slotStatus) {
        const std::uint8_t zero[] = {0};
        ok = m_Slot.SendRaw(kKind, kCmdSlotStatus, zero) && ok;
    }
    return m_Slot.Flush() && ok;
}

VantelTarget VantelBusLink::Target() const
{
    VantelTarget t;
    t.module = m_Slot.m_Module != nullptr ? m_Slot.m_Module->m_Number : 0;
    t.slot = m_Slot.m_Number;
    t.deviceMode = m_Device != nullptr;
    t.device = m_Device != nullptr ? m_Device->m_Number : 0;
    return t;
}
