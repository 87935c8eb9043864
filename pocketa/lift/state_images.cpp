#include "pocketa/lift/state_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <mutex>

namespace pocketa::lift {
namespace {

enum class Doors { None, Closed, Open, Opening, Closing };
enum class Motion { None, Both, Up, Down };
enum class Person { None, Small, Normal, Red };

struct Look {
    Doors doors;
    Motion motion;
    Person person;
};

// What each picture shows; 0, 1, 5, 6 and 7 are never picked and show an empty shaft, a
// car without doors and three closed cars.
constexpr Look kLooks[kStateImageCount] = {
    {Doors::None, Motion::None, Person::None},      {Doors::Open, Motion::None, Person::None},
    {Doors::Closed, Motion::None, Person::None},    {Doors::Open, Motion::None, Person::None},
    {Doors::Closed, Motion::Both, Person::None},    {Doors::Closed, Motion::None, Person::None},
    {Doors::Closed, Motion::None, Person::None},    {Doors::Closed, Motion::None, Person::None},
    {Doors::Opening, Motion::None, Person::None},   {Doors::Closing, Motion::None, Person::None},
    {Doors::Closed, Motion::Up, Person::None},      {Doors::Closed, Motion::Down, Person::None},
    {Doors::Closed, Motion::None, Person::Normal},  {Doors::Closed, Motion::None, Person::Small},
    {Doors::Closed, Motion::None, Person::Red},     {Doors::Closed, Motion::Both, Person::Small},
    {Doors::Closed, Motion::Both, Person::Normal},  {Doors::Closed, Motion::Both, Person::Red},
    {Doors::Closed, Motion::Up, Person::Small},     {Doors::Closed, Motion::Up, Person::Normal},
    {Doors::Closed, Motion::Up, Person::Red},       {Doors::Closed, Motion::Down, Person::Small},
    {Doors::Closed, Motion::Down, Person::Normal},  {Doors::Closed, Motion::Down, Person::Red},
    {Doors::Open, Motion::None, Person::Small},     {Doors::Open, Motion::None, Person::Normal},
    {Doors::Open, Motion::None, Person::Red},       {Doors::Closing, Motion::None, Person::Small},
    {Doors::Closing, Motion::None, Person::Normal}, {Doors::Closing, Motion::None, Person::Red},
    {Doors::Opening, Motion::None, Person::Small},  {Doors::Opening, Motion::None, Person::Normal},
    {Doors::Opening, Motion::None, Person::Red},
};

constexpr int kSmallIds[8] = {5142, 5131, 5130, 5132, 5133, 5134, 5139, 5140};

std::mutex g_Lock;
std::vector<QPixmap> g_Images;
int g_Size = 0;

void DrawArrow(QPainter& p, QPointF tip, qreal w, qreal h, bool up)
{
    const qreal dy = up ? h : -h;
    QPolygonF tri;
    tri << tip << QPointF(tip.x() - w / 2, tip.y() + dy) << QPointF(tip.x() + w / 2, tip.y() + dy);
    p.drawPolygon(tri);
}

void DrawPerson(QPainter& p, const QRectF& car, Person person)
{
    if (person == Person::None)
        return;
    const qreal scale = person == Person::Small ? 0.55 : 0.8;
    const QColor colour = person == Person::Red ? QColor(220, 0, 0) : QColor(30, 30, 30);
    const qreal h = car.height() * scale;
    const qreal cx = car.center().x();
    const qreal bottom = car.bottom() - car.height() * 0.04;
    const qreal head = h * 0.22;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(cx - head / 2, bottom - h, head, head));
    QPainterPath body;
    const qreal top = bottom - h + head * 1.05;
    const qreal bw = h * 0.34;
    body.addRoundedRect(QRectF(cx - bw / 2, top, bw, h * 0.45), bw * 0.3, bw * 0.3);
    p.drawPath(body);
    const qreal lw = bw * 0.36;
    p.drawRect(QRectF(cx - bw / 2 + bw * 0.05, top + h * 0.4, lw, bottom - top - h * 0.4));
    p.drawRect(QRectF(cx + bw / 2 - bw * 0.05 - lw, top + h * 0.4, lw, bottom - top - h * 0.4));
}

void DrawDoors(QPainter& p, const QRectF& car, Doors doors, qreal size)
{
    const QColor panel(150, 170, 190);
    const QColor edge(60, 70, 80);
    p.setPen(QPen(edge, qMax<qreal>(1, size / 40)));
    p.setBrush(panel);
    const qreal half = car.width() / 2;
    qreal leaf = half; // width of each leaf
    switch (doors) {
    case Doors::None:
        return;
    case Doors::Closed:
        leaf = half;
        break;
    case Doors::Open:
        leaf = half * 0.18;
        break;
    case Doors::Opening:
    case Doors::Closing:
        leaf = half * 0.5;
        break;
    }
    p.drawRect(QRectF(car.left(), car.top(), leaf, car.height()));
    p.drawRect(QRectF(car.right() - leaf, car.top(), leaf, car.height()));
    if (doors == Doors::Opening || doors == Doors::Closing) {
        // Arrows across the gap: outward while opening, inward while closing.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 120, 0));
        const qreal y = car.top() + car.height() * 0.15;
        const qreal a = car.width() * 0.16;
        const bool out = doors == Doors::Opening;
        const qreal lx = car.left() + leaf + (out ? 0 : a);
        const qreal rx = car.right() - leaf - (out ? 0 : a);
        QPolygonF left, right;
        left << QPointF(lx, y) << QPointF(lx + (out ? a : -a), y - a / 2) << QPointF(lx + (out ? a : -a), y + a / 2);
        right << QPointF(rx, y) << QPointF(rx - (out ? a : -a), y - a / 2) << QPointF(rx - (out ? a : -a), y + a / 2);
        p.drawPolygon(left);
        p.drawPolygon(right);
    }
}

} // namespace

