#include "movix/ui/lift_look.h"

#include <algorithm>
#include <cctype>

namespace look {

namespace {

// Car pictures by door state (rows opening, closing, open, closed) and load 0..3.
constexpr int kDoorIcons[4][4] = {
    {5143, 5165, 5166, 5167},
    {5144, 5162, 5163, 5164},
    {5132, 5159, 5160, 5161},
    {5130, 5148, 5147, 5149},
};
// Car pictures by movement (moving, up, down) and load 0..3.
constexpr int kMoveIcons[3][4] = {
    {5133, 5150, 5151, 5152},
    {5145, 5153, 5154, 5155},
    {5146, 5156, 5157, 5158},
};

bool BitmapBit(const LiftLook& lift, int byteBase, int f) noexcept
{
    if (f < 0 || f >= kBitmapFloors) {
        return false;
    }
    return (lift.floorBits[static_cast<std::size_t>(byteBase + f / 6)] >> (f % 6) & 1) != 0;
}

std::string Trimmed(const std::string& text)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), blank);
    auto end = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return begin < end ? std::string(begin, end) : std::string();
}

} // namespace

QColor ColumnColour(const LiftLook& lift) { return lift.normal ? kNormal : kAlarm; }

int CarIconId(const LiftLook& lift) noexcept
{
    const bool loadKnown = lift.load >= 0 && lift.load <= 3;
    int icon = 5130;
    const int door = static_cast<int>(lift.door);
    const int movement = static_cast<int>(lift.movement);
    if (loadKnown && door >= static_cast<int>(bus::Door::Opening) && door <= static_cast<int>(bus::Door::Closed)) {
        icon = kDoorIcons[door - 1][lift.load];
    }
    if (loadKnown && movement >= static_cast<int>(bus::Motion::Moving) &&
        movement <= static_cast<int>(bus::Motion::MovingDown)) {
        icon = kMoveIcons[movement - 1][lift.load];
    }
    if (lift.noVoltage == 1) {
        icon = 5134;
    }
    if (lift.flags.test(kFlagNoLink)) {
        icon = 5140;
    }
    if (lift.flags.test(kFlagNoInformation)) {
        icon = 5139;
    }
    return icon;
}

int ModeTileIndex(const LiftLook& lift) noexcept
{
    if (lift.flags.test(kFlagDispatcherCall)) {
        return kBellTile;
    }
    return lift.mode >= 0 && lift.mode <= 15 ? lift.mode : 0;
}

bool HasCall(const LiftLook& lift, int f) noexcept { return BitmapBit(lift, 0, f); }
bool HasOrder(const LiftLook& lift, int f) noexcept { return BitmapBit(lift, 4, f); }

bool MaskPermits(std::uint32_t mask, int f) noexcept
{
    if (f < 0 || f >= kMaskFloors) {
        return true;
    }
    return (mask >> f & 1u) != 0;
}

OrderMark OrderMarkOf(const LiftLook& lift, int f) noexcept
{
    if (HasOrder(lift, f)) {
        return OrderMark::Registered;
    }
    return MaskPermits(lift.orders, f) ? OrderMark::Permitted : OrderMark::Hidden;
}

std::string FloorLabel(const LiftLook& lift, int k)
{
    if (k >= 1 && static_cast<std::size_t>(k) <= lift.floorNames.size()) {
        std::string label = Trimmed(lift.floorNames[static_cast<std::size_t>(k - 1)]);
        if (!label.empty()) {
            return label;
        }
    }
    return std::to_string(MenuFloorNumber(k, lift.base));
}

int MenuFloorNumber(int selected, int base) noexcept
{
    const int number = selected - base;
    return number <= 0 ? number - 1 : number;
}

namespace {

Column ColumnWith(const ShaftMetrics& m, int maxBase, const LiftLook& lift, int floors) noexcept
{
    Column c;
    c.x0 = lift.column * m.column + 15;
    c.right = c.x0 + m.column - 45;
    c.top = std::max(0, m.H - m.status - 15 - m.row * (maxBase - lift.base + floors));
    return c;
}

} // namespace

Column ColumnOf(const ShaftMetrics& m, int maxBase, const LiftLook& lift) noexcept
{
    return ColumnWith(m, maxBase, lift, lift.floors);
}

int RowTop(const ShaftMetrics& m, const Column& c, const LiftLook& lift, int k) noexcept
{
    return c.top + m.row * (lift.floors - k);
}

QRect ShaftRect(const ShaftMetrics& m, const Column& c, const LiftLook& lift) noexcept
{
    return QRect(QPoint(c.x0, c.top), QPoint(c.right - 1, c.top + m.row * lift.floors + 10 - 1));
}

QRect CarRect(const ShaftMetrics& m, int maxBase, const LiftLook& lift, int floor, int floors) noexcept
{
    const Column c = ColumnWith(m, maxBase, lift, floors);
    return QRect(c.x0 + 18, c.top + m.row * (floors - floor) + 2, m.carIcon, m.carIcon);
}

QRect TileRect(const ShaftMetrics& m, const LiftLook& lift) noexcept
{
    const int x0 = lift.column * m.column + 15;
    return QRect(x0 + 3, m.H - m.status - 4, m.modeIcon, m.modeIcon);
}

QRect FloorMarksRect(const ShaftMetrics& m, int maxBase, const LiftLook& lift) noexcept
{
    const Column c = ColumnOf(m, maxBase, lift);
    // Labels and triangles reach right of the shaft up to the next column's shaft.
    return QRect(QPoint(c.x0, c.top - 12), QPoint(c.x0 + m.column - 1, c.top + m.row * lift.floors + 30));
}

std::vector<bool> ColumnsIn(const ShaftMetrics& m, int lifts, const QRegion& region)
{
    std::vector<bool> touched(static_cast<std::size_t>(std::max(0, lifts)), false);
    if (lifts <= 0 || m.column <= 0) {
        return touched;
    }
    for (const QRect& r : region) {
        // Column i draws within [i * column, (i + 1) * column + 20), and a long name may reach
        // over the next column: the one before counts too.
        const int first = std::max(0, r.left() / m.column - 1);
        const int last = std::min(lifts - 1, r.right() / m.column);
        for (int i = first; i <= last; ++i) {
            touched[static_cast<std::size_t>(i)] = true;
        }
    }
    return touched;
}

SideAlarms OutOfSightAlarms(const ShaftMetrics& m, std::span<const int> alarmColumns, int visibleLeft,
                            int visibleWidth) noexcept
{
    SideAlarms ends;
    for (const int column : alarmColumns) {
        LiftLook at;
        at.column = column;
        const Column c = ColumnOf(m, 0, at);
        ends.left = ends.left || c.x0 < visibleLeft;
        ends.right = ends.right || c.right > visibleLeft + visibleWidth;
    }
    return ends;
}

int GroundLine(const ShaftMetrics& m, int maxBase) noexcept { return m.H - m.row * maxBase - m.status - 14; }

int FloorAtPoint(const ShaftMetrics& m, const Column& c, const LiftLook& lift, QPoint point) noexcept
{
    for (int j = 0; j < lift.floors; ++j) {
        const int top = c.top + j * m.row;
        if (point.y() > top && point.y() < top + m.row) {
            return lift.floors - j;
        }
    }
    return 0;
}

} // namespace look
