#include "movix/ui/movix_icons.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr std::array<int, 38> kCarIds = {5142, 5131, 5130, 5132, 5133, 5134, 5135, 5136, 5137, 5138, 5139, 5140, 5141,
                                         5143, 5144, 5145, 5146, 5147, 5148, 5149, 5150, 5151, 5152, 5153, 5154, 5155,
                                         5156, 5157, 5158, 5159, 5160, 5161, 5162, 5163, 5164, 5165, 5166, 5167};
constexpr std::array<int, 17> kModeIds = {5174, 5175, 5176, 5177, 5178, 5179, 5180, 5181, 5182,
                                          5183, 5184, 5185, 5186, 5187, 5188, 5189, 5193};

const QColor kCabin(236, 236, 228);
const QColor kLit(255, 244, 190);
const QColor kFrame(40, 40, 40);
const QColor kDoorPanel(78, 118, 168);
const QColor kAlarmRed(210, 24, 24);
const QColor kArrow(255, 214, 0);

enum class Door { Closed, Open, Opening, Closing };
enum class Move { None, Moving, Up, Down };

struct CarPicture {
    Door door = Door::Closed;
    Move move = Move::None;
    int load = 0;
};

// The pictures drawn from the three values (the others are drawn one by one below).
bool CarPictureOf(int id, CarPicture& picture)
{
    struct Row {
        int id;
        Door door;
        Move move;
        int load;
    };
    static constexpr Row kRows[] = {
        {5130, Door::Closed, Move::None, 0},   {5148, Door::Closed, Move::None, 1},
        {5147, Door::Closed, Move::None, 2},   {5149, Door::Closed, Move::None, 3},
        {5132, Door::Open, Move::None, 0},     {5159, Door::Open, Move::None, 1},
        {5160, Door::Open, Move::None, 2},     {5161, Door::Open, Move::None, 3},
        {5143, Door::Opening, Move::None, 0},  {5165, Door::Opening, Move::None, 1},
        {5166, Door::Opening, Move::None, 2},  {5167, Door::Opening, Move::None, 3},
        {5144, Door::Closing, Move::None, 0},  {5162, Door::Closing, Move::None, 1},
        {5163, Door::Closing, Move::None, 2},  {5164, Door::Closing, Move::None, 3},
        {5133, Door::Closed, Move::Moving, 0}, {5150, Door::Closed, Move::Moving, 1},
        {5151, Door::Closed, Move::Moving, 2}, {5152, Door::Closed, Move::Moving, 3},
        {5145, Door::Closed, Move::Up, 0},     {5153, Door::Closed, Move::Up, 1},
        {5154, Door::Closed, Move::Up, 2},     {5155, Door::Closed, Move::Up, 3},
        {5146, Door::Closed, Move::Down, 0},   {5156, Door::Closed, Move::Down, 1},
        {5157, Door::Closed, Move::Down, 2},   {5158, Door::Closed, Move::Down, 3},
    };
    for (const Row& row : kRows) {
        if (row.id == id) {
            picture = {row.door, row.move, row.load};
            return true;
        }
    }
    return false;
}

