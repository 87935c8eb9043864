#include "platform/ring.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

std::vector<int> Items(const platform::Ring<int>& r)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < r.size(); ++i)
        out.push_back(r[i]);
    return out;
}

// Random pushes, takes, inserts and erases at every place, across the wrap and through
// growth, checked step by step against std::deque.
TEST(RingTest, FollowsADequeThroughRandomEdits)
{
    std::mt19937 rng(5);
    platform::Ring<int> ring;
    std::deque<int> model;
    int next = 0;
    for (int step = 0; step < 20000; ++step) {
        const int op = static_cast<int>(rng() % 6);
        if (op <= 1) {
            ring.push_back(next);
            model.push_back(next++);
        } else if (op == 2 && !model.empty()) {
            ring.pop_front();
            model.pop_front();
        } else if (op == 3) {
            const std::size_t at = rng() % (model.size() + 1);
            EXPECT_EQ(ring.insert(at, next), next);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), next++);
        } else if (op == 4 && !model.empty()) {
            const std::size_t at = rng() % model.size();
            ring.erase(at);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (op == 5 && step % 97 == 0) {
            ring.erase_if([](int v) { return v % 3 == 0; });
            std::erase_if(model, [](int v) { return v % 3 == 0; });
        }
        ASSERT_EQ(ring.size(), model.size()) << "step " << step;
        ASSERT_EQ(Items(ring), std::vector<int>(model.begin(), model.end())) << "step " << step;
    }
}

// A queue that is taken as fast as it is filled stays in its first block: the slots are
// reused, nothing is allocated per element.
TEST(RingTest, ReusesItsSlotsWhileTheFillStaysBelowThem)
{
    platform::Ring<int> ring;
    for (int i = 0; i < 5; ++i)
        ring.push_back(i);
    const std::size_t capacity = ring.capacity();
    const int* first = &ring[0];
    for (int i = 5; i < 10000; ++i) {
        ring.push_back(i);
        ring.pop_front();
        ASSERT_EQ(ring.front(), i - 4);
    }
    EXPECT_EQ(ring.capacity(), capacity);
    bool sameBlock = false;
    for (std::size_t i = 0; i < capacity; ++i)
        sameBlock = sameBlock || &ring[i] == first;
    EXPECT_TRUE(sameBlock);
}

// A queue that once grew long gives its block back as it drains, and keeps its order.
TEST(RingTest, GivesBackItsBlockAsItDrains)
{
    platform::Ring<int> ring;
    for (int i = 0; i < 10000; ++i)
        ring.push_back(i);
    const std::size_t grown = ring.capacity();
    for (int i = 0; i < 9990; ++i)
        ring.pop_front();
    EXPECT_LE(ring.capacity(), 64u);
    EXPECT_LT(ring.capacity(), grown);
    EXPECT_EQ(Items(ring), (std::vector<int>{9990, 9991, 9992, 9993, 9994, 9995, 9996, 9997, 9998, 9999}));
    for (int i = 0; i < 5000; ++i)
        ring.push_back(i);
    ring.erase_if([](int v) { return v < 9000; });
    EXPECT_EQ(Items(ring).size(), 10u);
    EXPECT_LE(ring.capacity(), 64u);
    ring.clear();
    EXPECT_LE(ring.capacity(), 64u);
}

// The block halves while the held elements run across its end: they keep their order.
TEST(RingTest, ShrinksWhileItsElementsWrapAround)
{
    platform::Ring<int> ring;
    int next = 0;
    for (; next < 128; ++next)
        ring.push_back(next);
    for (int i = 0; i < 50; ++i)
        ring.pop_front();
    for (; next < 178; ++next)
        ring.push_back(next);
    ASSERT_EQ(ring.capacity(), 128u);
    for (int i = 0; i < 64; ++i)
        ring.pop_front();
    // 114..177 from slot 114 on, across the end; the back ones go until an eighth is left.
    while (ring.size() > 16)
        ring.erase(ring.size() - 1);
    EXPECT_EQ(ring.capacity(), 64u);
    std::vector<int> expected;
    for (int v = 114; v < 130; ++v)
        expected.push_back(v);
    EXPECT_EQ(Items(ring), expected);
}

TEST(RingTest, ClearEmptiesAndKeepsWorking)
{
    platform::Ring<int> ring;
    for (int i = 0; i < 20; ++i)
        ring.push_back(i);
    ring.pop_front();
    ring.clear();
    EXPECT_TRUE(ring.empty());
    ring.push_back(7);
    ring.insert(0, 6);
    EXPECT_EQ(Items(ring), (std::vector<int>{6, 7}));
}

} // namespace
