#pragma once

// The two windowed modes: the mini window (-m) and the main window; each runs modally and
// gives the program's exit code.

#include "tools/scenara/scenara_app.h"

#include <functional>

class QDialog;

// Called with the window once it exists, before it runs (the test driver hooks in here).
int RunScenaraWindow(scenara::CScenaraApp& app, const std::function<void(QDialog&)>& created = {});
