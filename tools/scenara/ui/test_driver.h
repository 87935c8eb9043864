#pragma once

// Test-only: the verbs of the main window's test-action script (core/app/test_hooks.h):
//   execute            press "Исполнить"
//   wait-idle          wait until no run goes on and "Исполнить" is enabled again
//   abort              press "Отменить"
//   screenshot <path>  save the window as a PNG
//   close              close the window
// Each step but the screenshot waits for the window to be shown; a step that gives up closes
// the window.

#include <string>
#include <vector>

class QDialog;

// Runs the script against the window; the runner goes with the window.
void StartScenaraTestDriver(QDialog& window, const std::vector<std::string>& actions);
