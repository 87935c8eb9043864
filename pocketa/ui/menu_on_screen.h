#pragma once

// A popup menu kept on the screen of a small handheld: too wide, its font gets smaller, down
// to the smallest legible size, and then its longest lines are wrapped (an item of two or
// more lines stands in for each, triggering its action); it opens to the left of or above the
// point when it would pass the screen's right or bottom edge.

#include <QMenu>
#include <QPoint>
#include <QRect>

namespace pocketa::ui {

// Makes the menu fit `area` and returns the top left it opens at for `global`.
QPoint FitMenuToScreen(QMenu& menu, const QPoint& global, const QRect& area);
// The same on the screen that holds the point, then opens the menu there.
void PopupOnScreen(QMenu& menu, const QPoint& global);

} // namespace pocketa::ui
