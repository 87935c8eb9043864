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
}

LiftDisplayUpdate CLiftDecoder::ApplyPack(const CPack& pack)
{
    LiftDisplayUpdate update;
    const LiftPackOutcome out = m_Model.ApplyPack(pack, &m_Unit);
    if (out.device == &m_Unit)
        if (CParDev* par = m_Unit.Par())
            update = Show(out, *par);
    // The kind an identification or a main state names: the text follows it.
    if (m_Unit.m_Type != m_ShownKind) {
        m_ShownKind = m_Unit.m_Type;
        update.kindText = true;
        update.list = true;
    }
    return update;
}

LiftDisplayUpdate CLiftDecoder::Show(const LiftPackOutcome& out, CParDev& par)
{
    using bus::CarChange;
    LiftDisplayUpdate update;
    const bus::UnitStep& step = out.step;
    switch (out.sub) {
    case bus::DeviceSubCommand::Floors:
        if (step.carTaken) {
            update.floorText = step.car.Has(CarChange::Floor);
            update.picture = true;
        }
        break;
    case bus::DeviceSubCommand::MainState: {
        // The station message shows through IsQuiet; the other fields on the picture and the floor.
        const bool changed = step.car.HasAny({CarChange::Voltage, CarChange::Mode, CarChange::FloorCount,
                                              CarChange::Floor, CarChange::Door, CarChange::Motion, CarChange::Load});
        const bool quiet = par.IsQuiet();
        if (changed || quiet != par.m_DrawnNormal) {
            update.floorText = true;
            update.picture = true;
            par.m_DrawnNormal = quiet;
        }
        if (!par.m_Subscribed.load())
            par.WakeAskThread(kMainStateWaitMs, true);
        break;
    }
    case bus::DeviceSubCommand::StateRecord: {
        update.list = out.changed;
        const bool quiet = par.IsQuiet();
        if (LinkOrCallDiffers(out.recordBefore, m_Unit.Current()) || quiet != par.m_DrawnNormal)
            update.picture = true;
        par.m_DrawnNormal = quiet;
        break;
    }
    case bus::DeviceSubCommand::StationMessage:
    case bus::DeviceSubCommand::Restart:
        update.list = true;
        break;
    case bus::DeviceSubCommand::Identification:
    case bus::DeviceSubCommand::Unknown:
        break;
    }
    return update;
}

} // namespace pocketa::lift
