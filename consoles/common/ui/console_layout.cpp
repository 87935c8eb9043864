#include "consoles/common/ui/console_layout.h"

#include "consoles/common/console_protocol.h"

#include <algorithm>

namespace {

std::map<int, QRect> GridPlaces(QRect panel, QPoint lamp1, QPoint lamp2, int lampSize, const int (&columns)[4],
                                const int (&rows)[4], QSize key)
{
    std::map<int, QRect> places{{1000, panel},
                                {1014, QRect(lamp1, QSize(lampSize, lampSize))},
                                {1018, QRect(lamp2, QSize(lampSize, lampSize))}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            places[kConsoleKeyGrid[r][c]] = QRect(QPoint(columns[c], rows[r]), key);
    return places;
}

} // namespace

const ConsoleTemplate& PortraitConsoleTemplate()
{
    static const ConsoleTemplate layout{QSize(160, 165),
                                        GridPlaces(QRect(2, 0, 156, 36), QPoint(140, 38), QPoint(148, 38), 6,
                                                   {5, 43, 81, 119}, {46, 76, 106, 136}, QSize(36, 28)),
                                        false};
    return layout;
}

const ConsoleTemplate& LandscapeUnitTemplate()
{
    // The panel across the top, the keys as wide as the screen lets them be: beside a panel
    // that shows 16 characters a line they would be too narrow for their captions.
    static const ConsoleTemplate layout{QSize(210, 129),
                                        GridPlaces(QRect(2, 2, 186, 24), QPoint(192, 4), QPoint(201, 4), 6,
                                                   {2, 54, 106, 158}, {29, 54, 79, 104}, QSize(50, 24)),
                                        false};
    return layout;
}

const ConsoleTemplate& LandscapeStationTemplate()
{
    static const ConsoleTemplate layout{PortraitConsoleTemplate().size, PortraitConsoleTemplate().places, true};
    return layout;
}

QRect PlaceInWindow(const ConsoleTemplate& layout, const QRect& place, QSize client)
{
    double sx = double(client.width()) / layout.size.width();
    double sy = double(client.height()) / layout.size.height();
    double ox = 0;
    double oy = 0;
    if (layout.keepAspect) {
        sx = sy = std::min(sx, sy);
        ox = (client.width() - layout.size.width() * sx) / 2;
        oy = (client.height() - layout.size.height() * sy) / 2;
    }
    const int left = int(ox + place.x() * sx);
    const int top = int(oy + place.y() * sy);
    const int right = int(ox + (place.x() + place.width()) * sx);
    const int bottom = int(oy + (place.y() + place.height()) * sy);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}
