#pragma once

// The start-up of both console programs: program folder, logs (unit console only), the
// driver, the connection dialog, then the console until it closes, then the driver's stop.
// The driver's events reach the open console on the GUI thread; a lost link shows
// "Связь прервалась" and closes the console.
//
// Settings for installs and tests, all from the environment:
//   ZORV_HANDHELD_FOLDER  the program folder (else the executable's, or the user's data folder)
//   ZORV_KEY_BASE_FILE    the installation's key base (a 0600 file of 32 hex digits)
// Test hooks (none is set for a user), read only with ZORV_TEST_HOOKS=1:
//   ZORV_TEST_BOX_ANSWERS / ZORV_TEST_BOX_RECORD  boxes answered from and written to files
//   ZORV_TEST_ACTIONS / ZORV_HANDHELD_RECORD      a script of steps run against the windows
//                         and what they saw (console_test_driver.h)
//   ZORV_CONSOLE_TIMING   "tick,probe,keepalive,exit,answer" in milliseconds

#include <functional>
#include <memory>

#include "consoles/common/console_driver.h"
#include "consoles/common/ui/console_dlg.h"

struct ConsoleProgramInfo {
    const char* name;
    ConsoleVariant variant;
    bool logs;
    std::function<std::unique_ptr<CConsoleDlg>(IConsoleLink&, CMessageBoxService&, ConsoleTiming)> makeConsole;
};

int RunConsoleProgram(const ConsoleProgramInfo& program, int argc, char** argv);
