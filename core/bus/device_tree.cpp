#include "core/bus/device_tree.h"

#include "core/text/kind_names.h"

#include <algorithm>

namespace {

// A climb from a slot to its sending slot normally takes one gateway step. Links that run in
// a circle (a configuration fault) would climb forever: give up after this many steps, more
// than any chain of 256 modules needs.
constexpr int kMaxClimbSteps = 257;

constexpr bool IsWireAddress(int module, int slot) noexcept
{
    return module >= 0 && module <= 255 && slot >= 0 && slot <= 15;
}

TreeTime Now() { return std::chrono::system_clock::now(); }

} // namespace

const SlotLinkKind* FindLinkStart(int slotType) noexcept
{
    for (const SlotLinkKind& kind : kSlotLinkKinds)
        if (kind.start == slotType)
            return &kind;
    return nullptr;
}

bool IsLinkEnd(int slotType) noexcept
{
    return std::any_of(std::begin(kSlotLinkKinds), std::end(kSlotLinkKinds),
                       [slotType](const SlotLinkKind& kind) { return kind.end == slotType; });
}

// --- CDevTab ----------------------------------------------------------------------------

CDev* CDevTab::Find(int address) const noexcept { return FindByNumber(address, m_Items); }

CDev* CDevTab::Add(std::unique_ptr<CDev> device)
{
    return AddNumbered(m_Items, std::move(device), &CDev::m_Slot, m_Owner);
}

// --- CDisp ------------------------------------------------------------------------------

CDisp::CDisp() = default;

CDisp::~CDisp()
{
    m_Param.reset();
    m_Handle.reset();
    m_SecondHandle.reset();
    ClearSubnets();
}

void CDisp::SendPackNoIdent(CPult*, CPackFrame*) { }
void CDisp::SpareHook1(void*, void*) { }
void CDisp::SpareHook2(void*, void*) { }

bool CDisp::ReadFrame(CPult*, CPackFrame*) { return false; }

bool CDisp::FilterFrame(CPult*, CPackFrame*) { return true; }

void CDisp::SpareHook3(void*, void*, void*, void*, void*, void*) { }

CSlot* CDisp::FindGatewaySlot(CPult* subnet, int module)
{
    return subnet != nullptr ? subnet->FindGatewaySlot(module) : nullptr;
}

CPult* CDisp::FindSubnet(int number) const noexcept { return FindByNumber(number, m_Subnets); }

CPult* CDisp::AddSubnet(std::unique_ptr<CPult> subnet)
{
    return AddNumbered(m_Subnets, std::move(subnet), &CPult::m_Root, this);
}

void CDisp::ClearSubnets() { DestroyInOrder(m_Subnets); }

// --- CPult ------------------------------------------------------------------------------

CPult::CPult(int number) : m_Number(number) { }

CPult::~CPult()
{
    m_Param.reset();
    m_Handle.reset();
    const std::lock_guard<std::mutex> hold(m_Lock);
    ClearModules();
}

CUM* CPult::FindModule(int number) const noexcept { return FindByNumber(number, m_Modules); }

CUM* CPult::AddModule(std::unique_ptr<CUM> module)
{
    return AddNumbered(m_Modules, std::move(module), &CUM::m_Subnet, this);
}

void CPult::ClearModules() { DestroyInOrder(m_Modules); }

CSlot* CPult::FindOrCreateSlot(int module, int slot, int type)
{
    CUM* um = FindModule(module);
    if (um == nullptr)
        um = AddModule(std::make_unique<CUM>(module));
    CSlot* found = um->FindSlot(slot);
    if (found != nullptr) {
        found->m_Type = type;
        return found;
    }
    return um->AddSlot(std::make_unique<CSlot>(slot, um, type));
}

void CPult::BuildLinks()
{
    // Indexes, not iterators: modules and slots created on the way are appended and visited.
    for (std::size_t m = 0; m < m_Modules.size(); ++m) {
        CUM* module = m_Modules[m].get();
        for (std::size_t s = 0; s < module->m_Slots.size(); ++s) {
            CSlot* slot = module->m_Slots[s].get();
            const SlotLinkKind* kind = FindLinkStart(slot->m_Type);
            if (kind == nullptr)
                continue;
            if (kind->listed)
                LinkListedPartners(slot, kind->end);
            else
                LinkSinglePartner(slot, kind->end);
        }
    }
    for (const auto& module : m_Modules) {
        if (const CSlot* attach = module->FindAttachSlot()) {
            m_OwnModule = module->m_Number;
            m_OwnSlot = attach->m_Number;
            ResetSlots();
            return;
        }
    }
}

