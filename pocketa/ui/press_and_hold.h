#pragma once

// A press held still on a list or tree opens its menu, as a right click does: the press
// starts a timer, a move of more than a few pixels or the release stops it, and the timer's
// end (or the platform's own tap-and-hold gesture) calls the view's menu for that point.

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <functional>

class QAbstractScrollArea;

namespace pocketa::ui {

class PressAndHold final : public QObject {
public:
    // Delay of a hold before the menu opens.
    static constexpr int kHoldMs = 700;
    // A press that moves further than this is a drag, not a hold.
    static constexpr int kStillPixels = 8;

    // `open` gets the point in the viewport and on the screen. Child of the view.
    PressAndHold(QAbstractScrollArea& view, std::function<void(const QPoint&, const QPoint&)> open);

    // The hold's timer, for tests to fire instead of waiting it out.
    QTimer& Timer() noexcept { return m_Timer; }
    // A menu opened otherwise (a right click, a double tap): the hold is off.
    void Cancel() { m_Timer.stop(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractScrollArea& m_View;
    std::function<void(const QPoint&, const QPoint&)> m_Open;
    QTimer m_Timer;
    QPoint m_Pos;
    QPoint m_Global;
};

} // namespace pocketa::ui
