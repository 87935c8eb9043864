#include "pocketa/voice/voice_queue.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pocketa::voice;

namespace {
VoicePacket Numbered(std::uint8_t n)
{
    const std::uint8_t bytes[2] = {n, 0xAA};
    return VoicePacket(2, bytes);
}
} // namespace

TEST(VoiceQueue, ValuesClipToTheirCapacity)
{
    std::uint8_t big[3000] = {};
    big[96] = 7;
    EXPECT_EQ(VoicePacket(3000, big).length, 97u);
    EXPECT_EQ(VoicePacket(3000, big).data[96], 7);
    EXPECT_EQ(AudioBlock(3000, big).length, 2048u);
    EXPECT_EQ(AudioBlock().length, 0u);
}

TEST(VoiceQueue, FullQueueReplacesTheNewest)
{
    VoicePacketQueue q;
    for (int i = 0; i < 41; ++i)
        q.Push(Numbered(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(q.Size(), 40u);
    VoicePacket p;
    for (int i = 0; i < 39; ++i) {
        q.Pop(p);
        EXPECT_EQ(p.data[0], i);
    }
    q.Pop(p);
    EXPECT_EQ(p.data[0], 40) << "the 41st push took the 40th's place";
    EXPECT_EQ(q.Size(), 0u);
}

TEST(VoiceQueue, KeepsOrderAcrossTheWrap)
{
    AudioBlockRing ring;
    AudioBlock b;
    for (std::uint8_t i = 0; i < 10; ++i) {
        ring.Push(AudioBlock(1, &i));
        ring.Pop(b);
        EXPECT_EQ(b.data[0], i);
    }
}

TEST(VoiceQueue, ClearDropsEverythingAndPopWaitsAgain)
{
    VoicePacketQueue q;
    q.Push(Numbered(1));
    q.Push(Numbered(2));
    q.Clear();
    EXPECT_EQ(q.Size(), 0u);
    std::thread producer([&] { q.Push(Numbered(9)); });
    VoicePacket p;
    q.Pop(p); // waits for the producer's packet, not a stale one
    producer.join();
    EXPECT_EQ(p.data[0], 9);
}
