#pragma once

// Movix's slot: the device tree's slot with the flags the dispatcher keeps for it.

#include "core/bus/device_tree.h"
#include "movix/model/lift_view_sink.h"

#include <atomic>

class CMovixSlot : public CSlot {
public:
    CMovixSlot(int number, CUM* module, int type) : CSlot(number, module, type) { }

    // The slot has reported itself (command 24); until then the poll threads ask for it.
    std::atomic<bool> m_Answered{false};
    // The last report said the slot takes subscriptions.
    std::atomic<bool> m_TakesSubscriptions{false};
    // The loudspeaker link of the slot is up (notice 31).
    std::atomic<bool> m_GgsUp{false};
};

// The slot's Movix flags; null for a slot the tree did not create as Movix's.
CMovixSlot* AsMovixSlot(CSlot* slot) noexcept;
const CMovixSlot* AsMovixSlot(const CSlot* slot) noexcept;

// The key of a slot in the tree: its subnet, module and slot numbers.
SlotKey KeyOf(const CSlot& slot) noexcept;
