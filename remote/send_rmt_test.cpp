#include "remote/send_rmt.h"

#include "platform/testsupport/test_wait.h"
#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace rmt_test;
using platform::testing::Eventually;

// Runs the send rounds by hand: nothing is threaded, time moves by Tick.
class SenderTest : public ::testing::Test {
protected:
    void SendAll()
    {
        while (m_Sender.PutNext(0)) { }
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            m_Sender.Window().Tick();
    }
    std::vector<int> SentTags() const
    {
        std::vector<int> tags;
        for (const auto& p : m_Sender.Sent())
            tags.push_back(TagOf(p));
        return tags;
    }

    RecordingSender m_Sender;
};

TEST_F(SenderTest, QueueOrderByPriorityStableForEqualOnes)
{
    m_Sender.Put(Tagged(5, 1, 5));
    m_Sender.Put(Tagged(5, 2, 5));
    m_Sender.Put(Tagged(5, 3, 9));
    m_Sender.Put(Tagged(5, 4, 5));   // after the second 5
    m_Sender.Put(Tagged(5, 5, 255)); // last
    m_Sender.Put(Tagged(5, 6, 0));   // first
    SendAll();
    EXPECT_EQ(SentTags(), (std::vector<int>{6, 1, 2, 4, 3, 5}));
}

TEST_F(SenderTest, PackPacketsMergePastOtherCommands)
{
    CPackRmt a, b, c;
    a.InitPack(PackOfLength(10, 8));
    b.InitPack(PackOfLength(11, 8));
    c.InitPack(PackOfLength(12, 8));
    m_Sender.Put(a);
    m_Sender.Put(Tagged(9, 42, 8));
    m_Sender.Put(b);
    m_Sender.Put(c);
    SendAll();
    const auto sent = m_Sender.Sent();
    ASSERT_EQ(sent.size(), 2u);
    CPackRmt first = sent[0];
    CPack pack;
    std::vector<int> lengths;
    first.Rewind();
    while (first.NextPack(pack))
        lengths.push_back(pack.Length());
    EXPECT_EQ(lengths, (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(sent[1].Command(), 9);
}

TEST_F(SenderTest, MergeKeepsTheRestOfAPacketThatDoesNotFitInPlace)
{
    CPackRmt a, b;
    a.InitCommand(0);
    for (int i = 0; i < 3; ++i)
        a.AddPack(PackOfLength(58, 8));
    b.InitCommand(0);
    b.AddPack(PackOfLength(20, 8));
    b.AddPack(PackOfLength(58, 8));
    m_Sender.Put(a);
    m_Sender.Put(b);
    m_Sender.Put(Tagged(5, 1, 8));
    SendAll();
    const auto sent = m_Sender.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].Length(), 5 + 3 * 63 + 25);
    EXPECT_EQ(sent[1].Length(), 5 + 63); // the rest, before the later command
    EXPECT_EQ(TagOf(sent[2]), 1);
}

TEST_F(SenderTest, ResendEveryTwoSecondsFiveSendsNoSixth)
{
    m_Sender.Put(Tagged(5, 1));
    SendAll();
    ASSERT_EQ(m_Sender.SentCount(), 1u);
    EXPECT_EQ(m_Sender.Window().Size(), 1);
    Ticks(19);
    EXPECT_EQ(m_Sender.SentCount(), 1u);
    Ticks(1); // 2000 ms
    EXPECT_EQ(m_Sender.SentCount(), 2u);
    Ticks(60); // 8000 ms: the fifth send, and the entry goes in the same tick
    EXPECT_EQ(m_Sender.SentCount(), 5u);
    EXPECT_EQ(m_Sender.Window().Size(), 0);
    EXPECT_EQ(m_Sender.FailureCount(), 1);
    Ticks(100);
    EXPECT_EQ(m_Sender.SentCount(), 5u);
    for (const auto& p : m_Sender.Sent())
        EXPECT_EQ(p.Ident(), 1);
}

