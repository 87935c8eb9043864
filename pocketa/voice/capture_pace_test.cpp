#include "pocketa/voice/capture_pace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

using namespace pocketa::voice;

namespace {

// A device that never blocks: every wait returns at once, every read fills what is asked.
class NeverBlocking final : public ICaptureSource {
public:
    int Wait(int) override { return 1; }
    long Read(std::uint8_t* into, unsigned long frames) override
    {
        ++reads;
        for (unsigned long i = 0; i < frames * 2; ++i)
            into[i] = 0;
        return static_cast<long>(frames);
    }
    int Recover(int) override { return 0; }
    std::atomic<int> reads{0};
};

} // namespace

// Ten seconds of the clock, in steps of 40 ms: the device is read once per block, 8.33 times
// a second, and each block goes on in its own 120 ms.
TEST(CapturePace, ADeviceThatNeverBlocksIsReadOncePerBlock)
{
    platform::ManualClock clock;
    CapturePace pace(clock);
    NeverBlocking device;
    std::atomic<int> blocks{0};
    std::thread capture([&] {
        pace.Run(device, [&](const std::uint8_t*, std::uint32_t n) {
            EXPECT_EQ(n, kBlockBytes);
            ++blocks;
        });
    });
    std::vector<int> readsPerSecond;
    int before = 0;
    for (int step = 1; step <= 250; ++step) {
        // The capture waits on the clock for its next block's time before each step.
        ASSERT_TRUE(clock.WaitForSleepers(1, std::chrono::seconds(5))) << "the capture does not wait, step " << step;
        clock.Advance(std::chrono::milliseconds(40));
        if (step % 25 == 0) {
            ASSERT_TRUE(clock.WaitForSleepers(1, std::chrono::seconds(5)));
            readsPerSecond.push_back(device.reads.load() - before);
            before = device.reads.load();
        }
    }
    pace.Stop();
    capture.join();
    for (std::size_t s = 0; s < readsPerSecond.size(); ++s) {
        EXPECT_GE(readsPerSecond[s], 8) << "second " << s;
        EXPECT_LE(readsPerSecond[s], 9) << "second " << s;
    }
    EXPECT_EQ(device.reads.load(), blocks.load());
    EXPECT_EQ(blocks.load(), 10000 / 120 + 1); // the first at once, then one per 120 ms
}

// Stop ends a capture that waits for its next block's time at once.
TEST(CapturePace, StopEndsTheWaitForTheNextBlock)
{
    platform::ManualClock clock;
    CapturePace pace(clock);
    NeverBlocking device;
    std::thread capture([&] { pace.Run(device, [](const std::uint8_t*, std::uint32_t) {}); });
    ASSERT_TRUE(clock.WaitForSleepers(1, std::chrono::seconds(5)));
    pace.Stop();
    capture.join();
    EXPECT_EQ(device.reads.load(), 1);
}
