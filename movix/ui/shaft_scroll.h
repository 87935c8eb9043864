#pragma once

// The shaft view inside a horizontal scroll area: when the columns are wider than the frame
// the view scrolls, and an end of the scroll bar turns the alarm colour while a lift in alarm
// is out of sight on that side.

#include <QScrollArea>
#include <QScrollBar>

#include "movix/ui/lift_board.h"
#include "movix/ui/lift_look.h"
#include "movix/ui/shaft_painter.h"

class CMovixView;

namespace movix::ui {

// A horizontal scroll bar whose ends can show the alarm colour.
class AlarmScrollBar final : public QScrollBar {
    Q_OBJECT

public:
    explicit AlarmScrollBar(QWidget* parent = nullptr);
    void SetAlarms(look::SideAlarms alarms);
    look::SideAlarms Alarms() const noexcept { return m_Alarms; }
    // The part of the bar an alarm colours on each side.
    QRect EndRect(bool right) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    look::SideAlarms m_Alarms;
};

class ShaftScroll final : public QScrollArea {
    Q_OBJECT

public:
    ShaftScroll(CMovixView* view, CLiftBoard& board, ShaftAssets& assets, QWidget* parent = nullptr);

    // The view as wide as its columns need (at least the visible width), and the ends again.
    void UpdateContent();
    // Which ends show an alarm now, from the lifts' looks and the scroll position.
    void UpdateAlarms();
    AlarmScrollBar& Bar() noexcept { return *m_Bar; }

protected:
    bool viewportEvent(QEvent* event) override;
    // The wheel over the shafts (Shift+wheel too) moves the columns, as over the bar.
    void wheelEvent(QWheelEvent* event) override;

private:
    // The view as wide as the columns, at least as wide and as high as what shows of it.
    void SizeView();

    CLiftBoard& m_Board;
    ShaftAssets& m_Assets;
    AlarmScrollBar* m_Bar;
    int m_ContentWidth = 0;
};

} // namespace movix::ui
