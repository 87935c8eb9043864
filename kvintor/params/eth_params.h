#pragma once

// The Ethernet link controller's settings: its own row and 16 link rows (kept in the slot's
// link-row records, with their alternative addresses), sound levels and link timing; memory
// answers in, the values shown out; edited values in, the checks and the exact writes out.

#include "kvintor/params/link_memory.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kvparams {

struct EthRow {
    bool enabled = false; // link rows only
    int module = 0;
    int slot = 0;
    Ipv4Address ip, mask, gtw;
    std::string mac; // twelve hexadecimal digits as typed
    int dataPort = 0;
    int voicePort = 0;
};

struct EthValues {
    EthRow own;
    std::array<EthRow, 16> links;
    int sensitivity = 1;
    int volume = 1;
    int repeats = 5;
    int ackWait = 2;
    int autoDog = 10;
    int restartWait = 0;
};

// A failed check: its text and the control to focus (0: none).
struct FieldCheck {
    std::string message;
    int control = 0;
};
// The check of a number outside lo..hi: "Введите целое число от <lo> до <hi>."
FieldCheck RangeCheck(int lo, int hi, int control);

// Control ids of the dialog's rows (row 0 = own, k = 1..16 links).
struct EthRowIds {
    int enable, module, slot, ip, alternatives, mask, gtw, mac, dataPort, voicePort;
};
EthRowIds EthIds(int row) noexcept;

// A group of memory reads; the dialog flushes and pauses a second after each group.
struct ReadGroup {
    bool nodeInfo = false;
    std::vector<std::pair<int, int>> reads; // address, count
};
std::vector<ReadGroup> EthReadGroups();

class EthParams {
public:
    static constexpr int kRows = 17;

    // Finds or creates the slot's rows 0..16 and clears their read marks.
    explicit EthParams(KvSlot& slot);

    void OnMemory(const MemoryAnswer& answer);
    // Notice 9: the rows forget what was read (alternatives stay).
    void OnRestartNotice();

    bool RowRead(int k) const;
    bool AllRowsRead() const;
    // Alternatives (firmware 1.03 on).
    bool AlternativesAllowed() const;
    KvSlotEntry& Row(int k) const { return *m_Rows[static_cast<std::size_t>(k)]; }

    // What the dialog shows.
    EthValues Shown() const;
    // The first failing check of the edited values.
    std::optional<FieldCheck> Validate(const EthValues& v) const;
    // The writes of a save (words 11, 12, 19..22, rows and alternatives); copies the values
    // into the row records, which stay read: until the device's restart brings its own values
    // back, the rows show what was saved. Call after Validate.
    MemoryWrites Save(const EthValues& v);

    EthValues m_Values; // sound and timing as read (defaults before)
    std::uint8_t m_Byte39 = 0xFF;
    std::uint8_t m_Byte45 = 0xFF;

private:
    void TakeRow(int k, std::span<const std::uint8_t> block);

    KvSlot& m_Slot;
    std::array<KvSlotEntry*, kRows> m_Rows{};
};

} // namespace kvparams
