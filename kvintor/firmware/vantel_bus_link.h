#pragma once

// The firmware rows' link to the equipment over Kvintor's bus: the slot's own equipment in
// slot mode, a device on the slot's line in device mode.

#include "kvintor/firmware/vantel_model.h"

class KvSlot;
class CDev;

class VantelBusLink final : public VantelLink {
public:
    // `device` null: slot mode.
    VantelBusLink(KvSlot& slot, CDev* device) : m_Slot(slot), m_Device(device) { }

    bool SendIap(std::span<const std::uint8_t> request) override;
    bool SendIdentification(bool slotStatus) override;

    VantelTarget Target() const;

private:
    KvSlot& m_Slot;
    CDev* m_Device;
};
