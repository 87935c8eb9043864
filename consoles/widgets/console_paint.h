#pragma once

// Drawing helpers of the handheld console widgets: colours given as 0x00BBGGRR values,
// fonts sized in hundredths of a millimetre from the screen's horizontal pixels per inch,
// the two-pen key edge and text placed by its centre and baseline.

#include <QColor>
#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QString>

#include <cstdint>

#include "platform/qt/text_fit.h"

namespace console {

// Colours of the consoles (0x00BBGGRR).
inline constexpr std::uint32_t kKeyFace = 0xF0F0F0;
inline constexpr std::uint32_t kBlue = 0xFF0000;
inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr std::uint32_t kSilver = 0xC0C0C0;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kLampOff = 0xDCDCDC;
// The captions of a key's second function while it is not shifted: dark enough to read on
// the key face.
inline constexpr std::uint32_t kDimCaption = 0x505050;

QColor FromColorRef(std::uint32_t colorRef);

// The dots per inch the fonts are sized from: the device's logical horizontal dpi, 96 when
// it gives none.
int HorizontalDpi(const QPaintDevice* device);

// Cell height in pixels of a font of N hundredths of a millimetre: dpi * N / 2540 in 64-bit
// integers, truncated.
int FontCellHeight(int dpi, int hundredthsOfMm);

// A bold font of that face whose line height (ascent + descent) is the largest that does
// not pass `cellHeight` pixels. "Arial" and "Courier New" fall back to a sans-serif and a
// fixed-pitch face when the system lacks them.
QFont MakeCellFont(const QString& face, int cellHeight);
// The same for N hundredths of a millimetre on a device of that dpi.
QFont MakeHandheldFont(const QString& face, int dpi, int hundredthsOfMm);

// A caption that does not fit its key at the smallest legible size wraps, and its lines share
// the key's height.
inline constexpr int kSmallestCaptionPixels = platform::qt::kSmallestTextPixels;

// The font made smaller, when it must be, until `text` takes at most `width` pixels (down to a
// pixel size of 6).
QFont FitFontToWidth(QFont font, const QString& text, int width);
// `font` with its letters set closer, by up to kTightestLetterSpacing, until `text` is no
// wider than `width`: a word that has no blank to wrap at keeps its legible size.
inline constexpr qreal kTightestLetterSpacing = -1.0; // pixels between letters; closer smudges them
QFont TightenToWidth(QFont font, const QString& text, int width);

// The raised (or, pressed, sunken) edge of a key: two 2-pixel polylines over the rectangle
// with its right and bottom each reduced by 1. Drawn last, over face and text.
void DrawKeyEdge(QPainter& painter, const QRect& item, bool pressed);

// Text centred on x with its baseline on y.
void DrawCentred(QPainter& painter, int x, int baselineY, const QString& text);
// Text with its left on x and its top on y.
void DrawTopLeft(QPainter& painter, int x, int topY, const QString& text);

} // namespace console
