#include "pocketa/app/wiring.h"

#include "pocketa/app/pocketa_app.h"

namespace pocketa::app {

void WireProgram(CPocketaApp& app)
{
    CUnitDialogRunner& runner = app.Runner();
    // The lift dialog (32777), the station console twin (32771) and the unit console twin
    // (32772): runner.SetFactory(command, factory). A command without a factory opens nothing.
    (void)runner;
}

} // namespace pocketa::app
