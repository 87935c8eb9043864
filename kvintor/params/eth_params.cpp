#include "kvintor/params/eth_params.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include <algorithm>

namespace kvparams {

namespace {

constexpr int kReadMark = 0;

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

void PutAddress(std::vector<std::uint8_t>& out, std::size_t at, const Ipv4Address& a)
{
    std::copy(a.bytes.begin(), a.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

Ipv4Address GetAddress(std::span<const std::uint8_t> b, std::size_t at)
{
    Ipv4Address a;
    std::copy(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4),
              a.bytes.begin());
    return a;
}

} // namespace

EthRowIds EthIds(int row) noexcept
{
    if (row == 0)
        return {0, 1113, 1114, 1116, 1311, 1117, 1118, 1119, 1120, 1121};
    const int o = 9 * (row - 1);
    return {
        1129 + o, row == 1 ? 1115 : 1121 + o, 1122 + o, 1123 + o, 1292 + row, 1124 + o, 1125 + o, 1126 + o, 1127 + o,
        1128 + o};
}

std::vector<ReadGroup> EthReadGroups()
{
    std::vector<ReadGroup> groups(4);
    groups[0].nodeInfo = true;
    groups[0].reads = {{kSoundAddress, 4}, {kTimingAddress, 8}};
    for (int k = 0; k < EthParams::kRows; ++k) {
        const std::size_t g = k <= 4 ? 0 : static_cast<std::size_t>((k - 1) / 4);
        groups[g].reads.push_back({RowAddress(k), kRowSize});
    }
    groups.push_back({});
    groups.back().reads = {{676, 8}, {704, 32}, {736, 32}, {768, 32}, {800, 32}};
    return groups;
}

EthParams::EthParams(KvSlot& slot) : m_Slot(slot)
{
    for (int k = 0; k < kRows; ++k) {
        m_Rows[static_cast<std::size_t>(k)] = slot.GetOrCreateEntry(k);
        m_Rows[static_cast<std::size_t>(k)]->m_RowFlags[kReadMark] = 0;
    }
}

bool EthParams::RowRead(int k) const { return Row(k).m_RowFlags[kReadMark] != 0; }

bool EthParams::AllRowsRead() const
{
    for (int k = 0; k < kRows; ++k)
        if (!RowRead(k))
            return false;
    return true;
}

bool EthParams::AlternativesAllowed() const { return m_Slot.m_NodeInfo[0] * 100 + m_Slot.m_NodeInfo[1] >= 103; }

void EthParams::TakeRow(int k, std::span<const std::uint8_t> b)
{
    KvSlotEntry& r = Row(k);
    r.m_Values[0] = b[0];
    r.m_Values[1] = b[1];
    r.m_Values[2] = b[2];
    r.m_Ip = GetAddress(b, 10);
    r.m_Mask = GetAddress(b, 14);
    r.m_Gtw = GetAddress(b, 18);
    std::copy(b.begin() + 22, b.begin() + 28, r.m_Mac.bytes.begin());
    r.m_DataPort = static_cast<std::uint16_t>((b[28] << 8) | b[29]);
    r.m_VoicePort = static_cast<std::uint16_t>((b[30] << 8) | b[31]);
    r.m_RowFlags[kReadMark] = 1;
}

void EthParams::OnMemory(const MemoryAnswer& answer)
{
    const int a = answer.address;
    const auto& b = answer.bytes;
    if (a == kSoundAddress && b.size() >= 4) {
        m_Values.sensitivity = SoundLevelFromBytes(b[0], b[1]);
        m_Values.volume = SoundLevelFromBytes(b[2], b[3]);
        return;
    }
    if (a == kTimingAddress && b.size() >= 8) {
        m_Values.restartWait = b[0] >> 1;
        m_Byte39 = b[1];
        m_Values.ackWait = b[2] >> 1;
        m_Values.repeats = b[4];
        m_Values.autoDog = b[6];
        m_Byte45 = b[7];
        return;
    }
    if (a >= 676 && a <= 683) {
        for (std::size_t i = 0; i < b.size() && a + static_cast<int>(i) <= 683; ++i) {
            const int at = a + static_cast<int>(i) - 676;
            (at < 4 ? Row(0).m_IpDop1.bytes[static_cast<std::size_t>(at)]
                    : Row(0).m_IpDop2.bytes[static_cast<std::size_t>(at - 4)]) = b[i];
        }
        return;
    }
    if (a >= 704 && a <= 831) {
        for (std::size_t i = 0; i < b.size() && a + static_cast<int>(i) <= 831; ++i) {
            const int at = a + static_cast<int>(i) - 704;
            KvSlotEntry& r = Row(at / 8 + 1);
            const int j = at % 8;
            (j < 4 ? r.m_IpDop1.bytes[static_cast<std::size_t>(j)]
                   : r.m_IpDop2.bytes[static_cast<std::size_t>(j - 4)]) = b[i];
        }
        return;
    }
    if (a >= kRowBase && (a - kRowBase) % kRowSize == 0 && b.size() >= kRowSize) {
        const int k = (a - kRowBase) / kRowSize;
        if (k < kRows)
            TakeRow(k, b);
    }
}

void EthParams::OnRestartNotice()
{
    for (KvSlotEntry* r : m_Rows) {
        r->m_Values[0] = 255;
        r->m_Values[1] = 0;
        r->m_Values[2] = 0;
        r->m_Ip = {};
        r->m_Mask = {};
        r->m_Gtw = {};
        r->m_Mac = {};
        r->m_DataPort = 0;
        r->m_VoicePort = 0;
        r->m_RowFlags[kReadMark] = 0;
    }
}

EthValues EthParams::Shown() const
{
    EthValues v = m_Values;
    for (int k = 0; k < kRows; ++k) {
        const KvSlotEntry& r = Row(k);
        EthRow row;
        row.mac = MacAddress{}.Format();
        if (RowRead(k) && InRange(r.m_Values[1], 0, 254) && InRange(r.m_Values[2], 0, 14)) {
            row.enabled = k > 0;
            row.module = r.m_Values[1];
            row.slot = r.m_Values[2];
            row.ip = r.m_Ip;
            row.mask = r.m_Mask;
            row.gtw = r.m_Gtw;
            row.mac = r.m_Mac.Format();
            row.dataPort = r.m_DataPort;
            row.voicePort = r.m_VoicePort;
        }
        (k == 0 ? v.own : v.links[static_cast<std::size_t>(k - 1)]) = row;
    }
    return v;
}

FieldCheck RangeCheck(int lo, int hi, int control)
{
    return {kvintor::Text(kvintor::ids::kEnterNumberFrom) + std::to_string(lo) +
                kvintor::Text(kvintor::ids::kNumberTo) + std::to_string(hi) + ".",
            control};
}

std::optional<FieldCheck> EthParams::Validate(const EthValues& v) const
{
    const char* kMac = kvintor::Text(kvintor::ids::kBadMacAddress);
    const char* kPorts = kvintor::Text(kvintor::ids::kSamePorts);
    MacAddress mac;
    if (!mac.Parse(v.own.mac))
        return FieldCheck{kMac, EthIds(0).mac};
    for (int k = 1; k <= 16; ++k) {
        const EthRow& r = v.links[static_cast<std::size_t>(k - 1)];
        if (r.enabled && !mac.Parse(r.mac))
            return FieldCheck{kMac, EthIds(k).mac};
    }
    struct Range {
        int value, lo, hi, control;
    };
    const Range own[] = {{v.own.module, 0, 254, 1113},
                         {v.own.slot, 0, 14, 1114},
                         {v.own.dataPort, 5001, 64000, 1120},
                         {v.own.voicePort, 5001, 64000, 1121},
                         {v.repeats, 1, 20, 1060},
                         {v.ackWait, 1, 20, 1018},
                         {v.autoDog, 1, 255, 1309},
                         {v.restartWait, 0, 60, 1310}};
    for (const Range& r : own)
        if (!InRange(r.value, r.lo, r.hi))
            return RangeCheck(r.lo, r.hi, r.control);
    if (v.own.dataPort == v.own.voicePort)
        return FieldCheck{kPorts, 1121};
    for (int k = 1; k <= 16; ++k) {
        const EthRow& r = v.links[static_cast<std::size_t>(k - 1)];
        if (!r.enabled)
            continue;
        const EthRowIds ids = EthIds(k);
        const Range link[] = {{r.module, 0, 254, ids.module},
                              {r.slot, 0, 14, ids.slot},
                              {r.dataPort, 5001, 64000, ids.dataPort},
                              {r.voicePort, 5001, 64000, ids.voicePort}};
        for (const Range& x : link)
            if (!InRange(x.value, x.lo, x.hi))
                return RangeCheck(x.lo, x.hi, x.control);
        if (r.dataPort == r.voicePort)
            return FieldCheck{kPorts, ids.voicePort};
    }
    for (int k = 2; k <= 16; ++k) {
        const EthRow& r = v.links[static_cast<std::size_t>(k - 1)];
        if (!r.enabled)
            continue;
        for (int j = 1; j < k; ++j) {
            const EthRow& e = v.links[static_cast<std::size_t>(j - 1)];
            if (e.enabled && e.module == r.module)
                return FieldCheck{kvintor::Text(kvintor::ids::kModuleAlreadyLinked), EthIds(k).module};
        }
    }
    return std::nullopt;
}

MemoryWrites EthParams::Save(const EthValues& v)
{
    m_Values = v;
    MemoryWrites w;
    w.words.push_back({11, SoundLevelWord(v.sensitivity)});
    w.words.push_back({12, SoundLevelWord(v.volume)});
    const std::uint8_t t[8] = {
        static_cast<std::uint8_t>(2 * v.restartWait), m_Byte39, static_cast<std::uint8_t>(2 * v.ackWait), 0,
        static_cast<std::uint8_t>(v.repeats),         0,        static_cast<std::uint8_t>(v.autoDog),     m_Byte45};
    for (int i = 0; i < 4; ++i)
        w.words.push_back({19 + i, WordOf(t[2 * i], t[2 * i + 1])});
    for (int k = 0; k < kRows; ++k) {
        KvSlotEntry& r = Row(k);
        const EthRow& e = k == 0 ? v.own : v.links[static_cast<std::size_t>(k - 1)];
        r.m_Values[1] = e.module;
        r.m_Values[2] = e.slot;
        r.m_Ip = e.ip;
        r.m_Mask = e.mask;
        r.m_Gtw = e.gtw;
        r.m_Mac.Parse(e.mac);
        r.m_DataPort = static_cast<std::uint16_t>(e.dataPort);
        r.m_VoicePort = static_cast<std::uint16_t>(e.voicePort);
        const bool data = k == 0 || e.enabled;
        if (!data) // as the row reads back: 0xFF, no link
            r.m_Values[1] = r.m_Values[2] = 255;
        std::vector<std::uint8_t> block(kRowSize, 0xFF);
        std::vector<std::uint8_t> alt(8, 0xFF);
        if (data) {
            block[0] = 0;
            block[1] = static_cast<std::uint8_t>(e.module);
            block[2] = static_cast<std::uint8_t>(e.slot);
            PutAddress(block, 10, r.m_Ip);
            PutAddress(block, 14, r.m_Mask);
            PutAddress(block, 18, r.m_Gtw);
            std::copy(r.m_Mac.bytes.begin(), r.m_Mac.bytes.end(), block.begin() + 22);
            block[28] = static_cast<std::uint8_t>(r.m_DataPort >> 8);
            block[29] = static_cast<std::uint8_t>(r.m_DataPort & 0xFF);
            block[30] = static_cast<std::uint8_t>(r.m_VoicePort >> 8);
            block[31] = static_cast<std::uint8_t>(r.m_VoicePort & 0xFF);
            PutAddress(alt, 0, r.m_IpDop1);
            PutAddress(alt, 4, r.m_IpDop2);
        }
        w.blocks.push_back({RowAddress(k), block});
        w.blocks.push_back({k == 0 ? 676 : 704 + 8 * (k - 1), alt});
    }
    return w;
}

} // namespace kvparams
