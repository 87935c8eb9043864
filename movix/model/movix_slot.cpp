#include "movix/model/movix_slot.h"

#include "movix/model/lift_view_sink.h"

CMovixSlot* AsMovixSlot(CSlot* slot) noexcept { return dynamic_cast<CMovixSlot*>(slot); }
const CMovixSlot* AsMovixSlot(const CSlot* slot) noexcept { return dynamic_cast<const CMovixSlot*>(slot); }

SlotKey KeyOf(const CSlot& slot) noexcept
{
    SlotKey key;
    key.slot = slot.m_Number;
    if (slot.m_Module) {
        key.module = slot.m_Module->m_Number;
        if (slot.m_Module->m_Subnet)
            key.subnet = slot.m_Module->m_Subnet->m_Number;
    }
    return key;
}
