#include "remote/send_rmt.h"

#include "platform/testsupport/test_wait.h"
#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A peer that takes nothing: the queue stops at its limit by dropping its oldest pack
// packets, keeps the command behind them, and says so once per episode.
TEST_F(SenderTest, AFullQueueDropsItsOldestPackPacketsNeverACommandWithOneLogLine)
{
    const auto pack = [](int tag) {
        CPackRmt p;
        p.InitPack(PackOfLength(10, 16, tag));
        return p;
    };
    const auto lines = [&] {
        const auto errors = m_Sender.Errors();
        return std::count(errors.begin(), errors.end(),
                          "CSendRmt::Put: очередь отправки полна, самые старые пакеты шины отброшены");
    };
    // Sends everything queued, each datagram acknowledged at once; the tags of the packs sent.
    const auto drain = [&](std::size_t down_to) {
        std::vector<int> tags;
        while (m_Sender.QueueSize() > down_to && m_Sender.PutNext(0)) {
            CPackRmt sent = m_Sender.Sent().back();
            const std::uint8_t ident = static_cast<std::uint8_t>(sent.Ident());
            m_Sender.Window().Acknowledge(&ident, 1);
            CPack p;
            sent.Rewind();
            while (sent.NextPack(p))
                tags.push_back(p.m_Channel);
        }
        return tags;
    };
    constexpr std::size_t kLimit = CSendRmt::kQueueLimit;
    int tag = 0;
    m_Sender.Put(Tagged(5, 1));
    for (std::size_t i = 0; i < kLimit + 100; ++i)
        m_Sender.Put(pack(tag++));
    EXPECT_EQ(m_Sender.QueueSize(), kLimit);
    EXPECT_EQ(m_Sender.DroppedPacks(), 101u);
    EXPECT_EQ(lines(), 1);

    // Drained to just above half and full again: the same episode.
    const auto first = drain(kLimit / 2 + 100);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 101); // the 101 oldest went
    while (m_Sender.QueueSize() < kLimit)
        m_Sender.Put(pack(tag++));
    for (int i = 0; i < 50; ++i)
        m_Sender.Put(pack(tag++));
    EXPECT_EQ(m_Sender.QueueSize(), kLimit);
    EXPECT_EQ(m_Sender.DroppedPacks(), 151u);
    EXPECT_EQ(lines(), 1);

    m_Sender.ClearSent();
    const auto rest = drain(0);
    ASSERT_FALSE(rest.empty());
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
    EXPECT_EQ(rest.back(), tag - 1);
    EXPECT_EQ(first.size() + rest.size() + 151, static_cast<std::size_t>(tag));
    EXPECT_EQ(m_Sender.Sent().back().Command(), 5); // the command went last, as queued

    // Emptied: the next overflow is a new episode.
    for (std::size_t i = 0; i <= kLimit; ++i)
        m_Sender.Put(pack(tag++));
    EXPECT_EQ(lines(), 2);
}

TEST_F(SenderTest, DuplicateFilterReArmsTheAckAndKeepsFourteen)
{
    EXPECT_EQ(m_Sender.MngIdentInp(5), CSendRmt::Ident::New);
    m_Sender.SendReply();
    SendAll();
    ASSERT_EQ(m_Sender.SentCount(), 1u);
    EXPECT_EQ(m_Sender.PendingAcks(), 0);
    EXPECT_EQ(m_Sender.MngIdentInp(5), CSendRmt::Ident::Duplicate);
    EXPECT_EQ(m_Sender.PendingAcks(), 1);
    for (int i = 10; i < 30; ++i)
        m_Sender.MngIdentInp(i);
    const auto idents = m_Sender.ReceivedIdents();
    ASSERT_EQ(idents.size(), 14u);
    EXPECT_EQ(idents.front(), 16);
    EXPECT_EQ(idents.back(), 29);
}

// The peer numbers one after the other and resends only what its window of seven holds; a
// copy of a datagram taken has its digest.
TEST(IdentFilter, TakesWhatThePeerCanSendAndRefusesTheRest)
{
    using I = CSendRmt::Ident;
    struct Step {
        int ident;
        std::uint64_t content;
        I expected;
        std::uint64_t datagram = 0; // 0: no digest
    };
    struct Row {
        const char* name;
        int before; // idents 1..before taken first, content 0, datagram digest Taken(ident)
        std::vector<Step> steps;
    };
    const auto taken = [](int ident) { return 1000u + static_cast<std::uint64_t>(ident); };
    const Row rows[] = {
        {"a resend within the window", 20, {{14, 0, I::Duplicate}, {20, 0, I::Duplicate}}},
        {"a resend with other content", 20, {{18, 7, I::Refused}}},
        {"listed but behind the window", 20, {{13, 0, I::Refused}, {7, 0, I::Refused}}},
        {"other content after fourteen newer", 20, {{3, 0, I::Refused}, {2, 5, I::Refused}}},
        {"one missed within the window", 20, {{21, 0, I::New}, {23, 0, I::New}, {22, 0, I::New}}},
        {"a jump ahead after a loss", 20, {{147, 0, I::New}, {148, 0, I::New}, {20, 0, I::Refused}}},
        {"the wrap from 255 to 1", 255, {{1, 0, I::New}, {250, 0, I::Duplicate}, {2, 0, I::New}}},
        {"nothing taken yet", 0, {{200, 3, I::New}, {200, 3, I::Duplicate}}},
        {"a copy within the window", 20, {{17, 0, I::Duplicate, taken(17)}}},
        {"a copy behind the window", 200, {{193, 0, I::Refused, taken(193)}, {80, 0, I::Refused, taken(80)}}},
        {"a copy from over half the range back",
         200,
         {{72, 0, I::Seen, taken(72)}, {1, 0, I::Seen, taken(1)}, {201, 4, I::New}, {202, 4, I::New}}},
        {"a copy of ident 1 is no new numbering", 50, {{1, 0, I::Refused, taken(1)}, {51, 4, I::New}}},
        {"eleven copies in a row",
         100,
         {{50, 0, I::Refused, taken(50)},
          {49, 0, I::Refused, taken(49)},
          {48, 0, I::Refused, taken(48)},
          {47, 0, I::Refused, taken(47)},
          {46, 0, I::Refused, taken(46)},
          {45, 0, I::Refused, taken(45)},
          {44, 0, I::Refused, taken(44)},
          {43, 0, I::Refused, taken(43)},
          {42, 0, I::Refused, taken(42)},
          {41, 0, I::Refused, taken(41)},
          {40, 0, I::Refused, taken(40)},
          {101, 4, I::New}}},
        {"a peer that numbers anew after three",
         3,
         {{1, 9, I::New}, {2, 9, I::New}, {2, 9, I::Duplicate}, {3, 0, I::Seen, taken(3)}, {3, 9, I::New}}},
        {"a peer that numbers anew after fifty", 50, {{2, 9, I::Refused}, {1, 9, I::New}, {2, 9, I::New}}},
        {"ident 1 next after 250 is no new numbering", 250, {{1, 9, I::New}, {250, 0, I::Duplicate}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingSender sender;
        for (int i = 1; i <= row.before; ++i)
            ASSERT_EQ(sender.MngIdentInp(i, 0, taken(i)), I::New) << i;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            EXPECT_EQ(sender.MngIdentInp(step.ident, step.content, step.datagram), step.expected)
                << "step " << i << " ident " << step.ident;
        }
    }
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
