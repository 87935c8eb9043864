#include "pocketa/ui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace pocketa::ui {
namespace {

constexpr int kLargeIds[12] = {5202, 5203, 5204, 5205, 5206, 5207, 5208, 5209, 5210, 5211, 5212, 146};
constexpr int kSmallIds[12] = {151, 251, 168, 172, 165, 178, 156, 159, 192, 153, 236, 5168};

struct ClassLook {
    QColor fill;
    const char* glyph;
};

// Faults 2..8 share the red disc and carry their number; the others have their own sign.
ClassLook LookOf(int c)
{
    switch (c) {
    case 0:
        return {QColor(255, 200, 0), "☎"};
    case 1:
        return {QColor(255, 90, 0), "🔥"};
    case 9:
        return {QColor(150, 150, 150), "?"};
    case 10:
        return {QColor(40, 110, 220), "i"};
    case 11:
        return {QColor(40, 170, 60), "✓"};
    default:
        return {QColor(210, 20, 20), nullptr};
    }
}

} // namespace

int StateClassIconId(int stateClass, bool large)
{
    if (stateClass < 0 || stateClass > 11)
        return 0;
    return large ? kLargeIds[stateClass] : kSmallIds[stateClass];
}

QPixmap StateClassPixmap(int c, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    if (c < 0 || c > 11)
        return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const ClassLook look = LookOf(c);
    const qreal m = size / 16.0;
    const QRectF disc(m, m, size - 2 * m, size - 2 * m);
    p.setPen(QPen(look.fill.darker(160), qMax<qreal>(1, size / 24.0)));
    p.setBrush(look.fill);
    if (c == 1) {
        // A flame.
        QPainterPath flame;
        flame.moveTo(size * 0.5, m);
        flame.cubicTo(size * 0.95, size * 0.45, size * 0.85, size - m, size * 0.5, size - m);
        flame.cubicTo(size * 0.15, size - m, size * 0.05, size * 0.45, size * 0.5, m);
        p.drawPath(flame);
        p.setBrush(QColor(255, 220, 60));
        p.drawEllipse(QRectF(size * 0.36, size * 0.55, size * 0.28, size * 0.35));
        return pm;
    }
    if (c == 0) {
        // A bell.
        QPainterPath bell;
        bell.moveTo(size * 0.2, size * 0.75);
        bell.cubicTo(size * 0.25, size * 0.6, size * 0.22, size * 0.15, size * 0.5, size * 0.15);
        bell.cubicTo(size * 0.78, size * 0.15, size * 0.75, size * 0.6, size * 0.8, size * 0.75);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawEllipse(QRectF(size * 0.42, size * 0.75, size * 0.16, size * 0.16));
        return pm;
    }
    p.drawEllipse(disc);
    QFont f;
    f.setBold(true);
    f.setPixelSize(qMax(6, size * 5 / 8));
    p.setFont(f);
    p.setPen(Qt::white);
    const QString glyph = look.glyph ? QString::fromUtf8(look.glyph) : QString::number(c);
    p.drawText(disc, Qt::AlignCenter, c == 11 ? QStringLiteral("✓") : glyph);
    return pm;
}

QIcon ProgramIcon(int id)
{
    for (int c = 0; c < 12; ++c) {
        if (kLargeIds[c] == id)
            return QIcon(StateClassPixmap(c, 64));
        if (kSmallIds[c] == id)
            return QIcon(StateClassPixmap(c, 32));
    }
    return {};
}

} // namespace pocketa::ui
