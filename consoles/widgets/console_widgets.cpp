#include "consoles/widgets/console_widgets.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <utility>

using console::FromColorRef;
using console::TextItem;

namespace {

const QString kArial = QStringLiteral("Arial");
const QString kCourier = QStringLiteral("Courier New");

TextItem Centred(QString text, int x, int y, std::uint32_t colour = console::kBlack, const QString& face = {},
                 int size = 0)
{
    TextItem item;
    item.text = std::move(text);
    item.x = x;
    item.y = y;
    item.anchor = TextItem::Anchor::CentreBaseline;
    item.face = face;
    item.hundredthsOfMm = size;
    item.colour = colour;
    return item;
}

// Room for a caption inside the key's two-pixel edges.
constexpr int kCaptionMargin = 3;

QFont ItemFont(const QWidget& widget, const TextItem& item)
{
    const QFont font = item.face.isEmpty()
        ? widget.font()
        : console::MakeHandheldFont(item.face, console::HorizontalDpi(&widget), item.hundredthsOfMm);
    return console::FitFontToWidth(font, item.text, widget.width() - 2 * kCaptionMargin);
}

int PixelsOf(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height(); }

// A caption as drawn: its line, font, colour and rectangle in the key.
struct PlacedText {
    QString text;
    QFont font;
    std::uint32_t colour = console::kBlack;
    QRect rect;
};

QRect RectOf(const QFont& font, const TextItem& item)
{
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(item.text);
    int left = item.x;
    int top = item.y - metrics.ascent();
    if (item.anchor == TextItem::Anchor::CentreBaseline)
        left = item.x - w / 2;
    else if (item.anchor == TextItem::Anchor::TopLeft)
        top = item.y;
    return {left, top, w, metrics.height()};
}

// A caption too wide for its key even at the smallest legible size, split at the blank that
// leaves the longer half shortest; itself when it has none.
std::vector<QString> WrapCaption(const QString& text, const QFont& font, int room)
{
    if (QFontMetrics(font).horizontalAdvance(text) <= room)
        return {text};
    int best = -1;
    int bestWidth = 0;
    for (int i = text.indexOf(' '); i > 0; i = text.indexOf(' ', i + 1)) {
        const int w = std::max(QFontMetrics(font).horizontalAdvance(text.left(i)),
                               QFontMetrics(font).horizontalAdvance(text.mid(i + 1)));
        if (best < 0 || w < bestWidth) {
            best = i;
            bestWidth = w;
        }
    }
    if (best < 0)
        return {text};
    return {text.left(best), text.mid(best + 1)};
}

// Where the key's captions are drawn. They stay where the layout puts them while they fit
// the key apart from one another; else (a key lower than drawn for, a caption wrapped) the
// lines are stacked evenly over the key's height in their order, made smaller where they
// must but never below the smallest legible size.
std::vector<PlacedText> PlaceCaptions(const QWidget& widget, const std::vector<TextItem>& items)
{
    const int room = widget.width() - 2 * kCaptionMargin;
    std::vector<PlacedText> placed;
    std::vector<TextItem> lines;
    bool wrapped = false;
    for (const TextItem& item : items) {
        if (item.text.isEmpty())
            continue;
        QFont font = ItemFont(widget, item);
        if (PixelsOf(font) < console::kSmallestCaptionPixels)
            font.setPixelSize(console::kSmallestCaptionPixels);
        const std::vector<QString> parts = WrapCaption(item.text, font, room);
        wrapped = wrapped || parts.size() > 1;
        for (const QString& part : parts) {
            TextItem line = item;
            line.text = part;
            QFont fitted = part == item.text ? font : console::FitFontToWidth(font, part, room);
            if (PixelsOf(fitted) < console::kSmallestCaptionPixels)
                fitted.setPixelSize(console::kSmallestCaptionPixels);
            fitted = console::TightenToWidth(fitted, part, room);
            lines.push_back(line);
            placed.push_back({part, fitted, item.colour, RectOf(fitted, line)});
        }
    }
    const int top = kCaptionMargin - 1;
    const int bottom = widget.height() - kCaptionMargin + 1;
    bool apart = !wrapped;
    for (std::size_t i = 0; apart && i < placed.size(); ++i) {
        apart = placed[i].rect.top() >= top && placed[i].rect.bottom() < bottom;
        for (std::size_t j = 0; apart && j < i; ++j)
            apart = !placed[i].rect.intersects(placed[j].rect);
    }
    if (apart || placed.empty())
        return placed;
    const auto total = [&] {
        int sum = 0;
        for (const PlacedText& p : placed)
            sum += QFontMetrics(p.font).height();
        return sum;
    };
    // Too many lines for a low key: two lines of one caption (one colour, one below the other)
    // share a line where both fit its width.
    for (std::size_t i = 0; i + 1 < placed.size() && total() > bottom - top;) {
        PlacedText& upper = placed[i];
        const PlacedText& lower = placed[i + 1];
        const QString joined = upper.text + ' ' + lower.text;
        QFont font = PixelsOf(upper.font) <= PixelsOf(lower.font) ? upper.font : lower.font;
        font = console::FitFontToWidth(font, joined, room);
        if (upper.colour != lower.colour || lines[i].y >= lines[i + 1].y || lines[i].x != lines[i + 1].x ||
            PixelsOf(font) < console::kSmallestCaptionPixels || QFontMetrics(font).horizontalAdvance(joined) > room) {
            ++i;
            continue;
        }
        upper.text = joined;
        upper.font = font;
        placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    // Top to bottom as the layout has them; a line that shares its place keeps its order.
    std::vector<std::size_t> order(placed.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a].y < lines[b].y; });
    for (bool shrunk = true; total() > bottom - top && shrunk;) {
        shrunk = false;
        for (PlacedText& p : placed)
            if (PixelsOf(p.font) > console::kSmallestCaptionPixels) {
                p.font.setPixelSize(PixelsOf(p.font) - 1);
                shrunk = true;
            }
    }
    const int gap = std::max(0, (bottom - top - total()) / static_cast<int>(placed.size() + 1));
    int y = top + gap;
    for (std::size_t k : order) {
        PlacedText& p = placed[k];
        const QFontMetrics metrics(p.font);
        const int w = metrics.horizontalAdvance(p.text);
        p.rect = QRect(lines[k].x - w / 2, y, w, metrics.height());
        y += metrics.height() + gap;
    }
    return placed;
}

