#include "remote/receiv_rmt.h"

#include "core/bus/error_xml.h"
#include "platform/testsupport/test_wait.h"
#include "remote/testsupport/link_schedule.h"
#include "remote/testsupport/replay_table.h"
#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

namespace {

using namespace rmt_test;
using platform::testing::Eventually;

// --- Receive pipeline, without a socket -------------------------------------------------

class TestReceiver : public CReceivRmt {
public:
    explicit TestReceiver(platform::Clock& clock) : CReceivRmt(clock) { }

    void LogText(const std::string&, int) override { }
    void LogError(const std::string&, int) override { }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    void OnReceive(const CPackRmt& packet, CSendRmt*) override
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Received.push_back(packet);
    }
    CSendRmt* GetSendRemote(std::uint32_t, int) override { return m_Sender; }
    void RemoteLost(std::uint32_t, int) override { ++m_Lost; }
    void OnConfigPiece(int number, int index, const std::u16string&, bool, CSendRmt*) override
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Pieces.push_back({number, index});
    }

    void Feed(const std::uint8_t* bytes, int length) { HandleDatagram(bytes, length, 0x7F000001, 5000); }

    std::vector<CPackRmt> Received()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Received;
    }

    CSendRmt* m_Sender = nullptr;
    std::atomic<int> m_Lost{0};
    std::mutex m_Mutex;
    std::vector<CPackRmt> m_Received;
    std::vector<std::pair<int, int>> m_Pieces;
};

class ReceiverTest : public ::testing::Test {
protected:
    ReceiverTest() { m_Receiver.m_Sender = &m_Sender; }

    // The server's datagram: enciphered with the same key.
    void Deliver(CPackRmt packet)
    {
        std::uint8_t out[CPackRmt::kBufferSize];
        CountingRandom random;
        const int n = packet.Encode(out, sizeof out, m_Sender.Key(), random);
        m_Receiver.Feed(out, n);
    }
    void Answer(int command, std::vector<std::uint8_t> data, int ident = 0)
    {
        CPackRmt p;
        p.InitCommand(command);
        p.SetData(data.data(), static_cast<int>(data.size()));
        p.SetIdent(ident);
        Deliver(p);
    }
    void Piece(int number, unsigned index, bool last, std::u16string text)
    {
        std::vector<std::uint8_t> d(6 + 2 * text.size());
        PutU16(d.data(), static_cast<unsigned>(number));
        PutU16(d.data() + 2, index);
        PutU16(d.data() + 4, last ? 1 : 0);
        for (std::size_t i = 0; i < text.size(); ++i)
            PutU16(d.data() + 6 + 2 * i, text[i]);
        Answer(8, d);
    }
    // Waits until the request is outstanding (it was queued with the wait state set).
    void AwaitRequest(int state)
    {
        ASSERT_TRUE(Eventually([&] { return m_Receiver.WaitState() == state && m_Sender.QueueSize() > 0; }));
    }

    platform::ManualClock m_Clock;
    RecordingSender m_Sender{m_Clock};
    TestReceiver m_Receiver{m_Clock};
};

TEST_F(ReceiverTest, DatagramLengths)
{
    std::uint8_t bytes[300] = {};
    m_Receiver.Feed(bytes, 0);
    EXPECT_EQ(m_Receiver.m_Lost.load(), 1);
    m_Receiver.Feed(bytes, 1);
    m_Receiver.Feed(bytes, 5);
    EXPECT_EQ(m_Receiver.GetCounters().ignored.load(), 2u);
    m_Receiver.Feed(bytes, 7);
    m_Receiver.Feed(bytes, 16); // a wrong key's or random bytes
    EXPECT_EQ(m_Receiver.GetCounters().invalid.load(), 2u);
    m_Receiver.Feed(bytes, 260);
    EXPECT_EQ(m_Receiver.GetCounters().oversize.load(), 1u);
    EXPECT_TRUE(m_Receiver.Received().empty());
}

TEST_F(ReceiverTest, DuplicateReachesTheProgramOnceAndIsAckedAtOnce)
{
    CPackRmt p;
    p.InitPack(PackOfLength(10));
    p.SetIdent(17);
    Deliver(p);
    while (m_Sender.PutNext(0)) { }
    ASSERT_EQ(m_Sender.SentCount(), 1u); // the ack carrier
    Deliver(p);
    while (m_Sender.PutNext(0)) { }
    EXPECT_EQ(m_Receiver.Received().size(), 1u);
    const auto sent = m_Sender.Sent();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[1].Acks().size(), 1u);
    EXPECT_EQ(sent[1].Acks()[0], 17);
    EXPECT_EQ(m_Receiver.GetCounters().duplicate.load(), 1u);
}

