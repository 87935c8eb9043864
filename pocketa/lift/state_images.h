#pragma once

// The car pictures of the lift dialog: 33 images of one size for the whole process (64 px on
// a large screen, else 32 px), drawn by the program, and the rule that picks one from the
// door, motion and load of a unit.

#include "core/bus/lift_main_state.h"

#include <QPixmap>
#include <vector>

namespace pocketa::lift {

inline constexpr int kStateImageCount = 33;

// Load: 0 empty, 1 light, 2 loaded, 3 overloaded.
int SelectStateImage(bus::Door door, bus::Motion motion, int load) noexcept;

// The icon id of image k: the 32-pixel table (5142, 5131, 5130, 5132, 5133, 5134, 5139, 5140,
// then 5143..5167) or the 64-pixel one (5169..5201); 0 outside 0..32.
int StateImageIconId(int k, bool large) noexcept;

// Draws image k at the given size (square, opaque).
QPixmap DrawStatePicture(int k, int size);

// Rebuilds the process's list at 64 px when `large`, else 32 px.
void LoadStateImageList(bool large);
// The list (built at 32 px on first use when nobody loaded it).
const std::vector<QPixmap>& StateImageList();
// Side of the images in the list.
int StateImageSize();

} // namespace pocketa::lift
