#include "core/bus/pack.h"
#include "core/bus/pack_frame.h"
#include "platform/gui_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The two items the programs queue for their windows: the desktop programs' frames and the
// handheld programs' packs, each told apart here by its channel.
template <typename T> T ItemWithChannel(int channel, std::uint8_t header = 0);

template <> CPackFrame ItemWithChannel<CPackFrame>(int channel, std::uint8_t header)
{
    CPackFrame frame;
    const std::uint8_t bytes[] = {header, 0x07, 0x01, 0x17, 0x3F, 0x3F, 0x00, 0x1A};
    frame.Load(bytes);
    frame.SetChannel(channel);
    return frame;
}

template <> CPack ItemWithChannel<CPack>(int channel, std::uint8_t header)
{
    CPack pack;
    const std::uint8_t bytes[] = {0x01, 0x17, 0x3F, 0x3F, 0x00, 0x1A, header};
    EXPECT_TRUE(pack.Parse(bytes));
    pack.m_Channel = channel;
    return pack;
}

int ChannelOf(const CPackFrame& frame) { return frame.Channel(); }
int ChannelOf(const CPack& pack) { return pack.m_Channel; }

// What the caller does to its own item after the push.
void Spoil(CPackFrame& frame)
{
    frame.SetChannel(99);
    frame.Reset();
}
void Spoil(CPack& pack)
{
    pack.m_Channel = 99;
    pack.Clear();
}

template <typename T> class GuiQueueTest : public ::testing::Test {
};

class ItemNames {
public:
    template <typename T> static std::string GetName(int) { return std::is_same_v<T, CPackFrame> ? "Frames" : "Packs"; }
};

using Items = ::testing::Types<CPackFrame, CPack>;
TYPED_TEST_SUITE(GuiQueueTest, Items, ItemNames);

// The GUI thread never waits without a limit: the queue has no blocking pop.
template <typename Q, typename T>
concept BlockingPop = requires(Q& queue, T& out)
{
    queue.Pop(out);
};
static_assert(!BlockingPop<platform::GuiQueue<CPackFrame>, CPackFrame>);
static_assert(!BlockingPop<platform::GuiQueue<CPack>, CPack>);
static_assert(BlockingPop<platform::WaitQueue<CPack>, CPack>, "the check itself finds a blocking pop");

TYPED_TEST(GuiQueueTest, PopsInTheOrderPushed)
{
    platform::GuiQueue<TypeParam> queue;
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(queue.Push(ItemWithChannel<TypeParam>(i, static_cast<std::uint8_t>(i))));
    EXPECT_EQ(queue.Size(), 5u);
    for (int i = 1; i <= 5; ++i) {
        TypeParam out;
        ASSERT_TRUE(queue.TryPop(out));
        EXPECT_EQ(out, ItemWithChannel<TypeParam>(i, static_cast<std::uint8_t>(i)));
    }
    EXPECT_TRUE(queue.IsEmpty());
}

TYPED_TEST(GuiQueueTest, PushCopiesSoTheCallerMayReuseItsItem)
{
    platform::GuiQueue<TypeParam> queue;
    TypeParam item = ItemWithChannel<TypeParam>(3);
    const TypeParam pushed = item;
    queue.Push(item);
    Spoil(item);
    TypeParam out;
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out, pushed);
    EXPECT_EQ(out.Length(), pushed.Length());
    EXPECT_GT(out.Length(), 0);
}

TYPED_TEST(GuiQueueTest, PopOnEmptyLeavesTheItemUntouched)
{
    platform::GuiQueue<TypeParam> queue;
    TypeParam out = ItemWithChannel<TypeParam>(65539, 0x85);
    const TypeParam before = out;
    EXPECT_FALSE(queue.TryPop(out));
    EXPECT_EQ(out, before);

    queue.Push(ItemWithChannel<TypeParam>(1));
    queue.Clear();
    EXPECT_FALSE(queue.TryPop(out));
    EXPECT_EQ(out, before);
}

// Several worker threads push while the GUI thread drains: nothing is lost or duplicated and
// each producer's items keep their order.
TYPED_TEST(GuiQueueTest, ConcurrentProducersKeepTheirOrder)
{
    platform::GuiQueue<TypeParam> queue;
    constexpr int kProducers = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i)
                queue.Push(ItemWithChannel<TypeParam>(p * kEach + i));
        });
    }
    std::vector<int> next(kProducers, 0);
    int taken = 0;
    while (taken < kProducers * kEach) {
        TypeParam out;
        if (!queue.TryPop(out)) {
            std::this_thread::yield();
            continue;
        }
        const int channel = ChannelOf(out);
        const int producer = channel / kEach;
        ASSERT_GE(producer, 0);
        ASSERT_LT(producer, kProducers);
        EXPECT_EQ(channel % kEach, next[static_cast<std::size_t>(producer)]);
        ++next[static_cast<std::size_t>(producer)];
        ++taken;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(queue.IsEmpty());
}

} // namespace
