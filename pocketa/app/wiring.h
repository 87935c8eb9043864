#pragma once

// Where the unit dialogs, the voice gate and the call sound join the program.

namespace pocketa::app {

class CPocketaApp;

// Sets the runner's factories and the voice pieces on a started application.
void WireProgram(CPocketaApp& app);

} // namespace pocketa::app
