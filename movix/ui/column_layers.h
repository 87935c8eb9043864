#pragma once

// The parts of a lift's column that change only with its shape, colour, name or floor marks
// (shaft, name, floor lines, labels, triangles, circles), drawn once into a transparent
// pixmap per lift and laid over the ground at each paint; the car and the mode tile are
// drawn over it. A layer is drawn again when anything it shows has changed.

#include <QPixmap>
#include <QPoint>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "movix/ui/shaft_painter.h"

namespace movix::ui {

class ColumnLayers {
public:
    struct Layer {
        QPoint origin; // top left in the view, for the lift's column
        QPixmap pixmap;
    };

    // Layers kept at most, in bytes of pixels; the longest unused go first.
    static constexpr std::int64_t kBudgetBytes = 64LL * 1024 * 1024;

    // The lift's layer as it looks now, drawn again when its look changed.
    Layer For(const ShaftPaint& paint, const LiftLook& lift);
    void Drop(int liftId) { m_Layers.erase(liftId); }
    // Layers drawn since the start (tests).
    int DrawCount() const noexcept { return m_Draws; }

private:
    // Everything a layer's pixels depend on, beside the lift's column (it only shifts them).
    struct Key {
        int sizeMode = -1, row = 0, column = 0, height = 0, status = 0, maxBase = 0, dpiY = 0;
        qreal pixelRatio = 1;
        int floors = 0, base = 0;
        bool normal = true, permissions = false;
        std::string name;
        std::vector<std::string> floorNames;
        std::array<std::uint8_t, 8> floorBits{};
        std::uint32_t callsUp = 0, callsDown = 0, orders = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        QPoint offset; // from the column's left edge and the view's top
        QPixmap pixmap;
        std::uint64_t used = 0;
    };

    static Key KeyOf(const ShaftPaint& paint, const LiftLook& lift);
    static void Draw(Entry& entry, const ShaftPaint& paint, const LiftLook& lift);
    void KeepWithinBudget(int keep);

    std::map<int, Entry> m_Layers; // by lift id
    std::uint64_t m_Clock = 0;
    int m_Draws = 0;
};

} // namespace movix::ui
