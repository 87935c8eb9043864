#include "platform/watched_thread.h"

#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

TEST(WatchedThread, ReportsEveryIntervalWhileTheThreadDoesNotEnd)
{
    platform::ManualClock clock;
    std::atomic<bool> release{false};
    std::atomic<int> reports{0};
    platform::WatchedThread t;
    int error = 0;
    ASSERT_TRUE(t.Start([&] { release.wait(false); }, error));
    EXPECT_TRUE(t.Alive());
    std::thread joiner([&] {
        t.Join(
            31s, [&] { ++reports; }, clock);
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(30s);
    EXPECT_EQ(reports, 0); // not before 31 s
    for (int i = 1; i <= 2; ++i) {
        // Asleep again on its next report time before time moves on.
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(i == 1 ? 1s : 31s);
        ASSERT_TRUE(platform::testing::Eventually([&] { return reports == i; }));
    }
    release = true;
    release.notify_all();
    joiner.join();
    EXPECT_EQ(reports, 2);
    EXPECT_FALSE(t.Running());
    EXPECT_FALSE(t.Alive());
}

TEST(WatchedThread, JoinOfAnEndedOrNeverStartedThreadReturns)
{
    platform::WatchedThread never;
    never.Join(31s, nullptr);
    EXPECT_TRUE(never.JoinBy(platform::SteadyTime::max(), platform::SystemClock::Instance()));
    platform::WatchedThread quick;
    int error = 0;
    ASSERT_TRUE(quick.Start([] {}, error));
    quick.Join(31s, nullptr);
    EXPECT_FALSE(quick.Running());
    // Started again once joined; a second start while running is refused.
    std::atomic<bool> release{false};
    ASSERT_TRUE(quick.Start([&] { release.wait(false); }, error));
    EXPECT_FALSE(quick.Start([] {}, error));
    release = true;
    release.notify_all();
    quick.Join(31s, nullptr);
}

TEST(WatchedThread, JoinByLeavesAThreadThatOutlivesTheDeadline)
{
    platform::ManualClock clock;
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    platform::WatchedThread t;
    int error = 0;
    ASSERT_TRUE(t.Start(
        [release, ended] {
            release->wait(false);
            *ended = true;
        },
        error));
    bool joined = true;
    std::thread joiner([&] { joined = t.JoinBy(clock.DeadlineAfter(5s), clock); });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(5s);
    joiner.join();
    EXPECT_FALSE(joined);
    EXPECT_FALSE(t.Running());
    *release = true;
    release->notify_all();
    EXPECT_TRUE(platform::testing::Eventually([&] { return ended->load(); }));
}

TEST(WatchedThread, JoinByJoinsAThreadThatEndsInTime)
{
    platform::ManualClock clock;
    std::atomic<bool> release{false};
    platform::WatchedThread t;
    int error = 0;
    ASSERT_TRUE(t.Start([&] { release.wait(false); }, error));
    bool joined = false;
    std::thread joiner([&] { joined = t.JoinBy(clock.DeadlineAfter(5s), clock); });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    release = true;
    release.notify_all();
    joiner.join();
    EXPECT_TRUE(joined);
    EXPECT_FALSE(t.Running());
}

TEST(WatchedThread, JoinByFromTheThreadItselfLeavesIt)
{
    auto t = std::make_shared<platform::WatchedThread>();
    std::atomic<int> result{-1};
    int error = 0;
    ASSERT_TRUE(t->Start(
        [&result, t] { result = t->JoinBy(platform::SteadyTime::max(), platform::SystemClock::Instance()) ? 1 : 0; },
        error));
    ASSERT_TRUE(platform::testing::Eventually([&] { return result.load() != -1; }));
    EXPECT_EQ(result, 0);
}

// A body that runs at once knows itself: the thread is the owner's before the body begins.
TEST(WatchedThread, ABodyThatRunsAtOnceIsTheCurrentThread)
{
    constexpr int kStarts = 2000;
    int strangers = 0;
    for (int i = 0; i < kStarts; ++i) {
        platform::WatchedThread t;
        std::atomic<int> current{-1};
        int error = 0;
        ASSERT_TRUE(t.Start([&] { current = t.IsCurrent() ? 1 : 0; }, error));
        t.Join();
        strangers += current == 0 ? 1 : 0;
    }
    EXPECT_EQ(strangers, 0);
}

} // namespace
