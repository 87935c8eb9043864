#include "pocketa/model/lift_state.h"

#include "pocketa/model/par_dev.h"

#include <algorithm>

namespace DevStateOps {

namespace {
int ExtraBit(int special) noexcept { return special < 6 ? special : special + 2; }
} // namespace

int SpecialLength(const CDevState& state) noexcept
{
    switch (state.m_Origin) {
    case CDevState::kOriginReply:
        return 2;
    case CDevState::kOriginRaw:
        return 1;
    default:
        return 0;
    }
}

bool TestSpecial(const CDevState& state, int bit) noexcept
{
    if (bit < 0 || bit > 11 || SpecialLength(state) * 6 <= bit)
        return false;
    return ((state.m_Extra >> ExtraBit(bit)) & 1) != 0;
}

void ClearExtraBit(CDevState& state, int bit) noexcept
{
    if (bit < 0 || bit > 11)
        return;
    state.m_Extra = static_cast<std::uint16_t>(state.m_Extra & ~(1u << ExtraBit(bit)));
}

void ClearFlag(CDevState& state, int flag) noexcept
{
    if ((flag >= 0 && flag <= 38) || (flag >= 42 && flag <= 287)) {
        auto& byte = state.m_Flags[static_cast<std::size_t>(flag / 6)];
        byte = static_cast<std::uint8_t>(byte & ~(1u << (flag % 6)));
        return;
    }
    switch (flag) {
    case 39:
    case 1001:
        ClearExtraBit(state, 0);
        break;
    case 40:
        ClearExtraBit(state, 10);
        break;
    case 41:
        ClearExtraBit(state, 11);
        break;
    case 1002:
        ClearExtraBit(state, 1);
        break;
    case 1003:
        ClearExtraBit(state, 5);
        break;
    default:
        break;
    }
}

void CopyExtra(CDevState& state, const CDevState& other) noexcept
{
    state.m_Extra = other.m_Extra;
    state.m_Origin = other.m_Origin;
}

void Assign(CDevState& state, const CDevState& other) noexcept
{
    state.m_Flags = other.m_Flags;
    state.m_Count = std::max(state.m_Count, other.m_Count);
    CopyExtra(state, other);
}

std::uint8_t GetByte(const CDevState& state, int i) noexcept
{
    if (i < 0 || i >= state.m_Count || i >= CDevState::kMaxBytes)
        return 0;
    return state.m_Flags[static_cast<std::size_t>(i)];
}

bool SameLinkFlags(const CDevState& state, const CDevState& other) noexcept
{
    const auto bit = [](const CDevState& s, int b) { return SpecialLength(s) >= 2 && TestSpecial(s, b); };
    return bit(state, 10) == bit(other, 10) && bit(state, 11) == bit(other, 11);
}

void MarkReport(CDevState& state) noexcept
{
    state.m_Origin = CDevState::kOriginReply;
    state.m_Extra = 1;
}

} // namespace DevStateOps