TEST_F(SenderTest, AckedEntryBehindAnUnackedHeadCountsWhenTheHeadGoes)
{
    m_Sender.Put(Tagged(5, 1));
    m_Sender.Put(Tagged(5, 2));
    SendAll();
    const std::uint8_t second = 2;
    m_Sender.Window().Acknowledge(&second, 1);
    EXPECT_EQ(m_Sender.Window().Size(), 2);
    Ticks(80);
    EXPECT_EQ(m_Sender.Window().Size(), 0);
    EXPECT_EQ(m_Sender.FailureCount(), 2);
    // The acked one was not sent again.
    int resentSecond = 0;
    for (const auto& p : m_Sender.Sent())
        resentSecond += p.Ident() == 2 ? 1 : 0;
    EXPECT_EQ(resentSecond, 1);
}

TEST_F(SenderTest, AckOfTheHeadFreesItAndResetsTheCounter)
{
    m_Sender.AddFailure();
    m_Sender.AddFailure();
    m_Sender.Put(Tagged(5, 1));
    SendAll();
    const std::uint8_t first = 1;
    m_Sender.Window().Acknowledge(&first, 1);
    EXPECT_EQ(m_Sender.Window().Size(), 0);
    EXPECT_EQ(m_Sender.FailureCount(), 0);
    // An ack for an ident not in the window changes nothing.
    m_Sender.AddFailure();
    const std::uint8_t unknown = 99;
    m_Sender.Window().Acknowledge(&unknown, 1);
    EXPECT_EQ(m_Sender.FailureCount(), 1);
}

TEST_F(SenderTest, IdentsRunFrom1To255AndWrap)
{
    for (int i = 1; i <= 255; ++i)
        ASSERT_EQ(m_Sender.NextIdent(), i);
    EXPECT_EQ(m_Sender.NextIdent(), 1);
}

TEST_F(SenderTest, LinkLostOnceAfterMoreThanTenGivenUp)
{
    for (int i = 0; i < 10; ++i)
        m_Sender.AddFailure();
    m_Sender.Put(Tagged(5, 1));
    EXPECT_EQ(m_Sender.m_Lost.load(), 0);
    m_Sender.AddFailure(); // 11
    m_Sender.Put(Tagged(5, 2));
    m_Sender.Put(Tagged(5, 3));
    EXPECT_EQ(m_Sender.m_Lost.load(), 1);
    // A close packet and a put without the lock report nothing.
    m_Sender.ResetFailures();
    for (int i = 0; i < 11; ++i)
        m_Sender.AddFailure();
    CPackRmt close;
    close.InitType(CPackRmt::kTypeClose);
    m_Sender.Put(close);
    m_Sender.Put(Tagged(5, 4), false);
    EXPECT_EQ(m_Sender.m_Lost.load(), 1);
    // After one good packet a new episode is reported again.
    m_Sender.Put(Tagged(5, 5));
    EXPECT_EQ(m_Sender.m_Lost.load(), 2);
}

TEST_F(SenderTest, DuplicateFilterReArmsTheAckAndKeepsFourteen)
{
    EXPECT_TRUE(m_Sender.MngIdentInp(5));
    m_Sender.SendReply();
    SendAll();
    ASSERT_EQ(m_Sender.SentCount(), 1u);
    EXPECT_EQ(m_Sender.PendingAcks(), 0);
    EXPECT_FALSE(m_Sender.MngIdentInp(5));
    EXPECT_EQ(m_Sender.PendingAcks(), 1);
    for (int i = 10; i < 30; ++i)
        m_Sender.MngIdentInp(i);
    const auto idents = m_Sender.ReceivedIdents();
    ASSERT_EQ(idents.size(), 14u);
    EXPECT_EQ(idents.front(), 16);
    EXPECT_EQ(idents.back(), 29);
}

TEST_F(SenderTest, AcksRideOnTheNextOutputOldestFirst)
{
    m_Sender.MngIdentInp(3);
    m_Sender.MngIdentInp(4);
    m_Sender.Put(Tagged(5, 1));
    SendAll();
    const auto sent = m_Sender.Sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto acks = sent[0].Acks();
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0], 3);
    EXPECT_EQ(acks[1], 4);
    // A carrier queued now finds nothing to carry and is not sent.
    CPackRmt carrier;
    carrier.InitCommand(0);
    m_Sender.Put(carrier);
    SendAll();
    EXPECT_EQ(m_Sender.SentCount(), 1u);
    // Acks pending at a resend go out with it and stay with the entry.
    m_Sender.MngIdentInp(8);
    Ticks(20);
    const auto resent = m_Sender.Sent().back();
    EXPECT_EQ(resent.Ident(), 1);
    EXPECT_EQ(resent.Acks().back(), 8);
}

