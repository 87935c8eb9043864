#include "pocketa/model/voice_gate.h"

namespace pocketa::lift {

VoiceUnit VoiceUnitOf(const CDev& device)
{
    VoiceUnit unit;
    unit.subnet = -1;
    unit.address = device.m_Number;
    if (const CSlot* slot = device.m_Slot) {
        unit.slot = slot->m_Number;
        if (const CUM* module = slot->m_Module) {
            unit.node = module->m_Number;
            if (module->m_Subnet != nullptr)
                unit.subnet = module->m_Subnet->m_Number;
        }
    }
    return unit;
}

CVoiceGate::CVoiceGate(pocketa::voice::GGS& ggs, int inputDevice, int outputDevice)
    : m_Ggs(ggs), m_Input(inputDevice), m_Output(outputDevice)
{
}

void CVoiceGate::SetDevices(int inputDevice, int outputDevice)
{
    std::lock_guard lock(m_Lock);
    m_Input = inputDevice;
    m_Output = outputDevice;
}

void CVoiceGate::Expect(const VoiceUnit& unit)
{
    std::lock_guard lock(m_Lock);
    m_Waiting = unit;
}

void CVoiceGate::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Waiting.reset();
}

std::optional<VoiceUnit> CVoiceGate::Waiting() const
{
    std::lock_guard lock(m_Lock);
    return m_Waiting;
}

bool CVoiceGate::StartVoice(std::uint32_t serverIp, int voicePort, int subnet, int node, int slot, int address)
{
    std::lock_guard lock(m_Lock);
    const VoiceUnit granted{subnet, node, slot, address};
    if (!m_Waiting || *m_Waiting != granted || m_Ggs.LinkRunning())
        return false;
    if (!m_Ggs.Start(serverIp, voicePort, m_Input, m_Output))
        return false;
    m_Waiting.reset();
    return true;
}

} // namespace pocketa::lift
