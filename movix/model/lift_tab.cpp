#include "movix/model/lift_tab.h"

#include "core/bus/error_xml.h"
#include "core/bus/lift_main_state.h"
#include "movix/model/movix_slot.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

CLiftTab::CLiftTab(CDisp& tree, LiftViewSink& sink, platform::SharedProcessor* processor)
    : m_Tree(tree), m_Sink(sink), m_Processor(processor)
{
}

CLiftTab::~CLiftTab() { StopThreads(); }

void CLiftTab::Append(CLift* lift)
{
    if (lift && std::find(m_Lifts.begin(), m_Lifts.end(), lift) == m_Lifts.end()) {
        lift->SetColumn(static_cast<int>(m_Lifts.size()));
        m_Lifts.push_back(lift);
        Index(lift);
        m_MaxFloorBase = std::max(m_MaxFloorBase, lift->FloorBase());
    }
}

std::size_t CLiftTab::AddressHash::operator()(const Address& a) const noexcept
{
    std::size_t h = static_cast<unsigned>(a.subnet);
    for (int part : {a.module, a.slot, a.address})
        h = h * 1000003u ^ static_cast<unsigned>(part);
    return h;
}

void CLiftTab::Index(CLift* lift)
{
    const CSlot* s = lift->m_Slot;
    if (!s || !s->m_Module || !s->m_Module->m_Subnet)
        return;
    m_ByAddress.try_emplace(
        Address{s->m_Module->m_Subnet->m_Number, s->m_Module->m_Number, s->m_Number, lift->m_Number}, lift);
}

bool CLiftTab::Remove(CLift* lift)
{
    const auto it = std::find(m_Lifts.begin(), m_Lifts.end(), lift);
    if (it == m_Lifts.end())
        return false;
    m_Lifts.erase(it);
    m_ByAddress.clear();
    m_MaxFloorBase = 0;
    for (std::size_t i = 0; i < m_Lifts.size(); ++i) {
        m_Lifts[i]->SetColumn(static_cast<int>(i));
        Index(m_Lifts[i]);
        m_MaxFloorBase = std::max(m_MaxFloorBase, m_Lifts[i]->FloorBase());
    }
    return true;
}

bool CLiftTab::StartThreads()
{
    if (!m_Dispatcher.joinable()) {
        m_Running = true;
        m_Inbound.Restart();
        try {
            if (m_FailNextStart) {
                m_FailNextStart = false;
                throw std::system_error(EAGAIN, std::generic_category());
            }
            // Each start picks the processor anew, where the system places the new dispatcher.
            if (m_Processor)
                m_Processor->Choose();
            m_Dispatcher = std::thread([this] { DispatchProc(); });
        } catch (const std::system_error& error) {
            m_Running = false;
            m_Sink.ShowSystemError(error.code().value(), {});
            return false;
        }
    }
    for (CLift* lift : m_Lifts)
        if (!lift->IsHeld())
            lift->StartThreads();
    return true;
}

void CLiftTab::StopThreads(LiftStop how)
{
    m_Running = false;
    if (m_Dispatcher.joinable()) {
        m_Inbound.Stop();
        m_Dispatcher.join();
    }
    for (CLift* lift : m_Lifts)
        lift->WakeToStop(how);
    for (CLift* lift : m_Lifts)
        lift->StopThreads(how);
}

CLift* CLiftTab::FindLift(int subnet, int module, int slot, int address) const noexcept
{
    const auto it = m_ByAddress.find(Address{subnet, module, slot, address});
    return it == m_ByAddress.end() ? nullptr : it->second;
}

CLift* CLiftTab::FindById(int id) const noexcept
{
    for (CLift* lift : m_Lifts)
        if (lift->Id() == id)
            return lift;
    return nullptr;
}

int CLiftTab::GetRowCount() const
{
    int above = 0;
    int base = 0;
    for (const CLift* lift : m_Lifts) {
        const int floorBase = lift->FloorBase();
        above = std::max(above, lift->FloorCount() - floorBase);
        base = std::max(base, floorBase);
    }
    return above + base;
}

int CLiftTab::GetMaxFloorBase() const { return m_MaxFloorBase; }

CSlot* CLiftTab::FindSlot(int subnet, int module, int slot) const noexcept
{
    const CPult* pult = m_Tree.FindSubnet(subnet);
    if (!pult)
        return nullptr;
    const CUM* um = pult->FindModule(module);
    return um ? um->FindSlot(slot) : nullptr;
}

void CLiftTab::DispatchProc()
{
    if (m_Processor)
        m_Processor->Join();
    CPackFrame frame;
    while (m_Inbound.Pop(frame) && m_Running)
        Dispatch(frame);
}

void CLiftTab::Dispatch(const CPackFrame& frame)
{
    if (!frame.IsValid())
        return;
    const int channel = frame.Channel();
    CPack pack;
    for (auto packs = frame.Packs(); packs.Next(pack);) {
        const PackCommand command = pack.Command();
        if ((command == PackCommand::DeviceReply || command == PackCommand::RawReply) && !pack.IsConfirmed())
            continue;
        if (command == PackCommand::SlotReport) {
            if (CMovixSlot* slot = AsMovixSlot(FindSlot(channel, pack.m_SrcModule, pack.m_SrcSlot)))
                slot->TakeSlotReport(pack);
        } else if (command == PackCommand::StateReply || command == PackCommand::DeviceReply) {
            if (CLift* lift = FindLift(channel, pack.m_SrcModule, pack.m_SrcSlot, pack.m_Address))
                lift->Take(pack);
        } else if (command == PackCommand::Notice) {
            CMovixSlot* slot = AsMovixSlot(FindSlot(channel, pack.m_SrcModule, pack.m_SrcSlot));
            if (slot) {
                if (pack.NoticeCode() == CPack::kNoticeBusy) {
                    slot->m_GgsUp = true;
                    m_Sink.GgsUp(KeyOf(*slot));
                } else if (pack.NoticeCode() == CPack::kNoticeReady) {
                    slot->m_GgsUp = false;
                }
            }
        }
    }
}
