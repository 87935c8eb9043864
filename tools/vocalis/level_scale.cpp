#include "tools/vocalis/level_scale.h"

#include <algorithm>

namespace vocalis {

ScaleArea AreaOf(int width, int height) noexcept { return {5, 5, width - 5, height - 30}; }

int TickX(const ScaleArea& area, int tick) noexcept { return area.left + tick * area.Width() / kScaleTicks; }

int PercentX(const ScaleArea& area, int percent) noexcept { return area.left + percent * area.Width() / 100; }

bool HitsMarker(const ScaleArea& area, int criterion, bool valid, int x, int y) noexcept
{
    if (!valid)
        return false;
    const int c = PercentX(area, criterion);
    return x >= c - kMarkerHalfWidth && x <= c + kMarkerHalfWidth && y >= area.top && y <= area.bottom;
}

int CriterionAt(const ScaleArea& area, int x) noexcept
{
    if (area.Width() <= 0)
        return 1;
    return std::clamp((x - area.left) * 100 / area.Width(), 1, 100);
}

} // namespace vocalis