CSlot* CPult::LinkSinglePartner(CSlot* slot, int partnerType)
{
    if (slot == nullptr || !IsWireAddress(slot->m_PartnerModule, slot->m_PartnerSlot))
        return nullptr;
    CSlot* partner = FindOrCreateSlot(slot->m_PartnerModule, slot->m_PartnerSlot, partnerType);
    partner->m_Partner = slot;
    slot->m_Partner = partner;
    return partner;
}

void CPult::LinkListedPartners(CSlot* slot, int partnerType)
{
    if (slot == nullptr || slot->m_Module == nullptr)
        return;
    for (const auto& link : slot->m_Links) {
        if (!IsWireAddress(link->m_PartnerModule, link->m_PartnerSlot))
            continue;
        CSlot* partner = FindOrCreateSlot(link->m_PartnerModule, link->m_PartnerSlot, partnerType);
        partner->m_Partner = slot;
        partner->m_PartnerModule = slot->m_Module->m_Number;
        partner->m_PartnerSlot = slot->m_Number;
        link->m_Linked = partner;
    }
}

void CPult::ResetSlots()
{
    for (const auto& module : m_Modules)
        for (const auto& slot : module->m_Slots)
            slot->ResetFrame();
}

CSlot* CPult::FindGatewaySlot(int module) const noexcept
{
    const CUM* um = FindModule(module);
    if (um == nullptr)
        return nullptr;
    CSlot* result = nullptr;
    // One step per module at most: a longer walk has met a module twice.
    for (std::size_t steps = 0; um->m_Number != m_OwnModule; ++steps) {
        const CSlot* uplink = um->FindUplinkSlot();
        if (uplink == nullptr || steps >= m_Modules.size())
            return nullptr;
        result = uplink->m_Partner;
        um = result->m_Module;
        if (um == nullptr)
            return nullptr;
    }
    return result;
}

CSlot* CPult::FindAttachSlot() const noexcept
{
    for (const auto& module : m_Modules)
        if (CSlot* attach = module->FindAttachSlot())
            return attach;
    return nullptr;
}

// --- CUM --------------------------------------------------------------------------------

CUM::CUM(int number) : m_Number(number) { }

CUM::~CUM()
{
    m_Param.reset();
    m_Handle.reset();
    ClearSlots();
}

CSlot* CUM::FindSlot(int number) const noexcept { return FindByNumber(number, m_Slots); }

CSlot* CUM::AddSlot(std::unique_ptr<CSlot> slot)
{
    return AddNumbered(m_Slots, std::move(slot), &CSlot::m_Module, this);
}

void CUM::ClearSlots() { DestroyInOrder(m_Slots); }

CSlot* CUM::FindUplinkSlot() const noexcept
{
    for (const auto& slot : m_Slots)
        if (slot->m_Partner != nullptr && IsLinkEnd(slot->m_Type))
            return slot.get();
    return nullptr;
}

CSlot* CUM::FindAttachSlot() const noexcept
{
    for (const auto& slot : m_Slots)
        if (slot->m_Type == SlotType::kAttach)
            return slot.get();
    return nullptr;
}

// --- CSlot ------------------------------------------------------------------------------

CSlot::CSlot(int number, CUM* module, int type, ParamPtr param)
    : m_Number(number), m_Type(type), m_Module(module), m_Devices(this), m_Param(std::move(param))
{
    m_Times.fill(Now());
}

CSlot::~CSlot()
{
    m_Param.reset();
    m_Handle.reset();
    ClearDevices();
    ClearEntries();
    ClearLinks();
}

CPult* CSlot::Subnet() const noexcept { return m_Module != nullptr ? m_Module->m_Subnet : nullptr; }

CSlot* CSlot::FindSendingSlot() noexcept
{
    CSlot* slot = this;
    for (int step = 0; step < kMaxClimbSteps && slot != nullptr; ++step) {
        const CUM* module = slot->m_Module;
        CPult* subnet = slot->Subnet();
        if (subnet == nullptr)
            return nullptr;
        if (subnet->m_OwnModule == module->m_Number || !subnet->m_Routing)
            return slot;
        if (subnet->m_Root == nullptr)
            return nullptr;
        slot = subnet->m_Root->FindGatewaySlot(subnet, module->m_Number);
    }
    return nullptr;
}

