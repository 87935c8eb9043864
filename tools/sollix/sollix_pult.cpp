#include "tools/sollix/sollix_pult.h"

#include "core/text/kind_names.h"
#include "core/text/text_format.h"

namespace {

PultLinkSetup WithTag(PultLinkSetup setup)
{
    setup.programTag = kSollixProgramTag;
    return setup;
}

} // namespace

CSollixPult::CSollixPult(PultLinkSetup setup) : PultLink(WithTag(std::move(setup))) { }

CSollixPult::~CSollixPult() = default;

bool CSollixPult::Start()
{
    const bool started = PultLink::Start();
    m_Requests = std::make_unique<nvram::CNvramTreeRequests>(OwnSlot(), OwnDevice());
    return started;
}

nvram::INvramRequests& CSollixPult::Requests()
{
    if (!m_Requests)
        m_Requests = std::make_unique<nvram::CNvramTreeRequests>(OwnSlot(), OwnDevice());
    return *m_Requests;
}

void CSollixPult::StoreDetected(const nvram::DetectedDevice& device)
{
    if (CDev* dev = OwnDevice()) {
        dev->m_Type = device.unit.type;
        dev->m_SubType = device.unit.subtype;
        dev->m_Flags = device.unit.flags;
    }
    if (CSlot* slot = OwnSlot()) {
        slot->m_NodeKind = device.node.nodeKind;
        slot->m_NodeInfo = device.node.values;
    }
}

nvram::SollixTarget SollixTargetFrom(const DesktopSwitches& switches)
{
    nvram::SollixTarget target;
    target.subnet = switches.N;
    target.module = switches.U;
    target.slot = switches.S;
    target.address = switches.A;
    target.manager = switches.R;
    target.liftUnit = switches.addressGiven;
    return target;
}

std::string BuildSollixTitle(const nvram::SollixTarget& t, const nvram::DetectedDevice& device, bool detected)
{
    if (t.liftUnit) {
        const std::string kind = detected ? GetLiftUnitKindName(device.unit.type, device.unit.subtype) : std::string();
        const std::string version = detected ? nvram::VersionText(device.version) : std::string();
        if (t.manager > 0)
            return FormatText("Sollix (%d) %s %s ", {t.manager, kind, version});
        return FormatText("Sollix (%d:%d:%d:%d) %s %s ", {t.subnet, t.module, t.slot, t.address, kind, version});
    }
    if (!detected || device.node.nodeKind == -1)
        return FormatText("Sollix (%d:%d:%d) ", {t.subnet, t.module, t.slot});
    return FormatText("Sollix (%d:%d:%d) %s %d ",
                      {t.subnet, t.module, t.slot, GetNodeTypeName(device.node.nodeKind),
                       device.node.values[0] * 100 + device.node.values[1]});
}
