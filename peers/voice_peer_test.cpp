// The voice port's sending periods on a manual clock: the test moves the time and sees
// exactly the datagrams that time calls for, with the times they carry in the record.

#include "peers/voice_peer.h"

#include "platform/clock.h"
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;

class VoicePeerClockTest : public ::testing::Test {
protected:
    // The peer on the manual clock, granted, and the handheld's opening datagram taken; its
    // send thread waits for the end of the first period.
    void Open(peers::VoicePeerConfig config)
    {
        config.enabled = true;
        config.clock = &m_Clock;
        m_Peer = std::make_unique<peers::VoicePeer>(config, kLoopback);
        std::string error;
        ASSERT_TRUE(m_Peer->Start(error)) << error;
        ASSERT_EQ(m_Handheld.Open(), 0);
        ASSERT_EQ(m_Handheld.Bind(kLoopback, 0), 0);
        const std::uint8_t opening = 0;
        ASSERT_EQ(m_Handheld.SendTo(&opening, 1, kLoopback, m_Peer->Port()), 1);
        ASSERT_TRUE(m_Peer->WaitFor([&] { return m_Peer->Openings() == 1; }, 5s));
        m_Peer->Grant();
        ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    }

    // Moves the clock by `d` and waits until the send thread has decided what that time
    // calls for and waits again.
    void Advance(platform::Duration d)
    {
        m_Clock.Advance(d);
        ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    }

    // The times (ms from the start) of the datagrams the peer sent, from the record.
    std::vector<long long> SentAt() const
    {
        std::vector<long long> at;
        for (const auto& r : m_Peer->Records())
            if (r.direction == peers::VoiceDatagramRecord::Direction::Out)
                at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(r.at - m_Peer->Origin()).count());
        return at;
    }

    // The next datagram that reached the handheld: its length and the port it came from.
    std::pair<int, int> Arrived()
    {
        std::uint8_t buffer[256];
        const auto r = m_Handheld.Receive(buffer, sizeof buffer);
        EXPECT_EQ(r.status, platform::UdpSocket::Received::Status::Datagram);
        return {r.length, r.port};
    }

    void TearDown() override
    {
        if (m_Peer)
            m_Peer->Stop();
    }

    platform::ManualClock m_Clock;
    platform::UdpSocket m_Handheld;
    std::unique_ptr<peers::VoicePeer> m_Peer;
};

TEST_F(VoicePeerClockTest, SendsOneDatagramAtTheEndOfEachPeriod)
{
    peers::VoicePeerConfig config;
    config.periodMs = 120;
    Open(config);
    Advance(119ms);
    EXPECT_EQ(m_Peer->Sent(), 0);
    Advance(1ms);
    EXPECT_EQ(m_Peer->Sent(), 1);
    Advance(120ms);
    Advance(120ms);
    EXPECT_EQ(m_Peer->Sent(), 3);
    EXPECT_EQ(SentAt(), (std::vector<long long>{120, 240, 360}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Arrived(), std::make_pair(peers::kVoiceDatagramBytes, m_Peer->Port())) << i;
    // The record's line carries the clock's time.
    const auto records = m_Peer->Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(peers::FormatVoiceRecord(records.front(), m_Peer->Origin())
                  .rfind("voice in 127.0.0.1:" + std::to_string(m_Handheld.LocalPort()) + " first at 0 len 1 ", 0),
              0u);
}

TEST_F(VoicePeerClockTest, AfterAStallItSendsOnceAndKeepsItsPeriodFromThere)
{
    peers::VoicePeerConfig config;
    config.periodMs = 100;
    Open(config);
    Advance(100ms);
    // A second with the thread held up: one late datagram, no burst of the ten missed.
    Advance(1000ms);
    EXPECT_EQ(m_Peer->Sent(), 2);
    Advance(99ms);
    EXPECT_EQ(m_Peer->Sent(), 2);
    Advance(1ms);
    EXPECT_EQ(SentAt(), (std::vector<long long>{100, 1100, 1200}));
}

TEST_F(VoicePeerClockTest, EndedOrUngrantedItSendsNothingWhateverTheTime)
{
    peers::VoicePeerConfig config;
    config.periodMs = 50;
    Open(config);
    Advance(50ms);
    EXPECT_EQ(m_Peer->Sent(), 1);
    m_Peer->End();
    Advance(50ms);
    Advance(500ms);
    EXPECT_EQ(m_Peer->Sent(), 1);
    // Granted again, it waits for a new opening datagram before it sends.
    m_Peer->Grant();
    Advance(50ms);
    EXPECT_EQ(m_Peer->Sent(), 1);
    const std::uint8_t opening = 0;
    ASSERT_EQ(m_Handheld.SendTo(&opening, 1, kLoopback, m_Peer->Port()), 1);
    ASSERT_TRUE(m_Peer->WaitFor([&] { return m_Peer->Openings() == 2; }, 5s));
    Advance(50ms);
    EXPECT_EQ(m_Peer->Sent(), 2);
}

TEST_F(VoicePeerClockTest, SwitchesToTheSecondPortAndSendsTheOversizedDatagramByCount)
{
    peers::VoicePeerConfig config;
    config.periodMs = 20;
    config.switchAfter = 2;
    config.oversizeAfter = 3;
    config.oversizeBytes = 120;
    Open(config);
    for (int i = 0; i < 4; ++i)
        Advance(20ms);
    const int first = m_Peer->Port();
    const int second = m_Peer->SecondPort();
    const std::pair<int, int> expected[] = {{97, first}, {97, first}, {97, second}, {120, second}, {97, second}};
    for (const auto& e : expected)
        EXPECT_EQ(Arrived(), e);
    EXPECT_EQ(SentAt(), (std::vector<long long>{20, 40, 60, 60, 80}));
}

} // namespace

namespace {

// What reached the voice port before the end is in the record, however soon the end comes.
TEST_F(VoicePeerClockTest, EveryDatagramThatCameBeforeTheEndIsRecorded)
{
    Open({});
    constexpr int kSent = 60;
    const std::vector<std::uint8_t> datagram(97, 0x40);
    for (int i = 0; i < kSent; ++i)
        ASSERT_EQ(m_Handheld.SendTo(datagram.data(), 97, kLoopback, m_Peer->Port()), 97);
    m_Peer->Stop();
    int in = 0;
    for (const auto& r : m_Peer->Records())
        in += r.direction == peers::VoiceDatagramRecord::Direction::In && r.length == 97;
    EXPECT_EQ(in, kSent);
}

} // namespace