int SelectStateImage(bus::Door door, bus::Motion motion, int load) noexcept
{
    const bool person = load >= 1 && load <= 3;
    int i = 2;
    switch (door) {
    case bus::Door::Opening:
        i = load == 0 ? 8 : person ? 30 + load - 1 : 2;
        break;
    case bus::Door::Closing:
        i = load == 0 ? 9 : person ? 27 + load - 1 : 2;
        break;
    case bus::Door::Open:
        i = load == 0 ? 3 : person ? 24 + load - 1 : 2;
        break;
    case bus::Door::Closed:
        i = load == 1 ? 13 : load == 2 ? 12 : load == 3 ? 14 : 2;
        break;
    default:
        i = 2;
        break;
    }
    if (load >= 0 && load <= 3) {
        // Rows: moving without a direction, up, down.
        static constexpr int kMoving[3][4] = {{4, 15, 16, 17}, {10, 18, 19, 20}, {11, 21, 22, 23}};
        const int m = static_cast<int>(motion);
        if (m >= static_cast<int>(bus::Motion::Moving) && m <= static_cast<int>(bus::Motion::MovingDown))
            i = kMoving[m - 1][load];
    }
    return i;
}

int StateImageIconId(int k, bool large) noexcept
{
    if (k < 0 || k >= kStateImageCount)
        return 0;
    if (large)
        return 5169 + k;
    return k < 8 ? kSmallIds[k] : 5135 + k;
}

QPixmap DrawStatePicture(int k, int size)
{
    QPixmap pm(size, size);
    pm.fill(QColor(236, 236, 236));
    if (k < 0 || k >= kStateImageCount)
        return pm;
    const Look look = kLooks[k];
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The shaft, then the car inside it, then the arrows beside it.
    p.setPen(QPen(QColor(120, 120, 120), qMax<qreal>(1, s / 32)));
    p.setBrush(QColor(210, 210, 210));
    const QRectF shaft(s * 0.04, s * 0.04, s * 0.64, s * 0.92);
    p.drawRect(shaft);
    if (look.doors != Doors::None) {
        const QRectF car(s * 0.1, s * 0.12, s * 0.52, s * 0.76);
        p.setPen(QPen(QColor(40, 40, 40), qMax<qreal>(1, s / 24)));
        p.setBrush(QColor(255, 244, 200));
        p.drawRect(car);
        const QRectF inner = car.adjusted(s / 32, s / 32, -s / 32, -s / 32);
        if (look.doors == Doors::Closed) {
            DrawPerson(p, inner, look.person);
            p.setOpacity(look.person == Person::None ? 1.0 : 0.55);
            DrawDoors(p, inner, look.doors, s);
            p.setOpacity(1.0);
        } else {
            DrawDoors(p, inner, look.doors, s);
            DrawPerson(p, inner, look.person);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 90, 200));
    const qreal ax = s * 0.84;
    const qreal aw = s * 0.24;
    const qreal ah = s * 0.2;
    if (look.motion == Motion::Up || look.motion == Motion::Both)
        DrawArrow(p, QPointF(ax, s * 0.12), aw, ah, true);
    if (look.motion == Motion::Down || look.motion == Motion::Both)
        DrawArrow(p, QPointF(ax, s * 0.88), aw, ah, false);
    if (look.motion == Motion::Up)
        p.drawRect(QRectF(ax - aw / 6, s * 0.12 + ah, aw / 3, s * 0.3));
    if (look.motion == Motion::Down)
        p.drawRect(QRectF(ax - aw / 6, s * 0.88 - ah - s * 0.3, aw / 3, s * 0.3));
    return pm;
}

void LoadStateImageList(bool large)
{
    const int size = large ? 64 : 32;
    std::vector<QPixmap> images;
    images.reserve(kStateImageCount);
    for (int k = 0; k < kStateImageCount; ++k)
        images.push_back(DrawStatePicture(k, size));
    std::lock_guard lock(g_Lock);
    g_Images = std::move(images);
    g_Size = size;
}

const std::vector<QPixmap>& StateImageList()
{
    {
        std::lock_guard lock(g_Lock);
        if (!g_Images.empty())
            return g_Images;
    }
    LoadStateImageList(false);
    return g_Images;
}

int StateImageSize()
{
    StateImageList();
    return g_Size;
}

} // namespace pocketa::lift
