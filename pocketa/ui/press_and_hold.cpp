#include "pocketa/ui/press_and_hold.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QTapAndHoldGesture>

namespace pocketa::ui {

PressAndHold::PressAndHold(QAbstractScrollArea& view, std::function<void(const QPoint&, const QPoint&)> open)
    : QObject(&view), m_View(view), m_Open(std::move(open))
{
    m_Timer.setSingleShot(true);
    m_Timer.setInterval(kHoldMs);
    connect(&m_Timer, &QTimer::timeout, this, [this] { m_Open(m_Pos, m_Global); });
    view.viewport()->installEventFilter(this);
    view.installEventFilter(this);
    view.grabGesture(Qt::TapAndHoldGesture);
}

bool PressAndHold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_View.viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_Pos = mouse->position().toPoint();
                m_Global = mouse->globalPosition().toPoint();
                m_Timer.start();
            } else {
                m_Timer.stop();
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_Timer.isActive() &&
                (static_cast<QMouseEvent*>(event)->position().toPoint() - m_Pos).manhattanLength() > kStillPixels)
                m_Timer.stop();
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
        case QEvent::Leave:
            m_Timer.stop();
            break;
        default:
            break;
        }
        return false;
    }
    if (watched == &m_View && event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        auto* hold = static_cast<QTapAndHoldGesture*>(gestures->gesture(Qt::TapAndHoldGesture));
        if (hold != nullptr && hold->state() == Qt::GestureFinished) {
            m_Timer.stop();
            // The held press may have opened the menu already.
            if (QApplication::activePopupWidget() == nullptr) {
                const QPoint global = hold->position().toPoint();
                m_Open(m_View.viewport()->mapFromGlobal(global), global);
            }
            return true;
        }
    }
    return false;
}

} // namespace pocketa::ui
