#include "pocketa/twins/twin_link.h"

#include "pocketa/model/lift_state.h"

#include <cstdio>

namespace pocketa::twins {

void CTwinLink::Send(const ConsoleMessage& message)
{
    m_Unit.SendCommand(message.kind, message.command, message.subCommand, message.data, message.tail);
    m_Unit.Flush();
}

bool CTwinLink::HasProtocolFlag() const
{
    const int bit = m_Variant == TwinVariant::Station ? CPocketaDev::kFlagMecs : CPocketaDev::kFlagRmem;
    return (m_Unit.m_Flags & bit) != 0;
}

void CTwinLink::SendKey(int a, int b)
{
    if (!HasProtocolFlag())
        return;
    Send(m_Variant == TwinVariant::Station ? StanverKeyMessage(a) : BlokverKeyMessage(a, b));
}

void CTwinLink::SendExit()
{
    if (HasProtocolFlag())
        Send(ConsoleExitMessage());
}

void CTwinLink::SetProbeAnswer(bool flag)
{
    if (flag)
        m_Answered = true;
}

int CTwinLink::Slot() const noexcept { return m_Unit.m_Slot != nullptr ? m_Unit.m_Slot->m_Number : 0; }

int CTwinLink::Node() const noexcept
{
    return m_Unit.m_Slot != nullptr && m_Unit.m_Slot->m_Module != nullptr ? m_Unit.m_Slot->m_Module->m_Number : 0;
}

int CTwinLink::Subnet() const noexcept
{
    if (m_Unit.m_Slot == nullptr || m_Unit.m_Slot->m_Module == nullptr || m_Unit.m_Slot->m_Module->m_Subnet == nullptr)
        return -1;
    return m_Unit.m_Slot->m_Module->m_Subnet->m_Number;
}

bool CTwinLink::IsFromUnit(const CPack& pack) const noexcept
{
    return pack.m_SrcModule == Node() && pack.m_SrcSlot == Slot() && pack.m_Address == Address();
}

std::string CTwinLink::TargetCaption() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", Subnet(), Node(), Slot(), Address());
    return text;
}

} // namespace pocketa::twins
