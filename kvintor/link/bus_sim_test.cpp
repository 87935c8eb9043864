#include "core/bus/parameter_sextets.h"
#include "kvintor/link/testsupport/bus_sim_fixture.h"

#include "core/bus/crc8.h"
#include "platform/codepage.h"

#include <algorithm>
#include <map>
#include <set>

using namespace kvtest;

namespace {

peers::SimSlotConfig Slot3()
{
    peers::SimSlotConfig c;
    c.station = 3;
    c.module = 12;
    c.kind = 39;
    c.words[5] = 0x1234;
    return c;
}

TEST_F(BusSim, ConnectBroadcastGoesOutByteForByteAndIsLogged)
{
    OpenPort();
    services->ConnectTail();
    ASSERT_TRUE(Eventually([&] { return bus->KvintorFrameCount() >= 1; }));
    const CPackFrame f = bus->KvintorFrames()[0];
    // 8 -> 15, one pack (0, 8) -> (255, 15) command 40, no ident (broadcasts are not acknowledged).
    const std::vector<std::uint8_t> frame = {0x8F, 0x07, 0x00, 0x08, 0x3F, 0x3F, 0x00, 0x28};
    EXPECT_EQ(Vec(f.Bytes()), frame);
    char line[64];
    std::snprintf(line, sizeof line, " FF 8F 07 00 08 3F 3F 00 28 %02X FF 00 \n", FrameCheckByte(frame));
    EXPECT_TRUE(Eventually([&] { return TrafficLogText().find(line) != std::string::npos; })) << TrafficLogText();
    EXPECT_TRUE(bus->Violations().empty());
}

TEST_F(BusSim, WordReadIsAnsweredAndAcknowledged)
{
    auto device = AddDevice(Slot3());
    OpenPort();
    services->ConnectTail();
    ASSERT_TRUE(WaitForPack([](const CPack& p, const ReceivedFrame&) { return p.m_Command == 8; }));
    KvSlot* slot = services->Subnet().FindOrCreateSlot(0, 3);
    ASSERT_NE(slot, nullptr);
    services->Subnet().m_OwnModule = 12;
    services->Subnet().Rebuild();
    slot = services->Subnet().FindOrCreateSlot(12, 3);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->m_Frame.Bytes()[0], 0x83);

    bus->ClearTap();
    slot->SendShort(60, PackCommand::ParameterWord, 5);
    slot->Flush();
    int number = -1;
    std::uint16_t value = 0;
    ASSERT_TRUE(WaitForPack([&](const CPack& p, const ReceivedFrame&) { return p.GetNodeWord(number, value); }));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(value, 0x1234);
    // Our request carried ident 0x81; the reply's mark 0x41 released the queue, and the
    // reply's own ident was acknowledged with a mark-only frame 83 4x.
    const auto frames = bus->KvintorFrames();
    const auto request =
        std::find_if(frames.begin(), frames.end(), [](const CPackFrame& f) { return !f.IsMarkOnly(); });
    ASSERT_NE(request, frames.end());
    EXPECT_TRUE(request->HasIdent());
    EXPECT_TRUE(Eventually([&] { return services->Subnet().Queue(3).IsIdle(); }));
    EXPECT_TRUE(Eventually([&] {
        const auto all = bus->KvintorFrames();
        return std::any_of(all.begin(), all.end(),
                           [](const CPackFrame& f) { return f.IsMarkOnly() && f.MarkCount() == 1; });
    }));
    EXPECT_EQ(device->Executed(42), 1);
    EXPECT_TRUE(bus->Violations().empty()) << bus->Violations()[0];
}

