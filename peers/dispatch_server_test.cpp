// The remote driver against the stand-in dispatch server over loopback: a handheld's receiver
// and sender (as the programs bind them) on one side, the server on the other.

#include "peers/dispatch_server.h"

#include "core/bus/error_xml.h"
#include "peers/dispatch_handheld.h"
#include "peers/testsupport/e2e_support.h"
#include "platform/testsupport/test_wait.h"
#include "platform/udp_socket.h"
#include "platform/unicode.h"
#include "remote/testsupport/link_schedule.h"
#include "remote/testsupport/replay_table.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

namespace {

using peers::DispatchConfig;
using peers::DispatchDevice;
using peers::DispatchServer;
using peers::TestHandheld;
using platform::testing::Eventually;

const LinkKeyBase kTestBase = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                               0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
constexpr std::uint32_t kLoopback = 0x7F000001;

std::u16string U16(const std::string& utf8) { return platform::Utf8ToUtf16(utf8).text; }

// A text long enough for several pieces, with a character outside the BMP at a piece border.
std::u16string LongText()
{
    std::u16string text = U16("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<D N=\"Район 1\" T=\"20\" I=\"1\">");
    while (text.size() < 117)
        text += u' ';
    text += U16("\U0001F600"); // units 117 and 118: split over pieces 1 and 2
    for (int i = 0; i < 8; ++i)
        text += U16("<D N=\"Дом " + std::to_string(i) + ", лифт 1\" T=\"70\" I=\"10" + std::to_string(i) +
                    "\" A=\"100:5:7:1\"/>");
    text += U16("</D>");
    return text;
}

DispatchConfig BaseConfig()
{
    DispatchConfig c;
    c.base = kTestBase;
    c.accounts = {{"user", "pass"}, {"Диспетчер", "Пароль1"}};
    c.subnets[100] = {0, 8};
    c.declaredSlots = {{100, 5, 7}};
    c.deviceTotal = 12;
    c.configCrc = 0xCAFEBABE;
    c.configCfg = 3;
    c.texts[0] = U16("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<D N=\"Диспетчерская\" T=\"10\" "
                     "I=\"0\">\n<D N=\"Район 1\" T=\"20\" I=\"1\"/>\n</D>");
    c.texts[1] = LongText();
    c.devices = {{100, 5, 7, 1, DispatchDevice::Kind::LiftUnit, 7, 1},
                 {100, 5, 8, 2, DispatchDevice::Kind::Station, 3, 2},
                 {100, 5, 9, 3, DispatchDevice::Kind::Silent, 0, 0},
                 {100, 5, 10, 4, DispatchDevice::Kind::Refusing, 0, 0}};
    return c;
}

// A console probe (58/0) from the handheld's own 0:8 to a device (or another request: 57/1
// asks a unit for its state).
CPack Probe(int node, int slot, int address, int sub = 0, int key = 0, PackCommand command = PackCommand::DeviceRequest)
{
    CPack p;
    const auto pair = PackPair(address, sub);
    const std::uint8_t data[3] = {pair.first, pair.second, static_cast<std::uint8_t>(key)};
    p.BuildShort(node, slot, 0, 8, command, data);
    p.Decode();
    p.m_Channel = 100;
    p.m_Kind = 8;
    return p;
}

class DispatchEndToEnd : public ::testing::Test {
protected:
    void StartServer(DispatchConfig config)
    {
        m_Server = std::make_unique<DispatchServer>(std::move(config));
        std::string error;
        ASSERT_TRUE(m_Server->Start(error)) << error;
        m_Handheld = std::make_unique<TestHandheld>(kLoopback, m_Server->Port());
    }
    void Connect(const char* user = "user", const char* password = "pass")
    {
        std::string error;
        ASSERT_TRUE(m_Handheld->Connect(user, password, kTestBase, error)) << error;
    }
    void TearDown() override
    {
        if (m_Handheld)
            m_Handheld->Close();
        m_Handheld.reset();
        m_Server.reset();
    }

    std::unique_ptr<DispatchServer> m_Server;
    std::unique_ptr<TestHandheld> m_Handheld;
};

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorXML& e) {
        return e.Text();
    }
    return "";
}

