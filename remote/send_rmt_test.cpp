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

// The peer numbers one after the other, has at most seven packets in flight and resends each
// with its content unchanged: a content taken at an ident is never delivered again there, new
// content is taken where a numbering followed lately can stand, and an ack is given only where
// no packet of the peer still in flight can have that ident.
TEST(IdentFilter, TakesWhatThePeerCanSendAndRefusesTheRest)
{
    using I = CSendRmt::Ident;
    struct Step {
        int ident;
        std::uint64_t content;
        I expected;
        bool acked;
        int silenceMs = 0; // the clock goes on this long first
    };
    struct Row {
        const char* name;
        int before; // packets 1..before taken first: ident (n - 1) % 255 + 1, content Taken(n)
        std::vector<Step> steps;
    };
    const auto taken = [](int n) { return 1000u + static_cast<std::uint64_t>(n); };
    const auto fresh = [](int n) { return 5000u + static_cast<std::uint64_t>(n); };
    const Row rows[] = {
        {"a resend within the window", 20, {{14, taken(14), I::Duplicate, true}, {20, taken(20), I::Duplicate, true}}},
        {"a copy behind the window", 20, {{12, taken(12), I::Duplicate, true}, {3, taken(3), I::Seen, true}}},
        {"a copy from over half the range back", 200, {{72, taken(72), I::Seen, true}, {201, fresh(1), I::New, true}}},
        {"a copy just ahead, from a turn back",
         300,
         {{46, taken(46), I::Seen, false}, {47, taken(47), I::Seen, false}, {46, fresh(1), I::New, true}}},
        {"a copy of ident 1 is no new numbering", 50, {{1, taken(1), I::Seen, true}, {51, fresh(1), I::New, true}}},
        {"new content at a listed ident within the window", 20, {{18, fresh(1), I::New, true}}},
        {"new content behind the window", 20, {{12, fresh(1), I::Refused, false}, {8, fresh(2), I::Refused, false}}},
        {"one missed within the window",
         20,
         {{21, fresh(1), I::New, true}, {23, fresh(2), I::New, true}, {22, fresh(3), I::New, true}}},
        {"ahead within the reach, the old numbering followed beside",
         20,
         {{35, fresh(1), I::New, true}, {21, fresh(2), I::New, true}, {36, fresh(3), I::New, true}}},
        {"far ahead while the peer is live",
         20,
         {{147, fresh(1), I::Refused, false}, {41, fresh(2), I::Refused, false}, {40, fresh(3), I::New, true}}},
        {"anywhere after a silence",
         20,
         {{147, fresh(1), I::New, true, 10000}, {148, fresh(2), I::New, true}, {20, fresh(3), I::Refused, false}}},
        {"just short of the silence", 20, {{147, fresh(1), I::Refused, false, 9999}}},
        {"the wrap from 255 to 1",
         255,
         {{1, fresh(1), I::New, true}, {250, taken(250), I::Duplicate, true}, {2, fresh(2), I::New, true}}},
        {"nothing taken yet", 0, {{200, fresh(1), I::New, true}, {200, fresh(1), I::Duplicate, true}}},
        {"a numbering anew after fifty, followed beside the old",
         50,
         {{2, fresh(1), I::New, true},
          {1, fresh(2), I::New, true},
          {51, fresh(3), I::New, true},
          {3, fresh(4), I::New, true},
          {1, taken(1), I::Seen, true}}},
        {"a numbering anew after three",
         3,
         {{1, fresh(1), I::New, true},
          {2, fresh(2), I::New, true},
          {2, fresh(2), I::Duplicate, true},
          {3, taken(3), I::Duplicate, true},
          {3, fresh(3), I::New, true},
          {4, fresh(4), I::New, true}}},
        {"ident 1 next after 250 is no new numbering",
         250,
         {{1, fresh(1), I::New, true}, {250, taken(250), I::Duplicate, true}}},
        {"a step ahead within the reach keeps the stretch it passed",
         100,
         {{115, fresh(1), I::New, true},
          {130, fresh(2), I::New, true},
          {101, fresh(3), I::Refused, false},
          {111, fresh(4), I::New, true},
          {131, fresh(5), I::New, true},
          {104, fresh(6), I::Refused, false}}},
        {"a late ident 1..7 shortly behind joins the numbering",
         20,
         {{5, fresh(1), I::New, true}, {21, fresh(2), I::New, true}, {6, fresh(3), I::New, true}}},
        // Copies of an earlier session span 12..32; the peer numbers anew at 1 beside them.
        {"a step ahead of the peer just behind a copies' span, and its resend",
         0,
         {{5, fresh(1), I::New, true},
          {12, fresh(2), I::New, true},
          {32, fresh(3), I::New, true},
          {1, fresh(4), I::New, true},
          {2, fresh(5), I::New, true},
          {3, fresh(6), I::New, true},
          {4, fresh(7), I::New, true},
          {7, fresh(8), I::New, true},
          {7, fresh(8), I::Duplicate, true},
          {8, fresh(9), I::New, true}}},
        {"a resend of a packet taken in a numbering since folded into the peer's",
         0,
         {{5, fresh(1), I::New, true},
          {12, fresh(2), I::New, true},
          {32, fresh(3), I::New, true},
          {1, fresh(4), I::New, true},
          {2, fresh(5), I::New, true},
          {10, fresh(6), I::New, true},
          {3, fresh(7), I::New, true},
          {4, fresh(8), I::New, true},
          {5, fresh(9), I::New, true},
          {10, fresh(6), I::Duplicate, true},
          {6, fresh(10), I::New, true}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualClock clock;
        RecordingSender sender(clock);
        for (int n = 1; n <= row.before; ++n)
            ASSERT_EQ(sender.MngIdentInp((n - 1) % 255 + 1, taken(n)), I::New) << n;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            clock.Advance(std::chrono::milliseconds(step.silenceMs));
            sender.SendReply();
            while (sender.PutNext(0)) { }
            sender.ClearSent();
            EXPECT_EQ(sender.MngIdentInp(step.ident, step.content), step.expected)
                << "step " << i << " ident " << step.ident;
            sender.SendReply();
            while (sender.PutNext(0)) { }
            bool acked = false;
            for (const auto& p : sender.Sent())
                for (const auto a : p.Acks())
                    acked = acked || a == step.ident;
            EXPECT_EQ(acked, step.acked) << "step " << i << " ident " << step.ident;
        }
    }
}

// A peer that sends the same packet again and again meets its own earlier content at each
// ident once its numbering has gone round: it is taken, and the peer gets its acks.
TEST(IdentFilter, APeerThatRepeatsItsContentIsFollowedRoundTheIdents)
{
    platform::ManualClock clock;
    RecordingSender sender(clock);
    for (int n = 1; n <= 600; ++n) {
        clock.Advance(std::chrono::milliseconds(20));
        ASSERT_EQ(sender.MngIdentInp((n - 1) % 255 + 1, 77), CSendRmt::Ident::New) << n;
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