TEST_F(BusSim, UnansweredRequestGoesOutFiveTimesAtTwoSeconds)
{
    auto cfg = Slot3();
    cfg.silent = true;
    AddDevice(cfg);
    OpenPort();
    KvSlot* slot = services->Subnet().FindOrCreateSlot(0, 3);
    ASSERT_NE(slot, nullptr);
    slot->SendShort(60, PackCommand::ParameterWord, 5);
    slot->Flush();
    for (std::size_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(Eventually([&] { return bus->KvintorFrameCount() == n; })) << n;
        // The station queue's timer, asleep on the clock until the next 2 s are up, is the one
        // thread that can send again: short of its time it is not even woken.
        ASSERT_TRUE(clock.WaitForSleepers(1)) << n;
        clock.Advance(std::chrono::milliseconds(1999));
        EXPECT_EQ(bus->KvintorFrameCount(), n) << "not before 2 s";
        clock.Advance(std::chrono::milliseconds(1));
    }
    // The queue has given the frame up: nothing more goes out after that.
    EXPECT_TRUE(Eventually([&] { return services->Subnet().Queue(3).IsIdle(); }));
    EXPECT_EQ(bus->KvintorFrameCount(), 5u);
    const auto frames = bus->KvintorFrames();
    for (const auto& f : frames)
        EXPECT_EQ(Vec(f.Bytes()), Vec(frames[0].Bytes()));
    // The queue is idle once the frame is given up; the log line follows.
    const std::string givenUp = platform::Utf8ToCp1251("Станция 3 не подтвердила кадр -").text;
    EXPECT_TRUE(Eventually([&] { return ErrorLogText().find(givenUp) != std::string::npos; })) << ErrorLogText();
}

TEST_F(BusSim, MarklessStatusFrameBringsAnImmediateResend)
{
    auto cfg = Slot3();
    cfg.omitMarks = true;
    auto device = AddDevice(cfg);
    OpenPort();
    KvSlot* slot = Slot(3);
    slot->SendShort(0, PackCommand::SlotReportRequest, 0);
    slot->Flush();
    const auto requests = [&] {
        const auto frames = bus->KvintorFrames();
        return std::count_if(frames.begin(), frames.end(), [](const CPackFrame& f) { return !f.IsMarkOnly(); });
    };
    // The status reply carries no mark: the request goes again at once, no time passing.
    ASSERT_TRUE(Eventually([&] { return requests() == 2; }));
    // The device takes the second as a repeat (it says nothing), so the queue waits 2 s:
    // asleep on the clock, it sends nothing more.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    // The device takes the repeat on the bus's own thread.
    ASSERT_TRUE(Eventually([&] { return device->Repeats() == 1; }));
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(device->Executed(56), 1);
    clock.Advance(std::chrono::seconds(2));
    ASSERT_TRUE(Eventually([&] { return requests() == 3; }));
    const auto frames = bus->KvintorFrames();
    // The second transmission also acknowledged the status reply's ident with its mark.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const CPackFrame& f) { return !f.IsMarkOnly() && f.MarkCount() == 1; }));
}

TEST_F(BusSim, DuplicateStationFrameIsSkippedButAcknowledged)
{
    auto device = AddDevice(Slot3());
    OpenPort();
    CPack word;
    const auto s = ParameterWordSextets(7, 0x0102);
    word.BuildRaw(12, 8, 12, 3, PackCommand::ParameterReply, s);
    device->SendPacks(*bus, {word});
    ASSERT_TRUE(WaitForPack([](const CPack& p, const ReceivedFrame&) { return p.m_Command == 10; }));
    // The same frame again (the device did not hear our mark): a repeat, marked again.
    const auto before = bus->KvintorFrameCount();
    CPackFrame again;
    again.InitHeader(3, 8, 255);
    again.AddPack(word);
    again.SetIdent(1);
    bus->Transmit(BuildWireFrame(again));
    bool repeatSeen = false;
    ASSERT_TRUE(Eventually([&] {
        for (auto& item : Drain())
            repeatSeen = repeatSeen || item.repeat;
        return repeatSeen;
    }));
    ASSERT_TRUE(Eventually([&] { return bus->KvintorFrameCount() > before; }));
    const CPackFrame ack = bus->KvintorFrames().back();
    EXPECT_EQ(Vec(ack.Bytes()), (std::vector<std::uint8_t>{0x83}));
    ASSERT_EQ(ack.MarkCount(), 1);
    EXPECT_EQ(ack.Marks()[0], 1);
}

