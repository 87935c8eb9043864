#pragma once

// The program's own icon drawings, keyed by the icon ids the windows name.

#include <QIcon>
#include <QPixmap>

namespace pocketa::ui {

// The picture of a lift state class 0..11 (0 dispatcher call, 1 fire, 2-8 faults, 9 no data
// or link, 10 information, 11 nothing), square of the given size.
QPixmap StateClassPixmap(int stateClass, int size);
// The icon id of a class: the 64-pixel table (5202-5212, 146) or the 32-pixel one (151, 251,
// 168, 172, 165, 178, 156, 159, 192, 153, 236, 5168).
int StateClassIconId(int stateClass, bool large);
// An icon by its id; a null icon for an id the program does not draw.
QIcon ProgramIcon(int id);

} // namespace pocketa::ui
