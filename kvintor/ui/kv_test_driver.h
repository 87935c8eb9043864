#pragma once

// Test-only: the verbs of Kvintor's action files, played by the shared test-action runner
// against the topmost modal window (the main dialog or the tool dialog it runs):
//   type <object> <text>       the text into the combo box or edit of that object name
//   click <object>             press the button of that name once it is enabled
//   wait-text <object> <text>  until the button, edit or cell of that name shows the text
//                              (a front panel's lift-unit cell shows "linked" while its link
//                              lamp is on)
//   slot <n> <item>            the slot menu's item (its id) for slot n, once the slot is known
//   image <path>               the file the firmware window's open dialog will answer
//   screenshot <path>          the window as a PNG
//   close                      close the window

#include <string>
#include <vector>

class CKvintorDlg;

namespace kvintor::ui {

// Starts the script on the main dialog; a step that gives up rejects it.
void StartKvintorTestActions(CKvintorDlg& dialog, const std::vector<std::string>& actions);

} // namespace kvintor::ui