void DrawItems(QPainter& painter, const QWidget& widget, const std::vector<TextItem>& items)
{
    for (const PlacedText& p : PlaceCaptions(widget, items)) {
        painter.setFont(p.font);
        painter.setPen(FromColorRef(p.colour));
        painter.drawText(QPoint(p.rect.left(), p.rect.top() + QFontMetrics(p.font).ascent()), p.text);
    }
}

} // namespace

// --- CConsoleKey ------------------------------------------------------------------------

CConsoleKey::CConsoleKey(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

void CConsoleKey::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_Pressed = true;
    QAbstractButton::mousePressEvent(e);
}

void CConsoleKey::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_Pressed = false;
    QAbstractButton::mouseReleaseEvent(e);
}

std::vector<QRect> CConsoleKey::CaptionRects() const
{
    std::vector<QRect> rects;
    for (const PlacedText& p : PlaceCaptions(*this, TextLayout(width(), height())))
        rects.push_back(p.rect);
    return rects;
}

std::vector<int> CConsoleKey::CaptionPixels() const
{
    std::vector<int> pixels;
    for (const PlacedText& p : PlaceCaptions(*this, TextLayout(width(), height())))
        pixels.push_back(PixelsOf(p.font));
    return pixels;
}

void CConsoleKey::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect item = rect();
    painter.fillRect(item, FromColorRef(FaceColour()));
    DrawItems(painter, *this, TextLayout(item.width(), item.height()));
    console::DrawKeyEdge(painter, item, m_Pressed);
}

