#include "core/bus/device_tree.h"

#include "core/text/kind_names.h"
#include "core/text/station_dictionary_key.h"
#include "platform/number_words.h"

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

// The wall time of the root's clock; of the system clock for a level outside a tree.
TreeTime Now(const CDisp* root)
{
    return (root != nullptr ? root->Clock() : platform::SystemClock::Instance()).WallNow();
}

// Gives the thread's hold on a send lock up when the scope ends, however it ends.
class ReleaseOnExit {
public:
    explicit ReleaseOnExit(CSendLock& lock) : m_Lock(lock) { }
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
    ~ReleaseOnExit() { m_Lock.Release(); }

private:
    CSendLock& m_Lock;
};

} // namespace

// --- CSendLock --------------------------------------------------------------------------

void CSendLock::Hold()
{
    if (HeldByThisThread())
        return;
    m_Mutex.lock();
    m_Holder.store(std::this_thread::get_id());
}

void CSendLock::Release() noexcept
{
    if (!HeldByThisThread())
        return;
    m_Holder.store(std::thread::id());
    m_Mutex.unlock();
}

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

std::string PackRefusalLine(PackRefusal kind, const CPack& pack, PackWay way)
{
    const bool sent = way == PackWay::Sent;
    const std::string known = PackCommandName(pack.m_Command);
    const std::string command =
        IsNamedPackCommand(pack.m_Command) ? known : "команда " + std::to_string(pack.m_Command);
    return std::string(sent ? "Пакет не отправлен (" : "Принятый пакет отвергнут (") + PackRefusalName(kind) +
        "): " + command + ", " + platform::CountText(pack.Length(), platform::CountedWord::Byte) + ", " +
        (sent ? "получатель " : "отправитель ") + std::to_string(sent ? pack.m_DstModule : pack.m_SrcModule) + ":" +
        std::to_string(sent ? pack.m_DstSlot : pack.m_SrcSlot);
}

const char* PackRefusalName(PackRefusal kind) noexcept
{
    switch (kind) {
    case PackRefusal::NoRoute:
        return "NoRoute";
    case PackRefusal::Length:
        return "Length";
    case PackRefusal::TooMuchData:
        return "TooMuchData";
    case PackRefusal::MarkByte:
        return "MarkByte";
    case PackRefusal::Separator:
        return "Separator";
    }
    return "Refusal";
}

std::optional<PackRefusal> CarryRefusal(const CPack& pack) noexcept
{
    if (!CPackFrame::HasCarriedLength(pack))
        return PackRefusal::Length;
    if (CPackFrame::HoldsMarkByte(pack))
        return PackRefusal::MarkByte;
    if (CPackFrame::HoldsSeparatorByte(pack))
        return PackRefusal::Separator;
    return std::nullopt;
}

bool CPackRefusals::Count(PackRefusal kind) noexcept
{
    const auto index = static_cast<std::size_t>(kind);
    return index < m_Counts.size() && m_Counts[index].fetch_add(1) == 0;
}

