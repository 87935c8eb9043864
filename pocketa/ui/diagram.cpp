#include "pocketa/ui/diagram.h"

#include "platform/qt/screen_fit.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace pocketa::ui {

CDiagramButton::CDiagramButton(CounterSource counters, QStringList captions, QWidget* parent)
    : QAbstractButton(parent), m_Counters(std::move(counters)), m_Captions(std::move(captions))
{
    setObjectName("1025");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CDiagramButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const LiftCounters c = m_Counters ? m_Counters() : LiftCounters{};
    const DiagramLayout l = ComputeDiagram(width(), height(), c);
    if (l.empty)
        return;
    const QColor ink = palette().color(QPalette::Text);
    p.setPen(QPen(ink, 1));
    p.drawLine(l.axisX, l.zeroY, l.axisX, l.scaleTopY);
    const QFontMetrics fm(font());
    const int tick = l.axisX - (l.labels.isEmpty() ? l.axisX : l.labels.front().rightBase.x());
    for (const auto& label : l.labels) {
        const QString text = QString::number(label.value);
        p.drawText(label.rightBase.x() - fm.horizontalAdvance(text), label.rightBase.y(), text);
        p.drawLine(l.axisX, label.tickY, l.axisX - tick, label.tickY);
    }
    for (int i = 0; i < l.bars.size(); ++i) {
        const auto& b = l.bars[i];
        p.setBrush(b.colour);
        p.drawRect(b.rect.adjusted(0, 0, -1, -1));
        p.drawRect(b.legendSquare.adjusted(0, 0, -1, -1));
        if (i < m_Captions.size())
            p.drawText(b.captionTopLeft.x(), b.captionTopLeft.y() + fm.ascent(), m_Captions[i]);
    }
}

CDiagram::CDiagram(CDiagramButton::CounterSource counters, QWidget* parent, int closeAfterMs, QStringList captions)
    : QDialog(parent)
{
    setObjectName("145");
    if (captions.isEmpty())
        captions = {QStringLiteral("Всего лифтов"), QStringLiteral("Неисправных"),
                    QStringLiteral("Состояние неизвестно")};
    m_Chart = new CDiagramButton(std::move(counters), captions, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_Chart);
    // A tap on the chart closes it, as the dialog's OK would.
    connect(m_Chart, &QAbstractButton::clicked, this, &QDialog::accept);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &QDialog::close);
    timer->start(closeAfterMs);
    platform::qt::KeepOnHandheldScreen(*this, platform::qt::kHandheldScreen);
}

} // namespace pocketa::ui
