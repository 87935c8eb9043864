#include "tools/vocalis/ui/level_ggs.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kAverage(0, 0, 255);
const QColor kMeasured(0, 128, 128);

// The cursor over the marker: a double arrow left and right.
QCursor MarkerCursor()
{
    static const QCursor cursor = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QPolygon arrow({QPoint(2, 16), QPoint(9, 9), QPoint(9, 13), QPoint(23, 13), QPoint(23, 9), QPoint(30, 16),
                              QPoint(23, 23), QPoint(23, 19), QPoint(9, 19), QPoint(9, 23)});
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::black);
        p.drawPolygon(arrow);
        p.end();
        return QCursor(pixmap, 16, 16);
    }();
    return cursor;
}

bool InPercentRange(int value) { return value >= 0 && value <= 100; }

} // namespace

CLevelGGS::CLevelGGS(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setObjectName(QStringLiteral("scale"));
}

void CLevelGGS::SetOwner(std::function<void(int criterion)> dragged) { m_Dragged = std::move(dragged); }

void CLevelGGS::SetValues(const Values& values)
{
    m_Values = values;
    if (!m_Values.valid)
        m_Dragging = false;
    update();
}

vocalis::ScaleArea CLevelGGS::Area() const { return vocalis::AreaOf(width(), height()); }

QSize CLevelGGS::sizeHint() const { return {420, 90}; }

void CLevelGGS::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const vocalis::ScaleArea a = Area();
    const QRect area(QPoint(a.left, a.top), QPoint(a.right - 1, a.bottom - 1));

    // Ticks and their labels below the area.
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(std::max(6, 300 * logicalDpiY() / 2540));
    p.setFont(font);
    p.setPen(Qt::black);
    for (int i = 0; i <= vocalis::kScaleTicks; ++i) {
        const int x = vocalis::TickX(a, i);
        p.drawLine(x, a.bottom, x, a.bottom + (i % 2 == 0 ? 10 : 5));
        if (i % 2 != 0)
            continue;
        // Turned a quarter, read from the bottom up, ending at the tick.
        p.save();
        p.translate(x + 3, a.bottom + 10);
        p.rotate(-90);
        const QString label = QString::number(i / 2 * 10);
        const int w = p.fontMetrics().horizontalAdvance(label);
        p.drawText(-w, 0, label);
        p.restore();
    }

    if (!m_Values.valid) {
        p.fillRect(area, kGrey);
        return;
    }
    const int c = vocalis::PercentX(a, m_Values.criterion);
    p.fillRect(QRect(QPoint(a.left, a.top), QPoint(c - 1, a.bottom - 1)), kRed);
    p.fillRect(QRect(QPoint(c, a.top), QPoint(a.right - 1, a.bottom - 1)), kGreen);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(
        QRect(QPoint(c - vocalis::kMarkerHalfWidth, a.top - 3), QPoint(c + vocalis::kMarkerHalfWidth, a.bottom + 3)));
    const auto frame = [&](int percent, const QColor& colour) {
        if (!InPercentRange(percent))
            return;
        const int x = vocalis::PercentX(a, percent);
        p.setPen(QPen(colour, 2));
        p.drawRect(QRect(QPoint(x - vocalis::kMarkerHalfWidth, a.top - 3),
                         QPoint(x + vocalis::kMarkerHalfWidth, a.bottom + 3)));
    };
    frame(m_Values.average, kAverage);
    frame(m_Values.measured, kMeasured);
}

void CLevelGGS::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton &&
        vocalis::HitsMarker(Area(), m_Values.criterion, m_Values.valid, at.x(), at.y())) {
        m_Dragging = true;
        grabMouse();
    }
}

void CLevelGGS::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (m_Dragging) {
        const int criterion = vocalis::CriterionAt(Area(), at.x());
        if (criterion != m_Values.criterion && m_Dragged)
            m_Dragged(criterion);
        return;
    }
    m_OverMarker = vocalis::HitsMarker(Area(), m_Values.criterion, m_Values.valid, at.x(), at.y());
    if (m_OverMarker)
        setCursor(MarkerCursor());
    else
        unsetCursor();
}

void CLevelGGS::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_Dragging) {
        m_Dragging = false;
        releaseMouse();
    }
}
