#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// A test that advances and then waits for the next sleep must not take the wait it has
// just ended for the new one, or its next advance comes before that sleep begins.
TEST(ManualClock, AWaitTheClockHasPassedIsNoLongerASleeper)
{
    ManualClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    int rounds = 0;
    std::thread sleeper([&] {
        std::unique_lock lock(mutex);
        for (int i = 0; i < 2; ++i) {
            const SteadyTime deadline = clock.SteadyNow() + 1s;
            while (clock.SteadyNow() < deadline)
                clock.WaitUntil(cv, lock, deadline);
            ++rounds;
        }
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(1s);
    {
        // Woken, even if its thread has not run yet; a thread that has run already waits its
        // second wait (it can do neither while the lock is held here).
        std::lock_guard lock(mutex);
        EXPECT_TRUE(clock.SleeperCount() == 0u || rounds == 1) << clock.SleeperCount() << " " << rounds;
    }
    ASSERT_TRUE(clock.WaitForSleepers(1));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(rounds, 1); // the sleeper counted now is the second wait
    }
    clock.Advance(1s);
    sleeper.join();
    EXPECT_EQ(rounds, 2);
}

} // namespace
