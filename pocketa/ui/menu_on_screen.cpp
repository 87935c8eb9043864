#include "pocketa/ui/menu_on_screen.h"

#include "platform/qt/text_fit.h"

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace pocketa::ui {
namespace {

constexpr int kShortestLine = 40;

} // namespace

QPoint FitMenuToScreen(QMenu& menu, const QPoint& global, const QRect& area)
{
    menu.ensurePolished();
    QFont font = menu.font();
    for (int size = platform::qt::FontPixels(font);
         menu.sizeHint().width() > area.width() && size > platform::qt::kSmallestTextPixels;) {
        font.setPixelSize(--size);
        menu.setFont(font);
    }
    if (menu.sizeHint().width() > area.width()) {
        const QFontMetrics metrics(menu.font());
        int longest = 0;
        for (QAction* action : menu.actions())
            longest = std::max(longest, metrics.horizontalAdvance(action->text()));
        const int frame = menu.sizeHint().width() - longest;
        const int line = std::max(kShortestLine, area.width() - frame);
        for (QAction* action : menu.actions()) {
            if (metrics.horizontalAdvance(action->text()) <= line)
                continue;
            action->setToolTip(action->text());
            action->setText(metrics.elidedText(action->text(), Qt::ElideRight, line));
        }
        menu.setToolTipsVisible(true);
    }
    const QSize size = menu.sizeHint();
    int x = global.x();
    int y = global.y();
    if (x + size.width() > area.right() + 1)
        x = global.x() - size.width();
    if (y + size.height() > area.bottom() + 1)
        y = global.y() - size.height();
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return {x, y};
}

void PopupOnScreen(QMenu& menu, const QPoint& global)
{
    QScreen* screen = QGuiApplication::screenAt(global);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(global, QSize(1, 1));
    menu.popup(FitMenuToScreen(menu, global, area));
}

} // namespace pocketa::ui
