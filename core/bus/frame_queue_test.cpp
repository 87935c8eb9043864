#include "core/bus/frame_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

CPackFrame FrameWithChannel(int channel, std::uint8_t header = 0)
{
    CPackFrame frame;
    const std::uint8_t bytes[] = {header, 0x07, 0x01, 0x17, 0x3F, 0x3F, 0x00, 0x1A};
    frame.Load(bytes);
    frame.SetChannel(channel);
    return frame;
}

TEST(FrameQueue, PopsInTheOrderPushed)
{
    CFrameQueue queue;
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(queue.Push(FrameWithChannel(i, static_cast<std::uint8_t>(i))));
    EXPECT_EQ(queue.Size(), 5u);
    for (int i = 1; i <= 5; ++i) {
        CPackFrame out;
        ASSERT_TRUE(queue.TryPop(out));
        EXPECT_EQ(out, FrameWithChannel(i, static_cast<std::uint8_t>(i)));
    }
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(FrameQueue, PushCopiesSoTheCallerMayReuseItsFrame)
{
    CFrameQueue queue;
    CPackFrame frame = FrameWithChannel(3);
    queue.Push(frame);
    frame.SetChannel(99);
    frame.Reset();
    CPackFrame out;
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out.Channel(), 3);
    EXPECT_EQ(out.Length(), 8);
}

TEST(FrameQueue, PopOnEmptyLeavesTheFrameUntouched)
{
    CFrameQueue queue;
    CPackFrame out = FrameWithChannel(65539, 0x85);
    const CPackFrame before = out;
    EXPECT_FALSE(queue.TryPop(out));
    EXPECT_EQ(out, before);

    queue.Push(FrameWithChannel(1));
    queue.Clear();
    EXPECT_FALSE(queue.TryPop(out));
    EXPECT_EQ(out, before);
}

// Several sink threads push while the GUI thread drains: nothing is lost or duplicated and
// each producer's frames keep their order.
TEST(FrameQueue, ConcurrentProducersKeepTheirOrder)
{
    CFrameQueue queue;
    constexpr int kProducers = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i)
                queue.Push(FrameWithChannel(p * kEach + i));
        });
    }
    std::vector<int> next(kProducers, 0);
    int taken = 0;
    while (taken < kProducers * kEach) {
        CPackFrame out;
        if (!queue.TryPop(out)) {
            std::this_thread::yield();
            continue;
        }
        const int producer = out.Channel() / kEach;
        ASSERT_GE(producer, 0);
        ASSERT_LT(producer, kProducers);
        EXPECT_EQ(out.Channel() % kEach, next[static_cast<std::size_t>(producer)]);
        ++next[static_cast<std::size_t>(producer)];
        ++taken;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(queue.IsEmpty());
}

} // namespace
