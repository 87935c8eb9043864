#pragma once

// Painting of the shaft view in layers: the ground (plaster above, hatch below), then per
// lift the shaft, its mode tile, its car and its floor marks. One struct carries every
// paint parameter; the layers draw on any QPainter (the view, a picture for a test).

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include "movix/ui/lift_look.h"
#include "movix/ui/movix_icons.h"
#include "movix/ui/shaft_metrics.h"

struct ShaftPaint {
    ShaftMetrics metrics;
    int maxBase = 0;
    const CImageList* cars = nullptr;
    const CImageList* modes = nullptr;
    QPixmap ground;
    QFont nameFont;  // the lift name above a shaft
    QFont labelFont; // floor labels
    int dpiY = 96;   // of the device the fonts are for
    qreal pixelRatio = 1;
};

// The sizes and image lists of the current size mode, held by the application and shared
// by the view and the frame.
struct ShaftAssets {
    ShaftMetrics metrics = MetricsForSizeMode(0, {});
    CImageList cars;
    CImageList modes;
    QPixmap ground;

    // Sizes of mode 0, 1 or 2 (another mode keeps the sizes) and both lists drawn again.
    void SetSizeMode(int mode);
};

// Fonts of 4 mm (2 mm for labels in size mode 2) at the device's vertical resolution,
// Arial or a metric-compatible face.
QFont ShaftNameFont(int dpiY);
QFont FloorLabelFont(int dpiY, int sizeMode);

void PaintGround(QPainter& p, const ShaftPaint& paint);
void PaintShaft(QPainter& p, const ShaftPaint& paint, const LiftLook& lift);
void PaintStatusIcon(QPainter& p, const ShaftPaint& paint, const LiftLook& lift);
void PaintCar(QPainter& p, const ShaftPaint& paint, const LiftLook& lift);
void PaintFloorMarks(QPainter& p, const ShaftPaint& paint, const LiftLook& lift);