TEST_F(ReceiverTest, ARepeatedClearFlagPacketKeepsTheAnswerQueuedForIt)
{
    CPackRmt p;
    p.InitPack(PackOfLength(10));
    p.SetIdent(21);
    p.SetClearFlag();
    m_Sender.Put(Tagged(5, 1)); // dropped by the first arrival
    Deliver(p);
    EXPECT_EQ(m_Sender.QueueSize(), 1u); // the ack carrier
    m_Sender.ClearQueue();
    m_Sender.Put(Tagged(5, 2)); // the answer to it, still queued
    Deliver(p);
    EXPECT_EQ(m_Sender.QueueSize(), 1u);
    ASSERT_TRUE(m_Sender.PutNext(0));
    EXPECT_EQ(TagOf(m_Sender.Sent().back()), 2);
}

TEST_F(ReceiverTest, AClearFlagLeavesWhatIsMarkedToBeKept)
{
    CPackRmt owed = Tagged(6, 1);
    owed.SetKeepOnClear();
    m_Sender.Put(Tagged(5, 2)); // dropped
    m_Sender.Put(owed);
    m_Sender.Put(Tagged(5, 3)); // dropped
    CPackRmt p;
    p.InitPack(PackOfLength(10));
    p.SetIdent(22);
    p.SetClearFlag();
    Deliver(p);
    ASSERT_EQ(m_Sender.QueueSize(), 1u);
    ASSERT_TRUE(m_Sender.PutNext(0));
    EXPECT_EQ(TagOf(m_Sender.Sent().back()), 1);
    EXPECT_EQ(m_Sender.Sent().back().Command(), 6);
    // Its ack went with it.
    ASSERT_EQ(m_Sender.Sent().back().Acks().size(), 1u);
    EXPECT_EQ(m_Sender.Sent().back().Acks()[0], 22);
}

TEST_F(ReceiverTest, AckResetsFailuresAndFreesWindowClearFlagDropsQueue)
{
    m_Sender.Put(Tagged(5, 1));
    m_Sender.PutNext(0);
    m_Sender.Put(Tagged(5, 2));
    for (int i = 0; i < 12; ++i)
        m_Sender.AddFailure();
    CPackRmt p;
    p.InitCommand(0);
    const std::uint8_t ack = 1;
    p.AddAcks(&ack, 1);
    p.SetClearFlag();
    Deliver(p);
    EXPECT_EQ(m_Sender.FailureCount(), 0);
    EXPECT_EQ(m_Sender.Window().Size(), 0);
    EXPECT_EQ(m_Sender.QueueSize(), 0u);
    // A close packet reaches the program; its ack nibble is not read.
    CPackRmt close;
    close.InitType(CPackRmt::kTypeClose);
    Deliver(close);
    ASSERT_EQ(m_Receiver.Received().size(), 2u);
    EXPECT_EQ(m_Receiver.Received()[1].Type(), CPackRmt::kTypeClose);
}