TEST_F(BusSim, ArbitrationFailsAfterTenClaimsWithTheErrorLine)
{
    OpenPort();
    auto faults = bus->Faults();
    faults.dsrOffAlways = true;
    bus->SetFaults(faults);
    services->Subnet().SendIdentifyAll();
    const std::string line = platform::Utf8ToCp1251("Не удалось вывести в Com порт - FF 8F 07").text;
    ASSERT_TRUE(Eventually([&] { return ErrorLogText().find(line) != std::string::npos; })) << ErrorLogText();
    const auto tap = bus->Tap();
    const auto claims = std::count_if(
        tap.begin(), tap.end(), [](const peers::BusEvent& e) { return e.kind == peers::BusEvent::Kind::DsrRead; });
    EXPECT_EQ(claims, 10);
    EXPECT_EQ(bus->KvintorFrameCount(), 0u);
    EXPECT_TRUE(bus->Violations().empty());
}

TEST_F(BusSim, LostClaimsAreRetriedAndTheFrameGoesOut)
{
    OpenPort();
    auto faults = bus->Faults();
    faults.dsrOffTries = 3;
    bus->SetFaults(faults);
    services->Subnet().SendIdentifyAll();
    ASSERT_TRUE(Eventually([&] { return bus->KvintorFrameCount() == 1; }));
    EXPECT_EQ(ErrorLogText().find(platform::Utf8ToCp1251("Не удалось").text), std::string::npos);
}

TEST_F(BusSim, BadCheckByteAndBrokenPacksAreLoggedAndDropped)
{
    OpenPort();
    CPackFrame good;
    good.InitHeader(3, 8, 255);
    CPack p;
    p.BuildRaw(12, 8, 12, 3, PackCommand::SlotReport, std::vector<std::uint8_t>{0, 0, 0, 0});
    good.AddPack(p);
    std::vector<std::uint8_t> bad = BuildWireFrame(good);
    bad[bad.size() - 3] ^= 1;
    std::vector<std::uint8_t> other = BuildWireFrame([&] {
        CPackFrame f = good;
        f.InitHeader(3, 5, 255);
        f.AddPack(p);
        return f;
    }());
    other[other.size() - 3] ^= 1;
    const std::vector<std::uint8_t> chain = {0x38, 0x07, 0x01};
    std::vector<std::uint8_t> broken = {0xFF};
    broken.insert(broken.end(), chain.begin(), chain.end());
    broken.push_back(FrameCheckByte(chain));
    broken.push_back(0xFF);
    broken.push_back(0x00);
    bus->InjectToKvintor(bad);
    bus->InjectToKvintor(other);
    bus->InjectToKvintor(broken);
    bus->InjectToKvintor(std::vector<std::uint8_t>{0xFF});
    ASSERT_TRUE(Eventually([&] {
        const std::string log = ErrorLogText();
        return log.find(platform::Utf8ToCp1251("Ошибочная контрольная сумма - 38 0B").text) != std::string::npos &&
            log.find(platform::Utf8ToCp1251("Ошибочный пакет - 38 07 01").text) != std::string::npos;
    })) << ErrorLogText();
    // One bad-check line only: the frame for station 5 goes silently.
    const std::string log = ErrorLogText();
    const std::string crc = platform::Utf8ToCp1251("Ошибочная контрольная сумма").text;
    EXPECT_EQ(log.find(crc), log.rfind(crc));
    EXPECT_EQ(services->Received().Size(), 0u);
}

TEST_F(BusSim, FrameSplitOverManyReadsAndOurEchoAreHandled)
{
    auto faults = bus->Faults();
    faults.chunk = 1;
    faults.echo = true;
    bus->SetFaults(faults);
    AddDevice(Slot3());
    OpenPort();
    services->ConnectTail();
    ASSERT_TRUE(WaitForPack([](const CPack& p, const ReceivedFrame&) { return p.m_Command == 8; }));
    // Nothing of ours came back as received.
    for (auto& item : Drain())
        EXPECT_NE(item.frame.GetSourceNibble(), 8);
}

