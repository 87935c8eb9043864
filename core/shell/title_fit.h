#pragma once

// Window widths that leave a window's whole title readable in a window manager's title bar.

#include <QString>

class QWidget;

namespace shell {

// The width a title bar needs for `title`: the text in the title bar's font (window managers
// draw it bold) or the application's, whichever is wider, and room for the window manager's
// icon and buttons around it.
int TitleBarWidth(const QString& title);

// Widens `window` (its minimum and, when narrower, its size) to TitleBarWidth of its title.
void FitWidthToTitle(QWidget& window);

// FitWidthToTitle now, whenever the title changes and whenever the window is laid out again.
void KeepTitleReadable(QWidget& window);

} // namespace shell
