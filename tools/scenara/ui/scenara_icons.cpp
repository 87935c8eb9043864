#include "tools/scenara/ui/scenara_icons.h"

#include <QPainter>
#include <QPainterPath>

QIcon ScenaraIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 30), 1.5));
    p.setBrush(QColor(40, 110, 60));
    p.drawRoundedRect(QRectF(2, 4, 28, 18), 2, 2); // the station's display
    p.setPen(QColor(200, 255, 200));
    p.drawLine(6, 10, 22, 10);
    p.drawLine(6, 16, 18, 16);
    p.setPen(QPen(QColor(30, 30, 30), 1.5));
    p.setBrush(QColor(210, 210, 210));
    for (int k = 0; k < 3; ++k)
        p.drawRect(QRectF(4 + k * 9, 25, 6, 5)); // keys
    return QIcon(pixmap);
}

QPixmap ScenaraRunIcon(int n)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(235, 235, 210));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setBrush(QColor(40, 110, 60));
    p.setPen(Qt::NoPen);
    QPainterPath quarter;
    quarter.moveTo(16, 16);
    quarter.arcTo(QRectF(5, 5, 22, 22), 90 - 90 * (n % 4), -90);
    quarter.closeSubpath();
    p.drawPath(quarter);
    return pixmap;
}
