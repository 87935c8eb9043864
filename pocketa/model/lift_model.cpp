#include "pocketa/model/lift_model.h"

#include "core/bus/lift_main_state.h"
#include "core/bus/lift_poll_plan.h"
#include "core/bus/lift_state_record.h"
#include "pocketa/model/lift_state.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/remot_node.h"

#include <array>

CLiftModel::~CLiftModel()
{
    // Poll threads end before the tree they send on goes.
    ForEachDevice([](CPocketaDev& dev) {
        if (CParDev* par = dev.Par())
            par->StopAskThread();
    });
    ClearSubnets();
}

std::unique_ptr<CSlot> CLiftModel::NewSlot(CUM* module, int number, int type)
{
    return std::make_unique<CPocketaSlot>(number, module, type);
}

std::unique_ptr<CDev> CLiftModel::NewDevice(CSlot* slot, int address)
{
    return std::make_unique<CPocketaDev>(address, slot);
}

CPocketaSlot* CLiftModel::FindSlot(int subnet, int node, int slot) const noexcept
{
    const CPult* pult = FindSubnet(subnet);
    const CUM* module = pult != nullptr ? pult->FindModule(node) : nullptr;
    return module != nullptr ? dynamic_cast<CPocketaSlot*>(module->FindSlot(slot)) : nullptr;
}

CPocketaDev* CLiftModel::FindDevice(int subnet, int node, int slot, int address) const noexcept
{
    const CPocketaSlot* s = FindSlot(subnet, node, slot);
    return s != nullptr ? dynamic_cast<CPocketaDev*>(s->FindDevice(address)) : nullptr;
}

void CLiftModel::ForEachDevice(const std::function<void(CPocketaDev&)>& visit) const
{
    for (const auto& pult : m_Subnets)
        for (const auto& module : pult->m_Modules)
            for (const auto& slot : module->m_Slots)
                for (const auto& dev : slot->m_Devices)
                    if (auto* d = dynamic_cast<CPocketaDev*>(dev.get()))
                        visit(*d);
}

LiftCounters CLiftModel::CountLifts() const
{
    LiftCounters counters;
    ForEachDevice([&counters](CPocketaDev& dev) {
        ++counters.total;
        if (dev.NoData()) {
            ++counters.noData;
            return;
        }
        const CParDev* par = dev.Par();
        if (par == nullptr)
            return;
        const int top = par->GetTopStateClass();
        if (top == kClassCall)
            ++counters.calling;
        else if ((top >= 1 && top <= 7) || top == kClassNoData)
            ++counters.faulty;
        else if (top == 8 && (dev.Current().Test(SF_UB_FAULT) || dev.Current().Test(SF_STARTER_JUMPER)))
            ++counters.faulty;
    });
    return counters;
}

CPocketaDev* CLiftModel::FindNextUnasked() const
{
    CPocketaDev* found = nullptr;
    ForEachDevice([&found](CPocketaDev& dev) {
        if (found == nullptr && dev.NoData() && dev.Par() != nullptr && !dev.Par()->m_Asked)
            found = &dev;
    });
    return found;
}

bool CLiftModel::HasNoDataDevice() const
{
    bool any = false;
    ForEachDevice([&any](CPocketaDev& dev) { any = any || dev.NoData(); });
    return any;
}

void CLiftModel::ClearAskedMarks()
{
    ForEachDevice([](CPocketaDev& dev) {
        if (CParDev* par = dev.Par())
            par->m_Asked = false;
    });
}

void CLiftModel::BuildModel(CRemotNode& node)
{
    if (node.m_Subnet >= 0 && (node.m_Kind == kNodeLiftUnit || node.m_Kind == kNodeOtherUnit)) {
        CPult* pult = FindSubnet(node.m_Subnet);
        if (pult == nullptr) {
            pult = CreateSubnet(node.m_Subnet);
            pult->m_Routing = false;
            pult->m_OwnModule = kOwnModule;
            pult->m_OwnSlot = kOwnSlot;
        }
        CUM* module = pult->FindModule(node.m_NodeNumber);
        if (module == nullptr)
            module = pult->CreateModule(node.m_NodeNumber);
        CSlot* slot = module->FindSlot(node.m_Slot);
        if (slot == nullptr)
            slot = module->CreateSlot(node.m_Slot, SlotType::kDevice);
        if (slot->FindDevice(node.m_Address) == nullptr) {
            auto dev = std::make_unique<CPocketaDev>(node.m_Address, slot);
            CPocketaDev* raw = dev.get();
            dev->m_Param = std::make_unique<CParDev>(raw, &node, Clock());
            slot->AddDevice(std::move(dev));
        }
        pult->BuildLinks();
        // No attach slot: the own position is the handheld's.
        if (pult->FindAttachSlot() == nullptr) {
            pult->m_OwnModule = kOwnModule;
            pult->m_OwnSlot = kOwnSlot;
            pult->ResetSlots();
        }
    }
    for (CRemotNode* child : node.Children())
        BuildModel(*child);
}

