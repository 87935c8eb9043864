#include "kvintor/params/gsm_params.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "kvintor/link/password.h"

namespace kvparams {

namespace {

constexpr int kReadMark = 0;
constexpr int kRowFlag = 1;
bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool StartsWithAt(const std::string& s) { return s.size() >= 2 && s[0] == 'A' && s[1] == 'T'; }

} // namespace

GsmRowIds GsmIds(int row) noexcept
{
    if (row == 0)
        return {0, 1055, 1056, 1057, 1058, 1059};
    const int o = 6 * (row - 1);
    return {1065 + o, 1060 + o, 1061 + o, 1062 + o, 1063 + o, 1064 + o};
}

void ApplyGsmPreset(GsmValues& v)
{
    v.timing = {20, 5, 2, 3, 5, 0, 10};
    if (v.init[0].empty())
        v.init[0] = "AT+CBST=71,0,0";
}

void ApplyPstnPreset(GsmValues& v) { v.timing = {50, 30, 2, 15, 5, 0, 10}; }

GsmParams::GsmParams(KvSlot& slot) : m_Slot(slot)
{
    for (int k = 0; k < kRows; ++k) {
        m_Rows[static_cast<std::size_t>(k)] = slot.GetOrCreateEntry(k);
        m_Rows[static_cast<std::size_t>(k)]->m_RowFlags[kReadMark] = 0;
    }
}

std::vector<std::pair<int, int>> GsmParams::Reads()
{
    std::vector<std::pair<int, int>> r = {{kSoundAddress, 4}, {kTimingAddress, 8}, {928, 32}, {960, 32}, {992, 32}};
    return r;
}

bool GsmParams::RowRead(int k) const { return Row(k).m_RowFlags[kReadMark] != 0; }

bool GsmParams::AllRowsRead() const
{
    for (int k = 0; k < kRows; ++k)
        if (!RowRead(k))
            return false;
    return true;
}

void GsmParams::OnMemory(const MemoryAnswer& answer)
{
    const int a = answer.address;
    const auto& b = answer.bytes;
    if (a == kPasswordAddress && b.size() >= 4) {
        m_KeyField = KeyFieldAfterRead(b);
        m_Values.key = m_KeyField;
        m_Values.keyEdited = false;
    } else if (a == kSoundAddress && b.size() >= 4) {
        m_Values.sensitivity = SoundLevelFromBytes(b[0], b[1]);
        m_Values.volume = SoundLevelFromBytes(b[2], b[3]);
    } else if (a == kTimingAddress && b.size() >= 8) {
        for (int i = 0; i < 7; ++i)
            m_Values.timing[static_cast<std::size_t>(i)] =
                (i == 4 || i == 6) ? b[static_cast<std::size_t>(i)] : b[static_cast<std::size_t>(i)] >> 1;
        m_Byte45 = b[7];
    } else if (b.size() >= kRowSize && a >= kRowBase && (a - kRowBase) % kRowSize == 0 &&
               (a - kRowBase) / kRowSize < kRows) {
        KvSlotEntry& r = Row((a - kRowBase) / kRowSize);
        for (int i = 0; i < 6; ++i)
            r.m_Values[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)];
        r.m_RowFlags[kRowFlag] = b[6] != 0 ? 1 : 0;
        r.m_Fone = ReadFieldText(std::span(b).subspan(10, 21));
        m_RowUnshown[static_cast<std::size_t>((a - kRowBase) / kRowSize)] =
            UnshownFrom(std::span(b).subspan(10, 21)).value_or(0);
        r.m_RowFlags[kReadMark] = 1;
    } else if (b.size() >= kRowSize) {
        for (int i = 0; i < 3; ++i)
            if (a == kInitAddress[i]) {
                m_Values.init[static_cast<std::size_t>(i)] = ReadFieldText(std::span(b).subspan(0, kRowSize));
                m_InitUnshown[static_cast<std::size_t>(i)] = UnshownFrom(std::span(b).subspan(0, kRowSize)).value_or(0);
            }
    }
}

void GsmParams::OnRestartNotice()
{
    m_Values.sensitivity = 1;
    m_Values.volume = 1;
    for (int i = 0; i < 6; ++i)
        m_Values.timing[static_cast<std::size_t>(i)] = 0;
    for (KvSlotEntry* r : m_Rows) {
        r->m_Values.fill(255);
        r->m_Fone.clear();
        r->m_RowFlags[kReadMark] = 0;
    }
    m_RowUnshown.fill(0);
}

std::vector<UnshownBytes> GsmParams::Unshown() const
{
    std::vector<UnshownBytes> out;
    for (int k = 0; k < kRows; ++k)
        if (const int from = m_RowUnshown[static_cast<std::size_t>(k)]; from != 0)
            out.push_back({k, from});
    for (int i = 0; i < 3; ++i)
        if (const int from = m_InitUnshown[static_cast<std::size_t>(i)]; from != 0)
            out.push_back({-(i + 1), from});
    return out;
}

GsmValues GsmParams::Shown() const
{
    GsmValues v = m_Values;
    for (int k = 0; k < kRows; ++k) {
        const KvSlotEntry& r = Row(k);
        GsmRow row;
        if (RowRead(k) && InRange(r.m_Values[1], 0, 254) && InRange(r.m_Values[2], 0, 7)) {
            row.enabled = k > 0;
            row.module = r.m_Values[1];
            row.slot = r.m_Values[2];
            row.dedicated = r.m_Values[5] == 0xFF;
            row.hold = row.dedicated ? 0 : r.m_Values[5] / 2;
            row.dial = r.m_Fone;
        }
        (k == 0 ? v.own : v.links[static_cast<std::size_t>(k - 1)]) = row;
    }
    return v;
}