TEST_F(BusSim, BusIsHeldForTheWireTimeAndReleasedOnlyAfterTheLastByte)
{
    OpenPort();
    services->Subnet().SendIdentifyAll();
    ASSERT_TRUE(Eventually([&] { return bus->KvintorFrameCount() == 1; }));
    const auto tap = bus->Tap();
    std::int64_t claimed = -1;
    std::int64_t released = -1;
    for (const auto& e : tap) {
        if (e.kind == peers::BusEvent::Kind::DtrCleared && claimed < 0)
            claimed = e.micros;
        if (e.kind == peers::BusEvent::Kind::DtrSet && claimed >= 0 && released < 0 && e.micros > claimed)
            released = e.micros;
    }
    ASSERT_GE(claimed, 0);
    ASSERT_GE(released, 0);
    const std::int64_t wire = 12 * BusTiming::ByteMicros(9600); // 8 frame bytes + 4
    // The claim lasts at least the frame's wire time. How much longer it lasts is the
    // scheduler's on a busy machine, so no wall-clock ceiling is asserted here.
    EXPECT_GE(released - claimed, wire);
    EXPECT_TRUE(bus->Violations().empty());
}

TEST_F(BusSim, OpenFailureRollsBackAndOpenTwiceIsFine)
{
    services->m_PortName = "SIM9";
    int code = 0;
    std::string message;
    EXPECT_FALSE(services->Open(code, message));
    EXPECT_EQ(message, "Ошибка при открытии порта SIM9");
    EXPECT_EQ(code, ENOENT);
    EXPECT_FALSE(services->IsOpen());
    EXPECT_FALSE(services->Subnet().Queue(0).IsRunning());
    services->m_PortName = "SIM1";
    ASSERT_TRUE(services->Open(code, message));
    EXPECT_TRUE(services->Open(code, message));
    EXPECT_TRUE(services->Subnet().Queue(7).IsRunning());
    services->Close();
    services->Close();
    EXPECT_FALSE(services->Subnet().Queue(7).IsRunning());
    // The port is free again for the next open.
    EXPECT_TRUE(services->Open(code, message));
}

// Answers still queued when the port closes, as when the window has not drained them yet,
// are not handed on after the close.
TEST_F(BusSim, AnswersQueuedWhenThePortClosesAreNotHandedOn)
{
    AddDevice(Slot3());
    OpenPort();
    services->ConnectTail();
    ASSERT_TRUE(Eventually([&] { return services->Received().Size() >= 1; }));
    services->Close();
    std::vector<CPack> handed;
    const auto take = [&](const CPack& p) { handed.push_back(p); };
    EXPECT_EQ(services->DeliverReceived(take), 0);
    EXPECT_TRUE(handed.empty()) << "command " << int(handed[0].m_Command);
}

// The node stops at the first frame its trigger takes: the frames before it are heard and
// answered, that one and all after it are not, and the trigger is not asked again.
TEST_F(BusSim, NodeStopsAtTheFrameItsTriggerTakes)
{
    auto device = AddDevice(Slot3());
    OpenPort();
    KvSlot* slot = Slot(3);
    auto asked = std::make_shared<int>(0);
    auto faults = bus->Faults();
    faults.haltAt = [asked](CPackFrame frame) {
        ++*asked;
        CPack p;
        for (auto packs = frame.Packs(); packs.Next(p);)
            if (p.m_Command == static_cast<int>(PackCommand::SlotReportRequest))
                return true;
        return false;
    };
    bus->SetFaults(faults);

    slot->SendShort(0, PackCommand::ParameterWord, 5);
    slot->Flush();
    ASSERT_TRUE(WaitForPack([](const CPack& p, const ReceivedFrame&) { return p.m_Command == 10; }));
    ASSERT_TRUE(Eventually([&] { return services->Subnet().Queue(3).IsIdle(); }));
    EXPECT_FALSE(bus->Faults().stationsHalted);

    const std::size_t before = bus->KvintorFrameCount();
    slot->SendShort(0, PackCommand::SlotReportRequest, 0);
    slot->Flush();
    ASSERT_TRUE(Eventually([&] { return bus->KvintorFrameCount() > before; }));
    EXPECT_TRUE(bus->Faults().stationsHalted);
    const int heard = *asked;
    EXPECT_EQ(static_cast<std::size_t>(heard), bus->KvintorFrameCount());
    clock.Advance(std::chrono::seconds(2)); // the queue sends it again
    ASSERT_TRUE(Eventually([&] { return bus->KvintorFrameCount() > before + 1; }));
    EXPECT_EQ(*asked, heard);
    EXPECT_EQ(device->Executed(42), 1);
    EXPECT_EQ(device->Executed(56), 0);
}