TEST_F(DispatchEndToEnd, OwnAddressSlotsAndParameterConfiguration)
{
    StartServer(BaseConfig());
    Connect();
    int node = -1, slot = -1;
    m_Handheld->Receiver().AskSubnet(100, node, slot);
    EXPECT_EQ(node, 0);
    EXPECT_EQ(slot, 8);
    EXPECT_TRUE(m_Handheld->Receiver().AskSlot(100, 5, 7));
    EXPECT_FALSE(m_Handheld->Receiver().AskSlot(100, 5, 9));
    EXPECT_EQ(ErrorOf([&] { m_Handheld->Receiver().AskSubnet(101, node, slot); }), "Undeclared subnet");
    std::uint16_t total = 0;
    std::uint32_t crc = 0, cfg = 0;
    m_Handheld->Receiver().AskParamConfig(total, crc, cfg);
    EXPECT_EQ(total, 12);
    EXPECT_EQ(crc, 0xCAFEBABEu);
    EXPECT_EQ(cfg, 3u);
    std::u16string root;
    m_Handheld->Receiver().AskConfig(0, root);
    EXPECT_EQ(root, BaseConfig().texts[0]);
    EXPECT_EQ(m_Server->PeerCount(), 1);
}

TEST_F(DispatchEndToEnd, CyrillicAccountFormsTheSameKeyOnBothEnds)
{
    StartServer(BaseConfig());
    Connect("Диспетчер", "Пароль1");
    EXPECT_TRUE(m_Handheld->Receiver().AskSlot(100, 5, 7));
}

TEST_F(DispatchEndToEnd, SilentServerAndWrongPasswordRunIntoTheTimeOut)
{
    DispatchConfig c = BaseConfig();
    c.undeclaredShortAnswer = false;
    StartServer(c);
    m_Handheld->Receiver().SetTimeouts(400, 400);
    Connect();
    int node = 0, slot = 0;
    EXPECT_EQ(ErrorOf([&] { m_Handheld->Receiver().AskSubnet(101, node, slot); }), "Not receive configuration");
    m_Handheld->Close();

    m_Handheld = std::make_unique<TestHandheld>(kLoopback, m_Server->Port());
    m_Handheld->Receiver().SetTimeouts(400, 400);
    Connect("user", "wrong");
    EXPECT_EQ(ErrorOf([&] { m_Handheld->Receiver().AskSubnet(100, node, slot); }), "Not receive configuration");
    EXPECT_TRUE(m_Handheld->Received().empty());
}

TEST_F(DispatchEndToEnd, ConfigurationWithGapsReorderingDuplicatesAndBadIndexes)
{
    DispatchConfig c = BaseConfig();
    c.piecesReversed = true;
    c.dropPiecesOnce = {2};
    c.duplicatePieces = true;
    c.extraBadPieces = true;
    c.pieceUnits = 60;
    StartServer(c);
    Connect();
    std::u16string text;
    m_Handheld->Receiver().AskConfig(1, text);
    EXPECT_EQ(text, LongText());
    // The missing piece was asked again by index.
    bool repeat = false;
    for (const auto& p : m_Server->ReceivedCommands(7))
        repeat = repeat || (p.Data().size() == 4 && GetU16(p.Data().data() + 2) == 2);
    EXPECT_TRUE(repeat);
}