// A datagram of the peer's, recorded and played again after our idents went once around:
// its old ack must not finish our packet that now has the same ident, and the packet itself
// is not delivered again.
TEST_F(ReceiverTest, AReplayedOldDatagramIsNotDeliveredAndItsAckIsIgnored)
{
    const auto encode = [&](CPackRmt p) {
        std::vector<std::uint8_t> out(CPackRmt::kBufferSize);
        CountingRandom random;
        out.resize(
            static_cast<std::size_t>(p.Encode(out.data(), static_cast<int>(out.size()), m_Sender.Key(), random)));
        return out;
    };
    const auto fromPeer = [&](int ident, int ack) {
        CPackRmt p;
        p.InitPack(PackOfLength(10));
        p.SetIdent(ident);
        if (ack != 0) {
            const std::uint8_t a = static_cast<std::uint8_t>(ack);
            p.AddAcks(&a, 1);
        }
        return encode(p);
    };
    // Our packet 1, acked by the peer's packet 1: the datagram that is played again later.
    m_Sender.Put(Tagged(5, 1));
    ASSERT_TRUE(m_Sender.PutNext(0));
    const auto old = fromPeer(1, 1);
    m_Receiver.Feed(old.data(), static_cast<int>(old.size()));
    ASSERT_EQ(m_Sender.Window().Size(), 0);
    // 254 more of ours (idents 2..255), each acked, while the peer's numbering goes on to 40.
    for (int i = 0; i < 254; ++i) {
        m_Sender.Put(Tagged(5, 2));
        while (m_Sender.PutNext(0)) {
            const std::uint8_t ident = static_cast<std::uint8_t>(m_Sender.Sent().back().Ident());
            m_Sender.Window().Acknowledge(&ident, 1);
        }
        if (i < 39) {
            const auto d = fromPeer(i + 2, 0);
            m_Receiver.Feed(d.data(), static_cast<int>(d.size()));
        }
    }
    while (m_Sender.PutNext(0)) { } // the ack carriers
    ASSERT_EQ(m_Sender.Window().Size(), 0);
    m_Sender.Put(Tagged(5, 3));
    ASSERT_TRUE(m_Sender.PutNext(0));
    ASSERT_EQ(m_Sender.Sent().back().Ident(), 1); // ident 1 again
    const auto delivered = m_Receiver.Received().size();
    const auto sent = m_Sender.SentCount();

    m_Receiver.Feed(old.data(), static_cast<int>(old.size()));
    EXPECT_EQ(m_Receiver.GetCounters().duplicate.load(), 1u);
    EXPECT_EQ(m_Receiver.Received().size(), delivered);
    EXPECT_EQ(m_Sender.Window().Size(), 1);
    // Seen: acknowledged (far behind the peer's newest, no packet of the peer's can have its
    // ident), on a carrier that is no packet of ours.
    while (m_Sender.PutNext(0)) { }
    ASSERT_EQ(m_Sender.SentCount(), sent + 1);
    EXPECT_EQ(m_Sender.Sent().back().Ident(), 0);
    EXPECT_EQ(m_Sender.Sent().back().Acks().size(), 1u);
    // Our packet is resent as it should be.
    for (int i = 0; i < 20; ++i)
        m_Sender.Window().Tick();
    ASSERT_EQ(m_Sender.SentCount(), sent + 2);
    EXPECT_EQ(TagOf(m_Sender.Sent().back()), 3);
}

// The handheld's end as the programs bind it: the receiver and its sender toward the server,
// whose output is a list, on the hand-driven clock.
class ListEnd : public ReplayEnd {
public:
    ListEnd() { m_Receiver.m_Sender = &m_Sender; }
    const CIdeaKey& Key() const override { return m_Sender.Key(); }
    ReplayOutcome Take(const std::vector<std::uint8_t>& datagram, int ident) override
    {
        const auto& counters = m_Receiver.GetCounters();
        const unsigned refused = counters.refused.load();
        const unsigned duplicate = counters.duplicate.load();
        const std::size_t delivered = m_Receiver.Received().size();
        m_Sender.ClearSent();
        m_Receiver.Feed(datagram.data(), static_cast<int>(datagram.size()));
        while (m_Sender.PutNext(0)) { }
        ReplayOutcome o;
        o.delivered = static_cast<int>(m_Receiver.Received().size() - delivered);
        for (const auto& sent : m_Sender.Sent())
            for (const auto ack : sent.Acks())
                o.acked = o.acked || ack == ident;
        o.refused = counters.refused.load() - refused;
        o.duplicate = counters.duplicate.load() - duplicate;
        return o;
    }

private:
    platform::ManualClock m_Clock;
    RecordingSender m_Sender{m_Clock};
    TestReceiver m_Receiver{m_Clock};
};

// No datagram the peer cannot have sent as it runs is delivered, however it is sent, and a
// peer that numbers anew is followed at once.
TEST(ReplayTable, TheHandheldsEnd)
{
    for (const auto& row : ReplayRows()) {
        ListEnd end;
        RunReplayRow(row, end);
    }
}

// Whatever the network and an adversary on the line do to the datagrams, no content reaches
// the program twice and the genuine packets come through as they would without the adversary.
// 2000 seeds in shards that run side by side.
constexpr std::uint64_t kLinkScheduleSeedsPerShard = 100;
class LinkSchedule : public ::testing::TestWithParam<std::uint64_t> { };