namespace MainState {

namespace {
constexpr int kDeviceReply = static_cast<int>(PackCommand::DeviceReply);
constexpr int kMainStateCommand = static_cast<int>(PackCommand::MainState);

std::uint8_t At(const CPack& pack, int i) noexcept
{
    return i >= 0 && i < pack.Length() ? pack.Bytes()[static_cast<std::size_t>(i)] : 0;
}
} // namespace

bool IsMainStatePack(const CPack& pack) noexcept
{
    return pack.m_Command == kDeviceReply && pack.m_SubCommand == 10 && pack.IsConfirmed();
}

int GetMainStateSize(const CPack& pack) noexcept
{
    if (!IsMainStatePack(pack))
        return -1;
    if (pack.Length() < 22)
        return 0;
    return pack.Length() < 30 ? 1 : 2;
}

Block GetMainState(const CPack& pack) noexcept
{
    Block block;
    int wanted = 0;
    if (pack.m_Command == kMainStateCommand)
        wanted = 8;
    else
        switch (GetMainStateSize(pack)) {
        case 0:
            wanted = 4;
            break;
        case 1:
            wanted = 12;
            break;
        case 2:
            wanted = 20;
            break;
        default:
            break;
        }
    for (int i = 0; i < wanted; ++i)
        block.bytes[static_cast<std::size_t>(i)] = At(pack, 8 + i);
    block.length = wanted;
    return block;
}

bool TestMainStateBit(const Block& block, int n) noexcept
{
    if (n < 0 || n >= 120)
        return false;
    return ((block.bytes[static_cast<std::size_t>(n / 6)] >> (n % 6)) & 1) != 0;
}

bool TestStateBit(const CPack& pack, int n) noexcept
{
    if (!IsMainStatePack(pack) || pack.Length() <= 21 || n < 0 || n > 7)
        return false;
    return ((At(pack, 12 + n / 6) >> (n % 6)) & 1) != 0;
}

namespace {
int LongMainByte(const CPack& pack, int i, int mask) noexcept
{
    if (!IsMainStatePack(pack) || pack.Length() <= 21)
        return 0;
    return At(pack, i) & mask;
}
} // namespace

int GetMainByte14(const CPack& pack) noexcept { return LongMainByte(pack, 14, 0x3F); }
int GetMainNibble15(const CPack& pack) noexcept { return LongMainByte(pack, 15, 0x0F); }
int GetMainByte16(const CPack& pack) noexcept { return LongMainByte(pack, 16, 0x3F); }
int GetMainByte17(const CPack& pack) noexcept { return LongMainByte(pack, 17, 0x3F); }

} // namespace MainState

bool UnpackSextets(int count, std::span<const std::uint8_t> source, std::span<std::uint8_t> out) noexcept
{
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (count <= 0)
        return true;
    const auto s = [&](int i) -> unsigned {
        return i < count && i < static_cast<int>(source.size()) ? source[static_cast<std::size_t>(i)] : 0u;
    };
    bool all = true;
    const int groups = (count + 3) / 4;
    for (int g = 0; g < groups; ++g) {
        const int i = g * 4;
        const unsigned b[3] = {(s(i) & 0x3F) | (s(i + 1) << 6), (s(i + 2) << 4) | ((s(i + 1) >> 2) & 0x0F),
                               (s(i + 3) << 2) | ((s(i + 2) >> 4) & 3)};
        for (int k = 0; k < 3; ++k) {
            const std::size_t at = static_cast<std::size_t>(g * 3 + k);
            if (at < out.size())
                out[at] = static_cast<std::uint8_t>(b[k]);
            else
                all = false;
        }
    }
    return all;
}

bool UnpackData(const CPack& pack, int count, int from, std::span<std::uint8_t> out) noexcept
{
    const auto bytes = pack.Bytes();
    const std::size_t start = static_cast<std::size_t>(std::max(0, 6 + from));
    return UnpackSextets(count, start < bytes.size() ? bytes.subspan(start) : std::span<const std::uint8_t>{}, out);
}

CPocketaDev::CPocketaDev(int address, CSlot* slot) : CDev(address, slot, 0) { }

CParDev* CPocketaDev::Par() const noexcept { return dynamic_cast<CParDev*>(m_Param.get()); }

CPocketaSlot* CPocketaDev::PocketaSlot() const noexcept { return dynamic_cast<CPocketaSlot*>(m_Slot); }

bool CPocketaDev::IsIdentified() const noexcept { return !(m_Type >= 7 && m_Type <= 10 && m_SubType == 0); }

bool CPocketaDev::HasExtendedFormat() const noexcept
{
    const int g = StateFormat();
    return g == 1 || g == 2;
}

bool CPocketaDev::KeepsLongState() const noexcept { return m_Type == 11 || m_Type == 12; }

void CPocketaDev::SetStateFormat(int format) noexcept
{
    m_Format.store(format);
    m_StateFormat = format;
}

void CPocketaDev::ResetDisplayState()
{
    m_Type = 0;
    m_SubType = 0;
    m_Flags = 0;
    m_MainState = {};
    m_States[1].Clear();
    m_Times[1] = TreeTime{};
    m_KeyValue = 0;
    SetStateFormat(-1);
    m_NoData.store(true);
}
