#pragma once

// The bar chart of the lift counts: all lifts, faulty lifts, lifts whose state is unknown.
// It closes by itself after 10 s.

#include "pocketa/ui/diagram_layout.h"

#include <QAbstractButton>
#include <QDialog>
#include <QStringList>
#include <functional>

namespace pocketa::ui {

class CDiagramButton : public QAbstractButton {
    Q_OBJECT
public:
    using CounterSource = std::function<LiftCounters()>;
    CDiagramButton(CounterSource counters, QStringList captions, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CounterSource m_Counters;
    QStringList m_Captions;
};

class CDiagram : public QDialog {
    Q_OBJECT
public:
    // Captions: the three legend texts; empty takes the program's own.
    CDiagram(CDiagramButton::CounterSource counters, QWidget* parent = nullptr, int closeAfterMs = 10000,
             QStringList captions = {});
    CDiagramButton* Chart() const { return m_Chart; }

private:
    CDiagramButton* m_Chart;
};

} // namespace pocketa::ui
