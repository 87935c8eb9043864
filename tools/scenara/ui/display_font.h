#pragma once

// The font of the station's display text (its rows of 16 characters must line up): the font
// asked for when the system has it fixed-pitch, else the system's fixed-pitch font in the
// same size and weight.

#include <QFont>

namespace scenara::ui {

QFont DisplayFont(QFont wanted);

} // namespace scenara::ui
