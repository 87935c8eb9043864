#include "platform/event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/testsupport/test_wait.h"

using namespace std::chrono_literals;
using platform::Event;
using platform::ManualClock;
using platform::ResetMode;
using platform::testing::Eventually;

namespace {

struct SemanticsRow {
    const char* name;
    ResetMode mode;
    bool initially;
    bool first_wait;  // Wait(0) right after construction
    bool second_wait; // a second Wait(0)
    bool after_set_1; // Wait(0) after Set
    bool after_set_2; // and once more
};

const SemanticsRow kSemantics[] = {
    {"auto_created_signalled", ResetMode::Automatic, true, true, false, true, false},
    {"auto_created_clear", ResetMode::Automatic, false, false, false, true, false},
    {"manual_created_signalled", ResetMode::Manual, true, true, true, true, true},
    {"manual_created_clear", ResetMode::Manual, false, false, false, true, true},
};

TEST(Event, ResetModeSemanticsWithoutThreads)
{
    for (const auto& row : kSemantics) {
        SCOPED_TRACE(row.name);
        ManualClock clock;
        Event e(row.mode, row.initially, clock);
        EXPECT_EQ(e.IsSignalled(), row.initially);
        EXPECT_EQ(e.Wait(0ms), row.first_wait);
        EXPECT_EQ(e.Wait(0ms), row.second_wait);
        e.Set();
        e.Set(); // setting twice stores one signal, not two
        EXPECT_EQ(e.Wait(0ms), row.after_set_1);
        EXPECT_EQ(e.Wait(0ms), row.after_set_2);
        e.Set();
        e.Reset();
        EXPECT_FALSE(e.IsSignalled());
        EXPECT_FALSE(e.Wait(0ms));
    }
}

TEST(Event, AutoResetReleasesExactlyOneBlockedWaiterPerSet)
{
    Event e(ResetMode::Automatic, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            e.Wait();
            ++woken;
        });
    }
    ASSERT_TRUE(Eventually([&] { return e.WaiterCount() == 3; }));

    for (int round = 1; round <= 3; ++round) {
        e.Set();
        // The signal went to one waiter inside Set: nothing is left for anybody else.
        EXPECT_FALSE(e.IsSignalled());
        ASSERT_TRUE(Eventually([&] { return woken.load() == round; }));
        ASSERT_TRUE(Eventually([&] { return e.WaiterCount() == static_cast<std::size_t>(3 - round); }));
        EXPECT_EQ(woken.load(), round);
    }
    for (auto& t : waiters) {
        t.join();
    }
}

TEST(Event, ManualResetReleasesAllWaitersAndStaysSet)
{
    Event e(ResetMode::Manual, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            e.Wait();
            ++woken;
        });
    }
    ASSERT_TRUE(Eventually([&] { return e.WaiterCount() == 4; }));
    e.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 4);
    EXPECT_TRUE(e.IsSignalled());
    EXPECT_TRUE(e.Wait(0ms));
    e.Reset();
    EXPECT_FALSE(e.Wait(0ms));
}

TEST(Event, TimedWaitEndsOnlyWhenTheClockPassesTheLimit)
{
    ManualClock clock;
    Event e(ResetMode::Automatic, false, clock);
    std::optional<bool> result;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        result = e.Wait(100ms);
        done = true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(99ms);
    // The wait is still blocked on the clock: its deadline has not been reached.
    EXPECT_EQ(clock.SleeperCount(), 1u);
    EXPECT_FALSE(done.load());
    clock.Advance(1ms);
    waiter.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(clock.SleeperCount(), 0u);
    EXPECT_EQ(e.WaiterCount(), 0u);
}

TEST(Event, SetEndsATimedWaitBeforeItsLimit)
{
    ManualClock clock;
    Event e(ResetMode::Automatic, false, clock);
    std::optional<bool> result;
    std::thread waiter([&] { result = e.Wait(30s); });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    const auto before = clock.SteadyNow();
    e.Set();
    waiter.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(clock.SteadyNow(), before); // no time had to pass
    EXPECT_FALSE(e.IsSignalled());        // the waiter took the signal
}

TEST(Event, SystemClockTimedWaitIsEndedBySet)
{
    Event e(ResetMode::Manual, false);
    EXPECT_FALSE(e.Wait(0ms));
    std::thread setter([&] {
        EXPECT_TRUE(Eventually([&] { return e.WaiterCount() == 1; }));
        e.Set();
    });
    EXPECT_TRUE(e.Wait(60s)); // returns as soon as the other thread sets it
    setter.join();
}

