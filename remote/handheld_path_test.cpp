#include "remote/handheld_path.h"

#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::AppEvent;
using rmt_test::PackOfLength;

// A pack with one of its bytes changed: 0x45 is a mark byte, 0xFF the line's separator.
CPack WithByte(const CPack& pack, std::size_t at, std::uint8_t value)
{
    std::vector<std::uint8_t> bytes(pack.Bytes().begin(), pack.Bytes().end());
    bytes[at] = value;
    CPack changed;
    EXPECT_TRUE(changed.Parse(bytes));
    changed.m_Channel = pack.m_Channel;
    changed.m_Kind = pack.m_Kind;
    return changed;
}

CPackRmt PacketOf(const std::vector<CPack>& packs)
{
    CPackRmt packet;
    packet.InitCommand(static_cast<int>(RmtCommand::Packs));
    for (const CPack& pack : packs)
        EXPECT_TRUE(packet.AddPack(pack));
    return packet;
}

// The two programs' rules: the consoles take only their target's packs (here: those of
// subnet 5) and light a lamp per pack; Pocketa takes every pack and lights one per packet.
remote::HandheldRules ConsoleRules()
{
    return {.accept = [](const CPack& pack) { return pack.m_Channel == 5; }, .eventPerPack = true};
}
remote::HandheldRules PocketaRules() { return {.priority = 1}; }

struct Path {
    explicit Path(remote::HandheldRules rules)
        : path(std::move(rules), queue, sender,
               {.post = [this](AppEvent event) { events.push_back(event); },
                .log = [this](const std::string& line) { lines.push_back(line); },
                .lost = [this] { ++lost; }})
    {
    }
    std::vector<CPack> Drain()
    {
        std::vector<CPack> packs;
        for (CPack pack; queue.TryPop(pack);)
            packs.push_back(pack);
        return packs;
    }

    platform::GuiQueue<CPack> queue;
    rmt_test::RecordingSender sender;
    std::vector<AppEvent> events;
    std::vector<std::string> lines;
    int lost = 0;
    remote::HandheldPath path;
};

// Packs of subnets 5 and 6, and two no bus frame can carry.
struct Packs {
    CPack first = PackOfLength(10, 255, 5);
    CPack otherSubnet = PackOfLength(11, 255, 6);
    CPack second = PackOfLength(12, 255, 5);
    CPack marked = WithByte(second, 7, 0x45);
    CPack cut = WithByte(first, 6, 0xFF);
};