TEST_F(BusSim, RestartReportIsAnsweredAndRaisesNoticeNine)
{
    auto device = AddDevice(Slot3());
    OpenPort();
    KvSlot* slot = Slot(3);
    slot->m_Words.Set(4, 1);
    slot->SendShort(0, PackCommand::Restart, 0);
    slot->FlushNoIdent();
    CPack notice;
    ASSERT_TRUE(WaitForPack([&](const CPack& p, const ReceivedFrame& item) {
        if (item.synthetic && p.m_Command == 31) {
            notice = p;
            return true;
        }
        return false;
    }));
    EXPECT_EQ(notice.m_NoticeValue, 9);
    EXPECT_EQ(notice.m_SrcModule, 12);
    EXPECT_EQ(notice.m_SrcSlot, 3);
    std::uint16_t v = 0;
    EXPECT_FALSE(slot->m_Words.Get(4, v)); // cleared by the restart
    // 56/7 went back, and the device stopped reporting.
    ASSERT_TRUE(Eventually([&] { return device->Executed(56) >= 1; }));
    EXPECT_NE(ErrorLogText().find(platform::Utf8ToCp1251("УМ 12 слот 3 - оповещение 9").text), std::string::npos);
}

} // namespace

namespace {

struct Controllers : BusSim { };

TEST_F(Controllers, LinkControllerMemoryReadsAndWritesBlocks)
{
    peers::SimSlotConfig c;
    c.station = 2;
    c.kind = 39;
    for (int i = 0; i < 32; ++i)
        c.memory[static_cast<std::size_t>(128 + i)] = static_cast<std::uint8_t>(0xA0 + i);
    c.memory[22] = 0x50; // word 11 low byte
    auto device = AddDevice(c);
    OpenPort();
    KvSlot* slot = Slot(2);
    CPack read;
    read.BuildMemoryRequest(12, 2, 12, 8, false, 128, 32);
    slot->AddPack(32, read);
    slot->SendShort(60, PackCommand::ParameterWord, 11);
    slot->Flush();
    std::array<std::uint8_t, 64> got{};
    int address = -1;
    int count = 0;
    int word = -1;
    std::uint16_t value = 0;
    ASSERT_TRUE(WaitForPack([&](const CPack& p, const ReceivedFrame&) {
        if (p.m_Command == 13)
            p.GetMemoryData(address, count, got);
        int n = 0;
        std::uint16_t v = 0;
        if (p.GetNodeWord(n, v)) {
            word = n;
            value = v;
        }
        return address >= 0 && word >= 0;
    }));
    EXPECT_EQ(address, 128);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(got[0], 0xA0);
    EXPECT_EQ(got[31], 0xBF);
    EXPECT_EQ(word, 11);
    EXPECT_EQ(value, 0x0050);

    const std::array<std::uint8_t, 4> password = {0x11, 0xFB, 0xED, 0x2B};
    {
        SendBatchScope batch;
        slot->WritePasswordBytes(password);
        slot->WriteParameter(60, 12, 0x0001);
        slot->Flush();
        ASSERT_EQ(batch.Batch()->Wait(clock, std::chrono::seconds(0)), SendBatch::Result::Pending);
        ASSERT_TRUE(Eventually([&] { return batch.Batch()->Get() == SendBatch::Result::Delivered; }));
    }
    EXPECT_EQ(device->MemoryByte(684), 0x11);
    EXPECT_EQ(device->MemoryByte(687), 0x2B);
    EXPECT_EQ(device->Word(12), 0x0001);
    EXPECT_EQ(device->MemoryByte(24), 0x01); // word 12 is memory bytes 24, 25
}

TEST_F(Controllers, BusControllerForwardsToItsLiftUnitsAndExcludes)
{
    peers::SimSlotConfig c;
    c.station = 1;
    c.kind = 1;
    c.words[32] = 0x0006; // units 1 and 2 listed
    peers::SimLiftUnit unit;
    unit.type = 7;
    unit.subtype = 3;
    unit.iap = true;
    c.liftUnits[1] = unit;
    auto device = AddDevice(c);
    OpenPort();
    KvSlot* slot = Slot(1);
    auto* dev = slot->CreateDevice(1);
    ASSERT_NE(dev, nullptr);
    dev->SendCommand(0, PackCommand::DeviceRequest, 0);
    slot->SendCommand({}, 0, PackCommand::DeviceRequest, 0, 5); // nobody at 5
    slot->Flush();
    std::vector<CPack> replies;
    ASSERT_TRUE(WaitForPack([&](const CPack& p, const ReceivedFrame&) {
        if (p.m_Command == 26)
            replies.push_back(p);
        return replies.size() == 2;
    }));
    EXPECT_EQ(replies[0].m_Address, 1);
    EXPECT_TRUE(replies[0].IsConfirmed());
    EXPECT_EQ(replies[0].GetByte(2), 7);
    EXPECT_EQ(replies[0].GetByte(4) & 0x10, 0x10); // loader supported
    EXPECT_EQ(replies[0].GetByte(5), 3);
    EXPECT_EQ(replies[1].m_Address, 5);
    EXPECT_FALSE(replies[1].IsConfirmed());

    const std::uint8_t none[1] = {0};
    slot->SendCommand(none, 0, PackCommand::ExcludeUnit, 0, 2);
    slot->SendShort(0, PackCommand::ParameterWord, 32);
    slot->Flush();
    int word = -1;
    std::uint16_t value = 0;
    ASSERT_TRUE(WaitForPack([&](const CPack& p, const ReceivedFrame&) { return p.GetNodeWord(word, value); }));
    EXPECT_EQ(word, 32);
    EXPECT_EQ(value, 0x0002); // unit 2 gone
    slot->m_Words.Set(word, value);
    bool listed = false;
    ASSERT_TRUE(IsLiftUnitListed(slot->m_Words, 1, listed));
    EXPECT_TRUE(listed);
    ASSERT_TRUE(IsLiftUnitListed(slot->m_Words, 2, listed));
    EXPECT_FALSE(listed);
}

} // namespace

