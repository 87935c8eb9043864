#pragma once

// The console link of a twin: the unit's device in Pocketa's network model. Every message goes
// to the device and is flushed at once; keys and the exit message pass only while the
// device's protocol flag (kept by Pocketa's decoding of probe answers) is set; the packs
// come from Pocketa's received-pack queue.

#include "consoles/common/console_link.h"
#include "consoles/common/console_protocol.h"
#include "core/bus/device_tree.h"
#include "core/bus/pack.h"
#include "platform/gui_queue.h"

namespace pocketa::twins {

enum class TwinVariant {
    Station, // MECS; station key codes
    Unit,    // RMEM; unit key pairs
};

class CTwinLink final : public IConsoleLink {
public:
    CTwinLink(TwinVariant variant, CDev& unit, platform::GuiQueue<CPack>& queue)
        : m_Variant(variant), m_Unit(unit), m_Queue(queue)
    {
    }

    // Station: StanverKeyMessage with the code `a`; unit: BlokverKeyMessage (a, b).
    void SendKey(int a, int b) override;
    // ConsoleExitMessage without a pause: Pocketa's connection stays up.
    void SendExit() override;
    // The twin marks only an answer with the flag as answered.
    void SetProbeAnswer(bool flag) override;
    bool IsAnswered() const override { return m_Answered; }
    bool HasProtocolFlag() const override;
    bool PopPack(CPack& pack) override { return m_Queue.TryPop(pack); }
    std::string TargetCaption() const override;

    void SendProbe() { Send(ConsoleProbe()); }
    void SendKeepAlive() { Send(ConsoleKeepAlive()); }

    CDev& Unit() const noexcept { return m_Unit; }
    int Subnet() const noexcept;
    int Node() const noexcept;
    int Slot() const noexcept;
    int Address() const noexcept { return m_Unit.m_Number; }
    // The pack is the unit's own: its node, slot and bus address (the subnet is the pack's channel).
    bool IsFromUnit(const CPack& pack) const noexcept;

private:
    void Send(const ConsoleMessage& message);

    const TwinVariant m_Variant;
    CDev& m_Unit;
    platform::GuiQueue<CPack>& m_Queue;
    bool m_Answered = false;
};

} // namespace pocketa::twins
