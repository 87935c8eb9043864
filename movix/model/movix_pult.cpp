#include "movix/model/movix_pult.h"

#include "core/bus/monitor_state.h"
#include "movix/model/movix_slot.h"

namespace {
constexpr int kManagerBase = 65536;
}

CMovixPult::CMovixPult() = default;

CMovixPult::~CMovixPult() = default;

void CMovixPult::SendPack(CPult* subnet, CPackFrame* frame) { SendFrame(subnet, frame, false, kNoDirectChannel); }

void CMovixPult::SendFrame(CPult* subnet, CPackFrame* frame, bool, int directChannel)
{
    if (!m_Running || subnet == nullptr || frame == nullptr)
        return;
    if (FrameLink* link = m_Link)
        link->SendFrame(*subnet, *frame, directChannel);
}

std::unique_ptr<CSlot> CMovixPult::NewSlot(CUM* module, int number, int type)
{
    return std::make_unique<CMovixSlot>(number, module, type);
}

CLift* CMovixPult::FindHandOffLift(const LiftSettings& settings) const
{
    const CPult* subnet = FindSubnet(settings.subnet);
    if (!subnet)
        return nullptr;
    const CUM* module = FindByNumber(settings.module, subnet->m_Modules);
    if (!module)
        return nullptr;
    const CSlot* slot = module->FindSlot(settings.slot);
    if (!slot)
        return nullptr;
    return AsLift(FindByNumber(settings.address, slot->m_Devices));
}

CLift* CMovixPult::AddLift(const LiftSettings& settings, int column, const LiftContext& context)
{
    const bool manager = settings.subnet >= kManagerBase;
    CPult* subnet = FindSubnetByNumber(settings.subnet, m_Subnets);
    if (!subnet)
        subnet = CreateSubnet(settings.subnet);
    if (!subnet)
        return nullptr;
    subnet->m_Routing = false;
    CUM* module = subnet->FindModule(settings.module);
    if (!module)
        module = subnet->CreateModule(settings.module);
    if (!module)
        return nullptr;
    CSlot* slot = module->FindSlot(settings.slot);
    if (!slot)
        slot = module->CreateSlot(settings.slot, SlotType::kDevice);
    if (!slot || slot->FindDevice(settings.address))
        return nullptr;
    auto owned = std::make_unique<CLift>(slot, column, settings.address, context);
    owned->Configure(settings);
    CLift* lift = owned.get();
    if (!slot->AddDevice(std::move(owned)))
        return nullptr;
    // No frame is reset here: without an attach slot the headers stay 00, as in every other program.
    subnet->BuildLinks();
    subnet->m_OwnModule = manager ? 0 : 255;
    subnet->m_OwnSlot = manager ? 8 : 15;
    return lift;
}