TEST_F(DispatchEndToEnd, DevicesAnswerProbesAndKeys)
{
    StartServer(BaseConfig());
    Connect();
    // Each probe after the answer to the one before; the silent device goes last.
    const CPack probes[] = {Probe(5, 7, 1), Probe(5, 8, 2), Probe(5, 10, 4), Probe(5, 7, 1, 14, 5)};
    for (std::size_t i = 0; i < std::size(probes); ++i) {
        m_Handheld->SendPack(probes[i]);
        ASSERT_TRUE(Eventually([&] { return m_Handheld->ReceivedPacks().size() >= i + 1; })) << i;
    }
    m_Handheld->SendPack(Probe(5, 9, 3));
    ASSERT_TRUE(Eventually([&] { return m_Server->ReceivedCommands(0).size() >= 5; }));
    ASSERT_TRUE(m_Handheld->Receiver().AskSlot(100, 5, 7)); // a round trip after the silent one
    const auto packs = m_Handheld->ReceivedPacks();
    ASSERT_EQ(packs.size(), 4u);
    int unit = 0, station = 0, refused = 0, display = 0;
    for (const auto& p : packs) {
        EXPECT_EQ(p.m_Channel, 100);
        EXPECT_EQ(p.Command(), PackCommand::DeviceReply);
        EXPECT_EQ(p.m_SrcModule, 5);
        EXPECT_EQ(p.m_DstModule, 0);
        EXPECT_EQ(p.m_DstSlot, 8);
        if (!p.IsConfirmed()) {
            ++refused;
            EXPECT_EQ(p.m_SrcSlot, 10);
        } else if (p.m_SubCommand == 14) {
            ++display;
            EXPECT_EQ(p.m_SrcSlot, 7);
        } else if (p.m_SrcSlot == 7) {
            ++unit;
            EXPECT_EQ(p.m_Address, 1);
        } else if (p.m_SrcSlot == 8) {
            ++station;
            EXPECT_EQ(p.m_Address, 2);
        }
    }
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(station, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(display, 1);
}

TEST_F(DispatchEndToEnd, CloseFromTheHandheldEndsThePeerOnTheServer)
{
    StartServer(BaseConfig());
    Connect();
    ASSERT_TRUE(m_Handheld->Receiver().AskSlot(100, 5, 7));
    ASSERT_EQ(m_Server->PeerCount(), 1);
    m_Handheld->Close();
    ASSERT_TRUE(Eventually([&] { return m_Server->PeerCount() == 0; }));
    bool close = false;
    for (const auto& r : m_Server->Records())
        close = close || (r.direction == peers::DispatchRecord::Direction::In && r.decoded && r.type == 2);
    EXPECT_TRUE(close);
}

TEST_F(DispatchEndToEnd, CloseAndEmptyDatagramFromTheServer)
{
    StartServer(BaseConfig());
    Connect();
    ASSERT_TRUE(m_Handheld->Receiver().AskSlot(100, 5, 7));
    m_Server->SendClose();
    ASSERT_TRUE(Eventually([&] { return m_Handheld->Closes() == 1; }));
    m_Server->SendEmptyDatagram();
    ASSERT_TRUE(Eventually([&] { return m_Handheld->LostReports() == 1; }));
}

TEST_F(DispatchEndToEnd, ForeignOversizeGarbageAndWrongKeyAreIgnored)
{
    StartServer(BaseConfig());
    Connect();
    ASSERT_TRUE(m_Handheld->Receiver().AskSlot(100, 5, 7));
    const auto before = m_Handheld->Received().size();
    m_Server->SendFromOtherPort();
    m_Server->SendOversizeDatagram();
    m_Server->SendGarbage();
    m_Server->SendWithWrongKey();
    const auto& counters = m_Handheld->Receiver().GetCounters();
    ASSERT_TRUE(Eventually([&] { return counters.oversize.load() == 1 && counters.invalid.load() >= 2; }));
    // Still served, and nothing of that reached the program.
    EXPECT_TRUE(m_Handheld->Receiver().AskSlot(100, 5, 7));
    for (std::size_t i = before; i < m_Handheld->Received().size(); ++i)
        EXPECT_NE(m_Handheld->Received()[i].Command(), 4);
    EXPECT_EQ(m_Handheld->LostReports(), 0);
}

TEST_F(DispatchEndToEnd, ClearFlagFromTheServerDropsWhatIsQueued)
{
    StartServer(BaseConfig());
    Connect();
    ASSERT_TRUE(m_Handheld->Receiver().AskSlot(100, 5, 7));
    m_Server->SendClearFlag();
    ASSERT_TRUE(Eventually([&] {
        for (const auto& p : m_Handheld->Received())
            if (p.Command() == 4 && p.ClearFlag())
                return true;
        return false;
    }));
}

// A handheld written by hand on a bare socket: it acknowledges the server's packets only
// when told, so the server's window can be held full and its answers wait in its queue.
class RawHandheld {
public:
    explicit RawHandheld(int serverPort) : m_ServerPort(serverPort)
    {
        LinkKey k = MakeLinkKey("user", "pass", kTestBase);
        m_Key.Set(k.data());
        m_Ok = m_Socket.Open() == 0 && m_Socket.Bind(kLoopback, 0) == 0;
    }
    bool Ok() const { return m_Ok; }
    const CIdeaKey& Key() const { return m_Key; }
    void Send(CPackRmt packet)
    {
        std::uint8_t out[CPackRmt::kBufferSize];
        RmtDefaultRandom random;
        const int n = packet.Encode(out, sizeof out, m_Key, random);
        m_Socket.SendTo(out, n, kLoopback, m_ServerPort);
    }
    void SendBytes(const std::vector<std::uint8_t>& datagram)
    {
        m_Socket.SendTo(datagram.data(), static_cast<int>(datagram.size()), kLoopback, m_ServerPort);
    }
    // As the programs send a pack: one per packet, clear flag set, numbered.
    void SendPack(const CPack& pack)
    {
        CPackRmt p;
        p.InitPack(pack);
        p.SetClearFlag();
        p.SetIdent(++m_Ident);
        Send(p);
    }
    void AskSlot()
    {
        CPackRmt p;
        p.InitCommand(static_cast<int>(RmtCommand::AskSlot));
        const std::uint8_t d[4] = {100, 0, 5, 7};
        p.SetData(d, 4);
        p.SetIdent(++m_Ident);
        Send(p);
    }
    // An empty carrier acknowledging these idents of the server.
    void Acknowledge(const std::vector<std::uint8_t>& idents)
    {
        CPackRmt p;
        p.InitCommand(0);
        p.AddAcks(idents.data(), static_cast<int>(idents.size()));
        Send(p);
    }

private:
    int m_ServerPort;
    CIdeaKey m_Key;
    platform::UdpSocket m_Socket;
    int m_Ident = 0;
    bool m_Ok = false;
};

// The packs the server put on the wire toward the handheld, dropped ones included.
std::vector<CPack> SentPacks(const DispatchServer& server)
{
    std::vector<CPack> packs;
    for (const auto& r : server.Records()) {
        if (r.direction != peers::DispatchRecord::Direction::Out || !r.decoded || r.type != 1 || r.command != 0)
            continue;
        CPackRmt p;
        p.InitCommand(0);
        p.SetData(r.data.data(), static_cast<int>(r.data.size()));
        CPack pack;
        while (p.NextPack(pack))
            packs.push_back(pack);
    }
    return packs;
}

std::vector<std::uint8_t> SentIdents(const DispatchServer& server)
{
    std::vector<std::uint8_t> idents;
    for (const auto& r : server.Records())
        if (r.direction == peers::DispatchRecord::Direction::Out && r.decoded && r.ident != 0 &&
            std::find(idents.begin(), idents.end(), r.ident) == idents.end())
            idents.push_back(static_cast<std::uint8_t>(r.ident));
    return idents;
}

// The stand-in server's end, fed by a handheld on a bare socket. After each datagram an
// unnumbered parameter request follows: once its answer is on the wire, the server has handled
// the datagram and sent whatever ack it owed for it (on a carrier before, or on the answer).
class ServerEnd : public rmt_test::ReplayEnd {
public:
    ServerEnd() : m_Server(BaseConfig())
    {
        std::string error;
        m_Started = m_Server.Start(error);
        m_Handheld = std::make_unique<RawHandheld>(m_Server.Port());
    }
    bool Ok() const { return m_Started && m_Handheld->Ok(); }
    const CIdeaKey& Key() const override { return m_Handheld->Key(); }
    rmt_test::ReplayOutcome Take(const std::vector<std::uint8_t>& datagram, int ident) override
    {
        const auto& counters = m_Server.ReceiveCounters();
        const unsigned refused = counters.refused.load();
        const unsigned duplicate = counters.duplicate.load();
        const int handled = m_Server.Handled();
        m_Handheld->SendBytes(datagram);
        // It acknowledges the answer before, so that the server's window never fills.
        CPackRmt ask;
        ask.InitCommand(static_cast<int>(RmtCommand::AskParamConfig));
        if (m_Answer != 0)
            ask.AddAcks(&m_Answer, 1);
        m_Handheld->Send(ask);
        rmt_test::ReplayOutcome o;
        int answer = 0;
        const bool answered = Eventually([&] {
            for (const auto& r : m_Server.Records(m_Seen)) {
                ++m_Seen;
                if (r.direction != peers::DispatchRecord::Direction::Out || !r.decoded)
                    continue;
                o.acked = o.acked || std::find(r.acks.begin(), r.acks.end(), ident) != r.acks.end();
                if (r.command == static_cast<int>(RmtCommand::ParamConfigAnswer) && r.ident != 0)
                    answer = r.ident;
            }
            return answer != 0;
        });
        EXPECT_TRUE(answered) << "no answer to the request after the datagram";
        m_Answer = static_cast<std::uint8_t>(answer);
        o.delivered = m_Server.Handled() - handled - 1;
        o.refused = counters.refused.load() - refused;
        o.duplicate = counters.duplicate.load() - duplicate;
        return o;
    }

private:
    DispatchServer m_Server;
    std::unique_ptr<RawHandheld> m_Handheld;
    bool m_Started = false;
    std::size_t m_Seen = 0;    // records looked at
    std::uint8_t m_Answer = 0; // the server's last answer, acknowledged with the next request
};

TEST(ReplayTable, TheStandInServersEnd)
{
    for (const auto& row : rmt_test::ReplayRows()) {
        ServerEnd end;
        ASSERT_TRUE(end.Ok());
        rmt_test::RunReplayRow(row, end);
    }
}

// The stand-in server's end for the seeded schedule, on the schedule's clock: each datagram is
// handled on the test's thread as from the handheld's address (a socket of the test's own, so
// that the server's output goes nowhere else), and once the peer's sender is idle its acks are
// read from the record.
class ScheduleServerEnd : public rmt_test::LinkEnd {
public:
    explicit ScheduleServerEnd(platform::ManualClock& clock) : m_Server(ConfigOn(clock))
    {
        std::string error;
        const bool started = m_Server.Start(error);
        const bool bound = m_Socket.Open() == 0 && m_Socket.Bind(kLoopback, 0) == 0;
        EXPECT_TRUE(started && bound) << error;
        m_Port = m_Socket.LocalPort();
    }
    rmt_test::LinkTake Take(const std::vector<std::uint8_t>& datagram) override
    {
        m_Server.Receive(datagram.data(), static_cast<int>(datagram.size()), kLoopback, m_Port);
        while (!m_Server.Idle())
            std::this_thread::yield();
        rmt_test::LinkTake take;
        for (const auto& r : m_Server.Records(m_Records)) {
            ++m_Records;
            if (r.direction == peers::DispatchRecord::Direction::Out && r.decoded)
                take.acks.insert(take.acks.end(), r.acks.begin(), r.acks.end());
        }
        for (const auto& p : m_Server.HandledPackets(m_Handled)) {
            ++m_Handled;
            if (p.Type() == CPackRmt::kTypeData && p.Command() == 3)
                take.delivered.emplace_back(p.Data().begin(), p.Data().end());
        }
        return take;
    }

private:
    static DispatchConfig ConfigOn(platform::ManualClock& clock)
    {
        DispatchConfig c = BaseConfig();
        c.clock = &clock;
        return c;
    }

    DispatchServer m_Server;
    platform::UdpSocket m_Socket;
    int m_Port = 0;
    std::size_t m_Records = 0;
    std::size_t m_Handled = 0;
};

// Whatever the network and an adversary on the line do to the datagrams, no content reaches
// the server's handlers twice and the genuine packets come through as they would without it.
// 2000 seeds in shards that run side by side.
constexpr std::uint64_t kLinkScheduleSeedsPerShard = 100;
class LinkSchedule : public ::testing::TestWithParam<std::uint64_t> { };

TEST_P(LinkSchedule, TheStandInServersEnd)
{
    rmt_test::RunLinkSchedules(
        kLinkScheduleSeedsPerShard,
        [](platform::ManualClock& clock) { return std::make_unique<ScheduleServerEnd>(clock); }, {},
        platform::testing::ShardFirstSeed(GetParam(), kLinkScheduleSeedsPerShard));
}
INSTANTIATE_TEST_SUITE_P(Seeds, LinkSchedule, ::testing::Range<std::uint64_t>(0, 20),
                         platform::testing::SeedShardName(kLinkScheduleSeedsPerShard));

// A request that comes while the server still queues its answer to the one before (its send
// window is full, or its send thread is slow under load) carries the clear flag like every pack
// packet: the answers already owed to the handheld must still go out.
TEST(DispatchServerQueue, AnswersStillQueuedSurviveTheNextRequestsClearFlag)
{
    DispatchConfig c = BaseConfig();
    c.devices[0].answersState = true;
    c.devices[0].stateFlags = {3};
    DispatchServer server(c);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    RawHandheld handheld(server.Port());
    ASSERT_TRUE(handheld.Ok());
    const auto slotAnswers = [&] {
        int n = 0;
        for (const auto& r : server.Records())
            n += r.direction == peers::DispatchRecord::Direction::Out && r.decoded && r.command == 6 ? 1 : 0;
        return n;
    };
    // Seven answers nobody acknowledges fill the server's window.
    for (int i = 0; i < CRemoteWind::kSize; ++i)
        handheld.AskSlot();
    ASSERT_TRUE(Eventually([&] { return slotAnswers() == CRemoteWind::kSize; }));
    // One more answer for the send thread to hold, then the probe and the state request as two
    // packets: the probe's answer is queued when the state request arrives.
    handheld.AskSlot();
    handheld.SendPack(Probe(5, 7, 1));
    handheld.SendPack(Probe(5, 7, 1, 1, 0, PackCommand::UnitRequest));
    const int handled = CRemoteWind::kSize + 3;
    ASSERT_TRUE(Eventually([&] { return server.Handled() == handled; }));
    // Room again: everything owed goes out.
    handheld.Acknowledge(SentIdents(server));
    const auto has = [&](int command, int sub) {
        for (const auto& p : SentPacks(server))
            if (p.m_Command == command && (sub < 0 || p.m_SubCommand == sub))
                return true;
        return false;
    };
    ASSERT_TRUE(Eventually([&] { return has(25, -1); }, std::chrono::seconds(5)));
    EXPECT_TRUE(has(26, 0)) << "the probe's answer was dropped";
    EXPECT_EQ(slotAnswers(), CRemoteWind::kSize + 1);
}

// Packs the server sends on its own (a device's reply that came late) are owed like its
// answers: the handheld's next pack packet, whose clear flag comes while they still wait in
// the queue, does not drop them.
TEST(DispatchServerQueue, PacksSentOnTheServersOwnSurviveTheNextClearFlag)
{
    DispatchServer server(BaseConfig());
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    RawHandheld handheld(server.Port());
    ASSERT_TRUE(handheld.Ok());
    // Seven answers nobody acknowledges fill the window; an eighth waits for room.
    for (int i = 0; i < CRemoteWind::kSize; ++i)
        handheld.AskSlot();
    ASSERT_TRUE(Eventually([&] { return SentIdents(server).size() == CRemoteWind::kSize; }));
    handheld.AskSlot();
    ASSERT_TRUE(Eventually([&] { return server.Handled() == CRemoteWind::kSize + 1; }));
    CPack late;
    late.BuildCommand(0, 8, 5, 7, 9, PackCommand::DeviceReply, 2, std::vector<std::uint8_t>(8, 1));
    server.SendPacks({late}, 100);
    handheld.SendPack(Probe(5, 7, 1));
    ASSERT_TRUE(Eventually([&] { return server.Handled() == CRemoteWind::kSize + 2; }));
    handheld.Acknowledge(SentIdents(server));
    const auto sentLate = [&] {
        for (const auto& p : SentPacks(server))
            if (p.m_Address == 9 && p.Command() == PackCommand::DeviceReply)
                return true;
        return false;
    };
    ASSERT_TRUE(Eventually(sentLate, std::chrono::seconds(5))) << "the server's own pack was dropped";
}

// Heavy loss, duplicates and reordering both ways: every request completes and nothing is
// handed over twice on either side. No packet is lost more than twice in a row, so each
// completes within its third send.
TEST_F(DispatchEndToEnd, LossDuplicatesAndReorderingBothWays)
{
    DispatchConfig c = BaseConfig();
    for (auto* f : {&c.toHandheld, &c.fromHandheld}) {
        f->lossPercent = 30;
        f->duplicatePercent = 20;
        f->reorderPercent = 20;
        f->maxLossesPerPacket = 2;
    }
    c.seed = 20261216;
    StartServer(c);
    m_Handheld->Receiver().SetTimeouts(14000, 16000);
    Connect();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_Handheld->Receiver().AskSlot(100, 5, 7)) << i;
    int node = 0, slot = 0;
    m_Handheld->Receiver().AskSubnet(100, node, slot);
    EXPECT_EQ(slot, 8);
    std::u16string text;
    m_Handheld->Receiver().AskConfig(1, text);
    EXPECT_EQ(text, LongText());
    // Every pack packet carries the clear flag (drop what is queued for me), so each probe
    // waits for its answer before the next one goes.
    for (std::size_t i = 0; i < 4; ++i) {
        m_Handheld->SendPack(Probe(5, 7, 1, 14, static_cast<int>(i)));
        ASSERT_TRUE(Eventually([&] { return m_Handheld->ReceivedPacks().size() >= i + 1; }, std::chrono::seconds(20)))
            << "probe " << i;
    }
    EXPECT_EQ(m_Handheld->ReceivedPacks().size(), 4u);
    std::set<int> idents;
    for (const auto& p : m_Handheld->Received()) {
        if (p.Ident() != 0) {
            EXPECT_TRUE(idents.insert(p.Ident()).second) << "ident " << p.Ident() << " delivered twice";
        }
    }
    std::set<int> serverIdents;
    for (int command : {0, 1, 5, 7}) {
        for (const auto& p : m_Server->ReceivedCommands(command)) {
            if (p.Ident() != 0) {
                EXPECT_TRUE(serverIdents.insert(p.Ident()).second) << "ident " << p.Ident() << " handled twice";
            }
        }
    }
    EXPECT_EQ(m_Handheld->LostReports(), 0);
}

