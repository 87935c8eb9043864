#include "pocketa/voice/program_sound.h"

#include "pocketa/voice/fake_audio.h"
#include "core/bus/error_xml.h"
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

using namespace pocketa::voice;
using namespace std::chrono_literals;

TEST(ProgramSound, TheRingGivesItsOutputUpWhileALinkRunsAndStartsAgainAfter)
{
    platform::UdpSocket server;
    ASSERT_EQ(server.Open(), 0);
    ASSERT_EQ(server.Bind(0x7F000001, 0), 0);
    auto ring = std::make_unique<FakeAudioOut>();
    FakeAudioOut* ringOut = ring.get();
    auto linkOut = std::make_unique<FakeAudioOut>();
    FakeAudioOut* voiceOut = linkOut.get();
    ProgramSound sound =
        MakeProgramSound(AudioSystem{std::make_unique<FakeAudioIn>(), std::move(linkOut)}, std::move(ring), {});
    sound.callSound->SetBlockPeriod(2ms);
    sound.callSound->SetOn(true);
    ASSERT_GE(ringOut->WaitPlayed(3, 5000), 3u);

    ASSERT_TRUE(sound.link->Start(0x7F000001, server.LocalPort(), -1, -1));
    EXPECT_FALSE(sound.callSound->Playing());
    EXPECT_EQ(voiceOut->OpenedDevice(), -1);
    const std::size_t during = ringOut->Played().size();

    // After the link the ring starts from its beginning: nothing of it played meanwhile.
    sound.link->Stop();
    ASSERT_GE(ringOut->WaitPlayed(during + 1, 5000), during + 1);
    std::vector<std::uint8_t> first(kBlockBytes);
    std::memcpy(first.data(), CallSound::Ring().data(), kBlockBytes);
    EXPECT_EQ(ringOut->Played()[during], first);
}

TEST(ProgramSound, WithoutASoundDeviceTheLinkFailsOnceAndTheRingWaitsQuietly)
{
    platform::ManualClock clock;
    auto ringOut = std::make_unique<FakeAudioOut>(0);
    FakeAudioOut* ringDevice = ringOut.get();
    CallSound ring(std::move(ringOut), -1, clock);
    std::vector<std::string> ringLines;
    std::mutex ringLock;
    ring.SetLog([&](std::string_view line) {
        std::lock_guard lock(ringLock);
        ringLines.emplace_back(line);
    });
    ring.SetOn(true);
    ASSERT_TRUE(clock.WaitForSleepers(1));

    int hookCalls = 0;
    VoiceHooks hooks;
    hooks.writeError = [&](std::string_view, int) { ++hookCalls; };
    hooks.writeLine = [&](std::string_view) { ++hookCalls; };
    GGS link(AudioSystem{std::make_unique<FakeAudioIn>(), ring.Guard(std::make_unique<FakeAudioOut>(0))}, hooks);
    try {
        link.Start(0x7F000001, 9, 0, 0);
        FAIL() << "a link started without an output device";
    } catch (const ErrorXML& error) {
        EXPECT_EQ(error.Text(), "Не найдено ни одного выходного звукового устройства");
    }
    EXPECT_FALSE(link.Running());
    EXPECT_EQ(hookCalls, 0); // the caller's one box says it
    EXPECT_EQ(ringDevice->OpenTries(), 1);
    std::lock_guard lock(ringLock);
    EXPECT_EQ(ringLines.size(), 1u);
}
