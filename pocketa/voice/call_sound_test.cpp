#include "pocketa/voice/call_sound.h"

#include "pocketa/voice/fake_audio.h"
#include "platform/testsupport/test_wait.h"
#include "remote/voice/testsupport/voice_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pocketa::voice;
using namespace std::chrono_literals;

namespace {

using platform::testing::Eventually;

std::vector<std::uint8_t> RingBlock(std::size_t index)
{
    const auto& ring = CallSound::Ring();
    const std::size_t blocks = ring.size() / kBlockSamples;
    std::vector<std::uint8_t> out(kBlockBytes);
    std::memcpy(out.data(), ring.data() + (index % blocks) * kBlockSamples, kBlockBytes);
    return out;
}

// An output that can refuse to open, counting its openings.
class CountingOut final : public IAudioOut {
public:
    int DeviceCount() const override { return 1; }
    int Open(int) override
    {
        ++opens;
        if (refuse)
            return 16;
        open = true;
        return 0;
    }
    int Write(WaveBuffer& buffer) override
    {
        ++writes;
        buffer.done = true;
        return 0;
    }
    void Close() override { open = false; }
    std::atomic<bool> refuse{false};
    std::atomic<bool> open{false};
    std::atomic<int> opens{0};
    std::atomic<int> writes{0};
};

class CallSoundTest : public ::testing::Test {
protected:
    CallSoundTest()
    {
        auto out = std::make_unique<FakeAudioOut>(2);
        m_Out = out.get();
        m_Sound = std::make_unique<CallSound>(std::move(out), 1);
        m_Sound->SetBlockPeriod(2ms);
    }
    FakeAudioOut* m_Out;
    std::unique_ptr<CallSound> m_Sound;
};

} // namespace

TEST(CallSoundRing, IsWholeBlocksOfSoundAndPause)
{
    const auto& ring = CallSound::Ring();
    ASSERT_EQ(ring.size() % kBlockSamples, 0u);
    const std::span<const std::int16_t> first(ring.data(), kBlockSamples);
    const std::span<const std::int16_t> last(ring.data() + ring.size() - kBlockSamples, kBlockSamples);
    EXPECT_GT(test::Rms(first), 2000);
    EXPECT_EQ(test::Rms(last), 0);
}

TEST_F(CallSoundTest, LoopsTheRingWhileOnWithoutRestartingIt)
{
    m_Sound->SetOn(true);
    // The condition is given again and again, as the counting timer does: once per block played.
    for (std::size_t i = 1; i <= 30; ++i) {
        m_Sound->SetOn(true);
        ASSERT_GE(m_Out->WaitPlayed(i, 5000), i);
    }
    const std::size_t blocks = CallSound::Ring().size() / kBlockSamples;
    ASSERT_GE(m_Out->WaitPlayed(2 * blocks + 3, 5000), 2 * blocks + 3);
    EXPECT_EQ(m_Out->OpenedDevice(), 1);
    const auto played = m_Out->Played();
    for (std::size_t i = 0; i < 2 * blocks + 3; ++i)
        ASSERT_EQ(played[i], RingBlock(i)) << "block " << i;

    m_Sound->SetOn(false);
    ASSERT_TRUE(Eventually([&] { return !m_Sound->Playing(); }));
    const std::size_t stopped = m_Out->Played().size();

    // On again: from the start of the ring, so nothing played between.
    m_Sound->SetOn(true);
    ASSERT_GE(m_Out->WaitPlayed(stopped + 2, 5000), stopped + 2);
    EXPECT_EQ(m_Out->Played()[stopped], RingBlock(0));
}

TEST_F(CallSoundTest, YieldsToTheVoiceLinksOutputAndResumesAfter)
{
    auto linkOut = std::make_unique<FakeAudioOut>();
    FakeAudioOut* link = linkOut.get();
    std::unique_ptr<IAudioOut> guarded = m_Sound->Guard(std::move(linkOut));
    m_Sound->SetOn(true);
    ASSERT_GE(m_Out->WaitPlayed(5, 5000), 5u);

    // The link opens its output: the ring's output is closed by then.
    ASSERT_EQ(guarded->Open(0), 0);
    EXPECT_FALSE(m_Sound->Playing());
    const std::size_t before = m_Out->Played().size();
    EXPECT_EQ(link->OpenedDevice(), 0);

    // The link ends while the lift still calls: the ring starts again from its beginning,
    // nothing of it played while the link held the output.
    guarded->Close();
    ASSERT_GE(m_Out->WaitPlayed(before + 3, 5000), before + 3);
    EXPECT_EQ(m_Out->Played()[before], RingBlock(0));

    // A link that opens with the sound off keeps it off after it closes.
    m_Sound->SetOn(false);
    ASSERT_TRUE(Eventually([&] { return !m_Sound->Playing(); }));
    ASSERT_EQ(guarded->Open(0), 0);
    const int written = m_Sound->BlocksWritten();
    guarded->Close();
    EXPECT_FALSE(m_Sound->On());
    EXPECT_FALSE(m_Sound->Playing());
    EXPECT_EQ(m_Sound->BlocksWritten(), written);
}