namespace {

TEST_F(BusSim, LateAnswerAfterTheResendIsTakenOnceAndTheRepeatSkipped)
{
    auto cfg = Slot3();
    cfg.answerDelay = std::chrono::milliseconds(2500); // the answer comes after our first resend
    auto device = AddDevice(cfg);
    OpenPort();
    KvSlot* slot = Slot(3);
    slot->SendShort(60, PackCommand::ParameterWord, 5);
    slot->Flush();
    ASSERT_TRUE(Eventually([&] { return bus->KvintorFrameCount() == 1; }));
    // The device holds its answer from the moment it took the request: let it take it before
    // the clock moves, or the answer would be due only after our next resend.
    ASSERT_TRUE(Eventually([&] { return device->Executed(42) == 1; }));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(std::chrono::seconds(2));
    ASSERT_TRUE(Eventually([&] { return bus->KvintorFrameCount() == 2; }));
    clock.Advance(std::chrono::milliseconds(600)); // the held answers go out now
    int words = 0;
    EXPECT_TRUE(Eventually([&] {
        for (auto& item : Drain()) {
            if (item.repeat)
                continue;
            CPack p;
            for (auto packs = item.frame.Packs(); packs.Next(p);)
                words += p.m_Command == 10;
        }
        return services->Subnet().Queue(3).IsIdle() && words >= 1;
    }));
    // The device executed the request once and took our resend as a repeat.
    EXPECT_EQ(device->Executed(42), 1);
    EXPECT_EQ(device->Repeats(), 1);
    EXPECT_EQ(words, 1);
}

} // namespace

