#include "pocketa/voice/program_sound.h"

#include "pocketa/voice/fake_audio.h"
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <cstring>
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