void CLiftModel::ApplySlotStatus(const CPack& pack)
{
    if (pack.Command() == PackCommand::SlotReport) {
        if (CPocketaSlot* slot = FindSlot(pack.m_Channel, pack.m_SrcModule, pack.m_SrcSlot)) {
            slot->m_Answered = true;
            slot->m_TakesSubscriptions = bus::SlotTakesSubscriptions(pack);
        }
    } else if (bus::ClassifyDeviceReply(pack) == bus::DeviceSubCommand::Identification) {
        CPocketaDev* dev = FindDevice(pack.m_Channel, pack.m_SrcModule, pack.m_SrcSlot, pack.m_Address);
        if (dev != nullptr && pack.IsConfirmed()) {
            const bus::Identification id = bus::DecodeIdentification(pack);
            dev->m_Type = id.type;
            dev->m_SubType = id.subType;
            dev->m_Flags = id.flags;
        }
    }
}

void CLiftModel::ApplyState(CPocketaDev& dev, const CPack& pack)
{
    CParDev* par = dev.Par();
    if (par == nullptr)
        return;
    const CDevState old = dev.Current();
    if (par->ApplyState(pack.m_State))
        m_Changed = true;
    const CDevState& now = dev.Current();
    if (IsIdentified(dev))
        dev.m_NoData = false;
    const bus::StateRecordStep step = bus::ReactToStateRecord(old, now);
    const auto wentOff = [&](int f) { return old.Test(f) && !now.Test(f); };
    const auto cameOn = [&](int f) { return !old.Test(f) && now.Test(f); };
    // The handheld also drops the station message and restart code when their flag goes off.
    if (step.messageAnew || wentOff(SF_SERVICE_KEY)) {
        dev.m_KeyValue = 0;
        std::fill(std::begin(par->m_StationData), std::end(par->m_StationData), 0);
    }
    if (step.messageAnew)
        par->m_KeyRetries = bus::kStationMessageRetries;
    if (cameOn(SF_UNIT_RESTART) || wentOff(SF_UNIT_RESTART)) {
        dev.m_RestartCode = 0;
        dev.m_RestartTime.reset();
    }
    for (const bus::PollRequest& request : step.requests) {
        SendPollRequest(dev, request);
        dev.Flush();
    }
    if (step.linkBack) {
        par->Reset();
        m_Changed = true;
    }
}

bool CLiftModel::ApplyLiftMessages(const CPack& pack, const CDev* excepted)
{
    m_Changed = false;
    if (!pack.IsConfirmed())
        return false;
    if (pack.Command() != PackCommand::DeviceReply && pack.Command() != PackCommand::StateReply)
        return false;
    CPocketaDev* dev = FindDevice(pack.m_Channel, pack.m_SrcModule, pack.m_SrcSlot, pack.m_Address);
    if (dev == nullptr || dev == excepted || dev->Par() == nullptr)
        return false;
    CParDev& par = *dev->Par();
    if (pack.Command() == PackCommand::StateReply) {
        ApplyState(*dev, pack);
        return m_Changed;
    }
    switch (bus::ClassifyDeviceReply(pack)) {
    case bus::DeviceSubCommand::StationMessage: {
        const bus::StationMessageReport report = bus::DecodeStationMessage(pack);
        dev->m_KeyValue = report.code;
        par.m_StationData[0] = report.messageClass;
        par.m_StationData[1] = report.sub;
        par.m_StationData[2] = report.value;
        if (!report.hasDetails && dev->m_KeyValue == 0xFFFF) {
            dev->m_KeyValue = 0;
            par.m_KeyRetries = 0;
        }
        if (dev->m_KeyValue == 0 && par.m_KeyRetries > 0 && par.m_StationData[0] == 0) {
            --par.m_KeyRetries;
            bus::SendDeviceRequest(*dev, 8, bus::DeviceSubCommand::StationMessage);
            dev->Flush();
        }
        m_Changed = true;
        break;
    }
    case bus::DeviceSubCommand::Restart:
        dev->m_RestartCode = bus::DecodeRestartCode(pack);
        dev->m_RestartTime = Clock().WallNow();
        m_Changed = true;
        break;
    case bus::DeviceSubCommand::StateRecord: {
        CPack report = pack;
        report.m_State = bus::DecodeStateRecord(pack);
        ApplyState(*dev, report);
        break;
    }
    case bus::DeviceSubCommand::Identification:
    case bus::DeviceSubCommand::Floors:
    case bus::DeviceSubCommand::MainState:
    case bus::DeviceSubCommand::Unknown:
        break;
    }
    return m_Changed;
}