// --- The program ------------------------------------------------------------------------

TEST(DispatchProgram, ServesPrintsItsPortClosesOnSignalAndWritesItsRecord)
{
    const platform::testing::ScopedTempDir dirTemp("zorv_dispatch_");
    const std::filesystem::path dir = dirTemp.Path();
    const auto base = (dir / "key_base").string();
    std::ofstream(base) << "000102030405060708090a0b0c0d0e0f\n";
    chmod(base.c_str(), 0600);
    const auto record = (dir / "record.txt").string();
    e2e::Process server;
    ASSERT_TRUE(server.StartLogged({STAND_IN_DISPATCH_PROGRAM, "--key-base", base, "--account", "user:pass", "--subnet",
                                    "100:0:8", "--record", record},
                                   {}, {}, true));
    const std::string port = server.ReadLine();
    ASSERT_FALSE(port.empty());
    TestHandheld handheld(kLoopback, std::stoi(port));
    std::string error;
    ASSERT_TRUE(handheld.Connect("user", "pass", kTestBase, error)) << error;
    int node = 0, slot = 0;
    handheld.Receiver().AskSubnet(100, node, slot);
    EXPECT_EQ(slot, 8);
    server.Signal(SIGUSR1);
    EXPECT_TRUE(Eventually([&] { return handheld.Closes() == 1; }));
    handheld.Close();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), std::optional<int>(0));
    std::ifstream in(record);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("cmd 1 (AskSubnet)"), std::string::npos) << all;
    EXPECT_NE(all.find("cmd 2 (SubnetAnswer)"), std::string::npos);
}

