#include "pocketa/app/node_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace pocketa::app {

int NodeIconId(int kind) noexcept
{
    switch (kind) {
    case 20:
        return 133;
    case 30:
        return 130;
    case 40:
        return 132;
    case 50:
    case 60:
    case 61:
        return 134;
    case 70:
        return 131;
    case 80:
        return 139;
    default:
        return 0;
    }
}

namespace {

// Drawn on a 32-unit grid and scaled.
void DrawGroup(QPainter& p)
{
    // Three small houses: a group of sites.
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    const QColor walls[3] = {QColor(230, 190, 120), QColor(200, 220, 240), QColor(220, 230, 180)};
    const int xs[3] = {2, 11, 20};
    const int ys[3] = {14, 8, 14};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(walls[i]);
        p.drawRect(QRectF(xs[i], ys[i] + 6, 10, 10));
        p.setBrush(QColor(180, 40, 40));
        p.drawPolygon(
            QPolygonF({QPointF(xs[i] - 1, ys[i] + 6), QPointF(xs[i] + 5, ys[i]), QPointF(xs[i] + 11, ys[i] + 6)}));
    }
}

void DrawDistrict(QPainter& p)
{
    // A map sheet with a marker.
    p.setPen(QPen(QColor(40, 60, 40), 1.2));
    p.setBrush(QColor(190, 225, 170));
    p.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(11, 3), QPointF(21, 6), QPointF(30, 3), QPointF(30, 26),
                             QPointF(21, 29), QPointF(11, 26), QPointF(2, 29)}));
    p.setPen(QPen(QColor(120, 150, 110), 1));
    p.drawLine(QPointF(11, 3), QPointF(11, 26));
    p.drawLine(QPointF(21, 6), QPointF(21, 29));
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QRectF(13, 9, 6, 6));
    p.drawPolygon(QPolygonF({QPointF(13.5, 13), QPointF(16, 20), QPointF(18.5, 13)}));
}

void DrawBuilding(QPainter& p)
{
    // A tall block of flats.
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(QRectF(7, 2, 18, 28));
    p.setBrush(QColor(250, 230, 120));
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF(9.5 + col * 5.5, 4.5 + row * 5, 3.5, 3));
    p.setBrush(QColor(110, 70, 40));
    p.drawRect(QRectF(14, 26, 4, 4));
}

void DrawEntrance(QPainter& p)
{
    // A doorway with its canopy.
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.setBrush(QColor(225, 215, 195));
    p.drawRect(QRectF(4, 6, 24, 24));
    p.setBrush(QColor(90, 110, 160));
    p.drawPolygon(QPolygonF({QPointF(2, 10), QPointF(16, 3), QPointF(30, 10)}));
    p.setBrush(QColor(120, 80, 40));
    p.drawRect(QRectF(11, 14, 10, 16));
    p.setBrush(QColor(240, 200, 60));
    p.drawEllipse(QRectF(18, 21, 2, 2));
}

void DrawLiftUnit(QPainter& p)
{
    // A lift car in its shaft with the up and down arrows.
    p.setPen(QPen(QColor(30, 30, 30), 1.2));
    p.setBrush(QColor(170, 175, 185));
    p.drawRect(QRectF(3, 2, 26, 28));
    p.setBrush(QColor(60, 120, 200));
    p.drawRect(QRectF(7, 9, 12, 17));
    p.setPen(QPen(QColor(230, 230, 230), 1));
    p.drawLine(QPointF(13, 9.5), QPointF(13, 25.5));
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.drawLine(QPointF(13, 2), QPointF(13, 9));
    p.setBrush(QColor(20, 150, 40));
    p.drawPolygon(QPolygonF({QPointF(21, 12), QPointF(24, 7), QPointF(27, 12)}));
    p.setBrush(QColor(200, 40, 30));
    p.drawPolygon(QPolygonF({QPointF(21, 20), QPointF(24, 25), QPointF(27, 20)}));
}

void DrawOtherUnit(QPainter& p)
{
    // A control box with a display and keys.
    p.setPen(QPen(QColor(30, 30, 30), 1.2));
    p.setBrush(QColor(120, 125, 135));
    p.drawRoundedRect(QRectF(4, 3, 24, 26), 3, 3);
    p.setBrush(QColor(160, 220, 160));
    p.drawRect(QRectF(8, 7, 16, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 230, 230));
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF(8.5 + col * 5.5, 17 + row * 5, 4, 3));
}

} // namespace

QPixmap NodeIconPixmap(int id, int size)
{
    void (*draw)(QPainter&) = nullptr;
    switch (id) {
    case 133:
        draw = DrawGroup;
        break;
    case 130:
        draw = DrawDistrict;
        break;
    case 132:
        draw = DrawBuilding;
        break;
    case 134:
        draw = DrawEntrance;
        break;
    case 131:
        draw = DrawLiftUnit;
        break;
    case 139:
        draw = DrawOtherUnit;
        break;
    default:
        return {};
    }
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    draw(p);
    return pixmap;
}

} // namespace pocketa::app
