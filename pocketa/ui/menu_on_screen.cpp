#include "pocketa/ui/menu_on_screen.h"

#include "platform/qt/text_fit.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QWidgetAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace pocketa::ui {
namespace {

constexpr int kShortestLine = 40;
// Room the menu's own frame takes on each side.
constexpr int kMenuFrame = 4;

// A menu line too long for the screen: its whole text wrapped in two or more lines, standing
// in for the action it triggers (which stays in the menu, hidden).
class WrappedItem final : public QLabel {
public:
    WrappedItem(QAction& action, int width, QMenu& menu) : QLabel(action.text(), &menu), m_Action(action), m_Menu(menu)
    {
        setObjectName(QStringLiteral("wrappedMenuItem"));
        setWordWrap(true);
        setFont(menu.font());
        setMargin(kMargin);
        setStyleSheet(
            QStringLiteral("QLabel:hover { background: palette(highlight); color: palette(highlighted-text); }"));
        setFixedWidth(width);
        setFixedHeight(heightForWidth(width));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (!rect().contains(event->position().toPoint()))
            return;
        m_Menu.close();
        m_Action.trigger();
    }

private:
    static constexpr int kMargin = 3;
    QAction& m_Action;
    QMenu& m_Menu;
};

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
            if (!action->isVisible() || metrics.horizontalAdvance(action->text()) <= line)
                continue;
            auto* wrapped = new QWidgetAction(&menu);
            wrapped->setText(action->text());
            wrapped->setDefaultWidget(
                new WrappedItem(*action, std::max(kShortestLine, area.width() - 2 * kMenuFrame), menu));
            menu.insertAction(action, wrapped);
            action->setVisible(false);
        }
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
