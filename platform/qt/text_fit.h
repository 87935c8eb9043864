#pragma once

// Texts of a window's labels and push buttons in the widgets drawn for them: the window's
// font is made smaller, a pixel at a time down to kSmallestTextPixels, until every text fits
// the room its widget gives it. A label still too narrow at the smallest size shows its text
// shortened with "…" and the whole text as its tooltip; a button keeps its text whole.

class QFont;
class QWidget;

namespace platform::qt {

// Smaller is not read on a handheld.
inline constexpr int kSmallestTextPixels = 9;

// The font's height in pixels, however its size was given.
int FontPixels(const QFont& font);

// The width a label's or push button's text may take in it; -1 for other widgets.
int TextRoom(const QWidget& widget);

// Fits the texts of the labels and push buttons below `window`; call once they are placed.
void FitTextsToWidgets(QWidget& window);

} // namespace platform::qt
