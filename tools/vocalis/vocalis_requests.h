#pragma once

// The session's requests as packs through the device tree: identify and the self-test
// requests with kind byte 8, the NVRAM word read and byte writes with kind byte 16, each
// request (or the whole set of writes) flushed as one frame.

#include "core/bus/device_tree.h"
#include "tools/vocalis/vocalis_session.h"

namespace vocalis {

class CTreeRequests final : public IRequests {
public:
    explicit CTreeRequests(CDev* device = nullptr) : m_Device(device) { }
    // The unit, once the link's tree holds it; without one nothing is sent.
    void SetDevice(CDev* device) noexcept { m_Device = device; }

    void Identify() override;
    void SelfTest(int op, std::span<const std::uint8_t> data) override;
    void ReadWord(int word) override;
    void WriteBytes(std::span<const ByteWrite> writes) override;

private:
    CDev* m_Device;
};

} // namespace vocalis
