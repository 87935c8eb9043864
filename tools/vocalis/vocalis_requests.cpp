#include "tools/vocalis/vocalis_requests.h"

#include "core/bus/nvram_sextets.h"

namespace vocalis {

namespace {

constexpr int kSubIdentify = 0;
constexpr int kSubNvram = 15;

} // namespace

void CTreeRequests::Identify()
{
    if (m_Device == nullptr)
        return;
    m_Device->SendCommand(kIdentifyKind, PackCommand::DeviceRequest, kSubIdentify);
    m_Device->Flush();
}

void CTreeRequests::SelfTest(int op, std::span<const std::uint8_t> data)
{
    if (m_Device == nullptr)
        return;
    m_Device->SendSelfTest(kIdentifyKind, op, data);
    m_Device->Flush();
}

void CTreeRequests::ReadWord(int word)
{
    if (m_Device == nullptr)
        return;
    const auto data = WordReadSextets(word, 0);
    m_Device->SendCommand(kNvramKind, PackCommand::DeviceRequest, kSubNvram, data);
    m_Device->Flush();
}

void CTreeRequests::WriteBytes(std::span<const ByteWrite> writes)
{
    if (m_Device == nullptr)
        return;
    for (const ByteWrite& write : writes) {
        const auto data = ByteWriteSextets(write.address, write.value);
        m_Device->SendCommand(kNvramKind, PackCommand::DeviceRequest, kSubNvram, data);
    }
    m_Device->Flush();
}

} // namespace vocalis
