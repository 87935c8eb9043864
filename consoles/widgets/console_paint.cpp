#include "consoles/widgets/console_paint.h"

#include <QFontMetrics>
#include <QPen>
#include <QPolygon>

#include <map>
#include <utility>

namespace console {

QColor FromColorRef(std::uint32_t colorRef)
{
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

int HorizontalDpi(const QPaintDevice* device)
{
    const int dpi = device != nullptr ? device->logicalDpiX() : 0;
    return dpi > 0 ? dpi : 96;
}

int FontCellHeight(int dpi, int hundredthsOfMm)
{
    return static_cast<int>(static_cast<std::int64_t>(dpi) * hundredthsOfMm / 2540);
}

namespace {

QFont BaseFont(const QString& face)
{
    QFont font(face);
    if (face.contains("Courier", Qt::CaseInsensitive)) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    } else {
        font.setStyleHint(QFont::SansSerif);
    }
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

QFont MakeCellFont(const QString& face, int cellHeight)
{
    // Fitting asks the font system several times; the widgets repaint often with the same
    // few sizes (GUI thread only).
    static std::map<std::pair<QString, int>, int> fitted;
    QFont font = BaseFont(face);
    const int cell = cellHeight > 0 ? cellHeight : 1;
    const auto key = std::make_pair(face, cell);
    auto it = fitted.find(key);
    if (it == fitted.end()) {
        int size = cell;
        for (; size > 1; --size) {
            font.setPixelSize(size);
            if (QFontMetrics(font).height() <= cell)
                break;
        }
        it = fitted.emplace(key, size).first;
    }
    font.setPixelSize(it->second);
    return font;
}

QFont MakeHandheldFont(const QString& face, int dpi, int hundredthsOfMm)
{
    return MakeCellFont(face, FontCellHeight(dpi, hundredthsOfMm));
}

QFont FitFontToWidth(QFont font, const QString& text, int width)
{
    constexpr int kSmallest = 6;
    if (QFontMetrics(font).horizontalAdvance(text) <= width)
        return font;
    int size = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    while (size > kSmallest) {
        --size;
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            break;
    }
    return font;
}

QFont TightenToWidth(QFont font, const QString& text, int width)
{
    constexpr qreal kStep = 0.25;
    for (qreal spacing = -kStep;
         QFontMetrics(font).horizontalAdvance(text) > width && spacing >= kTightestLetterSpacing - kStep / 2;
         spacing -= kStep)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

void DrawKeyEdge(QPainter& painter, const QRect& item, bool pressed)
{
    const int left = item.left();
    const int top = item.top();
    const int right = item.left() + item.width() - 1;
    const int bottom = item.top() + item.height() - 1;
    const QPolygon lowerRight({QPoint(left, bottom), QPoint(right, bottom), QPoint(right, top)});
    const QPolygon upperLeft({QPoint(left, bottom), QPoint(left, top), QPoint(right, top)});
    const QColor dark = FromColorRef(kBlack);
    const QColor light = FromColorRef(kWhite);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(pressed ? light : dark, 2));
    painter.drawPolyline(lowerRight);
    painter.setPen(QPen(pressed ? dark : light, 2));
    painter.drawPolyline(upperLeft);
    painter.restore();
}

void DrawCentred(QPainter& painter, int x, int baselineY, const QString& text)
{
    const int width = painter.fontMetrics().horizontalAdvance(text);
    painter.drawText(QPoint(x - width / 2, baselineY), text);
}

void DrawTopLeft(QPainter& painter, int x, int topY, const QString& text)
{
    painter.drawText(QPoint(x, topY + painter.fontMetrics().ascent()), text);
}

} // namespace console
