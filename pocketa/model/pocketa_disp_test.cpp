#include "consoles/common/testsupport/recorded_reports.h"
#include "pocketa/model/pocketa_disp.h"

#include "pocketa/model/remot_node.h"
#include "platform/testsupport/test_wait.h"
#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

class RecordingPoster final : public IPocketaPoster {
public:
    void PostToApp(platform::AppEvent message) override
    {
        std::lock_guard lock(m_Lock);
        m_Messages.push_back(message);
    }
    void PostNodeAdded(int number) override
    {
        std::lock_guard lock(m_Lock);
        m_Nodes.push_back(number);
    }
    std::vector<platform::AppEvent> Messages()
    {
        std::lock_guard lock(m_Lock);
        return m_Messages;
    }
    std::vector<int> Nodes()
    {
        std::lock_guard lock(m_Lock);
        return m_Nodes;
    }

private:
    std::mutex m_Lock;
    std::vector<platform::AppEvent> m_Messages;
    std::vector<int> m_Nodes;
};

class FakeVoice final : public IVoiceStarter {
public:
    bool StartVoice(std::uint32_t, int port, int subnet, int node, int slot, int address) override
    {
        ++starts;
        lastPort = port;
        if (fail)
            throw ErrorXML("Голосовая связь не открыта", 5);
        return waiting && subnet == 5 && node == 3 && slot == 2 && address == 7;
    }
    int starts = 0;
    int lastPort = 0;
    bool waiting = true;
    bool fail = false;
};

struct Fixture {
    CRecordedReports reports;
    RecordingPoster poster;
    platform::GuiQueue<CPack> queue;
    CRoot root;
    PocketaDisp disp{reports, poster, queue, root};
};

CPackRmt VoiceAnswer(int code)
{
    CPackRmt packet;
    packet.InitCommand(10);
    BuildVoiceCommand(packet, {5, 3, 2, 7, 1, code});
    return packet;
}

} // namespace

TEST(VoiceCommand, BuildAndParse)
{
    CPackRmt packet;
    packet.InitCommand(9);
    ASSERT_TRUE(BuildVoiceCommand(packet, {0x1234, 3, 2, 7, 1, kVoiceOn}));
    EXPECT_EQ(packet.Length(), 11);
    const std::vector<std::uint8_t> data(packet.Data().begin(), packet.Data().end());
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x34, 0x12, 3, 0x12, 7, 1}));
    VoiceCommand parsed;
    ASSERT_TRUE(ParseVoiceCommand(packet, parsed));
    EXPECT_EQ(parsed.subnet, 0x1234);
    EXPECT_EQ(parsed.slot, 2);
    EXPECT_EQ(parsed.code, 1);

    CPackRmt packs;
    packs.InitCommand(0);
    EXPECT_FALSE(BuildVoiceCommand(packs, {}));
    EXPECT_EQ(packs.Length(), 5) << "left unchanged";
    CPackRmt shortAnswer;
    shortAnswer.InitCommand(10);
    const std::uint8_t five[5] = {};
    shortAnswer.SetData(five, 5);
    EXPECT_FALSE(ParseVoiceCommand(shortAnswer, parsed));
}

// The path itself, under both programs' rules, is the remote driver's test; here the
// dispatcher's part: its queue, its events, its log, and one loss for two closes.
TEST(PocketaDisp, ReceivedRecordsTakeTheOnePath)
{
    Fixture f;
    const CPack first = rmt_test::PackOfLength(10, 255, 5);
    const CPack second = rmt_test::PackOfLength(12, 255, 6);
    // A mark byte: no bus frame carries this pack.
    std::vector<std::uint8_t> bytes(second.Bytes().begin(), second.Bytes().end());
    bytes[7] = 0x45;
    CPack marked;
    ASSERT_TRUE(marked.Parse(bytes));
    marked.m_Channel = 5;
    CPackRmt packet;
    packet.InitCommand(0);
    ASSERT_TRUE(packet.AddPack(first));
    ASSERT_TRUE(packet.AddPack(marked));
    ASSERT_TRUE(packet.AddPack(second));
    f.disp.OnReceive(packet);
    EXPECT_EQ(
        f.poster.Messages(),
        (std::vector<platform::AppEvent>{platform::AppEvent::PacketReceived, platform::AppEvent::MessagesQueued}));
    CPack pack;
    for (const CPack* sent : {&first, &second}) {
        ASSERT_TRUE(f.queue.TryPop(pack));
        EXPECT_TRUE(std::ranges::equal(pack.Bytes(), sent->Bytes()));
        EXPECT_EQ(pack.m_Channel, sent->m_Channel);
    }
    EXPECT_FALSE(f.queue.TryPop(pack));
    EXPECT_EQ(f.disp.ReceivedRefusals(PackRefusal::MarkByte), 1u);
    EXPECT_EQ(f.reports.Lines(),
              std::vector<std::string>{"log " + PackRefusalLine(PackRefusal::MarkByte, marked, PackWay::Received)});

    CPackRmt close;
    close.InitType(CPackRmt::kTypeClose);
    f.disp.OnReceive(close);
    f.disp.OnReceive(close);
    const auto messages = f.poster.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), platform::AppEvent::LinkLost), 1);
}