unsigned CPackRefusals::Of(PackRefusal kind) const noexcept
{
    const auto index = static_cast<std::size_t>(kind);
    return index < m_Counts.size() ? m_Counts[index].load() : 0;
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

void CDisp::SendFrame(CPult* subnet, CPackFrame* frame, bool noIdent, int)
{
    if (noIdent)
        SendPackNoIdent(subnet, frame);
    else
        SendPack(subnet, frame);
}

void CDisp::CountRefusal(PackRefusal kind, const CPack& pack)
{
    if (m_Refusals.Count(kind))
        LogRefusal(kind, pack);
}

unsigned CDisp::RefusalCount(PackRefusal kind) const noexcept { return m_Refusals.Of(kind); }

void CDisp::LogRefusal(PackRefusal, const CPack&) { }

std::unique_ptr<CPult> CDisp::NewSubnet(int number) { return std::make_unique<CPult>(number); }

std::unique_ptr<CUM> CDisp::NewModule(CPult*, int number) { return std::make_unique<CUM>(number); }

std::unique_ptr<CSlot> CDisp::NewSlot(CUM* module, int number, int type)
{
    return std::make_unique<CSlot>(number, module, type);
}

std::unique_ptr<CDev> CDisp::NewDevice(CSlot* slot, int address) { return std::make_unique<CDev>(address, slot); }

std::unique_ptr<CSlotEntry> CDisp::NewSlotEntry(CSlot*, int number) { return std::make_unique<CSlotEntry>(number); }

std::unique_ptr<CSlotLink> CDisp::NewSlotLink(CSlot*, int partnerModule, int partnerSlot)
{
    return std::make_unique<CSlotLink>(partnerModule, partnerSlot);
}

CSlot* CDisp::FindGatewaySlot(CPult* subnet, int module)
{
    return subnet != nullptr ? subnet->FindGatewaySlot(module) : nullptr;
}

CPult* CDisp::FindSubnet(int number) const noexcept { return FindByNumber(number, m_Subnets); }

CPult* CDisp::AddSubnet(std::unique_ptr<CPult> subnet)
{
    return AddNumbered(m_Subnets, std::move(subnet), &CPult::m_Root, this);
}

CPult* CDisp::CreateSubnet(int number)
{
    if (FindSubnet(number) != nullptr)
        return nullptr;
    return AddSubnet(NewSubnet(number));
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

CUM* CPult::CreateModule(int number)
{
    if (FindModule(number) != nullptr)
        return nullptr;
    return AddModule(m_Root != nullptr ? m_Root->NewModule(this, number) : std::make_unique<CUM>(number));
}

void CPult::ClearModules() { DestroyInOrder(m_Modules); }

CSlot* CPult::FindOrCreateSlot(int module, int slot, int type)
{
    CUM* um = FindModule(module);
    if (um == nullptr)
        um = CreateModule(module);
    if (um == nullptr)
        return nullptr;
    CSlot* found = um->FindSlot(slot);
    if (found != nullptr) {
        found->m_Type = type;
        return found;
    }
    return um->CreateSlot(slot, type);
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
    if (partner == nullptr)
        return nullptr;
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
        if (partner == nullptr)
            continue;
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

CSlot* CUM::CreateSlot(int number, int type)
{
    if (FindSlot(number) != nullptr)
        return nullptr;
    CDisp* root = m_Subnet != nullptr ? m_Subnet->m_Root : nullptr;
    return AddSlot(root != nullptr ? root->NewSlot(this, number, type) : std::make_unique<CSlot>(number, this, type));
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
    m_Times.fill(Now(Root()));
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

CDisp* CSlot::Root() const noexcept
{
    const CPult* subnet = Subnet();
    return subnet != nullptr ? subnet->m_Root : nullptr;
}

CDev* CSlot::CreateDevice(int address)
{
    if (FindDevice(address) != nullptr)
        return nullptr;
    CDisp* root = Root();
    return AddDevice(root != nullptr ? root->NewDevice(this, address) : std::make_unique<CDev>(address, this));
}

CSlotEntry* CSlot::CreateEntry(int number)
{
    CDisp* root = Root();
    return m_Entries.Append(root != nullptr ? root->NewSlotEntry(this, number) : std::make_unique<CSlotEntry>(number));
}

CSlotLink* CSlot::CreateLink(int partnerModule, int partnerSlot)
{
    CDisp* root = Root();
    return m_Links.Append(root != nullptr ? root->NewSlotLink(this, partnerModule, partnerSlot)
                                          : std::make_unique<CSlotLink>(partnerModule, partnerSlot));
}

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

bool CSlot::SetFrameKind(int kind)
{
    CSlot* sending = FindSendingSlot();
    if (sending == nullptr)
        return false;
    sending->m_SendLock.Hold();
    sending->m_Frame.SetKind(kind);
    return true;
}

bool CSlot::AddPack(int kind, const CPack& pack, int directChannel)
{
    CSlot* sending = FindSendingSlot();
    if (sending == nullptr)
        return Refuse(PackRefusal::NoRoute, pack);
    if (const auto refusal = CarryRefusal(pack))
        return Refuse(*refusal, pack);
    sending->m_SendLock.Hold();
    try {
        CPackFrame& frame = sending->m_Frame;
        // A frame goes out on one direct channel: packs of another sender's go first.
        if (!frame.IsEmpty() && sending->m_FrameDirect != directChannel)
            sending->SendFrame(false);
        sending->m_FrameDirect = directChannel;
        frame.SetKind(kind);
        if (frame.AddPack(pack))
            return true;
        sending->SendFrame(false);
        // The pack that did not fit keeps its kind byte, not the emptied frame's 255: the kind is its priority.
        sending->m_FrameDirect = directChannel;
        frame.SetKind(kind);
        return frame.AddPack(pack);
    } catch (...) {
        sending->m_SendLock.Release();
        throw;
    }
}

bool CSlot::Refuse(PackRefusal kind, const CPack& pack)
{
    if (CDisp* root = Root())
        root->CountRefusal(kind, pack);
    return false;
}

bool CSlot::SendFrame(bool noIdent)
{
    CPult* subnet = Subnet();
    if (m_Frame.IsEmpty() || subnet == nullptr || subnet->m_Root == nullptr)
        return false;
    const int header = m_Frame.Bytes()[0];
    subnet->m_Root->SendFrame(subnet, &m_Frame, noIdent, m_FrameDirect);
    // The header is the tree's, whatever the link did to the frame it was handed.
    m_Frame.SetHeader(header >> 4, header & 0x0F);
    m_FrameDirect = kNoDirectChannel;
    return true;
}

bool CSlot::Flush()
{
    CSlot* sending = FindSendingSlot();
    if (sending == nullptr)
        return false;
    sending->m_SendLock.Hold();
    const ReleaseOnExit release(sending->m_SendLock);
    return sending->SendFrame(false);
}

bool CSlot::FlushNoIdent()
{
    CSlot* sending = FindSendingSlot();
    if (sending == nullptr)
        return false;
    sending->m_SendLock.Hold();
    const ReleaseOnExit release(sending->m_SendLock);
    return sending->SendFrame(true);
}

void CSlot::EndSend() noexcept
{
    if (CSlot* sending = FindSendingSlot())
        sending->m_SendLock.Release();
}

bool CSlot::SendShort(int kind, PackCommand command, int data, int directChannel)
{
    const CPult* subnet = Subnet();
    CPack pack;
    if (subnet == nullptr)
        return Refuse(PackRefusal::NoRoute, pack);
    pack.BuildShort(m_Module->m_Number, m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, command, data);
    return AddPack(kind, pack, directChannel);
}

bool CSlot::SendCommand(std::span<const std::uint8_t> data, int kind, PackCommand command, int subCommand, int address,
                        int tail, int directChannel)
{
    const CPult* subnet = Subnet();
    CPack pack;
    if (subnet == nullptr)
        return Refuse(PackRefusal::NoRoute, pack);
    if (!pack.BuildCommand(m_Module->m_Number, m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, address, command,
                           subCommand, data, tail)) {
        pack.m_Command = static_cast<int>(command); // for the log line
        return Refuse(PackRefusal::TooMuchData, pack);
    }
    return AddPack(kind, pack, directChannel);
}

void CSlot::ResetFrame()
{
    m_Times[0] = m_Times[1] = Now(Root());
    const CPult* subnet = Subnet();
    m_Frame.SetHeader(subnet != nullptr ? subnet->m_OwnSlot : 0, m_Number);
}

// --- CDev -------------------------------------------------------------------------------

CDev::CDev(int number, CSlot* slot, int type, ParamPtr param)
    : m_Number(number), m_Type(type), m_Slot(slot), m_Param(std::move(param))
{
    m_Times.fill(Now(slot != nullptr ? slot->Root() : nullptr));
}

CDev::~CDev()
{
    m_Param.reset();
    m_Handle.reset();
}

bool CDev::SendCommand(int kind, PackCommand command, int subCommand, std::span<const std::uint8_t> data, int tail)
{
    return m_Slot != nullptr && m_Slot->SendCommand(data, kind, command, subCommand, m_Number, tail, m_DirectChannel);
}

bool CDev::Flush() { return m_Slot != nullptr && m_Slot->Flush(); }

// --- Desktop tree -----------------------------------------------------------------------

namespace {

// Subnet (routing off when created), module and device slot of a desktop program's unit.
CSlot* FindOrCreateDesktopSlot(CDisp& root, int subnet, int module, int slot)
{
    CPult* pult = root.FindSubnet(subnet);
    if (pult == nullptr) {
        pult = root.CreateSubnet(subnet);
        if (pult == nullptr)
            return nullptr;
        pult->m_Routing = false;
    }
    CUM* um = pult->FindModule(module);
    if (um == nullptr)
        um = pult->CreateModule(module);
    if (um == nullptr)
        return nullptr;
    CSlot* sl = um->FindSlot(slot);
    if (sl == nullptr)
        sl = um->CreateSlot(slot, SlotType::kDevice);
    return sl;
}

void FinishDesktopTree(CPult* pult, int ownModule, int ownSlot)
{
    pult->BuildLinks();
    pult->m_OwnModule = ownModule;
    pult->m_OwnSlot = ownSlot;
}

} // namespace

CDev* AddDesktopDevice(CDisp& root, int subnet, int module, int slot, std::unique_ptr<CDev> device, int ownModule,
                       int ownSlot)
{
    CSlot* sl = FindOrCreateDesktopSlot(root, subnet, module, slot);
    if (sl == nullptr)
        return nullptr;
    CDev* added = sl->AddDevice(std::move(device));
    FinishDesktopTree(sl->Subnet(), ownModule, ownSlot);
    return added;
}

CDev* AddDesktopDevice(CDisp& root, int subnet, int module, int slot, int address, int ownModule, int ownSlot)
{
    CSlot* sl = FindOrCreateDesktopSlot(root, subnet, module, slot);
    if (sl == nullptr)
        return nullptr;
    CDev* device = sl->FindDevice(address);
    if (device == nullptr)
        device = sl->CreateDevice(address);
    FinishDesktopTree(sl->Subnet(), ownModule, ownSlot);
    return device;
}

std::string CDev::GetTypeName() const { return GetLiftUnitKindName(m_Type, m_SubType); }

int CDev::GetStationDictionaryKey() const { return StationDictionaryKey(m_Type, m_SubType); }
