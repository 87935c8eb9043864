#pragma once

// What Kvintor keeps in the core's tree: its slot, device and link-row types (created by
// CDispTool's factory hooks), the parameter holders of the dialogs, and the link-address
// value forms.

#include "core/bus/device_tree.h"
#include "kvintor/link/parameter_words.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Holder of a slot parameters dialog's values; nothing in the engine reads them.
class CMParSlot : public CParam {
public:
    std::array<std::uint8_t, 13> m_Small{};
    std::array<std::string, 3> m_Texts;
    std::array<std::int32_t, 3> m_Values{};
    std::array<std::uint8_t, 56> m_Block{};
    std::int32_t m_Last = 0;
    std::string m_Key = "********";
};

// Holder of a link row's dialog values.
class CMParVELN : public CParam {
public:
    std::array<std::uint8_t, 2> m_Bytes{};
};

struct MacAddress {
    std::array<std::uint8_t, 6> bytes{};

    // Twelve upper-case hexadecimal digits, no separators.
    std::string Format() const;
    // True only for exactly 12 hexadecimal digits (either case); otherwise unchanged.
    bool Parse(std::string_view text);
};

struct Ipv4Address {
    std::array<std::uint8_t, 4> bytes{};
    // First and fourth byte each neither 0 nor 255.
    bool IsSet() const noexcept;
};

// A link row of a slot (0..16).
class KvSlotEntry : public CSlotEntry {
public:
    explicit KvSlotEntry(int number);

    std::array<std::int32_t, 7> m_Values; // 255 = unset
    std::string m_Fone;
    Ipv4Address m_Ip, m_IpDop1, m_IpDop2, m_Mask, m_Gtw;
    MacAddress m_Mac;
    std::uint16_t m_DataPort = 0; // stored low byte first, as the device layout's mirror
    std::uint16_t m_VoicePort = 0;
    std::array<std::uint8_t, 3> m_RowFlags{};
    std::int32_t m_Extra = 0;

    CMParVELN* Holder() const { return dynamic_cast<CMParVELN*>(m_Param.get()); }
};

// A lift unit (or other device) on a slot's line.
class KvDev : public CDev {
public:
    KvDev(int number, CSlot* slot) : CDev(number, slot) { }

    std::atomic<bool> m_Iap{false};   // loader supported (identification, data byte 4 bit 4)
    std::atomic<bool> m_Nvram{false}; // NVRAM access (data byte 4 bit 3)
};

// A slot: the bus station of the same number.
class KvSlot : public CSlot {
public:
    KvSlot(int number, CUM* module, int type);

    static constexpr int kEntryMax = 16;

    // Identification (command 8): node kind in the core's m_NodeKind, the four values in
    // m_NodeInfo (the first two are the firmware version), and these two.
    int m_Value4 = 0;
    int m_Value8 = 0;
    // Identification pair of the administrator (data bytes 0 and 1 of command 8).
    int m_AdminFirst = 0;
    int m_AdminSecond = 0;

    // The last command-24 status S0..S3 and whether one came.
    std::array<std::atomic<std::uint8_t>, 4> m_Status{};
    std::atomic<bool> m_HasStatus{false};
    std::atomic<bool> m_Iap{false};

    // Service key of a local-bus controller (kept across its dialog).
    int m_KeyLevel = 0;
    int m_KeyRegion = 0;
    int m_KeyNumber = 0;

    ParameterWords m_Words;

    bool IsBusy() const { return m_BusyNow.load(); }
    void SetBusy(bool busy)
    {
        m_BusyNow = busy;
        m_Busy = busy;
    }

    // Node kinds 0, 1, 3..6.
    bool IsLocalBusController() const noexcept;
    static bool IsLocalBusControllerKind(int kind) noexcept;

    CSlotEntry* FindEntry(int number) const noexcept;
    // Null above 16 or below 0; the row, or a new one.
    KvSlotEntry* GetOrCreateEntry(int number);
    CMParSlot* Holder() const { return dynamic_cast<CMParSlot*>(m_Param.get()); }

    // Packs from (own module, own bus address) to this slot, appended, not flushed.
    bool SendRaw(int kind, PackCommand command, std::span<const std::uint8_t> data = {});
    bool SendIapPack(int kind, int value, std::span<const std::uint8_t> data);
    // Clears the words, then 64 short reads (kind 60), then flushes.
    void RequestAllParameters();
    // Command 42 [n, three value sextets]; not flushed.
    bool WriteParameter(int kind, int n, std::uint16_t v);
    // Memory write of the 4 password bytes at 684 (kind 32); not flushed.
    bool WritePasswordBytes(const std::array<std::uint8_t, 4>& bytes);

    static constexpr int kPasswordAddress = 684;

private:
    std::atomic<bool> m_BusyNow{false};
};
