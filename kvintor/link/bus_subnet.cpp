#include "kvintor/link/bus_subnet.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include <algorithm>

namespace {

thread_local std::shared_ptr<SendBatch> t_Batch;

constexpr bool Rose(std::uint8_t before, std::uint8_t now, int bit)
{
    return !((before >> bit) & 1) && ((now >> bit) & 1);
}
constexpr bool Fell(std::uint8_t before, std::uint8_t now, int bit)
{
    return ((before >> bit) & 1) && !((now >> bit) & 1);
}

bool IsRestartReport(const CPack& pack)
{
    return pack.m_Command == 24 && pack.Length() >= 7 && (pack.Bytes()[6] & 1) != 0;
}

} // namespace

SendBatchScope::SendBatchScope(std::shared_ptr<SendBatch> group)
    : m_Batch(std::make_shared<SendBatch>(std::move(group))), m_Outer(t_Batch)
{
    t_Batch = m_Batch;
}

SendBatchScope::~SendBatchScope() { t_Batch = m_Outer; }

std::shared_ptr<SendBatch> SendBatchScope::Current() { return t_Batch; }

CBusSubnet::CBusSubnet(SerialOutQueue& out, const BusTiming& timing, platform::Clock& clock, CBadLog* errors) : CPult(0)
{
    m_Routing = false;
    m_OwnSlot = kOwnBusAddress;
    for (auto& q : m_Queues) {
        q = std::make_unique<CQueueOut>(out, timing, clock);
        q->SetErrorLog(errors);
        q->SetOwnStation(kOwnBusAddress);
    }
}

CBusSubnet::~CBusSubnet() { StopQueues(); }

// --- Tree ------------------------------------------------------------------------------

void CBusSubnet::Rebuild()
{
    {
        std::lock_guard lock(m_Lock);
        ClearModules();
    }
    m_Routing = false;
    m_OwnSlot = kOwnBusAddress;
    EnsureOwnModule(m_OwnModule, kOwnBusAddress);
    SortTree();
    BuildLinks();
    CreateParameterHolders();
}

void CBusSubnet::EnsureOwnModule(int module, int slot)
{
    if (m_Modules.empty()) {
        CUM* um = CreateModule(module);
        if (um != nullptr)
            um->CreateSlot(slot, SlotType::kAttach);
        m_Name = kvintor::LoadString(kvintor::ids::kControlRoom);
    }
    for (auto& um : m_Modules)
        um->m_Subnet = this;
    BuildLinks();
}

void CBusSubnet::SortTree()
{
    const auto byNumber = [](const auto& a, const auto& b) { return a->m_Number < b->m_Number; };
    std::stable_sort(m_Modules.begin(), m_Modules.end(), byNumber);
    for (auto& um : m_Modules) {
        std::stable_sort(um->m_Slots.begin(), um->m_Slots.end(), byNumber);
        for (auto& slot : um->m_Slots) {
            std::stable_sort(slot->m_Devices.m_Items.begin(), slot->m_Devices.m_Items.end(), byNumber);
            std::stable_sort(slot->m_Entries.m_Items.begin(), slot->m_Entries.m_Items.end(), byNumber);
            std::stable_sort(slot->m_Links.m_Items.begin(), slot->m_Links.m_Items.end(),
                             [](const auto& a, const auto& b) { return a->m_PartnerModule < b->m_PartnerModule; });
        }
    }
}

KvSlot* CBusSubnet::FindSlot(int module, int slot) const noexcept
{
    CUM* um = FindModule(module);
    return um != nullptr ? dynamic_cast<KvSlot*>(um->FindSlot(slot)) : nullptr;
}

KvSlot* CBusSubnet::FindOrCreateSlot(int module, int slot)
{
    CUM* um = FindModule(module);
    if (um == nullptr)
        um = CreateModule(module);
    if (um == nullptr)
        return nullptr;
    if (CSlot* found = um->FindSlot(slot))
        return dynamic_cast<KvSlot*>(found);
    if (!((slot >= 0 && slot <= 7) || (slot >= 10 && slot <= 14)))
        return nullptr;
    CSlot* made = um->CreateSlot(slot, SlotType::kDevice);
    if (made == nullptr)
        return nullptr;
    made->m_Frame.InitHeader(m_OwnSlot, slot, CPackFrame::kNoKind);
    return dynamic_cast<KvSlot*>(made);
}

