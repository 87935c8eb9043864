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
    static const ConsoleTemplate layout{QSize(210, 129),
                                        GridPlaces(QRect(2, 2, 88, 60), QPoint(74, 66), QPoint(82, 66), 6,
                                                   {94, 123, 152, 181}, {2, 34, 66, 98}, QSize(28, 29)),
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
