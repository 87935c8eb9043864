#pragma once

// What the shaft view shows of one lift, and the drawing decisions taken from it: column
// colour, car picture, mode tile, floor marks and the geometry of a column. The view is
// handed a copy of these values per lift (taken from the lift under its lock), so painting
// never reads a lift that a state thread is changing.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bus/lift_main_state.h"
#include "movix/ui/shaft_metrics.h"

// State flags the windows read.
inline constexpr int kFlagStationMessage = 0;
inline constexpr int kFlagMachineRoomIntrusion = 3;
inline constexpr int kFlagDispatcherCall = 10;
inline constexpr int kFlagMachineRoomOpen = 17;
inline constexpr int kFlagNoInformation = 40;
inline constexpr int kFlagNoLink = 41;
inline constexpr int kStateFlagCount = 42;

// Floors the call/order bitmap and the permission masks cover.
inline constexpr int kBitmapFloors = 24;
inline constexpr int kMaskFloors = 32;

struct LiftLook {
    int id = 0;      // the lift's identity, stable while it is monitored
    int column = 0;  // position in the lift collection
    int floors = 1;  // floor count n
    int current = 1; // current floor c, 1 = lowest
    int base = 0;    // floor base B
    bus::Door door = bus::Door::Closed;
    bus::Motion movement = bus::Motion::Standing;
    int load = 0;
    int noVoltage = 0;
    int mode = 0;
    int stateFormat = -1;
    std::bitset<kStateFlagCount> flags;      // first state record, flags 0..41
    bool normal = true;                      // IsNormal
    bool permissions = false;                // -x
    std::string site;                        // L
    std::string name;                        // I
    std::vector<std::string> floorNames;     // label of floor k at k - 1
    std::array<std::uint8_t, 8> floorBits{}; // calls in bytes 0-3, orders in 4-7
    std::uint32_t callsUp = 0xFFFFFFFFu;
    std::uint32_t callsDown = 0xFFFFFFFFu;
    std::uint32_t orders = 0xFFFFFFFFu;
    int selectedFloor = 0;
};

namespace look {

inline const QColor kNormal{0, 128, 128};
inline const QColor kAlarm{255, 128, 0};
inline const QColor kRegistered{255, 0, 0};
inline const QColor kCallText{255, 255, 0};
inline const QColor kPermitted{192, 192, 192};
inline const QColor kForbidden{255, 255, 255};

// Index of a mode tile for the dispatcher call (after the 16 mode tiles).
inline constexpr int kBellTile = 16;

QColor ColumnColour(const LiftLook& lift);

// Icon id of the car picture: door by load, replaced by movement, then no voltage, no
// link and no information, each later rule winning.
int CarIconId(const LiftLook& lift) noexcept;
// ModeImages index: the bell for a dispatcher call, else the mode (0 outside 0..15).
int ModeTileIndex(const LiftLook& lift) noexcept;

// Floor index f (0 = lowest): a registered landing call / car order (floors 0..23 only).
bool HasCall(const LiftLook& lift, int f) noexcept;
bool HasOrder(const LiftLook& lift, int f) noexcept;
// A permission mask bit; floors from the 33rd up count as permitted.
bool MaskPermits(std::uint32_t mask, int f) noexcept;

enum class OrderMark { Registered, Permitted, Hidden };
OrderMark OrderMarkOf(const LiftLook& lift, int f) noexcept;

// The label of floor k (1 = lowest): the given name, else the number k - B, counting
// k - B - 1 when that is 0 or less (there is no floor 0).
std::string FloorLabel(const LiftLook& lift, int k);
// The floor number the menu names for a selected floor.
int MenuFloorNumber(int selected, int base) noexcept;

// Geometry of column i in a view of the metrics' size.
struct Column {
    int x0 = 0;    // left edge of the shaft
    int right = 0; // right edge of the shaft
    int top = 0;   // top of the shaft
};
Column ColumnOf(const ShaftMetrics& m, int maxBase, const LiftLook& lift) noexcept;
// Top of the row of floor k.
int RowTop(const ShaftMetrics& m, const Column& c, const LiftLook& lift, int k) noexcept;
QRect ShaftRect(const ShaftMetrics& m, const Column& c, const LiftLook& lift) noexcept;
// The car square for floor `floor` of a shaft of `floors` floors: two pixels into the row.
QRect CarRect(const ShaftMetrics& m, int maxBase, const LiftLook& lift, int floor, int floors) noexcept;
QRect TileRect(const ShaftMetrics& m, const LiftLook& lift) noexcept;
// Everything the lift's floor marks cover (labels, triangles, circles).
QRect FloorMarksRect(const ShaftMetrics& m, int maxBase, const LiftLook& lift) noexcept;
// Top of the plaster ground: below it the hatched underground.
int GroundLine(const ShaftMetrics& m, int maxBase) noexcept;

// The shaft row under a point: 0 when the point is on a row boundary or in the margin
// below the lowest row, else the floor k (1 = lowest).
int FloorAtPoint(const ShaftMetrics& m, const Column& c, const LiftLook& lift, QPoint point) noexcept;

// The columns whose drawing may reach into the region: the floor marks beside a shaft stay
// within its column and the next one's margin, a long name may reach over the next column.
std::vector<bool> ColumnsIn(const ShaftMetrics& m, int lifts, const QRegion& region);

// Which ends of a horizontal scroll bar stand for a lift in alarm that is out of sight: a
// column whose shaft is not wholly inside the visible span [visibleLeft, visibleLeft + width).
struct SideAlarms {
    bool left = false;
    bool right = false;
    bool operator==(const SideAlarms&) const = default;
};
SideAlarms OutOfSightAlarms(const ShaftMetrics& m, std::span<const int> alarmColumns, int visibleLeft,
                            int visibleWidth) noexcept;

} // namespace look
