#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using platform::Duration;
using platform::ManualClock;
using platform::SteadyTime;

namespace {

TEST(Clock, DeadlineAfterSaturates)
{
    ManualClock clock;
    const SteadyTime now = clock.SteadyNow();
    EXPECT_EQ(clock.DeadlineAfter(5s), now + 5s);
    EXPECT_EQ(clock.DeadlineAfter(0s), now);
    EXPECT_EQ(clock.DeadlineAfter(-5s), now);
    EXPECT_EQ(clock.DeadlineAfter(Duration::max()), SteadyTime::max());
    EXPECT_EQ(platform::SystemClock::Instance().DeadlineAfter(Duration::max()), SteadyTime::max());
}

TEST(ManualClock, AdvanceMovesSteadyAndWallTogether)
{
    ManualClock clock;
    const auto steady = clock.SteadyNow();
    const auto wall = clock.WallNow();
    EXPECT_EQ(wall, ManualClock::DefaultWallStart());
    clock.Advance(1500ms);
    EXPECT_EQ(clock.SteadyNow() - steady, 1500ms);
    EXPECT_EQ(clock.WallNow() - wall, 1500ms);
    clock.Advance(-10s); // time never goes back
    EXPECT_EQ(clock.SteadyNow() - steady, 1500ms);
    const platform::WallTime fixed(std::chrono::seconds(1000000000));
    clock.SetWallTime(fixed);
    EXPECT_EQ(clock.WallNow(), fixed);
    EXPECT_EQ(clock.SteadyNow() - steady, 1500ms);
}

} // namespace
