#include "pocketa/ui/diagram_layout.h"

namespace pocketa::ui {

int DiagramStep(int total)
{
    long long power = 10;
    while (power < total)
        power *= 10;
    return static_cast<int>(power / 10);
}

DiagramLayout ComputeDiagram(int width, int height, const LiftCounters& c)
{
    DiagramLayout l;
    if (c.total <= 0)
        return l;
    l.empty = false;
    const double u = width / 234.0;
    const auto px = [](double v) { return static_cast<int>(v); };
    const double f = height - 50 * u;
    const int X = width / 5;
    l.zeroY = px(f + 5 * u);
    l.scaleTopY = px(5 * u);
    l.step = DiagramStep(c.total);
    l.top = (c.total + l.step - 1) / l.step * l.step;
    const double k = f / l.top;
    l.axisX = X - px(5 * u);
    for (int j = 0; j <= l.top / l.step; ++j) {
        const int v = j * l.step;
        const int y = px(l.zeroY - v * k);
        l.labels.push_back({v, QPoint(l.axisX - px(3 * u), y + px(4 * u)), y});
    }
    const int counts[3] = {c.total, c.faulty, c.noData};
    const QColor colours[3] = {QColor(0, 255, 255), QColor(255, 0, 0), QColor(192, 192, 192)};
    for (int i = 0; i < 3; ++i) {
        DiagramLayout::Bar b;
        b.count = counts[i];
        b.colour = colours[i];
        const int left = (i + 1) * X;
        const int right = (i + 2) * X - px(4 * u);
        const int topY = px(l.zeroY - counts[i] * k);
        b.rect = QRect(QPoint(left, topY), QPoint(right, l.zeroY));
        const int sqTop = px(f + 10 * u + i * 14 * u);
        b.legendSquare = QRect(QPoint(X, sqTop), QPoint(X + px(10 * u), px(f + 20 * u + i * 14 * u)));
        b.captionTopLeft = QPoint(X + px(10 * u) + px(4 * u), sqTop - px(2 * u));
        l.bars.push_back(b);
    }
    return l;
}

} // namespace pocketa::ui
