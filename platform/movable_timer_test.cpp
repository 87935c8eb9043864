#include "platform/movable_timer.h"

#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::MovableTimer;
using platform::SteadyTime;
using platform::SystemClock;

// The kernel timer keeps real time: these tests wait tens of milliseconds at most.
SteadyTime Now() { return SystemClock::Instance().SteadyNow(); }

TEST(MovableTimer, TheSystemClockKeepsTheDueTimeInTheKernelAnyOtherClockInATimer)
{
    MovableTimer kernel;
    EXPECT_TRUE(kernel.InKernel());
    platform::ManualClock manual;
    MovableTimer byHand(manual);
    EXPECT_FALSE(byHand.InKernel());
    byHand.SetDue(1s);
    EXPECT_TRUE(byHand.IsPending());
    manual.Advance(1s);
    EXPECT_FALSE(byHand.IsPending());
    byHand.Wait(); // the signal given while nobody waited
}

TEST(MovableTimer, AWaitEndsAtTheLatestDueTimeNotAtOneMovedAway)
{
    // The move has to come before the first due time: a run in which the machine's load held
    // this thread past it shows nothing and is done again.
    for (int run = 0; run < 20; ++run) {
        MovableTimer timer;
        std::atomic<bool> done{false};
        SteadyTime ended{};
        std::thread waiter([&] {
            timer.Wait();
            ended = Now();
            done = true;
        });
        // Unarmed until the waiter waits, however late its thread starts.
        const bool waiting = platform::testing::Eventually([&] { return timer.WaiterCount() == 1; });
        const SteadyTime first = Now() + 50ms;
        timer.SetDueAt(first);
        const SteadyTime later = Now() + 90ms;
        timer.SetDueAt(later);
        const bool movedInTime = Now() < first;
        const bool pending = timer.IsPending();
        waiter.join();
        ASSERT_TRUE(waiting);
        if (!movedInTime)
            continue;
        EXPECT_TRUE(pending);
        EXPECT_TRUE(done);
        EXPECT_GE(ended, later);
        EXPECT_FALSE(timer.IsPending());
        EXPECT_EQ(timer.WaiterCount(), 0u);
        return;
    }
    FAIL() << "the due time was never moved before the first one was reached";
}

TEST(MovableTimer, OnAnyOtherClockAWaitSleepsOnToALaterDueTime)
{
    platform::ManualClock manual;
    MovableTimer timer(manual);
    timer.SetDue(1s);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        timer.Wait();
        done = true;
    });
    ASSERT_TRUE(platform::testing::Eventually([&] { return timer.WaiterCount() == 1; }));
    timer.SetDue(2s); // later: kept until the armed second is reached
    manual.Advance(1s);
    // The waiter woke at the armed time and armed the later one instead of returning.
    ASSERT_TRUE(platform::testing::Eventually([&] { return timer.IsPending(); }));
    EXPECT_FALSE(done);
    manual.Advance(1s);
    waiter.join();
    EXPECT_TRUE(done);
}

TEST(MovableTimer, ADueTimeReachedSignalsAtOnceAndArmingAgainClearsIt)
{
    MovableTimer timer;
    EXPECT_FALSE(timer.IsPending());
    timer.SetDue(platform::Duration::zero());
    timer.Wait(); // reached before the wait: taken at once
    timer.SetDueAt(SteadyTime{});
    const SteadyTime due = Now() + 15ms;
    timer.SetDueAt(due); // the signal of the past time is gone
    timer.Wait();
    EXPECT_GE(Now(), due);
}

TEST(MovableTimer, AnEarlierDueTimeEndsAWaitThatStartedForALaterOne)
{
    MovableTimer timer;
    timer.SetDueAt(Now() + 1h);
    std::thread waiter([&] { timer.Wait(); });
    ASSERT_TRUE(platform::testing::Eventually([&] { return timer.WaiterCount() == 1; }));
    timer.SetDue(platform::Duration::zero()); // how a stop wakes the poll thread
    waiter.join();
    EXPECT_FALSE(timer.IsPending());
}

TEST(MovableTimer, PastHalfTheDescriptorsItIsAPlainTimerThatStillWorks)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int next = dup(0);
    ASSERT_GE(next, 0);
    close(next);
    // The timer's descriptor would be `next`, half of a limit of 2 x next: the rest stays
    // usable (the sanitizers open descriptors of their own).
    rlimit low = saved;
    low.rlim_cur = 2 * static_cast<rlim_t>(next);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    bool inKernel = true;
    {
        MovableTimer timer;
        inKernel = timer.InKernel();
        timer.SetDue(platform::Duration::zero());
        timer.Wait();
        EXPECT_FALSE(timer.IsPending());
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(inKernel);
    // The descriptor it did not keep is closed again.
    const int after = dup(0);
    EXPECT_EQ(after, next);
    close(after);
}

} // namespace
