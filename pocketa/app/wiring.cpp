#include "pocketa/app/wiring.h"

#include "pocketa/app/pocketa_app.h"
#include "pocketa/lift/driv_lift.h"
#include "pocketa/lift/state_images.h"
#include "pocketa/model/voice_gate.h"
#include "pocketa/twins/console_twins.h"

namespace pocketa::app {

void WireProgram(CPocketaApp& app)
{
    CUnitDialogRunner& runner = app.Runner();
    // The lift dialog (32777), the station console twin (32771) and the unit console twin
    // (32772): runner.SetFactory(command, factory). A command without a factory opens nothing.
    lift::LoadStateImageList(app.Core().m_LargeScreen);
    // The application's gate is the driver's voice starter already.
    lift::CVoiceGate& gate = app.Gate();
    lift::LiftTiming timing;
    timing.answerMs = app.Timing().voiceAnswerMs;
    timing.tickMs = app.Timing().voiceTickMs;
    timing.lampMs = app.Timing().form.lampMs;
    runner.SetFactory(kUnitControl, lift::MakeLiftDialogFactory(app.Core(), app.Voice(), gate, timing));

    pocketa::twins::TwinTiming twins;
    twins.console.lampMs = app.Timing().form.lampMs;
    runner.SetFactory(kStationConsole,
                      pocketa::twins::StationTwinFactory(app.Core().Disp(), app.Core().Queue(), app.Boxes(), twins));
    runner.SetFactory(kUnitConsole,
                      pocketa::twins::UnitTwinFactory(app.Core().Disp(), app.Core().Queue(), app.Boxes(), twins));
}

} // namespace pocketa::app