TEST(WaitAny, TakesOnlyTheLowestSignalledObject)
{
    ManualClock clock;
    Event a(ResetMode::Automatic, false, clock);
    Event b(ResetMode::Automatic, true, clock);
    Event c(ResetMode::Automatic, true, clock);
    EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0ms), std::optional<std::size_t>(1));
    EXPECT_FALSE(b.IsSignalled());
    EXPECT_TRUE(c.IsSignalled()); // not taken by the wait that returned b
    EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0ms), std::optional<std::size_t>(2));
    EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0ms), std::nullopt);
}

TEST(WaitAny, BlockedWaitReturnsTheIndexOfTheObjectSet)
{
    ManualClock clock;
    Event stop(ResetMode::Manual, false, clock);
    Event data(ResetMode::Automatic, false, clock);
    std::array<platform::Waitable*, 2> objects{&stop, &data};
    std::optional<std::size_t> result;
    std::thread waiter([&] { result = platform::WaitAny(objects); });
    ASSERT_TRUE(Eventually([&] { return data.WaiterCount() == 1; }));
    data.Set();
    waiter.join();
    EXPECT_EQ(result, std::optional<std::size_t>(1));
    EXPECT_FALSE(data.IsSignalled());
    EXPECT_FALSE(stop.IsSignalled());
    EXPECT_EQ(stop.WaiterCount(), 0u);
}

TEST(WaitAny, TimesOutOnTheInjectedClock)
{
    ManualClock clock;
    Event a(ResetMode::Automatic, false, clock);
    Event b(ResetMode::Manual, false, clock);
    std::optional<std::optional<std::size_t>> result;
    std::thread waiter([&] { result = platform::WaitAny({&a, &b}, 2s); });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(1999ms);
    EXPECT_EQ(clock.SleeperCount(), 1u);
    clock.Advance(1ms);
    waiter.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(a.WaiterCount() + b.WaiterCount(), 0u);
}

TEST(WaitAny, OneAutoSignalReleasesOneOfTwoMultiWaits)
{
    ManualClock clock;
    Event shared(ResetMode::Automatic, false, clock);
    Event stop(ResetMode::Manual, false, clock);
    std::atomic<int> got_shared{0};
    std::atomic<int> got_stop{0};
    auto body = [&] {
        const auto r = platform::WaitAny({&shared, &stop});
        if (r == std::optional<std::size_t>(0)) {
            ++got_shared;
        } else {
            ++got_stop;
        }
    };
    std::thread t1(body);
    std::thread t2(body);
    ASSERT_TRUE(Eventually([&] { return shared.WaiterCount() == 2; }));
    shared.Set();
    ASSERT_TRUE(Eventually([&] { return got_shared.load() == 1; }));
    EXPECT_FALSE(shared.IsSignalled());
    stop.Set(); // releases the other one
    t1.join();
    t2.join();
    EXPECT_EQ(got_shared.load(), 1);
    EXPECT_EQ(got_stop.load(), 1);
}

TEST(WaitAny, RefusesEmptyListsAndMixedClocks)
{
    ManualClock c1;
    ManualClock c2;
    Event a(ResetMode::Automatic, true, c1);
    Event b(ResetMode::Automatic, true, c2);
    EXPECT_THROW(platform::WaitAny(std::span<platform::Waitable* const>(), 0ms), std::invalid_argument);
    EXPECT_THROW(platform::WaitAny({&a, &b}, 0ms), std::invalid_argument);
    EXPECT_THROW(platform::WaitAny({&a, nullptr}, 0ms), std::invalid_argument);
    EXPECT_TRUE(a.IsSignalled()); // nothing was taken by the refused waits
}

TEST(Event, PingPongLosesNoSignal)
{
    // Two threads hand a token back and forth through two auto-reset events; a lost or
    // doubled signal would stall or skip a round.
    Event ping(ResetMode::Automatic, false);
    Event pong(ResetMode::Automatic, false);
    constexpr int kRounds = 20000;
    int seen = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping.Wait();
            ++seen;
            pong.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        pong.Wait();
        ASSERT_EQ(seen, i + 1);
    }
    other.join();
    EXPECT_FALSE(ping.IsSignalled());
    EXPECT_FALSE(pong.IsSignalled());
}

TEST(EventGuard, AutoResetLockExcludesOtherHolders)
{
    Event lock(ResetMode::Automatic, true);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                platform::EventGuard hold(lock);
                const long v = counter;
                std::this_thread::yield();
                counter = v + 1;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, 4 * 5000);
    EXPECT_TRUE(lock.IsSignalled()); // released by the last holder
}

} // namespace