TEST_P(LinkSchedule, TheHandheldsEnd)
{
    RunLinkSchedules(
        kLinkScheduleSeedsPerShard,
        [](platform::ManualClock& clock) { return std::make_unique<HandheldLinkEnd>(clock); }, {},
        platform::testing::ShardFirstSeed(GetParam(), kLinkScheduleSeedsPerShard));
}
INSTANTIATE_TEST_SUITE_P(Seeds, LinkSchedule, ::testing::Range<std::uint64_t>(0, 20),
                         platform::testing::SeedShardName(kLinkScheduleSeedsPerShard));

// A peer that sends a valid packet every 0.5 s and never acknowledges, while the program
// keeps putting packs: the queue stays within its limit, and once more than ten packets were
// given up, each after its fifth send, the peer is reported lost, once.
TEST_F(ReceiverTest, APeerThatSendsButNeverAcksIsLostAfterTheFiveSendsAndTheQueueStaysBounded)
{
    int ident = 0;
    int lostAtTick = -1;
    std::size_t largestQueue = 0;
    for (int tick = 0; tick < 600; ++tick) { // 60 s in 100 ms steps
        if (tick % 5 == 0) {
            CPackRmt p;
            p.InitPack(PackOfLength(10));
            p.SetIdent(ident % 255 + 1);
            ++ident;
            Deliver(p);
        }
        for (int i = 0; i < 20; ++i) {
            CPackRmt p;
            p.InitPack(PackOfLength(10));
            p.SetClearFlag();
            m_Sender.Put(p);
        }
        // What the send thread does: fill the window from the queue.
        while (m_Sender.Window().Size() < CRemoteWind::kSize && m_Sender.QueueSize() > 0)
            m_Sender.PutNext(0);
        largestQueue = std::max(largestQueue, m_Sender.QueueSize());
        m_Sender.Window().Tick();
        if (lostAtTick < 0 && m_Sender.m_Lost.load() > 0)
            lostAtTick = tick;
    }
    EXPECT_LE(largestQueue, CSendRmt::kQueueLimit);
    EXPECT_GT(m_Sender.DroppedPacks(), 0u);
    // The first seven went out at 0 s and were given up at 8 s; the next seven, sent then,
    // at 16 s: 14 given up, and the next put reports the peer lost.
    EXPECT_GE(lostAtTick, 160);
    EXPECT_LE(lostAtTick, 162);
    EXPECT_EQ(m_Sender.m_Lost.load(), 1);
    EXPECT_GT(m_Sender.FailureCount(), CSendRmt::kLostAfter);
    // Every packet given up went out five times, none a sixth.
    std::map<int, int> sends;
    for (const auto& p : m_Sender.Sent())
        if (p.Ident() != 0)
            ++sends[p.Ident()];
    ASSERT_GT(sends.size(), static_cast<std::size_t>(CRemoteWind::kSize));
    const int inWindow = static_cast<int>(sends.size()) - m_Sender.Window().Size();
    for (const auto& [id, n] : sends) {
        if (id <= inWindow) {
            EXPECT_EQ(n, CRemoteWind::kMaxSends) << "ident " << id;
        }
    }
    EXPECT_EQ(m_Receiver.Received().size(), static_cast<std::size_t>(ident));
}

