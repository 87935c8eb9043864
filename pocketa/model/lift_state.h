#pragma once

// Pocketa's view of a lift unit: the device and slot fields its decoders keep and the
// operations on state-flag sets beside the core's CDevState.

#include "core/bus/device_tree.h"
#include "core/bus/lift_main_state.h"
#include "core/bus/lift_unit.h"
#include "core/bus/monitor_state.h"
#include "core/bus/pack.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

class CParDev;

// --- State-flag sets --------------------------------------------------------------------
// The special set of a state record is the core's extra word: special bits 0-5 are its low
// sextet, 6-11 its high one. A state reply carries two special bytes, a raw report one.
namespace DevStateOps {
int SpecialLength(const CDevState& state) noexcept;
bool TestSpecial(const CDevState& state, int bit) noexcept;
// Flags 0-38 and 42-287: the flag bit; 39 and 1001: special bit 0; 40: 10; 41: 11; 1002: 1;
// 1003: 5; other numbers: nothing.
void ClearFlag(CDevState& state, int flag) noexcept;
// Special bit 0..11 only.
void ClearExtraBit(CDevState& state, int bit) noexcept;
void CopyExtra(CDevState& state, const CDevState& other) noexcept;
// Flag bytes zeroed, length the larger of both, the other's flag bytes and special set.
void Assign(CDevState& state, const CDevState& other) noexcept;
// Flag byte i while i is below the length, else 0.
std::uint8_t GetByte(const CDevState& state, int i) noexcept;
// Both agree on special bits 10 and 11, each counted only in a special set of 2 bytes.
bool SameLinkFlags(const CDevState& state, const CDevState& other) noexcept;
} // namespace DevStateOps

// --- Slot and device --------------------------------------------------------------------

class CPocketaSlot : public CSlot, public bus::LiftSlotRecord {
public:
    using CSlot::CSlot;
};

class CPocketaDev : public CDev {
public:
    // Protocol flags.
    static constexpr int kFlagMecs = 1; // answers the station console protocol
    static constexpr int kFlagRmem = 2; // answers the lift-unit console protocol

    CPocketaDev(int address, CSlot* slot);

    CParDev* Par() const noexcept;
    CPocketaSlot* PocketaSlot() const noexcept;
    CDevState& Current() noexcept { return m_States[0]; }
    const CDevState& Current() const noexcept { return m_States[0]; }

    bool HasExtendedFormat() const noexcept;
    bool KeepsLongState() const noexcept;

    // The unit after a step (GUI thread); the poll thread reads a copy through Unit().
    void TakeUnit(const bus::LiftUnit& unit);
    bus::LiftUnit Unit() const;

    // Written on the GUI thread under m_UnitLock, read there without it.
    bus::LiftUnit m_Unit;
    std::optional<TreeTime> m_StateTime; // null until a state message arrived

private:
    mutable std::mutex m_UnitLock;
};