// --- Keys -------------------------------------------------------------------------------

CFuncSvt::CFuncSvt(QString label, QWidget* parent) : CConsoleKey(parent), m_Label(std::move(label)) { }

std::vector<TextItem> CFuncSvt::TextLayout(int width, int height) const
{
    return {Centred(m_Label, width / 2, height / 2)};
}

CFuncTool::CFuncTool(QString line1, QString line2, QString line3, QWidget* parent)
    : CConsoleKey(parent), m_Line1(std::move(line1)), m_Line2(std::move(line2)), m_Line3(std::move(line3))
{
}

std::vector<TextItem> CFuncTool::TextLayout(int width, int height) const
{
    const int x = width / 2;
    auto line = [&](const QString& text, int y) { return Centred(text, x, y, console::kBlack, kArial, 300); };
    if (!m_Line3.isEmpty())
        return {line(m_Line1, (4 * height) / 10), line(m_Line2, (6 * height) / 10), line(m_Line3, (8 * height) / 10)};
    if (!m_Line2.isEmpty())
        return {line(m_Line1, (5 * height) / 10), line(m_Line2, (7 * height) / 10)};
    return {line(m_Line1, height / 2)};
}

CShiftSvt::CShiftSvt(QWidget* parent) : CConsoleKey(parent) { }

std::vector<TextItem> CShiftSvt::TextLayout(int, int) const { return {}; }

void CShiftSvt::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect item = rect();
    painter.fillRect(item, FromColorRef(console::kBlue));
    painter.fillRect(QRect(item.left(), item.top(), item.width(), item.height() / 2), FromColorRef(console::kKeyFace));
    console::DrawKeyEdge(painter, item, IsPressed());
}

CShiftTool::CShiftTool(QWidget* parent) : CConsoleKey(parent) { }

std::vector<TextItem> CShiftTool::TextLayout(int width, int height) const
{
    const int fontHeight = console::FontCellHeight(console::HorizontalDpi(this), 640);
    return {Centred(QStringLiteral("F"), width / 2, height / 2 + fontHeight / 4, console::kBlack, kArial, 640)};
}

CTwoFuncSvt::CTwoFuncSvt(QString caption, QString shifted1, QString shifted2, QWidget* parent)
    : CConsoleKey(parent), m_Caption(std::move(caption)), m_Shifted1(std::move(shifted1)),
      m_Shifted2(std::move(shifted2))
{
}

void CTwoFuncSvt::SetShift(bool shifted)
{
    m_Shifted = shifted;
    update();
}

std::vector<TextItem> CTwoFuncSvt::TextLayout(int width, int height) const
{
    const int x = width / 2;
    const std::uint32_t dim = m_Shifted ? console::kWhite : console::kDimCaption;
    std::vector<TextItem> items{Centred(m_Caption, x, (3 * height) / 10)};
    if (!m_Shifted2.isEmpty()) {
        items.push_back(Centred(m_Shifted1, x, (6 * height) / 10, dim));
        items.push_back(Centred(m_Shifted2, x, (9 * height) / 10, dim));
    } else {
        items.push_back(Centred(m_Shifted1, x, (9 * height) / 10, dim));
    }
    return items;
}

CTwoFuncTool::CTwoFuncTool(QString plain1, QString plain2, QString shifted1, QString shifted2, QWidget* parent)
    : CConsoleKey(parent)
{
    SetCaptions(std::move(plain1), std::move(plain2), std::move(shifted1), std::move(shifted2));
}

void CTwoFuncTool::SetShift(bool shifted)
{
    m_Shifted = shifted;
    update();
}

