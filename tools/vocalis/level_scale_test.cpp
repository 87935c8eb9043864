#include "tools/vocalis/level_scale.h"

#include <gtest/gtest.h>

namespace {

using namespace vocalis;

TEST(LevelScale, AreaTicksAndMarker)
{
    const ScaleArea area = AreaOf(410, 90); // 400 pixels wide: 4 pixels a percent
    EXPECT_EQ(area.left, 5);
    EXPECT_EQ(area.top, 5);
    EXPECT_EQ(area.right, 405);
    EXPECT_EQ(area.bottom, 60);
    EXPECT_EQ(TickX(area, 0), 5);
    EXPECT_EQ(TickX(area, 1), 25);
    EXPECT_EQ(TickX(area, 20), 405);
    EXPECT_EQ(PercentX(area, 40), 165);

    struct Row {
        const char* name;
        int x;
        int y;
        bool valid;
        bool hit;
    };
    const Row rows[] = {
        {"centre", 165, 30, true, true},          {"left edge", 162, 30, true, true},
        {"right edge", 168, 30, true, true},      {"beside", 169, 30, true, false},
        {"below the area", 165, 61, true, false}, {"invalid criterion", 165, 30, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HitsMarker(area, 40, row.valid, row.x, row.y), row.hit);
    }
}

TEST(LevelScale, DraggingStaysWithinOneToAHundred)
{
    const ScaleArea area = AreaOf(410, 90);
    struct Row {
        int x;
        int criterion;
    };
    for (const Row row : {Row{-50, 1}, Row{5, 1}, Row{9, 1}, Row{13, 2}, Row{205, 50}, Row{405, 100}, Row{900, 100}}) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(CriterionAt(area, row.x), row.criterion);
    }
    EXPECT_EQ(CriterionAt(AreaOf(10, 10), 3), 1); // a control too small to have an area
}

} // namespace