void CBusSubnet::CreateParameterHolders()
{
    for (auto& um : m_Modules)
        for (auto& slot : um->m_Slots) {
            if (!slot->m_Param)
                slot->m_Param = std::make_unique<CMParSlot>();
            for (auto& entry : slot->m_Entries)
                if (!entry->m_Param)
                    entry->m_Param = std::make_unique<CMParVELN>();
        }
}

// --- Send side -------------------------------------------------------------------------

bool CBusSubnet::QueueFrame(int station, const CPackFrame& frame, std::shared_ptr<SendBatch> batch)
{
    if (station < 0 || station >= kStations)
        return false;
    return m_Queues[static_cast<std::size_t>(station)]->Push(frame, station <= 7, std::move(batch));
}

bool CBusSubnet::QueueFrameNoIdent(int station, const CPackFrame& frame, std::shared_ptr<SendBatch> batch)
{
    if (station < 0 || station >= kStations)
        return false;
    return m_Queues[static_cast<std::size_t>(station)]->Push(frame, false, std::move(batch));
}

void CBusSubnet::OnMark(int station, int mark)
{
    if (station >= 0 && station < kStations)
        m_Queues[static_cast<std::size_t>(station)]->OnMark(mark);
}

bool CBusSubnet::OnIdent(int station, int ident)
{
    if (station < 0 || station >= kStations)
        return false;
    return m_Queues[static_cast<std::size_t>(station)]->OnIdent(ident);
}

bool CBusSubnet::StartQueues()
{
    for (int s = 0; s < kStations; ++s)
        if (!m_Queues[static_cast<std::size_t>(s)]->Start(s)) {
            StopQueues();
            return false;
        }
    return true;
}

void CBusSubnet::StopQueues()
{
    for (auto& q : m_Queues)
        q->Stop();
}

void CBusSubnet::SendIdentifyAll()
{
    CPackFrame frame;
    frame.InitHeader(kOwnBusAddress, kBroadcast, CPackFrame::kNoKind);
    CPack pack;
    pack.BuildRaw(255, 15, m_OwnModule, kOwnBusAddress, PackCommand::NodeInfoRequest);
    frame.AddPack(pack);
    QueueFrame(kBroadcast, frame, SendBatchScope::Current());
}

// --- Receive side ----------------------------------------------------------------------

void CBusSubnet::LinkLayerStep(ReceivedFrame& item)
{
    TakeMarks(item);
    TakeIdent(item);
}

bool CBusSubnet::FromStation(const ReceivedFrame& item) const
{
    if (item.synthetic)
        return false;
    const int src = item.frame.GetSourceNibble();
    const int dst = item.frame.GetDestinationNibble();
    return src != kOwnBusAddress && (dst == kOwnBusAddress || dst == kBroadcast);
}

void CBusSubnet::TakeMarks(ReceivedFrame& item)
{
    item.repeat = false;
    if (!FromStation(item))
        return;
    const CPackFrame& frame = item.frame;
    const int src = frame.GetSourceNibble();
    if (frame.MarkCount() == 0)
        OnMark(src, 0);
    for (std::uint8_t mark : frame.Marks())
        OnMark(src, mark);
}

void CBusSubnet::TakeIdent(ReceivedFrame& item)
{
    if (!FromStation(item) || !item.frame.HasIdent())
        return;
    const CPackFrame& frame = item.frame;
    const int src = frame.GetSourceNibble();
    // A station that reports a restart starts its idents afresh: its frame is new.
    CPack pack;
    for (auto packs = frame.Packs(); packs.Next(pack);)
        if (IsRestartReport(pack))
            m_Queues[static_cast<std::size_t>(src)]->ResetStationIdent();
    if (!OnIdent(src, frame.IdentValue()))
        item.repeat = true;
}

bool CBusSubnet::ProcessReceivedFrame(ReceivedFrame& item)
{
    if (item.synthetic)
        return true;
    const CPackFrame& frame = item.frame;
    const int src = frame.GetSourceNibble();
    const int dst = frame.GetDestinationNibble();
    if (src == kOwnBusAddress || (dst != kOwnBusAddress && dst != kBroadcast))
        return true;
    if (item.repeat)
        return false;
    CPack pack;
    for (auto packs = frame.Packs(); packs.Next(pack);) {
        if (pack.Command() != PackCommand::SlotReport || pack.Length() < 10)
            continue;
        if (KvSlot* slot = FindSlot(pack.m_SrcModule, pack.m_SrcSlot))
            TrackStatus(*slot, pack);
    }
    return true;
}