QPixmap Blank(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A triangle pointing up (dir -1) or down (dir 1) centred at (cx, cy).
QPolygonF Triangle(double cx, double cy, double half, int dir)
{
    return QPolygonF({QPointF(cx - half, cy - dir * half * 0.7), QPointF(cx + half, cy - dir * half * 0.7),
                      QPointF(cx, cy + dir * half * 0.8)});
}

// A small arrow head pointing left (dir -1) or right (dir 1).
QPolygonF SideArrow(double tipX, double cy, double len, int dir)
{
    return QPolygonF({QPointF(tipX, cy), QPointF(tipX - dir * len, cy - len), QPointF(tipX - dir * len, cy + len)});
}

void DrawCabin(QPainter& p, int s, const CarPicture& car, const QColor& doorColour, const QColor& frameColour)
{
    const double w = s;
    const double border = std::max(1.0, s / 12.0);
    const QRectF outer(0, 0, w, w);
    p.fillRect(outer, frameColour);
    const QRectF inner = outer.adjusted(border, border, -border, -border);
    const double loadBand = car.load > 0 ? std::max(2.0, s / 6.0) : 0.0;
    const QRectF well(inner.left(), inner.top(), inner.width(), inner.height() - loadBand);
    p.fillRect(well, car.door == Door::Closed ? kCabin : kLit);

    // Door panels: closed meet in the middle, open are thin strips at the sides.
    double panel = well.width() / 2;
    if (car.door == Door::Open) {
        panel = well.width() * 0.12;
    } else if (car.door == Door::Opening || car.door == Door::Closing) {
        panel = well.width() * 0.3;
    }
    p.fillRect(QRectF(well.left(), well.top(), panel, well.height()), doorColour);
    p.fillRect(QRectF(well.right() - panel, well.top(), panel, well.height()), doorColour);
    if (car.door == Door::Closed && s >= 16) {
        p.setPen(QPen(frameColour, 1));
        p.drawLine(QPointF(well.center().x(), well.top()), QPointF(well.center().x(), well.bottom()));
    }
    // Arrows in the gap: outwards while opening, inwards while closing.
    if (car.door == Door::Opening || car.door == Door::Closing) {
        p.setPen(Qt::NoPen);
        p.setBrush(kFrame);
        const double cy = well.center().y();
        const double len = std::max(1.5, well.width() * 0.12);
        const double cx = well.center().x();
        if (car.door == Door::Opening) {
            p.drawPolygon(SideArrow(cx - len * 0.3, cy, len, -1));
            p.drawPolygon(SideArrow(cx + len * 0.3, cy, len, 1));
        } else {
            p.drawPolygon(SideArrow(cx - len * 0.2, cy, len, 1));
            p.drawPolygon(SideArrow(cx + len * 0.2, cy, len, -1));
        }
    }
    // Load band: a third, two thirds or all of it; the highest level red.
    if (car.load > 0) {
        static const QColor kLoad[] = {QColor(40, 170, 60), QColor(240, 170, 0), QColor(230, 20, 20)};
        const QRectF band(inner.left(), inner.bottom() - loadBand, inner.width(), loadBand);
        p.fillRect(band, QColor(90, 90, 90));
        p.fillRect(QRectF(band.left(), band.top(), band.width() * car.load / 3.0, band.height()),
                   kLoad[std::clamp(car.load, 1, 3) - 1]);
    }
    // Movement: a bold arrow over the closed doors.
    if (car.move != Move::None) {
        p.setPen(QPen(kFrame, std::max(1.0, s / 24.0)));
        p.setBrush(kArrow);
        const double cx = well.center().x();
        const double cy = well.center().y();
        const double half = well.width() * 0.34;
        if (car.move == Move::Up) {
            p.drawPolygon(Triangle(cx, cy, half, -1));
        } else if (car.move == Move::Down) {
            p.drawPolygon(Triangle(cx, cy, half, 1));
        } else {
            p.drawPolygon(Triangle(cx, cy - well.height() * 0.2, half * 0.75, -1));
            p.drawPolygon(Triangle(cx, cy + well.height() * 0.2, half * 0.75, 1));
        }
    }
}

void DrawLightning(QPainter& p, int s)
{
    p.fillRect(QRect(0, 0, s, s), kAlarmRed);
    const double u = s / 16.0;
    QPolygonF bolt({QPointF(9.5 * u, 1 * u), QPointF(3.5 * u, 9 * u), QPointF(7.5 * u, 9 * u), QPointF(5.5 * u, 15 * u),
                    QPointF(12.5 * u, 6.5 * u), QPointF(8.5 * u, 6.5 * u), QPointF(11 * u, 1 * u)});
    p.setPen(QPen(Qt::black, std::max(1.0, s / 32.0)));
    p.setBrush(QColor(255, 230, 0));
    p.drawPolygon(bolt);
}

void DrawCutCable(QPainter& p, int s)
{
    p.fillRect(QRect(0, 0, s, s), kAlarmRed);
    const double u = s / 16.0;
    p.setPen(QPen(Qt::black, std::max(1.5, 2.2 * u), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1.5 * u, 12 * u), QPointF(6 * u, 8.5 * u));
    p.drawLine(QPointF(10 * u, 7.5 * u), QPointF(14.5 * u, 4 * u));
    p.setPen(QPen(QColor(255, 230, 0), std::max(1.0, u)));
    p.drawLine(QPointF(7 * u, 5 * u), QPointF(8 * u, 7 * u));
    p.drawLine(QPointF(9 * u, 9 * u), QPointF(10 * u, 11.5 * u));
    p.drawLine(QPointF(6 * u, 11 * u), QPointF(7.5 * u, 10 * u));
}

void DrawQuestion(QPainter& p, int s)
{
    p.fillRect(QRect(0, 0, s, s), QColor(250, 250, 250));
    p.setPen(QPen(kFrame, std::max(1, s / 16)));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, s - 1, s - 1));
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(8, s * 7 / 8));
    p.setFont(font);
    p.setPen(QColor(20, 40, 160));
    p.drawText(QRect(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
}

void DrawFigure(QPainter& p, QRectF area)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kFrame);
    const double u = area.width();
    p.drawEllipse(QPointF(area.center().x(), area.top() + u * 0.25), u * 0.22, u * 0.22);
    p.drawRect(QRectF(area.center().x() - u * 0.25, area.top() + u * 0.5, u * 0.5, area.height() - u * 0.55));
}

