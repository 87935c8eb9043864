#include "kvintor/firmware/vantel_bus_link.h"

#include "kvintor/link/kv_tree.h"

namespace {

constexpr int kKind = 16;
constexpr int kSubIdentification = 0;
constexpr int kSubIap = 17;
constexpr int kIapMarker = 1;

} // namespace

bool VantelBusLink::SendIap(std::span<const std::uint8_t> request)
{
    if (m_Device != nullptr)
        return m_Device->SendCommand(kKind, PackCommand::DeviceRequest, kSubIap, request) && m_Device->Flush();
    return m_Slot.SendIapPack(kKind, kIapMarker, request) && m_Slot.Flush();
}

bool VantelBusLink::SendIdentification(bool slotStatus)
{
    if (m_Device != nullptr)
        return m_Device->SendCommand(kKind, PackCommand::DeviceRequest, kSubIdentification) && m_Device->Flush();
    bool ok = m_Slot.SendRaw(kKind, PackCommand::NodeInfoRequest);
    if (slotStatus) {
        const std::uint8_t zero[] = {0};
        ok = m_Slot.SendRaw(kKind, PackCommand::SlotReportRequest, zero) && ok;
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