// With the send thread running and the window full, the place an ack frees is filled by the
// receiving thread before it returns, and only after the packet's clear flag has done its work.
TEST_F(ReceiverTest, AnAckRefillsTheWindowFromTheReceivingThreadAfterTheClearFlag)
{
    const struct Row {
        const char* name;
        bool clear;
        std::size_t sent; // when Deliver returns
    } rows[] = {
        {"plain ack: the eighth goes at once", false, 8},
        {"ack with clear flag: the eighth is dropped", true, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingSender sender(m_Clock);
        m_Receiver.m_Sender = &sender;
        sender.Start();
        for (int i = 1; i <= 8; ++i)
            sender.Put(Tagged(5, i));
        ASSERT_TRUE(Eventually([&] { return sender.SentCount() == 7; }));
        CPackRmt p;
        p.InitCommand(0);
        const std::uint8_t ack = 1;
        p.AddAcks(&ack, 1);
        if (row.clear)
            p.SetClearFlag();
        std::uint8_t out[CPackRmt::kBufferSize];
        CountingRandom random;
        m_Receiver.Feed(out, p.Encode(out, sizeof out, sender.Key(), random));
        EXPECT_EQ(sender.SentCount(), row.sent);
        EXPECT_EQ(sender.QueueSize(), 0u);
        EXPECT_EQ(TagOf(sender.Sent().back()), static_cast<int>(row.sent));
        sender.Halt();
        m_Receiver.m_Sender = &m_Sender;
    }
}

TEST_F(ReceiverTest, AskSubnetAnswers)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> answer;
        const char* error; // null: success with node 7 slot 3
    } rows[] = {
        {"answer", {100, 0, 7, 0x13}, nullptr},
        {"three bytes", {100, 0, 7}, "Undeclared subnet"},
        {"other subnet", {101, 0, 7, 3}, "Undeclared subnet"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto request = std::async(std::launch::async, [&] {
            int node = -1, slot = -1;
            m_Receiver.AskSubnet(100, node, slot);
            return std::make_pair(node, slot);
        });
        AwaitRequest(CReceivRmt::kWaitSubnet);
        ASSERT_TRUE(m_Sender.PutNext(0));
        EXPECT_EQ(m_Sender.Sent().back().Command(), 1);
        EXPECT_EQ(GetU16(m_Sender.Sent().back().Data().data()), 100u);
        Answer(2, row.answer);
        if (row.error) {
            try {
                request.get();
                ADD_FAILURE() << "no error";
            } catch (const ErrorXML& e) {
                EXPECT_EQ(e.Text(), row.error);
                EXPECT_EQ(e.Code(), 0);
            }
        } else {
            EXPECT_EQ(request.get(), std::make_pair(7, 3));
        }
        EXPECT_EQ(m_Receiver.WaitState(), CReceivRmt::kWaitNone);
    }
}

TEST_F(ReceiverTest, RequestTimesOutOnTheClockAndLateAnswerOnlyReachesTheProgram)
{
    auto request = std::async(std::launch::async, [&] { return m_Receiver.AskSlot(100, 5, 7); });
    AwaitRequest(CReceivRmt::kWaitSlot);
    // An answer for another slot does not end the wait.
    Answer(6, {100, 0, 5, 0x16});
    ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    m_Clock.Advance(std::chrono::milliseconds(4999));
    ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    m_Clock.Advance(std::chrono::milliseconds(1));
    try {
        request.get();
        ADD_FAILURE() << "no time-out";
    } catch (const ErrorXML& e) {
        EXPECT_EQ(e.Text(), "Not receive answer for ask slot availability");
    }
    const auto before = m_Receiver.Received().size();
    Answer(6, {100, 0, 5, 0x17});
    EXPECT_EQ(m_Receiver.Received().size(), before + 1);
    EXPECT_EQ(m_Receiver.WaitState(), CReceivRmt::kWaitNone);
}

TEST_F(ReceiverTest, AskSlotDeclaredBit)
{
    auto request = std::async(std::launch::async, [&] { return m_Receiver.AskSlot(100, 5, 7); });
    AwaitRequest(CReceivRmt::kWaitSlot);
    Answer(6, {100, 0, 5, 0x17});
    EXPECT_TRUE(request.get());
}

TEST_F(ReceiverTest, ParamConfigNeedsTenBytes)
{
    auto request = std::async(std::launch::async, [&] {
        std::uint16_t total = 0;
        std::uint32_t crc = 0, cfg = 0;
        m_Receiver.AskParamConfig(total, crc, cfg);
        return std::make_tuple(total, crc, cfg);
    });
    AwaitRequest(CReceivRmt::kWaitParamConfig);
    Answer(12, {1, 2, 3, 4, 5, 6, 7}); // short: no answer
    Answer(12, {0x10, 0x27, 0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0});
    EXPECT_EQ(request.get(), std::make_tuple(std::uint16_t{10000}, std::uint32_t{0x12345678}, std::uint32_t{1}));
}

TEST_F(ReceiverTest, ConfigurationWithAGapAsksAgainAndJoins)
{
    auto request = std::async(std::launch::async, [&] {
        std::u16string text;
        m_Receiver.AskConfig(4, text);
        return text;
    });
    AwaitRequest(CReceivRmt::kWaitConfig);
    m_Sender.PutNext(0);
    Piece(4, 1, false, u"<a>");
    Piece(9, 1, true, u"other"); // another text: to the program
    Piece(4, 3, true, u"</a>");
    while (m_Sender.PutNext(0)) { }
    const auto sent = m_Sender.Sent();
    ASSERT_GE(sent.size(), 2u);
    const auto& repeat = sent[1];
    EXPECT_EQ(repeat.Command(), 7);
    ASSERT_EQ(repeat.Data().size(), 4u);
    EXPECT_EQ(GetU16(repeat.Data().data()), 4u);
    EXPECT_EQ(GetU16(repeat.Data().data() + 2), 2u);
    Piece(4, 2, false, u"x");
    EXPECT_EQ(request.get(), u"<a>x</a>");
    ASSERT_EQ(m_Receiver.m_Pieces.size(), 1u);
    EXPECT_EQ(m_Receiver.m_Pieces[0], std::make_pair(9, 1));
}