std::optional<FieldCheck> GsmParams::Validate(const GsmValues& v) const
{
    struct Range {
        int value, lo, hi, control;
    };
    std::vector<Range> ranges = {{v.own.module, 0, 254, 1055}, {v.own.slot, 0, 7, 1056}, {v.own.hold, 0, 127, 1058}};
    for (int k = 1; k <= 8; ++k) {
        const GsmRow& r = v.links[static_cast<std::size_t>(k - 1)];
        if (!r.enabled)
            continue;
        const GsmRowIds ids = GsmIds(k);
        ranges.push_back({r.module, 0, 254, ids.module});
        ranges.push_back({r.slot, 0, 7, ids.slot});
        ranges.push_back({r.hold, 0, 127, ids.hold});
    }
    for (int i = 0; i < 7; ++i)
        ranges.push_back({v.timing[static_cast<std::size_t>(i)], 0,
                          i == 5       ? 95
                              : i == 6 ? 255
                                       : 127,
                          kGsmTimingIds[i]});
    for (const Range& r : ranges)
        if (!InRange(r.value, r.lo, r.hi))
            return RangeCheck(r.lo, r.hi, r.control);
    std::vector<std::pair<const std::string*, int>> texts = {{&v.own.dial, 1059}};
    for (int k = 1; k <= 8; ++k)
        if (v.links[static_cast<std::size_t>(k - 1)].enabled)
            texts.push_back({&v.links[static_cast<std::size_t>(k - 1)].dial, GsmIds(k).dial});
    for (int i = 0; i < 3; ++i)
        texts.push_back({&v.init[static_cast<std::size_t>(i)], 1269 + i});
    for (const auto& [text, control] : texts)
        if (const auto place = UnwritableAt(*text))
            return FieldCheck{
                kvintor::FormatNumbers(kvintor::LoadString(kvintor::ids::kCharacterNotWritable), {*place}), control};
    if (v.timing[6] == 1)
        return FieldCheck{kvintor::Text(kvintor::ids::kValueOneRefused), 1294};
    const char* kDial = kvintor::Text(kvintor::ids::kDialNeedsAt);
    if (!StartsWithAt(v.own.dial))
        return FieldCheck{kDial, 1059};
    for (int k = 1; k <= 8; ++k) {
        const GsmRow& r = v.links[static_cast<std::size_t>(k - 1)];
        if (r.enabled && !StartsWithAt(r.dial))
            return FieldCheck{kDial, GsmIds(k).dial};
    }
    for (int i = 0; i < 3; ++i) {
        const std::string& s = v.init[static_cast<std::size_t>(i)];
        if (!s.empty() && !StartsWithAt(s))
            return FieldCheck{kvintor::Text(kvintor::ids::kInitNeedsAt), 1269 + i};
    }
    if (v.timing[3] < v.timing[2])
        return FieldCheck{kvintor::Text(kvintor::ids::kHoldShorterThanAckWait), 1279};
    return std::nullopt;
}

MemoryWrites GsmParams::Save(const GsmValues& v, const CIdeaKey* key)
{
    MemoryWrites w;
    w.words.push_back({11, SoundLevelWord(v.sensitivity)});
    w.words.push_back({12, SoundLevelWord(v.volume)});
    std::array<std::uint8_t, 8> t{};
    for (int i = 0; i < 7; ++i) {
        const int x = v.timing[static_cast<std::size_t>(i)];
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i == 4 || i == 6) ? x : 2 * x);
    }
    t[7] = m_Byte45;
    for (int i = 0; i < 4; ++i)
        w.words.push_back({19 + i, WordOf(t[static_cast<std::size_t>(2 * i)], t[static_cast<std::size_t>(2 * i + 1)])});
    for (int i = 0; i < 3; ++i)
        w.blocks.push_back({kInitAddress[i], FieldText(v.init[static_cast<std::size_t>(i)], kRowSize)});
    for (int k = 0; k < kRows; ++k) {
        KvSlotEntry& r = Row(k);
        const GsmRow& e = k == 0 ? v.own : v.links[static_cast<std::size_t>(k - 1)];
        r.m_Values[1] = e.module;
        r.m_Values[2] = e.slot;
        const std::uint8_t hold = e.dedicated ? 0xFF : static_cast<std::uint8_t>(2 * e.hold);
        r.m_Values[5] = hold;
        r.m_Fone = e.dial;
        const bool data = k == 0 ? (e.module <= 254 && e.slot <= 7) : e.enabled;
        if (!data) // as the row reads back: 0xFF, no link
            r.m_Values[1] = r.m_Values[2] = 255;
        std::vector<std::uint8_t> block(kRowSize, 0xFF);
        if (data) {
            block[0] = 0;
            block[1] = static_cast<std::uint8_t>(e.module);
            block[2] = static_cast<std::uint8_t>(e.slot);
            block[5] = hold;
            const auto dial = FieldText(e.dial, 21);
            std::copy(dial.begin(), dial.end(), block.begin() + 10);
        }
        w.blocks.push_back({RowAddress(k), block});
    }
    if (key != nullptr && KeyChanged(v.keyEdited, v.key))
        w.password = PasswordBytes(v.key, *key);
    return w;
}

} // namespace kvparams
