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

} // namespace DevStateOps

CPocketaDev::CPocketaDev(int address, CSlot* slot) : CDev(address, slot, 0) { }

CParDev* CPocketaDev::Par() const noexcept { return dynamic_cast<CParDev*>(m_Param.get()); }

CPocketaSlot* CPocketaDev::PocketaSlot() const noexcept { return dynamic_cast<CPocketaSlot*>(m_Slot); }

bool CPocketaDev::HasExtendedFormat() const noexcept { return m_Unit.format == 1 || m_Unit.format == 2; }

bool CPocketaDev::KeepsLongState() const noexcept { return m_Type == 11 || m_Type == 12; }

void CPocketaDev::TakeUnit(const bus::LiftUnit& unit)
{
    std::lock_guard lock(m_UnitLock);
    m_Unit = unit;
}

bus::LiftUnit CPocketaDev::Unit() const
{
    std::lock_guard lock(m_UnitLock);
    return m_Unit;
}
