#pragma once

// Tests of the running monitor: the shaft view's context menu over one floor of a lift, as
// the right button opens it, with one of its commands triggered.

#include "movix/ui/lift_look.h"
#include "movix/ui/movix_app.h"

#include <QAction>
#include <QMenu>
#include <QStringList>

#include <optional>

namespace movix::ui::testing {

struct FloorMenu {
    QStringList texts;      // "-" for a separator
    bool triggered = false; // the command was there, enabled, and triggered
};

// Floor k (1 = lowest) of the lift in column `column`.
inline FloorMenu OpenFloorMenu(CMovixApp& app, int k, std::optional<int> command = std::nullopt, int column = 0)
{
    const ShaftMetrics& m = app.Assets().metrics;
    const LiftLook lift = app.Board().Look(column);
    const look::Column c = look::ColumnOf(m, app.Engine().MaxFloorBase(), lift);
    auto menu = app.Frame()->View().BuildMenu(QPoint(c.x0 + 5, look::RowTop(m, c, lift, k) + m.row / 2));
    FloorMenu result;
    for (QAction* action : menu->actions()) {
        result.texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (command.has_value() && action->data().toInt() == *command && action->isEnabled()) {
            action->trigger();
            result.triggered = true;
        }
    }
    return result;
}

} // namespace movix::ui::testing
