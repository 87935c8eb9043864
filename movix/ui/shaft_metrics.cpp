#include "movix/ui/shaft_metrics.h"

ShaftMetrics MetricsForSizeMode(int mode, const ShaftMetrics& previous) noexcept
{
    static constexpr int kCar[] = {32, 24, 12};
    static constexpr int kMode[] = {48, 32, 16};
    ShaftMetrics metrics = previous;
    if (mode >= 0 && mode <= 2) {
        metrics.sizeMode = mode;
        metrics.carIcon = kCar[mode];
        metrics.modeIcon = kMode[mode];
    }
    metrics.row = metrics.carIcon + 2;
    metrics.column = metrics.carIcon + 68;
    metrics.status = metrics.modeIcon;
    return metrics;
}