// The resident memory of a process in bytes, 0 when it cannot be read.
long long ResidentBytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// The program's resident memory after `mark` and after `total` datagrams of a flood from one
// handheld: list-item requests without an ident and undecodable bytes in turn, each burst
// followed by a request whose answer shows the server has taken the burst.
std::pair<long long, long long> FloodedMemory(bool record, int mark, int total)
{
    const platform::testing::ScopedTempDir dirTemp("zorv_dispatch_flood_");
    const std::filesystem::path dir = dirTemp.Path();
    const auto base = (dir / "key_base").string();
    std::ofstream(base) << "000102030405060708090a0b0c0d0e0f\n";
    chmod(base.c_str(), 0600);
    e2e::Lines argv{STAND_IN_DISPATCH_PROGRAM, "--key-base", base, "--account", "user:pass", "--subnet", "100:0:8"};
    if (record) {
        argv.push_back("--record");
        argv.push_back((dir / "record.txt").string());
    }
    e2e::Process server;
    std::pair<long long, long long> rss{0, 0};
    if (!server.StartLogged(argv, {}, {}, true)) {
        ADD_FAILURE() << "the program did not start";
        return rss;
    }
    const std::string port = server.ReadLine();
    TestHandheld handheld(kLoopback, std::stoi(port));
    std::string error;
    if (!handheld.Connect("user", "pass", kTestBase, error)) {
        ADD_FAILURE() << error;
        return rss;
    }
    CIdeaKey key;
    LinkKey k = MakeLinkKey("user", "pass", kTestBase);
    key.Set(k.data());
    RmtDefaultRandom random;
    constexpr int kBurst = 200; // well within the socket's receive buffer
    std::uint8_t out[CPackRmt::kBufferSize];
    for (int sent = 0; sent < total;) {
        for (int i = 0; i < kBurst && sent < total; ++i, ++sent) {
            int n;
            if (sent % 2 == 0) {
                CPackRmt p;
                p.InitCommand(3);
                const std::uint8_t index[2] = {static_cast<std::uint8_t>(sent), static_cast<std::uint8_t>(sent >> 8)};
                p.SetData(index, 2);
                n = p.Encode(out, sizeof out, key, random);
            } else {
                n = 16;
                for (int j = 0; j < n; ++j)
                    out[j] = static_cast<std::uint8_t>(random.Next());
            }
            handheld.Receiver().Send(out, n, kLoopback, std::stoi(port));
        }
        int node = 0, slot = 0;
        handheld.Receiver().AskSubnet(100, node, slot);
        if (sent == mark)
            rss.first = ResidentBytes(server.Pid());
    }
    rss.second = ResidentBytes(server.Pid());
    handheld.Close();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), std::optional<int>(0));
    return rss;
}

