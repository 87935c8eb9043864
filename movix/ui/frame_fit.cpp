#include "movix/ui/frame_fit.h"

#include <algorithm>
#include <cstdio>

std::optional<FrameRect> ParseWindowPos(const std::string& text)
{
    int height = 0, width = 0, top = 0, left = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &height, &width, &top, &left) != 4) {
        return std::nullopt;
    }
    return FrameRect{left, top, left + width, top + height};
}

std::string FormatWindowPos(const FrameRect& frame)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", frame.Height(), frame.Width(), frame.top, frame.left);
    return text;
}

FrameRect DefaultFramePlacement(int screenWidth, int screenHeight)
{
    return FrameRect{screenWidth - 200, 0, screenWidth, screenHeight};
}

namespace {

int NeededWidth(const FitInput& in, const ShaftMetrics& m)
{
    return std::max(ContentWidth(m, in.lifts), in.minimumWidth);
}

int NeededHeight(const FitInput& in, const ShaftMetrics& m) { return in.rows * m.row + m.status + 40; }

// Steps the size mode down while `needed` does not fit `room`; true when it changed.
template <typename Needed> bool FallBack(ShaftMetrics& m, int room, Needed needed)
{
    const int before = m.sizeMode;
    if (needed(m) < room) {
        return false;
    }
    if (m.sizeMode == 0) {
        m = MetricsForSizeMode(1, m);
        if (needed(m) >= room) {
            m = MetricsForSizeMode(2, m);
        }
    } else if (m.sizeMode == 1) {
        m = MetricsForSizeMode(2, m);
    }
    return m.sizeMode != before;
}

// Moves the span [low, high) inside [lowest, highest), cutting it when it is longer.
void KeepInside(int& low, int& high, int lowest, int highest)
{
    if (high - low > highest - lowest) {
        low = lowest;
        high = highest;
    } else if (low < lowest) {
        high += lowest - low;
        low = lowest;
    } else if (high > highest) {
        low -= high - highest;
        high = highest;
    }
}

} // namespace

FitPlan PlanFit(const FitInput& in)
{
    FitPlan plan;
    plan.frame = in.frame;
    plan.sizeMode = in.metrics.sizeMode;
    if (!in.metrics.viewReady) {
        return plan;
    }
    ShaftMetrics m = in.metrics;
    const int dW = NeededWidth(in, m) - m.W;
    const int dH = NeededHeight(in, m) - m.H;
    if (dW == 0 && dH <= 0) {
        return plan;
    }
    FrameRect& f = plan.frame;
    const int SW = in.screenWidth;
    const int SH = in.screenHeight;
    const FrameRect area = in.workArea.Width() > 0 && in.workArea.Height() > 0 ? in.workArea : FrameRect{0, 0, SW, SH};
    bool changed = false;

    if (dW > 0) {
        // After a change of size mode the frame moves by what the new sizes need.
        const bool fellBack = FallBack(m, SW, [&in](const ShaftMetrics& x) { return NeededWidth(in, x); });
        changed |= fellBack;
        const int move = fellBack ? NeededWidth(in, m) - m.W : dW;
        if (move < 0) {
            f.left -= move;
        } else if (NeededWidth(in, m) < SW && move > 0) {
            if (SW - f.right - 1 > 0 && SW - f.right - 1 >= move) {
                f.right += move;
                changed = true;
            } else if (f.left >= move) {
                f.left -= move;
                changed = true;
            } else if (f.left > 0) {
                f.left = 0;
                changed = true;
            }
        }
        // Wider than the screen even in the smallest size: the frame stays where it was and
        // the view scrolls.
    } else if (dW < 0) {
        f.left -= dW;
        changed = true;
    }

    if (dH > 0) {
        const bool fellBack = FallBack(m, SH, [&in](const ShaftMetrics& x) { return NeededHeight(in, x); });
        changed |= fellBack;
        const int move = fellBack ? NeededHeight(in, m) - m.H : dH;
        if (NeededHeight(in, m) < SH && move > 0) {
            if (SH - f.bottom - 1 > 0 && SH - f.bottom - 1 >= move) {
                f.bottom += move;
                changed = true;
            } else if (f.top >= move) {
                f.top -= move;
                changed = true;
            } else if (f.top > 0) {
                f.top = 0;
                changed = true;
            }
        }
    }
    if (changed) {
        KeepInside(f.left, f.right, area.left, area.right);
        KeepInside(f.top, f.bottom, area.top, area.bottom);
    }
    plan.sizeMode = m.sizeMode;
    plan.changed = changed;
    return plan;
}