void CTwoFuncTool::SetCaptions(QString plain1, QString plain2, QString shifted1, QString shifted2)
{
    m_Plain1 = std::move(plain1);
    m_Plain2 = std::move(plain2);
    m_Shifted1 = std::move(shifted1);
    m_Shifted2 = std::move(shifted2);
}

std::vector<TextItem> CTwoFuncTool::TextLayout(int width, int height) const
{
    const int x = width / 2;
    const std::uint32_t dim = m_Shifted ? console::kWhite : console::kDimCaption;
    std::vector<TextItem> items;
    if (!m_Plain2.isEmpty()) {
        items.push_back(Centred(m_Plain1, x, (3 * height) / 10, console::kBlack, kArial, 280));
        items.push_back(Centred(m_Plain2, x, (5 * height) / 10, console::kBlack, kArial, 280));
    } else {
        items.push_back(Centred(m_Plain1, x, (4 * height) / 10, console::kBlack, kArial, 512));
    }
    if (!m_Shifted2.isEmpty()) {
        items.push_back(Centred(m_Shifted1, x, (7 * height) / 10, dim, kArial, 280));
        items.push_back(Centred(m_Shifted2, x, (9 * height) / 10, dim, kArial, 280));
    } else {
        items.push_back(Centred(m_Shifted1, x, (9 * height) / 10, dim, kArial, 280));
    }
    return items;
}

// --- Lamps and the counter button -------------------------------------------------------

CIndicator::CIndicator(std::uint32_t onColour, QWidget* parent) : QWidget(parent), m_OnColour(onColour) { }

void CIndicator::On()
{
    m_Lit = true;
    update();
}

void CIndicator::Off()
{
    m_Lit = false;
    update();
}

void CIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), FromColorRef(m_Lit ? m_OnColour : m_OffColour));
}

CTextButton::CTextButton(QWidget* parent) : QAbstractButton(parent) { }

void CTextButton::SetCount(int count)
{
    if (count == m_Count)
        return;
    m_Count = count;
    update();
}

void CTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect item = rect();
    const int height = item.height();
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    painter.setBrush(palette().brush(QPalette::Button));
    painter.drawRoundedRect(item.adjusted(0, 0, -1, -1), 4, 4);
    painter.drawText(QPoint(item.left() + 5, height / 2), QString::number(m_Count));
    if (m_Count > 0) {
        const QColor red = FromColorRef(console::kRed);
        const int right = item.left() + item.width();
        const int bottom = item.top() + height;
        painter.setPen(QPen(red, 1));
        painter.setBrush(red);
        painter.drawPolygon(QPolygon({QPoint(right - height - 4, item.top() + 4), QPoint(right - 4, item.top() + 4),
                                      QPoint(right - height / 2 - 4, bottom - 4)}));
    }
}

// --- CDisplay ---------------------------------------------------------------------------

CDisplay::CDisplay(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The platform erases the panel before it paints; the panel draws no background.
    setAutoFillBackground(true);
}

void CDisplay::SetText(const QString& line1, const QString& line2)
{
    m_Line1 = line1;
    m_Line2 = line2;
    // The button's own text is not drawn; it tells the panel's lines to readers of the screen.
    setText(line1 + '|' + line2);
    update();
    emit Changed();
}

void CDisplay::SetChannelMode(bool on)
{
    if (on == m_ChannelMode)
        return;
    m_ChannelMode = on;
    if (on) {
        m_History.fill(0);
        m_Line2.clear();
    }
    update();
    emit Changed();
}

void CDisplay::SetChannelLetter(char letter)
{
    if (letter == m_Letter)
        return;
    m_Letter = letter;
    m_History.fill(0);
    emit Changed();
}

void CDisplay::AddChannelSample(std::uint32_t mask)
{
    std::copy_backward(m_History.begin(), m_History.end() - 1, m_History.end());
    m_History[0] = mask;
    update();
}

void CDisplay::NextChannel() { m_Selected = m_Selected >= kChannels ? 1 : m_Selected + 1; }

