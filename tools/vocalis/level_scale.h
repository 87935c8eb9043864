#pragma once

// The geometry of the criterion scale: the area inside the control, the tick positions, the
// criterion's marker and its hit test, and the criterion a pointer position gives. The paint
// code and the mouse handlers use the same numbers.

namespace vocalis {

struct ScaleArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const noexcept { return right - left; }
};

inline constexpr int kScaleTicks = 20;
inline constexpr int kMarkerHalfWidth = 3;

// The control's rectangle shrunk by 5 pixels left, top and right and by 30 at the bottom.
ScaleArea AreaOf(int width, int height) noexcept;
// Tick i (0..20): left + i * width / 20.
int TickX(const ScaleArea& area, int tick) noexcept;
// The x of a percentage: left + percent * width / 100.
int PercentX(const ScaleArea& area, int percent) noexcept;
// The marker of a valid criterion spans [c - 3, c + 3] x [top, bottom].
bool HitsMarker(const ScaleArea& area, int criterion, bool valid, int x, int y) noexcept;
// (x - left) * 100 / width, limited to 1..100.
int CriterionAt(const ScaleArea& area, int x) noexcept;

} // namespace vocalis