// One received packet through the path under each program's rules.
TEST(HandheldPath, ReceivedPacketsUnderEachProgramsRules)
{
    const Packs k;
    CPackRmt close;
    close.InitType(CPackRmt::kTypeClose);
    CPackRmt voice;
    voice.InitCommand(static_cast<int>(RmtCommand::VoiceAnswer));
    const std::uint8_t answer[6] = {5, 0, 3, 0x12, 7, 1};
    voice.SetData(answer, 6);
    const CPackRmt mixed = PacketOf({k.first, k.marked, k.otherSubnet, k.second});
    const CPackRmt refusedOnly = PacketOf({k.marked, k.cut});
    const CPackRmt carrier = PacketOf({});

    using Taken = remote::HandheldPath::Taken;
    const AppEvent R = AppEvent::PacketReceived, Q = AppEvent::MessagesQueued;
    struct Row {
        const char* name;
        bool console;
        const CPackRmt& packet;
        Taken taken;
        std::vector<AppEvent> events;
        std::vector<CPack> queued;
        unsigned marks, separators;
        int lost;
    };
    const Row rows[] = {
        {"pocketa: every carried pack, one lamp",
         false,
         mixed,
         Taken::Packs,
         {R, Q},
         {k.first, k.otherSubnet, k.second},
         1,
         0,
         0},
        {"console: its target's packs, a lamp each",
         true,
         mixed,
         Taken::Packs,
         {R, R, Q},
         {k.first, k.second},
         1,
         0,
         0},
        {"pocketa: nothing carried, nothing to drain", false, refusedOnly, Taken::Packs, {R}, {}, 1, 1, 0},
        {"console: nothing carried, nothing to drain", true, refusedOnly, Taken::Packs, {}, {}, 1, 1, 0},
        {"pocketa: an ack carrier only says it came", false, carrier, Taken::Packs, {R}, {}, 0, 0, 0},
        {"console: an ack carrier is nothing", true, carrier, Taken::Packs, {}, {}, 0, 0, 0},
        {"pocketa: close is the loss", false, close, Taken::Close, {R}, {}, 0, 0, 1},
        {"console: close is the loss", true, close, Taken::Close, {}, {}, 0, 0, 1},
        {"pocketa: another command is the program's", false, voice, Taken::Other, {R}, {}, 0, 0, 0},
        {"console: another command is the program's", true, voice, Taken::Other, {}, {}, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Path p(row.console ? ConsoleRules() : PocketaRules());
        EXPECT_EQ(p.path.Receive(row.packet), row.taken);
        EXPECT_EQ(p.events, row.events);
        const std::vector<CPack> queued = p.Drain();
        ASSERT_EQ(queued.size(), row.queued.size());
        for (std::size_t i = 0; i < queued.size(); ++i) {
            EXPECT_TRUE(std::ranges::equal(queued[i].Bytes(), row.queued[i].Bytes())) << i;
            EXPECT_EQ(queued[i].m_Channel, row.queued[i].m_Channel) << i;
        }
        EXPECT_EQ(p.path.RefusalCount(PackRefusal::MarkByte), row.marks);
        EXPECT_EQ(p.path.RefusalCount(PackRefusal::Separator), row.separators);
        EXPECT_EQ(p.lines.size(), std::size_t(row.marks > 0) + std::size_t(row.separators > 0));
        EXPECT_EQ(p.lost, row.lost);
    }
}

// Every refusal counts; only the first of each kind is a line of the log.
TEST(HandheldPath, EachRefusalCountsAndTheFirstOfAKindIsLogged)
{
    const Packs k;
    Path p(PocketaRules());
    const CPackRmt packet = PacketOf({k.marked, k.first, k.cut, k.marked});
    for (int i = 0; i < 3; ++i)
        p.path.Receive(packet);
    EXPECT_EQ(p.path.RefusalCount(PackRefusal::MarkByte), 6u);
    EXPECT_EQ(p.path.RefusalCount(PackRefusal::Separator), 3u);
    EXPECT_EQ(p.path.RefusalCount(PackRefusal::Length), 0u);
    EXPECT_EQ(p.Drain().size(), 3u);
    EXPECT_EQ(p.lines,
              (std::vector<std::string>{PackRefusalLine(PackRefusal::MarkByte, k.marked, PackWay::Received),
                                        PackRefusalLine(PackRefusal::Separator, k.cut, PackWay::Received)}));
    EXPECT_EQ(PackRefusalLine(PackRefusal::MarkByte, k.marked, PackWay::Received),
              "Принятый пакет отвергнут (MarkByte): " + PackCommandName(k.marked.m_Command) +
                  ", 12 байт, отправитель " + std::to_string(k.marked.m_SrcModule) + ":" +
                  std::to_string(k.marked.m_SrcSlot));
}

CPackFrame FrameOf(const std::vector<CPack>& packs, int kind)
{
    CPackFrame frame;
    frame.Init(0, 8, kind);
    frame.SetChannel(77);
    for (const CPack& pack : packs)
        EXPECT_TRUE(frame.AddPack(pack));
    return frame;
}

TEST(HandheldPath, BuiltFramePacksReadsEveryPackWithTheFramesKindAndChannel)
{
    const CPack a = PackOfLength(10, 0, 0);
    const CPack b = PackOfLength(20, 0, 0);
    const std::vector<CPack> packs = remote::BuiltFramePacks(FrameOf({a, b}, 16));
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_TRUE(std::ranges::equal(packs[0].Bytes(), a.Bytes()));
    EXPECT_TRUE(std::ranges::equal(packs[1].Bytes(), b.Bytes()));
    for (const CPack& pack : packs) {
        EXPECT_EQ(pack.m_Kind, 16);
        EXPECT_EQ(pack.m_Channel, 77);
    }
    EXPECT_TRUE(remote::BuiltFramePacks(FrameOf({}, 16)).empty());
    EXPECT_TRUE(remote::BuiltFramePacks(CPackFrame()).empty());
    // A length byte no receiver takes ends the walk: what follows it is not read as packs.
    CPackFrame bad;
    const std::uint8_t bytes[] = {0x08, 0x03, 0x01, 0x02};
    bad.Load(bytes);
    EXPECT_TRUE(remote::BuiltFramePacks(bad).empty());
}

// A frame of the model under each program's rules: one packet per pack with the clear flag,
// on the subnet, in the queue order the program gives.
TEST(HandheldPath, SentFramesUnderEachProgramsRules)
{
    const CPack a = PackOfLength(10, 0, 0);
    const CPack b = PackOfLength(20, 0, 0);
    const AppEvent S = AppEvent::PacketSent;
    struct Row {
        const char* name;
        bool console;
        std::vector<CPack> packs;
        std::vector<AppEvent> events;
        int priority;
    };
    const Row rows[] = {
        {"console: a lamp each, the frame's kind the order", true, {a, b}, {S, S}, 16},
        {"pocketa: one lamp, its own order", false, {a, b}, {S}, 1},
        {"console: an empty frame is nothing", true, {}, {}, 0},
        {"pocketa: an empty frame is nothing", false, {}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Path p(row.console ? ConsoleRules() : PocketaRules());
        EXPECT_EQ(p.path.Send(5, FrameOf(row.packs, 16)), static_cast<int>(row.packs.size()));
        EXPECT_EQ(p.events, row.events);
        EXPECT_EQ(p.sender.QueueSize(), row.packs.size());
        std::vector<CPack> sent;
        for (std::size_t i = 0; i < row.packs.size(); ++i) {
            CPackRmt packet;
            ASSERT_EQ(p.sender.TakeHead(packet, true), CSendRmt::Take::Taken);
            EXPECT_TRUE(packet.ClearFlag());
            EXPECT_EQ(packet.Priority(), row.priority);
            CPack pack;
            for (auto records = packet.Records(); records.Next(pack);)
                sent.push_back(pack);
            if (sent.size() == row.packs.size())
                break;
        }
        ASSERT_EQ(sent.size(), row.packs.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_TRUE(std::ranges::equal(sent[i].Bytes(), row.packs[i].Bytes())) << i;
            EXPECT_EQ(sent[i].m_Channel, 5) << i;
        }
    }
}

} // namespace