void CBusSubnet::TrackStatus(KvSlot& slot, const CPack& pack)
{
    std::array<std::uint8_t, 4> before{};
    for (std::size_t i = 0; i < 4; ++i)
        before[i] = slot.m_Status[i].load();
    std::array<std::uint8_t, 4> now{};
    for (std::size_t i = 0; i < 4; ++i) {
        now[i] = pack.Bytes()[6 + i];
        slot.m_Status[i] = now[i];
    }
    slot.m_HasStatus = true;
    const int module = slot.m_Module != nullptr ? slot.m_Module->m_Number : 0;
    const int number = slot.m_Number;

    if ((now[0] & 1) != 0) {
        if (pack.m_DstSlot == kBroadcast || (pack.m_DstModule == m_OwnModule && pack.m_DstSlot == kOwnBusAddress)) {
            slot.SendShort(0, PackCommand::SlotReportRequest, 7);
            slot.Flush();
        }
        slot.m_Words.Clear();
        Raise(module, number, 9);
    }
    if (now[0] == before[0] && now[2] == before[2])
        return;
    if (Rose(before[2], now[2], 0)) {
        slot.SendShort(0, PackCommand::ParameterWord, 1);
        slot.SendShort(0, PackCommand::ParameterWord, 2);
        slot.Flush();
    } else if (Fell(before[2], now[2], 0)) {
        Raise(module, number, 8);
    }
    if (Rose(before[0], now[0], 4)) {
        slot.SetBusy(true);
        Raise(module, number, 1);
    } else if (Fell(before[0], now[0], 4)) {
        slot.SetBusy(false);
        Raise(module, number, 2);
    }
    if (slot.IsLocalBusController()) {
        if (Rose(before[0], now[0], 3))
            Raise(module, number, 13);
        else if (Fell(before[0], now[0], 3))
            Raise(module, number, 15);
        if (Rose(before[2], now[2], 2))
            Raise(module, number, 14);
        else if (Fell(before[2], now[2], 2))
            Raise(module, number, 16);
    }
    if (Rose(before[2], now[2], 3))
        Raise(module, number, 17);
    else if (Fell(before[2], now[2], 3))
        Raise(module, number, 18);
}

void CBusSubnet::Raise(int module, int slot, int notice)
{
    if (m_Raise)
        m_Raise(module, slot, notice);
}

// --- Root ------------------------------------------------------------------------------

void CDispTool::SendPack(CPult* subnet, CPackFrame* frame)
{
    if (auto* bus = dynamic_cast<CBusSubnet*>(subnet); bus != nullptr && frame != nullptr)
        bus->QueueFrame(frame->GetDestinationNibble(), *frame, SendBatchScope::Current());
}

void CDispTool::SendPackNoIdent(CPult* subnet, CPackFrame* frame)
{
    if (auto* bus = dynamic_cast<CBusSubnet*>(subnet); bus != nullptr && frame != nullptr)
        bus->QueueFrameNoIdent(frame->GetDestinationNibble(), *frame, SendBatchScope::Current());
}

bool CDispTool::ReadFrame(CPult*, CPackFrame* frame)
{
    ReceivedFrame item;
    if (frame == nullptr || !m_Received.TryPop(item))
        return false;
    *frame = item.frame;
    return true;
}

bool CDispTool::FilterFrame(CPult* subnet, CPackFrame* frame)
{
    if (auto* bus = dynamic_cast<CBusSubnet*>(subnet); bus != nullptr && frame != nullptr) {
        ReceivedFrame item;
        item.frame = *frame;
        bus->ProcessReceivedFrame(item);
    }
    return true;
}

std::unique_ptr<CSlot> CDispTool::NewSlot(CUM* module, int number, int type)
{
    return std::make_unique<KvSlot>(number, module, type);
}

std::unique_ptr<CDev> CDispTool::NewDevice(CSlot* slot, int address) { return std::make_unique<KvDev>(address, slot); }

std::unique_ptr<CSlotEntry> CDispTool::NewSlotEntry(CSlot*, int number)
{
    return std::make_unique<KvSlotEntry>(number);
}
