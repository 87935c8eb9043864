#pragma once

// The worker's requests as packs through the device tree: each is added to the frame of the
// device's slot and flushed at once (the slot's send lock keeps other threads' packs apart).

#include "core/bus/device_tree.h"
#include "core/nvram/nvram_job.h"

namespace nvram {

class CNvramTreeRequests final : public INvramRequests {
public:
    // `device` may be null in link-controller mode; `slot` is the device's slot.
    CNvramTreeRequests(CSlot* slot, CDev* device, int kind = kRequestKind);

    void Identify() override;
    void NodeInfo() override;
    void ReadWord(int word) override;
    void WriteByte(int address, std::uint8_t value) override;
    void ReadBlock(int offset) override;
    void WriteBlock(int offset, std::span<const std::uint8_t> data) override;
    void Restart() override;

private:
    void DeviceRequest(int subCommand, std::span<const std::uint8_t> data);
    // A short command to the slot; a restart goes without asking for an acknowledgement.
    void SlotRequest(PackCommand command, bool noIdent);
    void MemoryRequest(bool write, int offset, std::span<const std::uint8_t> data);

    CSlot* m_Slot;
    CDev* m_Device;
    const int m_Kind;
};

} // namespace nvram
