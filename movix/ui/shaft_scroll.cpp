#include "movix/ui/shaft_scroll.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWheelEvent>
#include <QStyleOptionSlider>

#include <algorithm>
#include <vector>

#include "movix/ui/movix_view.h"

namespace movix::ui {

AlarmScrollBar::AlarmScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("shaftScrollBar"));
}

void AlarmScrollBar::SetAlarms(look::SideAlarms alarms)
{
    if (alarms == m_Alarms) {
        return;
    }
    m_Alarms = alarms;
    update();
}

QRect AlarmScrollBar::EndRect(bool right) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    QRect arrow = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                          right ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine, this);
    // The arrow and two of its widths of the groove beside it (or three at the very end when
    // the style draws no arrows).
    const int side = height();
    const int reach = arrow.width() > 0 ? arrow.width() + 2 * side : 3 * side;
    return right ? QRect(width() - reach, 0, reach, side) : QRect(0, 0, reach, side);
}

void AlarmScrollBar::paintEvent(QPaintEvent* event)
{
    QScrollBar::paintEvent(event);
    if (!m_Alarms.left && !m_Alarms.right) {
        return;
    }
    QPainter p(this);
    // Translucent, so that the arrow stays visible on the alarm colour.
    QColor alarm = look::kAlarm;
    alarm.setAlpha(190);
    for (const bool right : {false, true}) {
        if (right ? m_Alarms.right : m_Alarms.left) {
            p.fillRect(EndRect(right), alarm);
        }
    }
}

ShaftScroll::ShaftScroll(CMovixView* view, CLiftBoard& board, ShaftAssets& assets, QWidget* parent)
    : QScrollArea(parent), m_Board(board), m_Assets(assets), m_Bar(new AlarmScrollBar(this))
{
    setObjectName(QStringLiteral("shaftScroll"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBar(m_Bar);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(view);
    connect(m_Bar, &QScrollBar::valueChanged, this, &ShaftScroll::UpdateAlarms);
    connect(m_Bar, &QScrollBar::rangeChanged, this, &ShaftScroll::UpdateAlarms);
}

void ShaftScroll::UpdateContent()
{
    m_ContentWidth = ContentWidth(m_Assets.metrics, m_Board.LiftCount());
    SizeView();
    UpdateAlarms();
}

void ShaftScroll::SizeView()
{
    const QSize shown = viewport()->size();
    widget()->resize(std::max(shown.width(), m_ContentWidth), shown.height());
}

bool ShaftScroll::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        SizeView();
        UpdateAlarms();
    }
    return QScrollArea::viewportEvent(event);
}

void ShaftScroll::wheelEvent(QWheelEvent* event)
{
    // Without this the wheel would go to the vertical bar, which is off.
    QCoreApplication::sendEvent(m_Bar, event);
}

void ShaftScroll::UpdateAlarms()
{
    std::vector<int> alarms;
    const int count = m_Board.LiftCount();
    for (int column = 0; column < count; ++column) {
        if (!m_Board.Look(column).normal) {
            alarms.push_back(column);
        }
    }
    m_Bar->SetAlarms(look::OutOfSightAlarms(m_Assets.metrics, alarms, m_Bar->value(), viewport()->width()));
}

} // namespace movix::ui
