#include "core/shell/drawn_icon.h"

#include <QPixmap>

namespace shell {

QIcon DrawnIcon(const std::function<void(QPainter& p, qreal s)>& draw)
{
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, size / 32.0);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace shell
