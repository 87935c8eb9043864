#pragma once

// The start-up of Pocketa as a program. Settings for installs and tests, from the environment:
//   ZORV_HANDHELD_FOLDER  the program folder (else the executable's, or the user's data folder)
//   ZORV_KEY_BASE_FILE    the installation's key base (a 0600 file of 32 hex digits)
// Test hooks, only with ZORV_TEST_HOOKS=1:
//   ZORV_TEST_BOX_ANSWERS / ZORV_TEST_BOX_RECORD  boxes answered from and written to files
//   ZORV_TEST_ACTIONS / ZORV_HANDHELD_RECORD      a script run against the windows
//   ZORV_POCKETA_TIMING   "name=ms,..." (see ParseTiming)
//   ZORV_POCKETA_AUDIO    "fake" or "fake:FILE": sound without a card (FILE: raw capture)

namespace pocketa::app {

int RunPocketa(int argc, char** argv);

} // namespace pocketa::app
