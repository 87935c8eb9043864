#include "movix/ui/column_layers.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace movix::ui {

ColumnLayers::Key ColumnLayers::KeyOf(const ShaftPaint& paint, const LiftLook& lift)
{
    const ShaftMetrics& m = paint.metrics;
    Key key;
    key.sizeMode = m.sizeMode;
    key.row = m.row;
    key.column = m.column;
    key.height = m.H;
    key.status = m.status;
    key.maxBase = paint.maxBase;
    key.dpiY = paint.dpiY;
    key.pixelRatio = paint.pixelRatio;
    key.floors = lift.floors;
    key.base = lift.base;
    key.normal = lift.normal;
    key.permissions = lift.permissions;
    key.name = lift.name;
    key.floorNames = lift.floorNames;
    key.floorBits = lift.floorBits;
    key.callsUp = lift.callsUp;
    key.callsDown = lift.callsDown;
    key.orders = lift.orders;
    return key;
}

void ColumnLayers::Draw(Entry& entry, const ShaftPaint& paint, const LiftLook& lift)
{
    const ShaftMetrics& m = paint.metrics;
    LiftLook first = lift;
    first.column = 0; // drawn for the first column, shifted to the lift's own
    const look::Column c = look::ColumnOf(m, paint.maxBase, first);
    // What the shaft and its marks can cover: the name above, the floor lines 20 beyond the
    // shaft, the labels right of it.
    int right = c.right + 24;
    right =
        std::max(right, c.x0 + QFontMetrics(paint.nameFont).horizontalAdvance(QString::fromStdString(lift.name)) + 4);
    const QFontMetrics labels(paint.labelFont);
    for (int k = 1; k <= first.floors; ++k) {
        right =
            std::max(right, c.right + 4 + labels.horizontalAdvance(QString::fromStdString(look::FloorLabel(first, k))));
    }
    const int top = std::max(0, c.top - 20);
    const int bottom = std::min(m.H, c.top + m.row * first.floors + 30);
    entry.offset = QPoint(0, top);
    entry.pixmap = QPixmap();
    if (bottom <= top) {
        return;
    }
    entry.pixmap = QPixmap(QSize(right, bottom - top) * paint.pixelRatio);
    entry.pixmap.setDevicePixelRatio(paint.pixelRatio);
    entry.pixmap.fill(Qt::transparent);
    QPainter p(&entry.pixmap);
    p.translate(0, -top);
    PaintShaft(p, paint, first);
    PaintFloorMarks(p, paint, first);
}

ColumnLayers::Layer ColumnLayers::For(const ShaftPaint& paint, const LiftLook& lift)
{
    Key key = KeyOf(paint, lift);
    auto [it, added] = m_Layers.try_emplace(lift.id);
    Entry& entry = it->second;
    if (added || !(entry.key == key)) {
        Draw(entry, paint, lift);
        entry.key = std::move(key);
        ++m_Draws;
        KeepWithinBudget(lift.id);
    }
    entry.used = ++m_Clock;
    return {entry.offset + QPoint(lift.column * paint.metrics.column, 0), entry.pixmap};
}

void ColumnLayers::KeepWithinBudget(int keep)
{
    const auto bytes = [](const Entry& e) {
        return static_cast<std::int64_t>(e.pixmap.width()) * e.pixmap.height() * 4;
    };
    std::int64_t total = 0;
    for (const auto& [id, entry] : m_Layers) {
        total += bytes(entry);
    }
    if (total <= kBudgetBytes) {
        return;
    }
    std::vector<std::pair<std::uint64_t, int>> byAge;
    for (const auto& [id, entry] : m_Layers) {
        if (id != keep) {
            byAge.emplace_back(entry.used, id);
        }
    }
    std::sort(byAge.begin(), byAge.end());
    for (const auto& [used, id] : byAge) {
        if (total <= kBudgetBytes) {
            break;
        }
        total -= bytes(m_Layers.at(id));
        m_Layers.erase(id);
    }
}

} // namespace movix::ui