bool CSlot::SetFrameKind(int kind) noexcept
{
    CSlot* sending = FindSendingSlot();
    if (sending == nullptr)
        return false;
    sending->m_Frame.SetKind(kind);
    return true;
}

bool CSlot::AddPack(int kind, const CPack& pack)
{
    CSlot* sending = FindSendingSlot();
    if (sending == nullptr || !CPackFrame::CanCarry(pack))
        return false;
    CPackFrame& frame = sending->m_Frame;
    frame.SetKind(kind);
    if (frame.AddPack(pack))
        return true;
    sending->SendFrame(false);
    // The pack that did not fit travels with the kind byte it was sent with.
    frame.SetKind(kind);
    return frame.AddPack(pack);
}

bool CSlot::SendFrame(bool noIdent)
{
    CPult* subnet = Subnet();
    if (m_Frame.IsEmpty() || subnet == nullptr || subnet->m_Root == nullptr)
        return false;
    const int header = m_Frame.Bytes()[0];
    if (noIdent)
        subnet->m_Root->SendPackNoIdent(subnet, &m_Frame);
    else
        subnet->m_Root->SendPack(subnet, &m_Frame);
    // The header is the tree's, whatever the link did to the frame it was handed.
    m_Frame.SetHeader(header >> 4, header & 0x0F);
    return true;
}

bool CSlot::Flush()
{
    CSlot* sending = FindSendingSlot();
    return sending != nullptr && sending->SendFrame(false);
}

bool CSlot::FlushNoIdent()
{
    CSlot* sending = FindSendingSlot();
    return sending != nullptr && sending->SendFrame(true);
}

bool CSlot::SendShort(int kind, int command, int data)
{
    const CPult* subnet = Subnet();
    if (subnet == nullptr)
        return false;
    CPack pack;
    pack.BuildShort(m_Module->m_Number, m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, command, data);
    return AddPack(kind, pack);
}

bool CSlot::SendCommand(std::span<const std::uint8_t> data, int kind, int command, int subCommand, int address,
                        int tail)
{
    const CPult* subnet = Subnet();
    if (subnet == nullptr)
        return false;
    CPack pack;
    if (!pack.BuildCommand(m_Module->m_Number, m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, address, command,
                           subCommand, data, tail))
        return false;
    return AddPack(kind, pack);
}

void CSlot::ResetFrame()
{
    m_Times[0] = m_Times[1] = Now();
    const CPult* subnet = Subnet();
    m_Frame.SetHeader(subnet != nullptr ? subnet->m_OwnSlot : 0, m_Number);
}

// --- CDev -------------------------------------------------------------------------------

CDev::CDev(int number, CSlot* slot, int type, ParamPtr param)
    : m_Number(number), m_Type(type), m_Slot(slot), m_Param(std::move(param))
{
    m_Times.fill(Now());
}

CDev::~CDev()
{
    m_Param.reset();
    m_Handle.reset();
}

bool CDev::SendCommand(int kind, int command, int subCommand, std::span<const std::uint8_t> data, int tail)
{
    return m_Slot != nullptr && m_Slot->SendCommand(data, kind, command, subCommand, m_Number, tail);
}

bool CDev::Flush() { return m_Slot != nullptr && m_Slot->Flush(); }

// --- Desktop tree -----------------------------------------------------------------------

CDev* AddDesktopDevice(CDisp& root, int subnet, int module, int slot, std::unique_ptr<CDev> device, int ownModule,
                       int ownSlot)
{
    CPult* pult = root.FindSubnet(subnet);
    if (pult == nullptr) {
        auto created = std::make_unique<CPult>(subnet);
        created->m_Routing = false;
        pult = root.AddSubnet(std::move(created));
    }
    CUM* um = pult->FindModule(module);
    if (um == nullptr)
        um = pult->AddModule(std::make_unique<CUM>(module));
    CSlot* sl = um->FindSlot(slot);
    if (sl == nullptr)
        sl = um->AddSlot(std::make_unique<CSlot>(slot, um, SlotType::kDevice));
    CDev* added = sl->AddDevice(std::move(device));
    pult->BuildLinks();
    pult->m_OwnModule = ownModule;
    pult->m_OwnSlot = ownSlot;
    return added;
}

std::string CDev::GetTypeName() const { return GetLiftUnitKindName(m_Type, m_SubType); }
