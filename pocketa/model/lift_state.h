#pragma once

// Pocketa's view of a lift unit: the device and slot fields its decoders keep and the
// operations on state-flag sets beside the core's CDevState.

#include "core/bus/device_tree.h"
#include "core/bus/lift_main_state.h"
#include "core/bus/monitor_state.h"
#include "core/bus/pack.h"

#include <array>
#include <atomic>
#include <cstdint>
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

class CPocketaSlot : public CSlot {
public:
    using CSlot::CSlot;
    std::atomic<bool> m_Answered{false};           // a type-24 pack of the slot arrived
    std::atomic<bool> m_TakesSubscriptions{false}; // bit 1 of its data byte 3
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
    int StateFormat() const noexcept { return m_Format.load(); }
    void SetStateFormat(int format) noexcept;
    bool NoData() const noexcept { return m_NoData.load(); }

    // Kind, subtype, protocol flags, main state, second record, time stamp, key value cleared;
    // state format -1, no-data mark set. The current state stays.
    void ResetDisplayState();

    bus::MainStateRecord m_MainState;    // the last main state
    std::optional<TreeTime> m_StateTime; // null until a state message arrived
    std::uint16_t m_KeyValue = 0;
    int m_RestartCode = 0;
    std::optional<TreeTime> m_RestartTime;
    std::atomic<bool> m_NoData{true};

private:
    std::atomic<int> m_Format{-1}; // read by the poll thread
};
