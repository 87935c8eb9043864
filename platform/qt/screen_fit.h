#pragma once

// Handheld windows on the screen they are shown on: drawn for a fixed size (240 x 320), they
// take the whole room of a handheld screen of either shape, and keep their size on a larger
// screen; either way the window with its frame lies on the screen.

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform::qt {

// The screen the handheld windows are drawn for (portrait).
inline constexpr QSize kHandheldScreen{240, 320};

// The client size for `room` (the screen's available area less the window frame): the room
// itself on a screen no larger than twice `designed` in each direction of its shape, else
// `designed`, made smaller where the room is.
QSize HandheldClientSize(QSize room, QSize designed);

// The top left of the frame so that a frame of `frame` size lies inside `area` (its top
// left first when it cannot).
QPoint PlaceOnScreen(const QRect& frame, const QRect& area);

// How a window takes a handheld screen: the whole room (HandheldClientSize), or its designed
// size made smaller where the room is (a dialog).
enum class ScreenFill { Room, DesignedAtMost };

// Sizes a shown top-level window for its screen and moves its frame onto the screen; a window
// of fixed size keeps a fixed size. Call again when the frame is known (after the window
// manager took it): the call does nothing once size and place are right.
void FitWindowToScreen(QWidget& window, QSize designed, ScreenFill fill = ScreenFill::Room);

// Fits the window so each time it is shown or moved (the frame is known only once the window
// manager took it); the fitter is a child of the window and replaces one set before.
void KeepOnHandheldScreen(QWidget& window, QSize designed, ScreenFill fill = ScreenFill::Room);

} // namespace platform::qt
