#include "platform/wait_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::ManualClock;
using platform::WaitQueue;

TEST(WaitQueue, TryPopTakesTheOldestAndLeavesTheOutValueWhenEmpty)
{
    WaitQueue<int> queue;
    queue.Push(1);
    queue.Push(2);
    int out = 0;
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out, 1);
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out, 2);
    out = 77;
    EXPECT_FALSE(queue.TryPop(out));
    EXPECT_EQ(out, 77);

    queue.Push(3);
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(queue.TryPop(out));
    EXPECT_EQ(out, 77);
}

TEST(WaitQueue, StopWakesABlockedPop)
{
    ManualClock clock;
    WaitQueue<int> queue(clock);
    std::atomic<bool> popped{true};
    std::thread consumer([&] {
        int out = 0;
        popped = queue.PopUntil(out, clock.DeadlineAfter(1h));
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    queue.Stop();
    consumer.join();
    EXPECT_FALSE(popped);
}

TEST(WaitQueue, StopWakesAPopWithoutLimitAndKeepsTheItemsForRestart)
{
    WaitQueue<int> queue;
    std::atomic<bool> popped{true};
    std::thread consumer([&] {
        int out = 0;
        popped = queue.Pop(out);
    });
    queue.Stop();
    consumer.join();
    EXPECT_FALSE(popped);

    queue.Push(5);
    int out = 0;
    EXPECT_FALSE(queue.TryPop(out)) << "a stopped queue hands out nothing";
    EXPECT_EQ(queue.Size(), 1u);
    queue.Restart();
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out, 5);
}

TEST(WaitQueue, PopReturnsAtItsDeadlineOnTheQueuesClock)
{
    ManualClock clock;
    WaitQueue<int> queue(clock);
    std::atomic<int> result{-1};
    std::thread consumer([&] {
        int out = 0;
        result = queue.PopFor(out, 5s) ? 1 : 0;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(4s);
    EXPECT_EQ(result.load(), -1) << "not due yet";
    clock.Advance(1s);
    consumer.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(WaitQueue, PushEndsATimedPopBeforeItsDeadline)
{
    ManualClock clock;
    WaitQueue<int> queue(clock);
    int out = 0;
    std::thread consumer([&] { EXPECT_TRUE(queue.PopFor(out, 5s)); });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    queue.Push(9);
    consumer.join();
    EXPECT_EQ(out, 9);
    EXPECT_FALSE(queue.PopFor(out, 0s)) << "a zero limit does not wait";
}

// Two producers push while one consumer waits: nothing is lost or duplicated and each
// producer's items keep their order.
TEST(WaitQueue, OrderKeptAcrossTwoProducers)
{
    WaitQueue<int> queue;
    constexpr int kEach = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 2; ++p)
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i)
                queue.Push(p * kEach + i);
        });
    std::vector<int> next(2, 0);
    for (int taken = 0; taken < 2 * kEach; ++taken) {
        int out = -1;
        ASSERT_TRUE(queue.Pop(out));
        const int producer = out / kEach;
        ASSERT_TRUE(producer == 0 || producer == 1) << out;
        EXPECT_EQ(out % kEach, next[static_cast<std::size_t>(producer)]);
        ++next[static_cast<std::size_t>(producer)];
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(WaitQueue, FixedQueueReplacesTheNewestWhenFullAndKeepsOrderAcrossTheWrap)
{
    WaitQueue<int, 3> queue;
    for (int round = 0; round < 4; ++round) {
        for (int i = 1; i <= 4; ++i)
            queue.Push(round * 10 + i);
        EXPECT_EQ(queue.Size(), 3u);
        int out = 0;
        for (const int expected : {round * 10 + 1, round * 10 + 2, round * 10 + 4}) {
            ASSERT_TRUE(queue.TryPop(out));
            EXPECT_EQ(out, expected);
        }
        // One left behind moves the ring's start for the next round.
        queue.Push(99);
        ASSERT_TRUE(queue.TryPop(out));
        EXPECT_EQ(out, 99);
    }
}

// The growing queue's ring doubles wherever its start stands: every item comes out once, in
// order, stamped as itself, and a slot taken or cleared keeps nothing of its item alive.
TEST(WaitQueue, GrowingQueueKeepsOrderAcrossGrowthAndHoldsNothingItHandedOut)
{
    // Moves by copying, as a type without a move of its own does: a slot that only moved
    // its item out would still hold it.
    struct Item {
        Item() = default;
        Item(std::shared_ptr<int> v, int s) : value(std::move(v)), stamped(s) { }
        Item(const Item&) = default;
        Item& operator=(const Item&) = default;
        std::shared_ptr<int> value;
        int stamped = -1;
    };
    struct Row {
        const char* name;
        int startOffset; // pushes and pops before, moving the ring's start
        int count;       // items then queued at once
    };
    const Row rows[] = {
        {"one item", 0, 1},
        {"first ring full", 0, 8},
        {"first growth", 0, 9},
        {"growth with the start mid-ring", 5, 9},
        {"growth with the start at the ring's last slot", 7, 12},
        {"three growths from mid-ring", 3, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WaitQueue<Item> queue(platform::SystemClock::Instance(),
                              [](Item& item, platform::WallTime) { item.stamped = *item.value; });
        Item out;
        for (int i = 0; i < row.startOffset; ++i) {
            queue.Push({std::make_shared<int>(-1), -1});
            ASSERT_TRUE(queue.TryPop(out));
        }
        std::vector<std::weak_ptr<int>> pushed;
        for (int i = 0; i < row.count; ++i) {
            auto value = std::make_shared<int>(i);
            pushed.push_back(value);
            queue.Push({std::move(value), -1});
        }
        EXPECT_EQ(queue.Size(), static_cast<std::size_t>(row.count));
        for (int i = 0; i < row.count; ++i) {
            ASSERT_TRUE(queue.TryPop(out));
            ASSERT_EQ(*out.value, i);
            EXPECT_EQ(out.stamped, i);
            out = {};
            EXPECT_TRUE(pushed[static_cast<std::size_t>(i)].expired()) << "item " << i << " still held";
        }
        EXPECT_FALSE(queue.TryPop(out));

        auto kept = std::make_shared<int>(7);
        const std::weak_ptr<int> watched = kept;
        queue.Push({std::move(kept), -1});
        queue.Clear();
        EXPECT_TRUE(watched.expired()) << "a cleared item still held";
    }
}

// A steady stream keeps its ring; a burst's room is given back once the burst is drained.
TEST(WaitQueue, GrowingStoreGivesBackABurstsRoomWhenDrained)
{
    using Store = platform::detail::GrowingStore<int>;
    constexpr std::size_t kept = Store::kKeptSlots;
    struct Row {
        const char* name;
        std::size_t burst;
        bool clear; // drained by Clear instead of taking each item
        std::size_t slotsAfter;
    };
    const Row rows[] = {
        {"a small stream keeps its ring", 5, false, 8},
        {"as many as are kept", kept, false, kept},
        {"a burst beyond them, taken", kept + 1, false, 0},
        {"a burst beyond them, cleared", 4 * kept, true, 0},
        {"a small ring cleared", 3, true, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Store store;
        for (std::size_t i = 0; i < row.burst; ++i)
            store.PushBack(static_cast<int>(i));
        if (row.clear) {
            store.Clear();
        } else {
            for (std::size_t i = 0; i < row.burst; ++i)
                ASSERT_EQ(store.TakeFront(), static_cast<int>(i));
        }
        EXPECT_EQ(store.Size(), 0u);
        EXPECT_EQ(store.Slots(), row.slotsAfter);
        // Usable again either way, in order.
        store.PushBack(1);
        store.PushBack(2);
        EXPECT_EQ(store.TakeFront(), 1);
        EXPECT_EQ(store.TakeFront(), 2);
    }
}

TEST(WaitQueue, StampMarksEachItemWithTheWallTimeOfItsPush)
{
    struct Stamped {
        int value = 0;
        platform::WallTime at{};
    };
    ManualClock clock;
    WaitQueue<Stamped> queue(clock, [](Stamped& s, platform::WallTime now) { s.at = now; });
    const platform::WallTime first = clock.WallNow();
    queue.Push({1, {}});
    clock.Advance(3s);
    queue.Push({2, {}});
    Stamped out;
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out.at, first);
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out.at, first + 3s);
}

} // namespace