namespace {

// "Перечитать NVRAM" at 9600 against a node that speaks the whole link layer: each reply of
// seven words comes in two frames, and each repeat of a frame is answered by a frame holding
// only its mark. The frames without the awaited mark (the second halves, the answers to
// copies of the frame before) come while the copy they ask for still waits for the line;
// the read completes, no frame is given up, none goes out more than five times. Twice: with
// the second half coming after Kvintor's next frame, and with the equipment's claim back-off
// (20..60 ms), where Kvintor's next frame waits while the node talks.
struct EquipmentClaims : BusSim {
    static BusTiming Timing()
    {
        BusTiming t = FastTiming();
        t.backoffMin = std::chrono::milliseconds(20);
        t.backoffMax = std::chrono::milliseconds(60);
        return t;
    }
    EquipmentClaims() : BusSim(9600, Timing()) { }
};

void ReadRowsFromASplittingNode(BusSim& sim, bool lateSecondHalf);

TEST_F(BusSim, RowsReadFromANodeThatSplitsRepliesAndAnswersRepeatsWithItsMarkComplete)
{
    ReadRowsFromASplittingNode(*this, true);
}

TEST_F(EquipmentClaims, RowsReadFromANodeThatSplitsRepliesAndAnswersRepeatsWithItsMarkComplete)
{
    ReadRowsFromASplittingNode(*this, false);
}

void ReadRowsFromASplittingNode(BusSim& sim, bool lateSecondHalf)
{
    auto& bus = sim.bus;
    auto& services = sim.services;
    auto& clock = sim.clock;
    auto cfg = Slot3();
    cfg.splitReplies = true;
    cfg.lateSecondHalf = lateSecondHalf;
    for (std::size_t n = 0; n < 64; ++n)
        cfg.words[n] = static_cast<std::uint16_t>(0x100 + n);
    auto device = sim.AddDevice(cfg);
    sim.OpenPort();
    KvSlot* slot = sim.Slot(3);
    ASSERT_NE(slot, nullptr);
    std::shared_ptr<SendBatch> batch;
    {
        SendBatchScope scope;
        batch = scope.Batch();
        slot->RequestAllParameters();
    }
    // The protocol clock moves only once the line has been quiet for longer than a frame
    // takes at 9600, to the station queue's next due time: a wait that only a resend ends
    // runs its course, and no resend overtakes a frame still on its way.
    std::set<int> words;
    std::size_t lineSeen = 0;
    auto lineChanged = std::chrono::steady_clock::now();
    ASSERT_TRUE(Eventually([&] {
        for (auto& item : sim.Drain()) {
            CPack p;
            for (auto packs = item.frame.Packs(); !item.repeat && packs.Next(p);) {
                int number = 0;
                std::uint16_t value = 0;
                if (p.GetNodeWord(number, value) && value == 0x100 + number)
                    words.insert(number);
            }
        }
        if (words.size() == 64 || batch->Get() == SendBatch::Result::Failed)
            return true;
        const std::size_t line = bus->Tap().size();
        const auto now = std::chrono::steady_clock::now();
        if (line != lineSeen) {
            lineSeen = line;
            lineChanged = now;
        } else if (now - lineChanged > std::chrono::milliseconds(150) && services->Subnet().Queue(3).Quiet()) {
            const auto due = services->Subnet().Queue(3).TimerDue();
            const auto next = due != platform::SteadyTime::max() ? due : clock.SteadyNow() + std::chrono::seconds(2);
            clock.Advance(std::max<platform::Duration>(next - clock.SteadyNow(), std::chrono::milliseconds(1)));
            lineChanged = now;
        }
        return false;
    })) << words.size()
        << " words";
    EXPECT_EQ(words.size(), 64u);
    EXPECT_TRUE(Eventually([&] { return batch->Get() != SendBatch::Result::Pending; }));
    EXPECT_EQ(batch->Get(), SendBatch::Result::Delivered);
    EXPECT_EQ(sim.ErrorLogText().find(platform::Utf8ToCp1251("Станция 3 не подтвердила кадр").text), std::string::npos);
    std::map<int, int> sent;
    for (const CPackFrame& f : bus->KvintorFrames())
        if (f.HasIdent() && !f.IsMarkOnly())
            ++sent[f.IdentValue()];
    for (const auto& [ident, times] : sent)
        EXPECT_LE(times, 5) << "frame " << ident;
    EXPECT_EQ(device->Executed(42), 64); // each word read once: repeats were answered, not executed
}

} // namespace