TEST(PocketaDisp, VoiceAnswers)
{
    struct Row {
        const char* name;
        int code;
        bool waiting;
        bool fail;
        std::optional<platform::AppEvent> message;
        int starts;
    };
    const Row rows[] = {
        {"granted", 1, true, false, platform::AppEvent::VoiceStarted, 1},
        {"granted with no dialog waiting", 1, false, false, std::nullopt, 1},
        {"cannot start", 1, true, true, std::nullopt, 1},
        {"ended", 6, true, false, platform::AppEvent::VoiceEnded, 0},
        {"refused", 3, true, false, platform::AppEvent::VoiceRefused, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        FakeVoice voice;
        voice.waiting = row.waiting;
        voice.fail = row.fail;
        f.disp.m_VoicePort = 5001;
        f.disp.SetVoiceStarter(&voice);
        f.disp.OnReceive(VoiceAnswer(row.code));
        std::vector<platform::AppEvent> expected = {platform::AppEvent::PacketReceived};
        if (row.message)
            expected.push_back(*row.message);
        EXPECT_EQ(f.poster.Messages(), expected);
        EXPECT_EQ(voice.starts, row.starts);
        if (row.fail) {
            EXPECT_EQ(f.reports.Lines(), std::vector<std::string>{"error Голосовая связь не открыта 5"});
        }
    }
}

TEST(PocketaDisp, PiecesOfATreeNodeAskForGapsAndCompleteOnce)
{
    Fixture f;
    f.root.CreateDOM();
    f.root.LoadText(std::string("<D N=\"R\" T=\"10\" I=\"0\"><D N=\"Дом\" T=\"20\" I=\"4\"/><D N=\"Готов\" T=\"20\" "
                                "I=\"5\"><D N=\"x\" T=\"70\" I=\"6\" A=\"1\"/></D></D>"));
    rmt_test::RecordingSender sender;
    sender.Start();
    f.disp.OnConfigPiece(4, 1, u"<D N=", false, &sender);
    f.disp.OnConfigPiece(4, 2, u"\"Дом\" ", false, &sender);
    f.disp.OnConfigPiece(4, 4, u"I=\"4\"/>", true, &sender);
    ASSERT_TRUE(platform::testing::Eventually([&] { return sender.SentCount() >= 1; }));
    const auto sent = sender.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Command(), 7);
    const std::vector<std::uint8_t> data(sent[0].Data().begin(), sent[0].Data().end());
    EXPECT_EQ(data, (std::vector<std::uint8_t>{4, 0, 3, 0})) << "number 4, piece 3";
    EXPECT_TRUE(f.poster.Nodes().empty());

    f.disp.OnConfigPiece(4, 3, u"T=\"20\" ", false, &sender);
    ASSERT_EQ(f.poster.Nodes().size(), 1u);
    EXPECT_EQ(f.poster.Nodes()[0], 4);
    EXPECT_EQ(f.root.FindNode(4)->JoinPieces(), u"<D N=\"Дом\" T=\"20\" I=\"4\"/>");

    // Unknown numbers and loaded nodes are dropped.
    f.disp.OnConfigPiece(99, 1, u"x", true, &sender);
    f.disp.OnConfigPiece(5, 1, u"x", true, &sender);
    EXPECT_EQ(f.poster.Nodes().size(), 1u);
    EXPECT_EQ(f.root.FindNode(5)->PieceCount(), 0u);
    sender.Stop();
}

// Nothing listens on the port: the first request is refused, the link is lost (one message
// for its box) and ends the request at once; the request's failure is a line, not a second box.
TEST(PocketaDisp, ConnectWithoutAServerIsTheLinkLostOnceAndStopsBothHalves)
{
    Fixture f;
    f.disp.m_ServerIp = 0x7F000001;
    f.disp.m_DataPort = 9; // discard: nothing answers
    f.disp.m_User = "op";
    f.disp.m_Password = "12";
    f.disp.SetKeyBase(rmt_test::kTestBase);
    // Longer than any test waits: the request must end with the loss, not with its time.
    f.disp.SetTimeouts(600000, 600000);
    EXPECT_FALSE(f.disp.Connect());
    EXPECT_FALSE(f.disp.IsConnected());
    EXPECT_TRUE(f.disp.m_Password.empty()) << "only the link key is kept";
    const auto lines = f.reports.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "log Not receive configuration"), lines.end());
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("report ", 0) == 0; }), 0);
    const auto messages = f.poster.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), platform::AppEvent::LinkLost), 1);
    EXPECT_EQ(f.disp.LocalPort(), 0);
}