TEST_F(SenderTest, SendReplyOnlyWhenIdleAndSomethingIsPending)
{
    m_Sender.SendReply();
    EXPECT_EQ(m_Sender.QueueSize(), 0u);
    m_Sender.MngIdentInp(9);
    m_Sender.Put(Tagged(5, 1));
    m_Sender.SendReply(); // the queued packet will carry it
    EXPECT_EQ(m_Sender.QueueSize(), 1u);
    SendAll();
    m_Sender.MngIdentInp(10);
    m_Sender.SendReply();
    SendAll();
    const auto sent = m_Sender.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].Command(), 0);
    EXPECT_EQ(sent[1].Ident(), 0);
    ASSERT_EQ(sent[1].Acks().size(), 1u);
    EXPECT_EQ(sent[1].Acks()[0], 10);
    EXPECT_EQ(m_Sender.Window().Size(), 1); // the carrier is not kept
}

TEST_F(SenderTest, FailedFirstOutputIsDroppedAndReported)
{
    m_Sender.m_Fail = true;
    m_Sender.Put(Tagged(5, 1));
    SendAll();
    EXPECT_EQ(m_Sender.Window().Size(), 0);
    ASSERT_FALSE(m_Sender.Errors().empty());
    EXPECT_EQ(m_Sender.Errors()[0], "CSendRmt::SendSocket: Send()");
}

TEST_F(SenderTest, ClearQueueDropsWhatIsQueued)
{
    m_Sender.Put(Tagged(5, 1));
    m_Sender.Put(Tagged(5, 2));
    m_Sender.ClearQueue();
    EXPECT_EQ(m_Sender.QueueSize(), 0u);
    EXPECT_FALSE(m_Sender.PutNext(0));
}

// With the threads running on a hand-driven clock.
class ThreadedSenderTest : public ::testing::Test {
protected:
    platform::ManualClock m_Clock;
    RecordingSender m_Sender{m_Clock};
};

TEST_F(ThreadedSenderTest, EighthPacketWaitsForRoom)
{
    m_Sender.Start();
    for (int i = 1; i <= 8; ++i)
        m_Sender.Put(Tagged(5, i));
    ASSERT_TRUE(Eventually([&] { return m_Sender.SentCount() == 7; }));
    EXPECT_EQ(m_Sender.Window().Size(), 7);
    EXPECT_EQ(m_Sender.SentCount(), 7u);
    const std::uint8_t first = 1;
    m_Sender.Window().Acknowledge(&first, 1);
    ASSERT_TRUE(Eventually([&] { return m_Sender.SentCount() == 8; }));
    EXPECT_EQ(TagOf(m_Sender.Sent().back()), 8);
}

TEST_F(ThreadedSenderTest, TimerThreadResendsOnTheClock)
{
    m_Sender.Start();
    m_Sender.Put(Tagged(5, 1));
    ASSERT_TRUE(Eventually([&] { return m_Sender.SentCount() == 1; }));
    ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    m_Clock.Advance(std::chrono::milliseconds(1900));
    ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    EXPECT_EQ(m_Sender.SentCount(), 1u);
    m_Clock.Advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(Eventually([&] { return m_Sender.SentCount() == 2; }));
}

TEST_F(ThreadedSenderTest, StopDeliversTheCloseWithAFullWindowAndAcksFirst)
{
    m_Sender.Start();
    for (int i = 1; i <= 9; ++i)
        m_Sender.Put(Tagged(5, i));
    ASSERT_TRUE(Eventually([&] { return m_Sender.SentCount() == 7; }));
    m_Sender.MngIdentInp(33);
    m_Sender.Stop(); // must not wait for room
    const auto sent = m_Sender.Sent();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[7].Command(), 0);
    ASSERT_EQ(sent[7].Acks().size(), 1u);
    EXPECT_EQ(sent[7].Acks()[0], 33);
    EXPECT_EQ(sent[8].Type(), CPackRmt::kTypeClose);
    EXPECT_EQ(sent[8].AckCount(), 0);
    EXPECT_EQ(sent[8].Ident(), 0);
    EXPECT_TRUE(m_Sender.ReceivedIdents().empty());
    EXPECT_EQ(m_Sender.Window().Size(), 7); // the window keeps its entries
}

} // namespace
