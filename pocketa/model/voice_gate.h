#pragma once

// The gate between the driver's voice grants and the one voice link of the program: a grant
// starts the link only while the open lift dialog waits for a grant of that very unit, and
// never while a link runs. Called on the driver's receive thread; the dialog sets and clears
// the wait on the user-interface thread.

#include "pocketa/model/pocketa_disp.h"
#include "pocketa/voice/ggs.h"

#include <mutex>
#include <optional>

namespace pocketa::lift {

struct VoiceUnit {
    int subnet = 0;
    int node = 0;
    int slot = 0;
    int address = 0;
    bool operator==(const VoiceUnit&) const = default;
};

// The unit of a device in the model; subnet -1 when it hangs in no tree.
VoiceUnit VoiceUnitOf(const CDev& device);

class CVoiceGate final : public IVoiceStarter {
public:
    // The wave device numbers of the program's settings (-1: the default device).
    explicit CVoiceGate(pocketa::voice::GGS& ggs, int inputDevice = -1, int outputDevice = -1);

    void SetDevices(int inputDevice, int outputDevice);
    // A lift dialog asked for the link of this unit and waits for the answer.
    void Expect(const VoiceUnit& unit);
    // The wait ended (answer, refusal, time-out or the dialog's end).
    void Clear();
    std::optional<VoiceUnit> Waiting() const;

    // A grant: starts the link when the unit is the awaited one and no link runs; the wait is
    // taken by it. Throws ErrorXML when the link cannot start.
    bool StartVoice(std::uint32_t serverIp, int voicePort, int subnet, int node, int slot, int address) override;

    pocketa::voice::GGS& Link() { return m_Ggs; }

private:
    pocketa::voice::GGS& m_Ggs;
    mutable std::mutex m_Lock;
    std::optional<VoiceUnit> m_Waiting;
    int m_Input;
    int m_Output;
};

} // namespace pocketa::lift
