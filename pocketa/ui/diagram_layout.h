#pragma once

// The geometry of the lift-count bar chart, apart from its painting so that it can be checked.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

namespace pocketa::ui {

struct LiftCounters {
    int total = 0;
    int faulty = 0;
    int calling = 0;
    int noData = 0;
};

struct DiagramLayout {
    struct Label {
        int value;
        QPoint rightBase; // right end of the text on its base line
        int tickY;
    };
    struct Bar {
        QRect rect; // from the zero line up to the count
        QColor colour;
        QRect legendSquare;
        QPoint captionTopLeft;
        int count;
    };
    bool empty = true; // nothing but the background (a total of 0)
    int step = 1;
    int top = 0;
    int axisX = 0;
    int zeroY = 0;
    int scaleTopY = 0;
    QVector<Label> labels;
    QVector<Bar> bars;
};

// The scale step for a total: 1 up to 10, 10 up to 100, 100 up to 1000, and so on.
int DiagramStep(int total);
DiagramLayout ComputeDiagram(int width, int height, const LiftCounters& counters);

} // namespace pocketa::ui