TEST_F(ReceiverTest, EachPieceRestartsTheWait)
{
    auto request = std::async(std::launch::async, [&] {
        std::u16string text;
        m_Receiver.AskConfig(0, text);
        return text;
    });
    AwaitRequest(CReceivRmt::kWaitConfig);
    ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    m_Clock.Advance(std::chrono::milliseconds(15000));
    Piece(0, 1, false, u"a");
    ASSERT_TRUE(Eventually([&] { return m_Clock.SleeperCount() == 1; }));
    m_Clock.Advance(std::chrono::milliseconds(15000)); // 30 s since the request, 15 since the piece
    Piece(0, 2, true, u"b");
    EXPECT_EQ(request.get(), u"ab");
}

TEST_F(ReceiverTest, ConfigurationFailsWhenTheLastPieceNeverComes)
{
    auto request = std::async(std::launch::async, [&] {
        std::u16string text;
        m_Receiver.AskConfig(0, text);
        return text;
    });
    AwaitRequest(CReceivRmt::kWaitConfig);
    Piece(0, 1, false, u"a");
    ASSERT_TRUE(Eventually([&] {
        m_Clock.Advance(std::chrono::milliseconds(1000));
        return request.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
    }));
    EXPECT_THROW(request.get(), ErrorXML);
}

TEST_F(ReceiverTest, NoDefaultSender)
{
    m_Receiver.m_Sender = nullptr;
    int node = 0, slot = 0;
    try {
        m_Receiver.AskSubnet(1, node, slot);
        ADD_FAILURE();
    } catch (const ErrorXML& e) {
        EXPECT_EQ(e.Text(), "Not define handler pack sending");
    }
    EXPECT_FALSE(m_Receiver.Connect("u", "p", kTestBase));
}

// --- The socket --------------------------------------------------------------------------

TEST(UdpSocket, LongDatagramIsSeenAsTruncatedAndWakeEndsAReceive)
{
    platform::UdpSocket a, b;
    ASSERT_EQ(a.Open(), 0);
    ASSERT_EQ(b.Open(), 0);
    ASSERT_EQ(a.Bind(0x7F000001, 0), 0);
    std::vector<std::uint8_t> big(300, 1);
    ASSERT_EQ(b.SendTo(big.data(), 300, 0x7F000001, a.LocalPort()), 300);
    std::uint8_t buf[260];
    auto r = a.Receive(buf, sizeof buf);
    ASSERT_EQ(r.status, platform::UdpSocket::Received::Status::Datagram);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.length, 300);
    a.Wake();
    r = a.Receive(buf, sizeof buf);
    EXPECT_EQ(r.status, platform::UdpSocket::Received::Status::Woken);
}

TEST(UdpSocket, ConnectedSocketReportsAnUnreachablePeer)
{
    platform::UdpSocket closed;
    ASSERT_EQ(closed.Open(), 0);
    ASSERT_EQ(closed.Bind(0x7F000001, 0), 0);
    const int port = closed.LocalPort();
    closed.Close();
    platform::UdpSocket s;
    ASSERT_EQ(s.Open(), 0);
    ASSERT_EQ(s.Bind(0, 0), 0);
    ASSERT_EQ(s.Connect(0x7F000001, port), 0);
    const std::uint8_t zero = 0;
    s.SendTo(&zero, 1, 0x7F000001, port);
    std::uint8_t buf[16];
    const auto r = s.Receive(buf, sizeof buf);
    EXPECT_EQ(r.status, platform::UdpSocket::Received::Status::Error);
    EXPECT_EQ(r.error, ECONNREFUSED);
}

TEST(UdpSocket, AddressText)
{
    std::uint32_t ip = 0;
    EXPECT_TRUE(platform::ParseIpv4("192.168.1.10", ip));
    EXPECT_EQ(ip, 0xC0A8010Au);
    EXPECT_EQ(platform::FormatIpv4(ip), "192.168.1.10");
    EXPECT_FALSE(platform::ParseIpv4("10.0.0.300", ip));
}

} // namespace