void DrawOtherCar(QPainter& p, int id, int s)
{
    CarPicture closed;
    switch (id) {
    case 5142: // plain teal tile
        p.fillRect(QRect(0, 0, s, s), QColor(0, 128, 128));
        break;
    case 5131: // red car, doors closed
        DrawCabin(p, s, closed, kAlarmRed, kFrame);
        break;
    case 5135: { // a figure beside the door
        CarPicture open;
        open.door = Door::Open;
        DrawCabin(p, s, open, kDoorPanel, kFrame);
        DrawFigure(p, QRectF(s * 0.38, s * 0.2, s * 0.24, s * 0.7));
        break;
    }
    case 5136: { // a figure with arrows
        CarPicture opening;
        opening.door = Door::Opening;
        DrawCabin(p, s, opening, kDoorPanel, kFrame);
        DrawFigure(p, QRectF(s * 0.4, s * 0.15, s * 0.2, s * 0.45));
        break;
    }
    case 5137: // lilac doors
        DrawCabin(p, s, closed, QColor(170, 120, 210), kFrame);
        break;
    case 5138: // brown doors in a red frame
        DrawCabin(p, s, closed, QColor(130, 80, 40), kAlarmRed);
        break;
    case 5139:
        DrawQuestion(p, s);
        break;
    case 5140:
        DrawCutCable(p, s);
        break;
    case 5141: // doors crossed out in orange
        DrawCabin(p, s, closed, kDoorPanel, kFrame);
        p.setPen(QPen(QColor(255, 128, 0), std::max(1.5, s / 8.0)));
        p.drawLine(QPointF(2, 2), QPointF(s - 2, s - 2));
        p.drawLine(QPointF(s - 2, 2), QPointF(2, s - 2));
        break;
    case 5134:
        DrawLightning(p, s);
        break;
    default:
        break;
    }
}

// Short forms of the mode names (the tiles' letters), modes 0..15.
constexpr const char* kModeLetters[16] = {"Н",  "ПГ", "ПО", "РВ", "МП", "МП1", "ВП", "МП2",
                                          "КР", "УТ", "ВЧ", "СП", "ДВ", "АВ",  "СО", ""};

void DrawLetters(QPainter& p, const QRect& area, const QString& text, const QColor& colour)
{
    QFont font;
    font.setBold(true);
    int pixels = std::max(6, area.height() * 11 / 20);
    font.setPixelSize(pixels);
    while (pixels > 6 && QFontMetrics(font).horizontalAdvance(text) > area.width() - 2) {
        font.setPixelSize(--pixels);
    }
    p.setFont(font);
    p.setPen(colour);
    p.drawText(area, Qt::AlignCenter, text);
}

void DrawTileFace(QPainter& p, int s, const QColor& face)
{
    p.fillRect(QRect(0, 0, s, s), face);
    const int edge = std::max(1, s / 16);
    p.fillRect(QRect(0, 0, s, edge), face.lighter(140));
    p.fillRect(QRect(0, 0, edge, s), face.lighter(140));
    p.fillRect(QRect(0, s - edge, s, edge), face.darker(170));
    p.fillRect(QRect(s - edge, 0, edge, s), face.darker(170));
}

