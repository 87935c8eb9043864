#pragma once

// Test-only: the verbs of the main window's test-action script:
//   wait <field>=<value>  until the window's state shows that value (fields as in "state")
//   state <path>          appends the window's state as one line:
//                         criterion=..|measured=..|average=..|attempts=..|enabled=0/1|check=0/1|
//                         read=0/1|measure=0/1|save=0/1|valid=0/1|pending=0/1|title=..
//   read | measure | save press the button (once it is enabled)
//   check | uncheck       click the check box (once it can be used and is not so already)
//   drag <percent>        press the mouse on the scale's marker, move to the percent, release
//   screenshot <path>     the window as a PNG
//   close                 close the window
// Steps run through the test-action runner (core/app/test_hooks.h); a step that gives up
// closes the window.

#include <string>
#include <vector>

class CVocalisDlg;

// The window's state as the "state" action writes it.
std::string VocalisStateLine(const CVocalisDlg& dialog);

// Runs the script against the window; the runner goes with the window.
void StartVocalisTestDriver(CVocalisDlg& dialog, const std::vector<std::string>& actions);
