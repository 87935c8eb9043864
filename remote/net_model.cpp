#include "remote/net_model.h"

#include "core/text/shared_strings.h"

#include <libxml/tree.h>

namespace {

const CStringTables& SharedTable()
{
    static const CStringTables tables = [] {
        CStringTables t;
        t.Add(SharedStrings());
        return t;
    }();
    return tables;
}

} // namespace

CNetDisp::CNetDisp() : m_Strings(&SharedTable()) { }

CNetDisp::~CNetDisp()
{
    // The levels go before the document their element pointers point into.
    ClearSubnets();
    ReleaseXML();
}

std::unique_ptr<CPult> CNetDisp::NewSubnet(int number) { return std::make_unique<CNetPult>(number); }

std::unique_ptr<CUM> CNetDisp::NewModule(CPult*, int number) { return std::make_unique<CNetUM>(number); }

std::unique_ptr<CSlot> CNetDisp::NewSlot(CUM* module, int number, int type)
{
    return std::make_unique<CNetSlot>(number, module, type);
}

std::unique_ptr<CDev> CNetDisp::NewDevice(CSlot* slot, int address) { return std::make_unique<CNetDev>(address, slot); }

std::unique_ptr<CSlotEntry> CNetDisp::NewSlotEntry(CSlot*, int number)
{
    return std::make_unique<CNetSlotEntry>(number);
}

std::unique_ptr<CSlotLink> CNetDisp::NewSlotLink(CSlot*, int partnerModule, int partnerSlot)
{
    return std::make_unique<CNetSlotLink>(partnerModule, partnerSlot);
}

std::string CNetDisp::LoadResourceString(int id) const
{
    if (m_Strings != nullptr)
        if (auto text = m_Strings->FindString(id))
            return std::string(*text);
    return "S" + std::to_string(id);
}

void CNetDisp::SetDocument(xmlDocPtr doc)
{
    ReleaseXML();
    m_Doc = doc;
}

namespace {

template <class F> void EachSlot(CDisp& root, F f)
{
    for (auto& subnet : root.m_Subnets)
        for (auto& module : subnet->m_Modules)
            for (auto& slot : module->m_Slots)
                f(*subnet, *module, *slot);
}

} // namespace

void CNetDisp::ClearMarks()
{
    m_Mark = false;
    for (auto& subnet : m_Subnets) {
        if (auto* p = dynamic_cast<CNetPult*>(subnet.get()))
            p->m_Mark = false;
        for (auto& module : subnet->m_Modules)
            if (auto* m = dynamic_cast<CNetUM*>(module.get()))
                m->m_Mark = false;
    }
    EachSlot(*this, [](CPult&, CUM&, CSlot& slot) {
        if (auto* s = dynamic_cast<CNetSlot*>(&slot)) {
            s->m_Mark = s->m_LinkNetNode.m_Mark = s->m_LinkVELNNode.m_Mark = s->m_DevTabNode.m_Mark = false;
        }
        for (auto& link : slot.m_Links)
            if (auto* l = dynamic_cast<CNetSlotLink*>(link.get()))
                l->m_Mark = false;
        for (auto& entry : slot.m_Entries)
            if (auto* e = dynamic_cast<CNetSlotEntry*>(entry.get()))
                e->m_Mark = false;
        for (auto& dev : slot.m_Devices)
            if (auto* d = dynamic_cast<CNetDev*>(dev.get()))
                d->m_Mark = false;
    });
}

void CNetDisp::ReleaseXML()
{
    m_Element = nullptr;
    for (auto& subnet : m_Subnets) {
        if (auto* p = dynamic_cast<CNetPult*>(subnet.get()))
            p->m_Element = nullptr;
        for (auto& module : subnet->m_Modules)
            if (auto* m = dynamic_cast<CNetUM*>(module.get()))
                m->m_Element = nullptr;
    }
    EachSlot(*this, [](CPult&, CUM&, CSlot& slot) {
        if (auto* s = dynamic_cast<CNetSlot*>(&slot))
            s->m_Element = s->m_LinkNetNode.m_Element = s->m_LinkVELNNode.m_Element = s->m_DevTabNode.m_Element =
                nullptr;
        for (auto& link : slot.m_Links)
            if (auto* l = dynamic_cast<CNetSlotLink*>(link.get()))
                l->m_Element = nullptr;
        for (auto& entry : slot.m_Entries)
            if (auto* e = dynamic_cast<CNetSlotEntry*>(entry.get()))
                e->m_Element = nullptr;
        for (auto& dev : slot.m_Devices)
            if (auto* d = dynamic_cast<CNetDev*>(dev.get()))
                d->m_Element = nullptr;
    });
    if (m_Doc != nullptr) {
        xmlFreeDoc(m_Doc);
        m_Doc = nullptr;
    }
}

CNetDisp* NetRoot(const CPult* subnet) noexcept { return subnet ? dynamic_cast<CNetDisp*>(subnet->m_Root) : nullptr; }

CNetDisp* NetRoot(const CSlot* slot) noexcept { return slot ? NetRoot(slot->Subnet()) : nullptr; }

void CNetPult::SetHome(int node, int slot)
{
    if (m_Modules.empty()) {
        CUM* module = CreateModule(node);
        if (module != nullptr)
            module->CreateSlot(slot, SlotType::kAttach);
        const CNetDisp* root = NetRoot(this);
        m_Name = root ? root->LoadResourceString(kDispatchRoomName) : "S" + std::to_string(kDispatchRoomName);
    }
    for (auto& module : m_Modules)
        module->m_Subnet = this;
    BuildLinks();
}
