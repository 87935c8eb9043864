#pragma once

// Test-only: the verbs of the main window's test-action script (core/app/test_hooks.h):
//   wait-idle            until no job runs and both buttons are enabled
//   save | load          press the button (when it is enabled)
//   cancel               press the button of the running job ("Отменить")
//   wait-title <text>    until the title holds the text
//   wait-link-call       until the running job is inside a call to the server
//   screenshot <path>    the window as a PNG
//   close                close the window
// A step that gives up closes the window.

#include <string>
#include <vector>

class CSollixDlg;

// Runs the script against the window; the runner goes with the window.
void StartSollixTestDriver(CSollixDlg& dialog, const std::vector<std::string>& actions);