void CDisplay::PrevChannel() { m_Selected = m_Selected <= 1 ? kChannels : m_Selected - 1; }

void CDisplay::EnterChannelDigit(int digit)
{
    const int channel = m_Selected * 10 + digit;
    m_Selected = channel > kChannels ? digit : channel;
}

CDisplay::ChannelGeometry CDisplay::GeometryFor(int width, int height)
{
    const int span = (8 * width) / 10;
    return {width - span, span / 32, (2 * height) / 27};
}

int CDisplay::ChannelAt(int x, int width)
{
    const int pitch = ((8 * width) / 10) / 32;
    if (pitch <= 0)
        return 1;
    const int margin = width - (8 * width) / 10;
    const int index = (x - margin / 2 + pitch / 3) / pitch;
    return std::clamp(index, 0, kChannels - 1) + 1;
}

void CDisplay::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (at.y() > height() / 3)
        m_Selected = ChannelAt(at.x(), width());
    QAbstractButton::mousePressEvent(e);
}

void CDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(TextFont());
    painter.setPen(FromColorRef(console::kBlack));
    if (m_ChannelMode)
        PaintChannels(painter);
    else
        PaintText(painter);
}

QFont CDisplay::TextFont() const
{
    const int dpi = console::HorizontalDpi(this);
    if (width() != m_TextFontWidth || height() != m_TextFontHeight || dpi != m_TextFontDpi) {
        m_TextFont = console::FitFontToWidth(console::MakeHandheldFont(kCourier, dpi, 670),
                                             QString(kColumns, QChar('0')), width());
        // Two lines, each in its half of a low panel.
        int pixels = m_TextFont.pixelSize() > 0 ? m_TextFont.pixelSize() : QFontMetrics(m_TextFont).height();
        while (QFontMetrics(m_TextFont).height() > height() / 2 && pixels > console::kSmallestCaptionPixels)
            m_TextFont.setPixelSize(--pixels);
        m_TextFontWidth = width();
        m_TextFontHeight = height();
        m_TextFontDpi = dpi;
    }
    return m_TextFont;
}

void CDisplay::PaintText(QPainter& painter) const
{
    if (!m_Line1.isEmpty())
        console::DrawTopLeft(painter, 0, 0, m_Line1);
    if (!m_Line2.isEmpty())
        console::DrawTopLeft(painter, 0, height() / 2, m_Line2);
}

void CDisplay::PaintChannels(QPainter& painter) const
{
    const int w = width();
    const int h = height();
    const ChannelGeometry g = GeometryFor(w, h);
    // The panel's last visible row stands for the rectangle's bottom edge.
    const int bottom = h - 1;
    painter.save();
    painter.setPen(QPen(FromColorRef(console::kBlack), std::max(1, g.pitch / 2), Qt::SolidLine, Qt::FlatCap));

    console::DrawTopLeft(painter, 0, -2, QString("%1: %2").arg(QChar(m_Letter)).arg(m_Selected));
    console::DrawTopLeft(painter, 5, (2 * h) / 3, QStringLiteral("1"));
    console::DrawTopLeft(painter, w - g.margin / 2 - 10, (2 * h) / 3, QStringLiteral("32"));

    const int base = bottom - g.band - 3;
    for (int k = 1; k <= kChannels; ++k) {
        const int x = g.ColumnX(k);
        painter.drawLine(x, bottom, x, k == m_Selected ? bottom - (g.band + 2) : bottom - 2);
        int run = -1;
        for (int i = 0; i <= kHistory; ++i) {
            const bool set = i < kHistory && ((m_History[static_cast<std::size_t>(i)] >> (k - 1)) & 1u) != 0;
            if (set && run < 0)
                run = i;
            if (!set && run >= 0) {
                painter.drawLine(x, base - run * g.band, x, base - i * g.band);
                run = -1;
            }
        }
    }
    painter.restore();
}
