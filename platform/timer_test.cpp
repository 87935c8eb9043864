#include "platform/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/event.h"
#include "platform/testsupport/test_wait.h"

using namespace std::chrono_literals;
using platform::Event;
using platform::ManualClock;
using platform::ResetMode;
using platform::Timer;
using platform::testing::Eventually;

namespace {

TEST(Timer, SignalsWhenTheClockReachesTheDueTime)
{
    ManualClock clock;
    Timer timer(ResetMode::Automatic, clock);
    EXPECT_FALSE(timer.IsPending());
    timer.SetDue(100ms);
    EXPECT_TRUE(timer.IsPending());
    EXPECT_FALSE(timer.Wait(0ms));
    clock.Advance(99ms);
    EXPECT_FALSE(timer.Wait(0ms));
    clock.Advance(1ms);
    EXPECT_FALSE(timer.IsPending());
    EXPECT_TRUE(timer.Wait(0ms));
    EXPECT_FALSE(timer.Wait(0ms)); // one-shot, automatic reset: taken by the first wait
    clock.Advance(1h);
    EXPECT_FALSE(timer.Wait(0ms)); // and it does not repeat
}

TEST(Timer, ManualResetStaysSignalledUntilArmedAgain)
{
    ManualClock clock;
    Timer timer(ResetMode::Manual, clock);
    timer.SetDue(1s);
    clock.Advance(1s);
    EXPECT_TRUE(timer.Wait(0ms));
    EXPECT_TRUE(timer.Wait(0ms));
    timer.SetDue(5s); // arming clears the signal
    EXPECT_FALSE(timer.Wait(0ms));
    clock.Advance(5s);
    EXPECT_TRUE(timer.Wait(0ms));
}

TEST(Timer, CancelStopsAPendingDueTimeButKeepsAGivenSignal)
{
    ManualClock clock;
    Timer timer(ResetMode::Manual, clock);
    timer.SetDue(1s);
    timer.Cancel();
    clock.Advance(2s);
    EXPECT_FALSE(timer.Wait(0ms));

    timer.SetDue(1s);
    clock.Advance(1s);
    timer.Cancel();
    EXPECT_TRUE(timer.Wait(0ms));
}

TEST(Timer, DueAtOnceWakesABlockedThread)
{
    ManualClock clock;
    Timer timer(ResetMode::Automatic, clock);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        timer.Wait();
        woke = true;
    });
    ASSERT_TRUE(Eventually([&] { return timer.WaiterCount() == 1; }));
    const auto before = clock.SteadyNow();
    timer.SetDue(0ms);
    waiter.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(clock.SteadyNow(), before);
    EXPECT_FALSE(timer.IsSignalled());
}

TEST(Timer, ReArmFromAnotherThreadMovesTheWakeUp)
{
    ManualClock clock;
    Timer timer(ResetMode::Automatic, clock);
    Event stop(ResetMode::Manual, false, clock);
    const auto start = clock.SteadyNow();
    timer.SetDue(10s);

    std::optional<std::size_t> which;
    platform::SteadyTime woke_at{};
    std::thread waiter([&] {
        which = platform::WaitAny({&stop, &timer});
        woke_at = clock.SteadyNow();
    });
    ASSERT_TRUE(clock.WaitForSleepers(1)); // asleep until the 10 s due time

    std::thread rearm([&] { timer.SetDue(2s); });
    rearm.join();
    clock.Advance(2s);
    waiter.join();
    EXPECT_EQ(which, std::optional<std::size_t>(1));
    EXPECT_EQ(woke_at - start, 2s);
    EXPECT_FALSE(timer.IsPending());
}

TEST(Timer, ReArmLaterKeepsTheWaiterAsleep)
{
    ManualClock clock;
    Timer timer(ResetMode::Automatic, clock);
    timer.SetDue(1s);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        timer.Wait();
        woke = true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    std::thread rearm([&] { timer.SetDue(5s); });
    rearm.join();
    ASSERT_TRUE(Eventually([&] { return clock.SleeperCount() == 1 && timer.WaiterCount() == 1; }));
    clock.Advance(1s); // the old due time passes: nothing happens
    EXPECT_FALSE(timer.IsSignalled());
    EXPECT_TRUE(timer.IsPending());
    clock.Advance(4s);
    waiter.join();
    EXPECT_TRUE(woke.load());
}

// A wait with a limit wakes at the earlier of the limit and the due time; a due time equal
// to the limit counts as signalled.
TEST(Timer, WaitLimitAgainstTheDueTime)
{
    struct Row {
        const char* name;
        platform::Duration due;
        platform::Duration limit;
        bool signalled;
    };
    const Row rows[] = {
        {"limit shorter than the due time times out", 10s, 3s, false},
        {"due time shorter than the limit wakes at the due time", 1s, 1h, true},
        {"due time equal to the deadline counts as signalled", 2s, 2s, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock;
        Timer timer(ResetMode::Automatic, clock);
        timer.SetDue(row.due);
        std::optional<bool> result;
        std::thread waiter([&] { result = timer.Wait(row.limit); });
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(std::min(row.due, row.limit));
        waiter.join();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, row.signalled);
        if (!row.signalled) {
            // The timer is still set and signals at its own due time.
            EXPECT_TRUE(timer.IsPending());
            clock.Advance(row.due - row.limit);
            EXPECT_TRUE(timer.Wait(0ms));
        }
    }
}

TEST(Timer, PacesARepeatingWorkerWithoutRealTime)
{
    // The poll-thread pattern: wait for the timer, do a round, re-arm; a stop request sets
    // the timer due at once.
    ManualClock clock;
    Timer timer(ResetMode::Automatic, clock);
    std::atomic<bool> running{true};
    std::atomic<int> rounds{0};
    timer.SetDue(0ms);
    std::thread worker([&] {
        for (;;) {
            timer.Wait();
            if (!running) {
                break;
            }
            ++rounds;
            timer.SetDue(30s);
        }
    });
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(Eventually([&] { return rounds.load() == i && clock.SleeperCount() == 1; }));
        clock.Advance(30s);
    }
    ASSERT_TRUE(Eventually([&] { return rounds.load() == 6 && clock.SleeperCount() == 1; }));
    running = false;
    timer.SetDue(0ms);
    worker.join();
    EXPECT_EQ(rounds.load(), 6);
}

} // namespace
