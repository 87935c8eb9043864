#pragma once

// Movix's slot: the device tree's slot with the flags the dispatcher keeps for it.

#include "core/bus/device_tree.h"
#include "core/bus/lift_unit.h"
#include "movix/model/lift_view_sink.h"

#include <atomic>

class CMovixSlot : public CSlot, public bus::LiftSlotRecord {
public:
    CMovixSlot(int number, CUM* module, int type) : CSlot(number, module, type) { }

    // The loudspeaker link of the slot is up (notice 31).
    std::atomic<bool> m_GgsUp{false};
};

// The slot's Movix flags; null for a slot the tree did not create as Movix's.
CMovixSlot* AsMovixSlot(CSlot* slot) noexcept;
const CMovixSlot* AsMovixSlot(const CSlot* slot) noexcept;

// The key of a slot in the tree: its subnet, module and slot numbers.
SlotKey KeyOf(const CSlot& slot) noexcept;
