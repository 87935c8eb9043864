#include "movix/ui/shaft_painter.h"

#include <QFontMetrics>
#include <QPolygon>

namespace {

QFont ArialFont(int pixels, int weight)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif, QFont::PreferOutline);
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(std::max(6, pixels));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

int MillimetresToPixels(int hundredths, int dpiY) { return (hundredths * dpiY + 1270) / 2540; }

struct MarkShape {
    int d;       // label offset below the row top
    int a, b, e; // up triangle
    int g, h;    // down triangle
};

MarkShape ShapeOf(int sizeMode)
{
    switch (sizeMode) {
    case 1:
        return {6, 10, 6, 7, 15, 21};
    case 2:
        return {4, 8, 5, 5, 7, 11};
    default:
        return {10, 14, 8, 9, 15, 23};
    }
}

} // namespace

void ShaftAssets::SetSizeMode(int mode)
{
    metrics = MetricsForSizeMode(mode, metrics);
    cars = BuildCarImages(metrics.carIcon);
    modes = BuildModeImages(metrics.modeIcon);
    if (ground.isNull()) {
        ground = DrawGroundTexture();
    }
}

QFont ShaftNameFont(int dpiY) { return ArialFont(MillimetresToPixels(400, dpiY), 800); }

QFont FloorLabelFont(int dpiY, int sizeMode)
{
    return ArialFont(MillimetresToPixels(sizeMode == 2 ? 200 : 400, dpiY), 400);
}

void PaintGround(QPainter& p, const ShaftPaint& paint)
{
    const ShaftMetrics& m = paint.metrics;
    const int g = look::GroundLine(m, paint.maxBase);
    if (g > 0) {
        p.fillRect(QRect(0, 0, m.W, g), paint.ground.isNull() ? QBrush(QColor(214, 212, 207)) : QBrush(paint.ground));
    }
    if (g < m.H) {
        const QRect below(0, std::max(0, g), m.W, m.H - std::max(0, g));
        p.fillRect(below, Qt::white);
        // Qt::BDiagPattern rises from left to right.
        p.fillRect(below, QBrush(Qt::black, Qt::BDiagPattern));
    }
}

void PaintShaft(QPainter& p, const ShaftPaint& paint, const LiftLook& lift)
{
    const ShaftMetrics& m = paint.metrics;
    const look::Column c = look::ColumnOf(m, paint.maxBase, lift);
    p.save();
    p.setPen(QPen(Qt::black, 3));
    p.setBrush(look::ColumnColour(lift));
    p.drawRoundedRect(QRect(c.x0, c.top, c.right - c.x0, m.row * lift.floors + 10), 3, 3);
    p.setFont(paint.nameFont);
    p.setPen(Qt::black);
    const QFontMetrics fm(paint.nameFont);
    p.drawText(QPoint(c.x0, c.top - 16 + fm.ascent()), QString::fromStdString(lift.name));
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    for (int j = 1; j < lift.floors; ++j) {
        const int y = c.top + j * m.row;
        p.drawLine(c.x0, y, c.right + 20, y);
    }
    p.restore();
}

void PaintStatusIcon(QPainter& p, const ShaftPaint& paint, const LiftLook& lift)
{
    if (paint.modes == nullptr || paint.modes->Count() == 0) {
        return;
    }
    const int index = std::min(look::ModeTileIndex(lift), paint.modes->Count() - 1);
    p.drawPixmap(look::TileRect(paint.metrics, lift).topLeft(), paint.modes->At(index));
}

void PaintCar(QPainter& p, const ShaftPaint& paint, const LiftLook& lift)
{
    if (paint.cars == nullptr) {
        return;
    }
    const int index = paint.cars->IndexOf(look::CarIconId(lift));
    if (index < 0) {
        return;
    }
    const int floor = std::clamp(lift.current, 1, std::max(1, lift.floors));
    const QRect rect = look::CarRect(paint.metrics, paint.maxBase, lift, floor, lift.floors);
    p.drawPixmap(rect.topLeft(), paint.cars->At(index));
}

void PaintFloorMarks(QPainter& p, const ShaftPaint& paint, const LiftLook& lift)
{
    const ShaftMetrics& m = paint.metrics;
    const look::Column c = look::ColumnOf(m, paint.maxBase, lift);
    const MarkShape s = ShapeOf(m.sizeMode);
    const QColor column = look::ColumnColour(lift);
    const QFontMetrics fm(paint.labelFont);
    p.save();
    p.setFont(paint.labelFont);
    for (int k = 1; k <= lift.floors; ++k) {
        const int f = k - 1;
        const int y = look::RowTop(m, c, lift, k) + s.d;
        const bool call = look::HasCall(lift, f);
        const QString label = QString::fromStdString(look::FloorLabel(lift, k));
        const QRect box(c.right + 2, y, fm.horizontalAdvance(label), fm.height());
        p.fillRect(box, call ? look::kRegistered : look::kForbidden);
        p.setPen(call ? look::kCallText : QColor(Qt::black));
        p.drawText(QPoint(box.left(), y + fm.ascent()), label);

        if (lift.permissions) {
            const QColor up = look::MaskPermits(lift.callsUp, f) ? look::kPermitted : look::kForbidden;
            p.setPen(up);
            p.setBrush(up);
            p.drawPolygon(
                QPolygon({QPoint(c.right + 2, y - 1), QPoint(c.right + s.a, y - 1), QPoint(c.right + s.b, y - s.e)}));
            const QColor down = look::MaskPermits(lift.callsDown, f) ? look::kPermitted : look::kForbidden;
            p.setPen(down);
            p.setBrush(down);
            p.drawPolygon(QPolygon(
                {QPoint(c.right + 2, y + s.g), QPoint(c.right + s.a, y + s.g), QPoint(c.right + s.b, y + s.h)}));
        }

        QColor order = column;
        switch (look::OrderMarkOf(lift, f)) {
        case look::OrderMark::Registered:
            order = look::kRegistered;
            break;
        case look::OrderMark::Permitted:
            order = look::kPermitted;
            break;
        case look::OrderMark::Hidden:
            break;
        }
        p.setPen(order);
        p.setBrush(order);
        const QRect circle = m.sizeMode == 2 ? QRect(QPoint(c.x0 + 3, y), QPoint(c.x0 + 10, y + 7))
                                             : QRect(QPoint(c.x0 + 3, y + 3), QPoint(c.x0 + 12, y + 12));
        p.drawEllipse(circle);
    }
    p.restore();
}
