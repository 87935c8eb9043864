#include "pocketa/voice/audio_device.h"

#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/test_dir.h"

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace pocketa::voice;

// Through ALSA's null device (a user configuration in a temporary home), so no sound card
// is needed: blocks of 1920 bytes are captured and written buffers come back done.
TEST(AlsaAudio, CapturesAndPlaysThroughTheNullDevice)
{
    const platform::testing::ScopedTempDir homeTemp("zorv-alsa-");
    const std::filesystem::path home = homeTemp.Path();
    std::ofstream(home / ".asoundrc") << "pcm.!default { type null }\n";
    ::setenv("HOME", home.c_str(), 1);

    AudioSystem audio = MakeAlsaAudio();
    ASSERT_GE(audio.in->DeviceCount(), 1);
    std::atomic<int> blocks{0};
    std::atomic<std::uint32_t> length{0};
    const int rc = audio.in->Open(99, [&](const std::uint8_t*, std::uint32_t n) {
        length = n;
        ++blocks;
    });
    if (rc != 0)
        GTEST_SKIP() << "ALSA null device not available: " << rc;
    ASSERT_EQ(audio.in->Start(), 0);
    ASSERT_EQ(audio.out->Open(99), 0);
    WaveBuffer buffer;
    buffer.length = kBlockBytes;
    buffer.done = false;
    ASSERT_EQ(audio.out->Write(buffer), 0);
    platform::testing::Eventually([&] { return blocks >= 2 && buffer.done; }, std::chrono::seconds(3));
    audio.in->Close();
    audio.out->Close();
    EXPECT_GE(blocks.load(), 2);
    EXPECT_EQ(length.load(), kBlockBytes);
    EXPECT_TRUE(buffer.done);
}

// ALSA's messages of a failed opening reach the sink, one line each, and nothing reaches
// stderr; without a sink ALSA prints them itself again.
TEST(AlsaAudio, RoutesItsOwnMessagesQuietlyToTheSink)
{
    std::vector<std::string> lines;
    RouteAlsaMessages([&lines](std::string_view line) { lines.emplace_back(line); });
    ::testing::internal::CaptureStderr();
    snd_pcm_t* pcm = nullptr;
    const int rc = snd_pcm_open(&pcm, "zorv_no_such_device", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    RouteAlsaMessages({});
    ASSERT_LT(rc, 0);
    EXPECT_EQ(printed, "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("ALSA: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("zorv_no_such_device"), std::string::npos) << lines[0];
}

// A device tried again and again: what ALSA says is said once a run, a new message still comes.
TEST(AlsaAudio, SaysEachOfItsMessagesOncePerRun)
{
    std::vector<std::string> lines;
    RouteAlsaMessages([&lines](std::string_view line) { lines.emplace_back(line); });
    const auto tryOpen = [](const char* name) {
        snd_pcm_t* pcm = nullptr;
        return snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    };
    ASSERT_LT(tryOpen("zorv_missing_again"), 0);
    const std::size_t first = lines.size();
    ASSERT_GT(first, 0u);
    for (int i = 0; i < 3; ++i)
        ASSERT_LT(tryOpen("zorv_missing_again"), 0);
    EXPECT_EQ(lines.size(), first);
    ASSERT_LT(tryOpen("zorv_missing_other"), 0);
    RouteAlsaMessages({});
    ASSERT_GT(lines.size(), first);
    EXPECT_NE(lines.back().find("zorv_missing_other"), std::string::npos) << lines.back();
}
