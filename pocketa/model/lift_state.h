#pragma once

// Pocketa's view of a lift unit: the device and slot fields its decoders keep, the operations
// on state-flag sets beside the core's CDevState, and the readers of the main-state packs.

#include "core/bus/device_tree.h"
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
// Special set of 2 bytes with only bit 0 (flag 39) set.
void MarkReport(CDevState& state) noexcept;
} // namespace DevStateOps

// --- Main-state packs -------------------------------------------------------------------
namespace MainState {
inline constexpr int kBlockSize = 20;
struct Block {
    std::array<std::uint8_t, kBlockSize> bytes{};
    int length = 0;
};
// A confirmed 26 with sub-command 10.
bool IsMainStatePack(const CPack& pack) noexcept;
// 0 below 22 bytes, 1 for 22-29, 2 from 30; -1 for any other pack.
int GetMainStateSize(const CPack& pack) noexcept;
// Type 28: 8 bytes; main state: 4, 12 or 20 by its size; others: length 0. From pack byte 8.
Block GetMainState(const CPack& pack) noexcept;
bool TestMainStateBit(const Block& block, int n) noexcept;
// Main-state pack longer than 21 and n <= 7: bit n mod 6 of pack byte 12 + n / 6.
bool TestStateBit(const CPack& pack, int n) noexcept;
int GetMainByte14(const CPack& pack) noexcept;
int GetMainNibble15(const CPack& pack) noexcept;
int GetMainByte16(const CPack& pack) noexcept;
int GetMainByte17(const CPack& pack) noexcept;
} // namespace MainState

// `count` sextets in groups of four (a partial last group counts) become three bytes per
// group, each only while it fits into `out`, which is zeroed first. True when every group fit.
bool UnpackSextets(int count, std::span<const std::uint8_t> source, std::span<std::uint8_t> out) noexcept;
// The same from pack byte 6 + from.
bool UnpackData(const CPack& pack, int count, int from, std::span<std::uint8_t> out) noexcept;

// --- Slot and device --------------------------------------------------------------------

class CPocketaSlot : public CSlot {
public:
    using CSlot::CSlot;
    std::atomic<bool> m_Answered{false};        // a type-24 pack of the slot arrived
    std::atomic<bool> m_PeriodicCapable{false}; // bit 1 of its data byte 3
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

    // Kinds 7-10 with subtype 0 are not identified yet.
    bool IsIdentified() const noexcept;
    bool HasExtendedFormat() const noexcept;
    bool KeepsLongState() const noexcept;
    int StateFormat() const noexcept { return m_Format.load(); }
    void SetStateFormat(int format) noexcept;
    bool NoData() const noexcept { return m_NoData.load(); }

    // Kind, subtype, protocol flags, main state, second record, time stamp, key value cleared;
    // state format -1, no-data mark set. The current state stays.
    void ResetDisplayState();

    MainState::Block m_MainState;
    std::optional<TreeTime> m_StateTime; // null until a state message arrived
    std::uint16_t m_KeyValue = 0;
    int m_RestartCode = 0;
    std::optional<TreeTime> m_RestartTime;
    std::atomic<bool> m_NoData{true};

private:
    std::atomic<int> m_Format{-1}; // read by the poll thread
};