// Without --record the program keeps nothing per datagram: its memory stays where it was
// after the first ten thousand. With --record it grows with every datagram (which shows the
// measure sees such growth).
TEST(DispatchProgram, MemoryStaysFlatUnderAFloodWithoutRecord)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine: resident memory grows regardless";
#endif
    const auto [flat0, flat1] = FloodedMemory(false, 10000, 100000);
    RecordProperty("rss_after_10000", std::to_string(flat0));
    RecordProperty("rss_after_100000", std::to_string(flat1));
    ASSERT_GT(flat0, 0);
    EXPECT_LT(flat1 - flat0, 512 * 1024) << "after 10,000: " << flat0 << " bytes, after 100,000: " << flat1;
    const auto [rec0, rec1] = FloodedMemory(true, 2000, 20000);
    RecordProperty("rss_record_after_2000", std::to_string(rec0));
    RecordProperty("rss_record_after_20000", std::to_string(rec1));
    ASSERT_GT(rec0, 0);
    EXPECT_GT(rec1 - rec0, 1024 * 1024) << "after 2,000: " << rec0 << " bytes, after 20,000: " << rec1;
}

// The voice port of the program: grant, the unit's tone to the handheld's voice socket, what
// the handheld sends decoded and written out, the end on SIGHUP.
TEST(DispatchProgram, VoicePortGrantsSendsRecordsAndEndsOnSignal)
{
    const platform::testing::ScopedTempDir dirTemp("zorv_dispatch_voice_");
    const std::filesystem::path dir = dirTemp.Path();
    const auto base = (dir / "key_base").string();
    std::ofstream(base) << "000102030405060708090a0b0c0d0e0f\n";
    chmod(base.c_str(), 0600);
    const auto voiceRecord = (dir / "voice.txt").string();
    const auto voiceAudio = (dir / "voice.raw").string();
    e2e::Process server;
    ASSERT_TRUE(
        server.StartLogged({STAND_IN_DISPATCH_PROGRAM, "--key-base", base, "--account", "user:pass", "--voice-port",
                            "0", "--voice-source", "tone:500:7000", "--voice-period", "20", "--voice-switch-after", "2",
                            "--voice-oversize", "3:120", "--voice-record", voiceRecord, "--voice-audio", voiceAudio},
                           {}, {}, true));
    const std::string port = server.ReadLine();
    ASSERT_FALSE(port.empty());
    const std::string voiceLine = server.ReadLine();
    int voicePort = 0, secondPort = 0;
    ASSERT_EQ(std::sscanf(voiceLine.c_str(), "voice %d %d", &voicePort, &secondPort), 2) << voiceLine;
    EXPECT_NE(voicePort, secondPort);

    TestHandheld handheld(kLoopback, std::stoi(port));
    std::string error;
    ASSERT_TRUE(handheld.Connect("user", "pass", kTestBase, error)) << error;
    const auto voiceAnswers = [&] {
        std::vector<int> codes;
        for (const auto& p : handheld.Received())
            if (p.Type() == CPackRmt::kTypeData && p.Command() == 10 && p.Data().size() >= 6)
                codes.push_back(p.Data()[3] >> 4);
        return codes;
    };
    CPackRmt request;
    request.InitCommand(9);
    const std::uint8_t on[6] = {5, 0, 3, 0x12, 7, 1};
    request.SetData(on, 6);
    handheld.Sender().Put(request);
    ASSERT_TRUE(Eventually([&] { return voiceAnswers() == std::vector<int>{1}; }));

    platform::UdpSocket voice;
    ASSERT_EQ(voice.Open(), 0);
    ASSERT_EQ(voice.Bind(kLoopback, 0), 0);
    const std::uint8_t opening = 0;
    ASSERT_EQ(voice.SendTo(&opening, 1, kLoopback, voicePort), 1);
    // Two datagrams from the voice port, the third from the second port, then 120 bytes.
    std::uint8_t buffer[256];
    const int lengths[] = {97, 97, 97, 120};
    const int ports[] = {voicePort, voicePort, secondPort, secondPort};
    for (int i = 0; i < 4; ++i) {
        const auto r = voice.Receive(buffer, sizeof buffer);
        ASSERT_EQ(r.status, platform::UdpSocket::Received::Status::Datagram);
        EXPECT_EQ(r.length, lengths[i]) << i;
        EXPECT_EQ(r.port, ports[i]) << i;
        EXPECT_EQ(buffer[0] & 3, 0); // 6.3 kbit/s frames
    }
    // Two of the handheld's datagrams: one voice, one of 96 bytes that carries none.
    std::vector<std::uint8_t> listen(97, 0);
    std::copy(buffer, buffer + 97, listen.begin());
    ASSERT_EQ(voice.SendTo(listen.data(), 97, kLoopback, voicePort), 97);
    ASSERT_EQ(voice.SendTo(listen.data(), 96, kLoopback, voicePort), 96);

    server.Signal(SIGHUP);
    ASSERT_TRUE(Eventually([&] { return voiceAnswers() == std::vector<int>{1, 6}; }));
    handheld.Close();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), std::optional<int>(0));
    std::ifstream in(voiceRecord);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const auto& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("voice in 127.0.0.1:" + std::to_string(voice.LocalPort()) + " first"), 3);
    EXPECT_EQ(count(" second at "), count("voice out ") - 2);
    EXPECT_EQ(count(" len 120 "), 1);
    EXPECT_EQ(count(" len 1 data 00"), 1);
    EXPECT_EQ(count(" len 96 "), 1);
    EXPECT_GE(count("voice out "), 3);
    // The decoded audio of the one voice datagram: one block of the tone, not silence.
    const auto audio = std::filesystem::file_size(voiceAudio);
    EXPECT_EQ(audio, 1920u);
}

} // namespace
