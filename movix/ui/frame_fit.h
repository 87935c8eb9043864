#pragma once

// The main frame's placement rules, free of windows: the stored placement text and how the
// frame grows and shrinks to fit its lifts (falling back to smaller sizes when the screen
// is too small).

#include <optional>
#include <string>

#include "movix/ui/shaft_metrics.h"

// A frame rectangle with exclusive right and bottom edges.
struct FrameRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    bool operator==(const FrameRect&) const = default;
};

// "height,width,top,left": exactly four integers read as "%d,%d,%d,%d" reads them.
std::optional<FrameRect> ParseWindowPos(const std::string& text);
std::string FormatWindowPos(const FrameRect& frame);
// Without a stored placement: a 200-pixel column along the right edge, the screen's height.
FrameRect DefaultFramePlacement(int screenWidth, int screenHeight);

// Width the system allows a window at least (the view never fits narrower).
inline constexpr int kMinimumTrackWidth = 112;

struct FitInput {
    int lifts = 0;
    int rows = 0;         // rows the view needs
    ShaftMetrics metrics; // W and H of the last paint
    int minimumWidth = kMinimumTrackWidth;
    FrameRect frame; // the frame's normal rectangle
    int screenWidth = 0;
    int screenHeight = 0;
    FrameRect workArea; // the screen less its panels; empty: the whole screen
};

struct FitPlan {
    FrameRect frame;
    int sizeMode = 0;     // may have gone down
    bool changed = false; // placement or size mode changed: place the frame and repaint
};

// Nothing to do before the view has been painted once (W and H are not known yet). A frame
// the rules move or grow ends inside the work area: columns that do not fit then scroll.
FitPlan PlanFit(const FitInput& input);
