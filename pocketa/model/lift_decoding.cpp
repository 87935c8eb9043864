#include "pocketa/model/lift_decoding.h"

#include "core/bus/lift_car.h"
#include "pocketa/model/par_dev.h"

namespace pocketa::lift {
namespace {
// The poll thread's next wait after a main state, when the unit does not report by itself.
constexpr int kMainStateWaitMs = 2000;

bool LinkOrCallDiffers(const CDevState& a, const CDevState& b)
{
    for (int flag : {SF_DISPATCHER_CALL, SF_NO_INFO, SF_NO_LINK})
        if (a.Test(flag) != b.Test(flag))
            return true;
    return false;
}
} // namespace

CLiftDecoder::CLiftDecoder(CLiftModel& model, CPocketaDev& unit) : m_Model(model), m_Unit(unit)
{
    m_ShownKind = unit.m_Type;
    if (const CSlot* slot = unit.m_Slot) {
        m_Slot = slot->m_Number;
        if (const CUM* module = slot->m_Module) {
            m_Node = module->m_Number;
            if (module->m_Subnet != nullptr)
                m_Subnet = module->m_Subnet->m_Number;
        }
    }
}

bool CLiftDecoder::IsOwn(const CPack& pack) const noexcept
{
    return pack.m_SrcModule == m_Node && pack.m_SrcSlot == m_Slot && pack.IsConfirmed();
}

bool CLiftDecoder::ApplyThroughModel(const CPack& pack) { return m_Model.ApplyLiftMessages(pack, nullptr); }

LiftDisplayUpdate CLiftDecoder::ApplyPack(const CPack& pack)
{
    LiftDisplayUpdate update;
    m_Model.ApplySlotStatus(pack);
    if (pack.m_Channel == m_Subnet && IsOwn(pack) && pack.m_Address == m_Unit.m_Number) {
        if (pack.Command() == PackCommand::StateReply) {
            update.Merge(ApplyStateMessage(pack));
        } else if (pack.Command() == PackCommand::DeviceReply) {
            switch (bus::ClassifyDeviceReply(pack)) {
            case bus::DeviceSubCommand::Identification:
                if (m_Unit.m_Type != m_ShownKind) {
                    m_ShownKind = m_Unit.m_Type;
                    update.kindText = true;
                    update.list = true;
                }
                break;
            case bus::DeviceSubCommand::Floors:
                update.Merge(ApplyFloors(pack));
                break;
            case bus::DeviceSubCommand::StationMessage:
                ApplyThroughModel(pack);
                // Here an answer that asks no more ends the retries.
                if (CParDev* par = m_Unit.Par();
                    par != nullptr && (m_Unit.m_KeyValue != 0 || par->m_StationData[0] != 0))
                    par->m_KeyRetries = 0;
                update.list = true;
                break;
            case bus::DeviceSubCommand::Restart:
                ApplyThroughModel(pack);
                update.list = true;
                break;
            case bus::DeviceSubCommand::MainState:
                update.Merge(ApplyMainState(pack));
                break;
            case bus::DeviceSubCommand::StateRecord:
                update.Merge(ApplyStateMessage(pack));
                break;
            case bus::DeviceSubCommand::Unknown:
                break;
            }
        }
    }
    m_Model.ApplyLiftMessages(pack, &m_Unit);
    // A main state names the kind too: the text follows it as it follows a probe answer.
    if (m_Unit.m_Type != m_ShownKind) {
        m_ShownKind = m_Unit.m_Type;
        update.kindText = true;
        update.list = true;
    }
    return update;
}

LiftDisplayUpdate CLiftDecoder::ApplyStateMessage(const CPack& pack)
{
    // The model's state path for this unit (reports become state messages there), with the
    // picture rule of the dialog on top.
    LiftDisplayUpdate update;
    CParDev* par = m_Unit.Par();
    if (par == nullptr)
        return update;
    const CDevState old = m_Unit.Current();
    update.list = ApplyThroughModel(pack);
    const bool quiet = par->IsQuiet();
    if (LinkOrCallDiffers(old, m_Unit.Current()) || quiet != par->m_QuietShown)
        update.picture = true;
    par->m_QuietShown = quiet;
    return update;
}

LiftDisplayUpdate CLiftDecoder::ApplyFloors(const CPack& pack)
{
    LiftDisplayUpdate update;
    CParDev* par = m_Unit.Par();
    if (par == nullptr)
        return update;
    const bus::CarStep step = bus::ApplyFloors(par->m_Car, bus::DecodeFloors(pack), m_Unit.StateFormat());
    if (!step.taken)
        return update;
    par->m_Car = step.car;
    update.floorText = step.changed.Has(bus::CarChange::Floor);
    update.picture = true;
    return update;
}

LiftDisplayUpdate CLiftDecoder::ApplyMainState(const CPack& pack)
{
    using bus::CarChange;
    LiftDisplayUpdate update;
    CParDev* par = m_Unit.Par();
    if (par == nullptr)
        return update;
    const bus::LiftMainState state = bus::DecodeMainState(pack);
    m_Unit.m_MainState = state.record;
    if (state.format > m_Unit.StateFormat())
        m_Unit.SetStateFormat(state.format);
    if (state.GivesKind()) {
        m_Unit.m_Type = state.type;
        m_Unit.m_SubType = state.subType;
    }
    const bus::CarStep step = bus::ApplyMainState(par->m_Car, state, par->m_TopFloor);
    par->m_Car = step.car;
    // The station message shows through IsQuiet; the other fields on the picture and the floor.
    const bool changed = step.changed.HasAny({CarChange::Voltage, CarChange::Mode, CarChange::FloorCount,
                                              CarChange::Floor, CarChange::Door, CarChange::Motion, CarChange::Load});
    const bool quiet = par->IsQuiet();
    if (changed || quiet != par->m_QuietShown) {
        update.floorText = true;
        update.picture = true;
        par->m_QuietShown = quiet;
    }
    if (!par->m_Subscribed.load())
        par->WakeAskThread(kMainStateWaitMs, true);
    return update;
}

} // namespace pocketa::lift