void DrawBell(QPainter& p, int s)
{
    DrawTileFace(p, s, kAlarmRed);
    const double u = s / 16.0;
    QPainterPath bell;
    bell.moveTo(3 * u, 12 * u);
    bell.cubicTo(4.5 * u, 10 * u, 4 * u, 4 * u, 8 * u, 3.5 * u);
    bell.cubicTo(12 * u, 4 * u, 11.5 * u, 10 * u, 13 * u, 12 * u);
    bell.closeSubpath();
    p.setPen(QPen(Qt::black, std::max(0.8, u * 0.7)));
    p.setBrush(QColor(255, 220, 0));
    p.drawPath(bell);
    p.drawEllipse(QPointF(8 * u, 13 * u), 1.4 * u, 1.4 * u);
    p.drawEllipse(QPointF(8 * u, 2.8 * u), 0.9 * u, 0.9 * u);
}

} // namespace

QPixmap DrawCarIcon(int id, int size)
{
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, size >= 16);
    CarPicture car;
    if (CarPictureOf(id, car)) {
        DrawCabin(p, size, car, kDoorPanel, kFrame);
    } else {
        DrawOtherCar(p, id, size);
    }
    return pixmap;
}

QPixmap DrawModeTile(int id, int size)
{
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (id == 5193) {
        DrawBell(p, size);
        return pixmap;
    }
    const int mode = id - 5174;
    if (mode < 0 || mode > 15) {
        return pixmap;
    }
    const bool red = mode == 2 || mode == 14;
    DrawTileFace(p, size, red ? kAlarmRed : QColor(192, 192, 192));
    if (mode == 15) {
        const double arm = size * 0.16;
        const double c = size / 2.0;
        p.fillRect(QRectF(c - arm, size * 0.18, 2 * arm, size * 0.64), kAlarmRed);
        p.fillRect(QRectF(size * 0.18, c - arm, size * 0.64, 2 * arm), kAlarmRed);
        return pixmap;
    }
    DrawLetters(p, QRect(0, 0, size, size), QString::fromUtf8(kModeLetters[mode]), red ? Qt::white : Qt::black);
    return pixmap;
}

QPixmap DrawGroundTexture()
{
    QImage image(100, 100, QImage::Format_RGB32);
    std::uint32_t seed = 0x5168u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const int grain = static_cast<int>(next() % 17) - 8;
            const int fleck = next() % 23 == 0 ? -18 : 0;
            const int v = 214 + grain + fleck;
            image.setPixel(x, y, qRgb(v, v - 2, v - 7));
        }
    }
    return QPixmap::fromImage(image);
}

QIcon MovixIcon()
{
    QIcon icon;
    for (int s : {16, 32, 48}) {
        QPixmap pixmap = Blank(s);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, std::max(1.0, s / 16.0)));
        p.setBrush(QColor(0, 128, 128));
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.04, s * 0.64, s * 0.92), s / 10.0, s / 10.0);
        p.translate(s * 0.28, s * 0.4);
        const int carSize = s * 44 / 100;
        QPixmap cabin = DrawCarIcon(5145, carSize);
        p.drawPixmap(0, 0, cabin);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void CImageList::Clear()
{
    m_Ids.clear();
    m_Pictures.clear();
}

int CImageList::Add(int id, QPixmap picture)
{
    m_Ids.push_back(id);
    m_Pictures.push_back(std::move(picture));
    return Count() - 1;
}

int CImageList::IndexOf(int id) const noexcept
{
    const auto it = std::find(m_Ids.begin(), m_Ids.end(), id);
    return it == m_Ids.end() ? -1 : static_cast<int>(it - m_Ids.begin());
}

const QPixmap& CImageList::At(int index) const { return m_Pictures.at(static_cast<std::size_t>(index)); }

CImageList BuildCarImages(int size)
{
    CImageList list;
    list.SetSize(size);
    for (int id : kCarIds) {
        list.Add(id, DrawCarIcon(id, size));
    }
    return list;
}

CImageList BuildModeImages(int size)
{
    CImageList list;
    list.SetSize(size);
    for (int id : kModeIds) {
        list.Add(id, DrawModeTile(id, size));
    }
    return list;
}
