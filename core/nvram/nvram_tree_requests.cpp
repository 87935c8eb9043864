#include "core/nvram/nvram_tree_requests.h"

#include "core/bus/error_xml.h"
#include "platform/hresult.h"

namespace nvram {

namespace {

// The tree refused the request (counted and logged by the root): the job ends with this
// error instead of waiting for an answer to a request that never left.
constexpr char kRequestRefused[] = "CSlot::AddPack";

void Require(bool added)
{
    if (!added)
        throw ErrorXML(kRequestRefused, E_FAIL);
}

} // namespace

CNvramTreeRequests::CNvramTreeRequests(CSlot* slot, CDev* device, int kind)
    : m_Slot(slot), m_Device(device), m_Kind(kind)
{
}

void CNvramTreeRequests::DeviceRequest(int subCommand, std::span<const std::uint8_t> data)
{
    if (m_Device == nullptr)
        return;
    Require(m_Device->SendCommand(m_Kind, PackCommand::DeviceRequest, subCommand, data));
    m_Device->Flush();
}

void CNvramTreeRequests::Identify() { DeviceRequest(kSubIdentify, {}); }

void CNvramTreeRequests::ReadWord(int word)
{
    const auto data = WordReadData(word);
    DeviceRequest(kSubNvram, data);
}

void CNvramTreeRequests::WriteByte(int address, std::uint8_t value)
{
    const auto data = ByteWriteData(address, value);
    DeviceRequest(kSubNvram, data);
}

void CNvramTreeRequests::SlotRequest(PackCommand command, bool noIdent)
{
    if (m_Slot == nullptr)
        return;
    Require(m_Slot->SendShort(m_Kind, command, 0));
    if (noIdent)
        m_Slot->FlushNoIdent();
    else
        m_Slot->Flush();
}

void CNvramTreeRequests::NodeInfo() { SlotRequest(PackCommand::NodeInfoRequest, false); }

void CNvramTreeRequests::MemoryRequest(bool write, int offset, std::span<const std::uint8_t> data)
{
    if (m_Slot == nullptr || m_Slot->m_Module == nullptr)
        return;
    const CPult* subnet = m_Slot->Subnet();
    if (subnet == nullptr)
        return;
    CPack pack;
    const int count = write ? static_cast<int>(data.size()) : kBlockSize;
    Require(pack.BuildMemoryRequest(m_Slot->m_Module->m_Number, m_Slot->m_Number, subnet->m_OwnModule,
                                    subnet->m_OwnSlot, write, offset, count, data));
    Require(m_Slot->AddPack(m_Kind, pack));
    m_Slot->Flush();
}

void CNvramTreeRequests::ReadBlock(int offset) { MemoryRequest(false, offset, {}); }

void CNvramTreeRequests::WriteBlock(int offset, std::span<const std::uint8_t> data)
{
    MemoryRequest(true, offset, data);
}

void CNvramTreeRequests::Restart() { SlotRequest(PackCommand::Restart, true); }

} // namespace nvram
