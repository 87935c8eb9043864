#include "pocketa/model/lift_model.h"

#include "core/bus/lift_poll_plan.h"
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
        if (dev.m_Unit.identPending) {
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
        if (found == nullptr && dev.m_Unit.identPending && dev.Par() != nullptr && !dev.Par()->m_Asked)
            found = &dev;
    });
    return found;
}

bool CLiftModel::HasNoDataDevice() const
{
    bool any = false;
    ForEachDevice([&any](CPocketaDev& dev) { any = any || dev.m_Unit.identPending; });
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

LiftPackOutcome CLiftModel::ApplyPack(const CPack& pack, const CPocketaDev* shown)
{
    LiftPackOutcome out;
    if (pack.Command() == PackCommand::SlotReport) {
        if (CPocketaSlot* slot = FindSlot(pack.m_Channel, pack.m_SrcModule, pack.m_SrcSlot))
            slot->TakeSlotReport(pack);
        return out;
    }
    if (!pack.IsConfirmed() ||
        (pack.Command() != PackCommand::DeviceReply && pack.Command() != PackCommand::StateReply))
        return out;
    CPocketaDev* dev = FindDevice(pack.m_Channel, pack.m_SrcModule, pack.m_SrcSlot, pack.m_Address);
    if (dev == nullptr)
        return out;
    const bus::LiftReply reply = bus::ReadLiftReply(pack, bus::ClassifyDeviceReply(pack));
    CParDev* par = dev->Par();
    const bool car = reply.sub == bus::DeviceSubCommand::Floors || reply.sub == bus::DeviceSubCommand::MainState;
    if ((par == nullptr && reply.sub != bus::DeviceSubCommand::Identification) || (car && dev != shown) ||
        reply.sub == bus::DeviceSubCommand::Unknown)
        return out;
    out.device = dev;
    out.sub = reply.sub;
    bus::UnitInput input;
    input.kind = {dev->m_Type, dev->m_SubType, dev->m_Flags};
    if (reply.sub == bus::DeviceSubCommand::StateRecord) {
        out.recordBefore = dev->Current();
        out.changed = par->ApplyState(reply.record);
        input.recordBefore = out.recordBefore;
        input.recordAfter = dev->Current();
    }
    if (reply.sub == bus::DeviceSubCommand::Restart)
        input.now = Clock().WallNow();
    // The handheld also drops the station message and restart code when their flag goes off.
    const bus::UnitRules rules{.askKind = kAskKind,
                               .retryKind = 8,
                               .emptyFfff = true,
                               .dropWithFlag = true,
                               .answerEndsRetries = dev == shown,
                               .restartKeepsStationCode = false};
    out.step = bus::StepUnit(dev->m_Unit, reply, input, rules);
    dev->TakeUnit(out.step.unit);
    dev->m_Type = out.step.kind.type;
    dev->m_SubType = out.step.kind.subType;
    dev->m_Flags = out.step.kind.flags;
    for (const bus::UnitAsk& ask : out.step.asks) {
        bus::SendPollRequest(*dev, ask.kind, ask.request);
        dev->Flush();
    }
    if (out.step.record.linkBack) {
        par->Reset();
        out.changed = true;
    }
    if (reply.sub == bus::DeviceSubCommand::StationMessage || reply.sub == bus::DeviceSubCommand::Restart)
        out.changed = true;
    return out;
}
