#pragma once

// A program icon drawn by code at 16, 32 and 48 pixels.

#include <QIcon>
#include <QPainter>

#include <functional>

namespace shell {

// `draw` paints a 32-pixel design scaled by `s` (size / 32) on a transparent square, with
// antialiasing.
QIcon DrawnIcon(const std::function<void(QPainter& p, qreal s)>& draw);

} // namespace shell
