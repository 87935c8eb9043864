#pragma once

// The GSM/PSTN link controller's settings: its own row and 8 outgoing links (dial strings,
// hold times or dedicated lines), three modem initialisation strings, the network key, sound
// levels and the dial-up timing.

#include "core/crypto/idea.h"
#include "kvintor/params/eth_params.h"

namespace kvparams {

struct GsmRow {
    bool enabled = false; // links only
    int module = 0;
    int slot = 0;
    bool dedicated = false;
    int hold = 0; // seconds
    std::string dial;
};

struct GsmValues {
    GsmRow own;
    std::array<GsmRow, 8> links;
    std::array<std::string, 3> init;
    std::string key = kKeyPlaceholder;
    bool keyEdited = false;
    int sensitivity = 1;
    int volume = 1;
    // 1276 call wait, 1277 answer wait, 1278 ack wait, 1279 hold without data, 1280 repeats,
    // 1281 ATD block, 1294 AutoDog.
    std::array<int, 7> timing{};
};

inline constexpr int kGsmTimingIds[7] = {1276, 1277, 1278, 1279, 1280, 1281, 1294};
inline constexpr int kInitAddress[3] = {928, 960, 992};

struct GsmRowIds {
    int enable, module, slot, dedicated, hold, dial;
};
GsmRowIds GsmIds(int row) noexcept;

// The timing presets of the two buttons.
void ApplyGsmPreset(GsmValues& v);
void ApplyPstnPreset(GsmValues& v);

// A text field of the memory whose bytes go on past what its edit shows: a save writes the
// field as shown and drops them, from byte `from` (1-based) on. `field`: 0 the own dial
// string, 1..8 the dial string of link 1..8, -1..-3 init string 1..3.
struct UnshownBytes {
    int field = 0;
    int from = 0;
    bool operator==(const UnshownBytes&) const = default;
};

class GsmParams {
public:
    static constexpr int kRows = 9;

    explicit GsmParams(KvSlot& slot);

    // The reads of "Прочитать" (the password request is added by the dialog).
    static std::vector<std::pair<int, int>> Reads();
    void OnMemory(const MemoryAnswer& answer);
    void OnRestartNotice();

    bool RowRead(int k) const;
    bool AllRowsRead() const;
    KvSlotEntry& Row(int k) const { return *m_Rows[static_cast<std::size_t>(k)]; }

    GsmValues Shown() const;
    // The fields read so far that hold bytes their edits do not show, in field order.
    std::vector<UnshownBytes> Unshown() const;
    std::optional<FieldCheck> Validate(const GsmValues& v) const;
    // Words 11, 12, 19..22, the three strings, the nine rows; the password bytes when the key
    // was changed and `key` is given.
    MemoryWrites Save(const GsmValues& v, const CIdeaKey* key);

    GsmValues m_Values;
    std::uint8_t m_Byte45 = 0xFF;
    std::string m_KeyField = kKeyPlaceholder;

private:
    KvSlot& m_Slot;
    std::array<KvSlotEntry*, kRows> m_Rows{};
    std::array<int, kRows> m_RowUnshown{}; // 0: nothing past the shown text
    std::array<int, 3> m_InitUnshown{};
};

} // namespace kvparams