// The lines a call sound writes to its log.
struct LogLines {
    std::vector<std::string> Taken() const
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::function<void(std::string_view)> Sink()
    {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(CallSoundDevice, AMissingOutputIsTriedAfterLongerAndLongerWaitsWithOneLogLine)
{
    platform::ManualClock clock;
    auto out = std::make_unique<FakeAudioOut>(0);
    FakeAudioOut* device = out.get();
    CallSound sound(std::move(out), -1, clock);
    LogLines log;
    sound.SetLog(log.Sink());
    sound.SetOn(true);

    const std::vector<std::chrono::seconds> waits{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        ASSERT_TRUE(Eventually([&] { return device->OpenTries() == static_cast<int>(i) + 1; })) << "try " << i;
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(waits[i] - 1ms);
        ASSERT_TRUE(clock.WaitForSleepers(1));
        EXPECT_EQ(device->OpenTries(), static_cast<int>(i) + 1) << "too early after " << waits[i].count() << " s";
        clock.Advance(1ms);
    }
    ASSERT_TRUE(Eventually([&] { return device->OpenTries() == static_cast<int>(waits.size()) + 1; }));
    EXPECT_FALSE(sound.Playing());
    EXPECT_TRUE(device->Played().empty());
    const auto lines = log.Taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("не открывается: 2"), std::string::npos) << lines[0];

    // Off and on again while waiting: no extra try before the wait is over.
    sound.SetOn(false);
    sound.SetOn(true);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(device->OpenTries(), static_cast<int>(waits.size()) + 1);
}

TEST(CallSoundDevice, AnOutputThatComesBackPlaysAndLosingItAgainIsSaidAgain)
{
    platform::ManualClock clock;
    auto out = std::make_unique<CountingOut>();
    CountingOut* device = out.get();
    device->refuse = true;
    CallSound sound(std::move(out), -1, clock);
    LogLines log;
    sound.SetLog(log.Sink());
    sound.SetOn(true);
    ASSERT_TRUE(Eventually([&] { return device->opens == 1; }));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(device->writes, 0);
    EXPECT_FALSE(sound.Playing());

    device->refuse = false;
    clock.Advance(1s);
    // The blocks written ahead go out at once, the rest as the clock moves.
    ASSERT_TRUE(Eventually([&] { return device->writes >= 3; }));
    EXPECT_TRUE(sound.Playing());
    EXPECT_TRUE(device->open);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    const int ahead = device->writes;
    clock.Advance(120ms);
    ASSERT_TRUE(Eventually([&] { return device->writes == ahead + 1; }));
    EXPECT_EQ(log.Taken().size(), 1u);

    sound.SetOn(false);
    ASSERT_TRUE(Eventually([&] { return !sound.Playing(); }));
    device->refuse = true;
    sound.SetOn(true);
    ASSERT_TRUE(Eventually([&] { return log.Taken().size() == 2; }));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(999ms);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(device->opens, 3); // the wait starts again at 1 s
}

TEST(CallSoundDevice, WritesNoFasterThanTheRingPlays)
{
    auto out = std::make_unique<CountingOut>();
    CountingOut* device = out.get();
    CallSound sound(std::move(out));
    sound.SetBlockPeriod(10ms);
    const auto start = std::chrono::steady_clock::now();
    sound.SetOn(true);
    ASSERT_TRUE(Eventually([&] { return device->writes >= 5; }));
    // Real time on purpose: this measures the pace of the ring's blocks.
    std::this_thread::sleep_for(100ms);
    const int written = device->writes;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A block per period and the two written ahead, never a burst of the whole ring.
    EXPECT_LE(written, static_cast<int>(elapsed / 10ms) + 3);
}
