#pragma once

// Places of the console controls in dialog units of a template, turned into pixels of the
// window: portrait and landscape templates, chosen by the window's shape.

#include <QRect>
#include <QSize>

#include <map>

struct ConsoleTemplate {
    QSize size;                  // in dialog units
    std::map<int, QRect> places; // control id -> x, y, width, height in dialog units
    bool keepAspect = false;     // scale both axes alike and centre (a template drawn for another shape)
};

// The console templates shared by both consoles: panel 1000, lamps 1014 and 1018, the 4 x 4 keys.
const ConsoleTemplate& PortraitConsoleTemplate();
// The lift-unit console's landscape template: the panel across the top, wide keys below.
const ConsoleTemplate& LandscapeUnitTemplate();
// The station console keeps its portrait places when the screen turns, scaled to fit.
const ConsoleTemplate& LandscapeStationTemplate();

// A template place in pixels of a window of that client size.
QRect PlaceInWindow(const ConsoleTemplate& layout, const QRect& place, QSize client);
// Landscape when the window is at least as wide as high.
inline bool IsLandscape(QSize client) { return client.width() >= client.height(); }

// The handheld screen sizes the consoles are drawn for.
inline constexpr QSize kPortraitScreen{240, 320};
inline constexpr QSize kLandscapeScreen{320, 240};
