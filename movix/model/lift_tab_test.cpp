#include "movix/model/testsupport/lift_tab_testing.h"
#include "movix/model/testsupport/movix_test_support.h"
#include "platform/testsupport/test_gate.h"
#include "platform/testsupport/test_processor.h"
#include "platform/testsupport/test_wait.h"
#include "movix/model/testsupport/lift_steps.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace movix_test;

namespace {

using platform::testing::OnlyProcessorOfThisThread;

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = engine.AddLift(Settings(1, 5, 3, 1));
        second = engine.AddLift(Settings(1, 5, 3, 2));
        slot = AsMovixSlot(first->m_Slot);
        ASSERT_NE(slot, nullptr);
    }
    // A frame of several packs as a unit sends them.
    static CPackFrame Frame(int channel, std::vector<std::vector<std::uint8_t>> packs)
    {
        CPackFrame frame;
        frame.Init(3, 0x0F, 255);
        frame.SetChannel(channel);
        for (auto& bytes : packs) {
            CPack p;
            p.Parse(bytes);
            EXPECT_TRUE(frame.AddPack(p));
        }
        return frame;
    }
    static std::vector<CPack> Drain(CLift* lift)
    {
        std::vector<CPack> out;
        CPack p;
        while (lift->Queue().TryPop(p))
            out.push_back(p);
        return out;
    }

    RecordingSink sink;
    MovixEngine engine{sink};
    CLift* first = nullptr;
    CLift* second = nullptr;
    CMovixSlot* slot = nullptr;
};

TEST_F(Dispatcher, StatePacksTravelAloneToTheirLiftInOrder)
{
    engine.Lifts().Dispatch(
        Frame(1, {Reply26(10, {1, 0, 0, 0}, 1), Reply26(5, {2, 4}, 2), Reply26(0, {11, 0, 0, 4}, 1)}));
    const auto a = Drain(first);
    const auto b = Drain(second);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(Hex(a[0].Bytes()), "01 13 3F 3F 00 1A 00 1A 01 00 00 00 00 0A");
    EXPECT_EQ(Hex(a[1].Bytes()), "01 13 3F 3F 00 1A 00 10 0B 00 00 04 00 00");
    EXPECT_EQ(Hex(b[0].Bytes()), "01 13 3F 3F 00 1A 00 25 02 04 00 05");
    EXPECT_EQ(a[0].m_Channel, 1);
    EXPECT_EQ(a[0].m_Kind, 255);
}

TEST_F(Dispatcher, DropRules)
{
    auto refused = Reply26(10, {1, 0, 0, 0});
    refused.back() |= 0x20;
    std::vector<std::uint8_t> otherCommand{0x01, 0x13, 0x3F, 0x3F, 0x00, 0x0E, 0x00, 0x00};
    const struct {
        const char* name;
        CPackFrame frame;
    } rows[] = {
        {"refused answer", Frame(1, {refused})},
        {"another subnet", Frame(2, {Reply26(10, {1, 0, 0, 0})})},
        {"no such address", Frame(1, {Reply26(10, {1, 0, 0, 0}, 9)})},
        {"other command", Frame(1, {otherCommand})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine.Lifts().Dispatch(row.frame);
        EXPECT_TRUE(Drain(first).empty());
        EXPECT_TRUE(Drain(second).empty());
    }
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(Dispatcher, BadSecondPackDropsTheWholeFrame)
{
    CPackFrame frame = Frame(1, {Reply26(10, {1, 0, 0, 0})});
    std::vector<std::uint8_t> raw(frame.Bytes().begin(), frame.Bytes().end());
    raw.push_back(60); // a length byte beyond what receivers take
    raw.insert(raw.end(), {1, 2, 3, 4, 5, 6});
    CPackFrame loaded;
    loaded.Load(raw);
    loaded.SetChannel(1);
    engine.Lifts().Dispatch(loaded);
    EXPECT_TRUE(Drain(first).empty());
}

TEST_F(Dispatcher, SlotReports)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> report;
        bool takes;
    } rows[] = {
        {"9 bytes", {0x01, 0x13, 0x3F, 0x3F, 0x00, 0x18, 0x00, 0x00, 0x02}, false},
        {"10 bytes with bit 1", {0x01, 0x13, 0x3F, 0x3F, 0x00, 0x18, 0x00, 0x00, 0x00, 0x02}, true},
        {"10 bytes without", {0x01, 0x13, 0x3F, 0x3F, 0x00, 0x18, 0x00, 0x00, 0x00, 0x01}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        slot->m_Answered = false;
        engine.Lifts().Dispatch(Frame(1, {row.report}));
        EXPECT_TRUE(slot->m_Answered);
        EXPECT_EQ(slot->m_TakesSubscriptions.load(), row.takes);
    }
}

TEST_F(Dispatcher, VoiceLinkNotices)
{
    engine.Lifts().Dispatch(Frame(1, {{0x01, 0x13, 0x3F, 0x3F, 0x00, 0x1F, 0x01, 0x01}}));
    EXPECT_TRUE(slot->m_GgsUp);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"ggs 1:5:3"});
    engine.Lifts().Dispatch(Frame(1, {{0x01, 0x13, 0x3F, 0x3F, 0x00, 0x1F, 0x01, 0x02}}));
    EXPECT_FALSE(slot->m_GgsUp);
    engine.Lifts().Dispatch(Frame(1, {{0x01, 0x13, 0x3F, 0x3F, 0x00, 0x1F, 0x01, 0x03}}));
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(Dispatcher, RowCountAndFloorBase)
{
    LiftSettings low = Settings(1, 5, 4, 1);
    low.floorBase = 2;
    CLift* based = engine.AddLift(low);
    movix_test::LiftSteps::ProcessFrame(*based, ReportFrame(1, Reply26(5, {0x02, 0x14}), 4)); // 10 floors
    movix_test::LiftSteps::ProcessFrame(*first, ReportFrame(1, Reply26(5, {0x02, 0x0A})));    // 5 floors
    EXPECT_EQ(engine.Lifts().GetRowCount(), 10);
    EXPECT_EQ(engine.Lifts().GetMaxFloorBase(), 2);
    // The only lift with a base goes: the base left is the others' largest.
    engine.RemoveLift(based->Id());
    engine.StopThreads();
    EXPECT_EQ(engine.Lifts().GetMaxFloorBase(), 0);
}

TEST_F(Dispatcher, ThreadsCarryFramesFromInboundToTheDisplay)
{
    ASSERT_TRUE(engine.StartThreads());
    engine.Lifts().Inbound().Push(Frame(1, {Reply26(5, {0x06, 0x12}, 2)}));
    EXPECT_TRUE(platform::testing::Eventually([&] { return second->Snapshot().car.currentFloor == 3; }));
    // A second start changes nothing; the stop ends every thread.
    EXPECT_TRUE(engine.StartThreads());
    engine.StopThreads();
    EXPECT_FALSE(engine.Lifts().IsRunning());
    EXPECT_FALSE(first->ThreadsRunning());
}

TEST_F(Dispatcher, HeldLiftIsNotRestarted)
{
    second->SetHeld(true);
    ASSERT_TRUE(engine.StartThreads());
    EXPECT_TRUE(first->ThreadsRunning());
    EXPECT_FALSE(second->ThreadsRunning());
    engine.StopThreads();
}

TEST_F(Dispatcher, DispatcherThatCannotStartIsReportedAndStartsNoLift)
{
    CLiftTabTesting::FailNextDispatcherStart(engine.Lifts());
    EXPECT_FALSE(engine.StartThreads());
    EXPECT_FALSE(first->ThreadsRunning());
    const auto calls = sink.Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("error ", 0), 0u);
}

TEST_F(Dispatcher, RemovingLiftsRenumbersColumns)
{
    CLift* third = engine.AddLift(Settings(1, 5, 3, 3));
    const int id = second->Id();
    EXPECT_EQ(engine.RemoveLift(id), 2u);
    EXPECT_EQ(engine.Lifts().FindById(id), nullptr);
    EXPECT_EQ(third->Column(), 1);
    EXPECT_EQ(first->m_Slot->FindDevice(2), nullptr);
    EXPECT_EQ(engine.TakeHandOff(Settings(1, 5, 3, 3)), third);
    engine.StopThreads();
}

TEST_F(Dispatcher, LookupFollowsTheLiftsLeftAfterARemoval)
{
    CLift* third = engine.AddLift(Settings(1, 5, 3, 3));
    EXPECT_EQ(engine.RemoveLift(second->Id()), 2u);
    engine.StopThreads();
    EXPECT_EQ(engine.Lifts().FindLift(1, 5, 3, 2), nullptr);
    EXPECT_EQ(engine.Lifts().FindLift(1, 5, 3, 3), third);
    EXPECT_EQ(engine.Lifts().FindLift(1, 5, 3, 1), first);
    // A lift handed over again under the old address is found once more.
    CLift* again = engine.TakeHandOff(Settings(1, 5, 3, 2));
    engine.StopThreads();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(engine.Lifts().FindLift(1, 5, 3, 2), again);
}

// A link whose sends wait while it is closed: a lift's state thread that asks the unit for
// something then holds its pack until the test opens it.
class GatedLink final : public FrameLink {
public:
    void SendFrame(CPult&, const CPackFrame&, int) override { gate.Pass(); }

    platform::testing::Gate gate;
};

// Records which thread made each call.
class ThreadSink final : public RecordingSink {
public:
    void DrawCar(int) override { Record("car"); }
    void DrawStatusIcon(int) override { Record("icon"); }
    void RepaintAndFit() override { Record("fit"); }

    std::vector<std::pair<std::string, std::thread::id>> Take()
    {
        std::lock_guard lock(m_Lock);
        return std::exchange(m_Calls, {});
    }

private:
    void Record(std::string call)
    {
        std::lock_guard lock(m_Lock);
        m_Calls.emplace_back(std::move(call), std::this_thread::get_id());
    }
    std::mutex m_Lock;
    std::vector<std::pair<std::string, std::thread::id>> m_Calls;
};

CPack Parsed(const std::vector<std::uint8_t>& bytes)
{
    CPack pack;
    pack.Parse(bytes);
    pack.m_Channel = 1;
    return pack;
}

// A format-1 main state with the car standing at `floor` of nine.
CPack MainStateAt(int floor)
{
    return Parsed(MainState(
        {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(floor), 0x00, 0x0B, 0x04, 0x00, 0x00}));
}

CPack StateRecordWith(std::vector<std::uint8_t> flags) { return Parsed(StateRecordBytes(std::move(flags))); }

class HandOver : public ::testing::Test, protected OneLift<ThreadSink, GatedLink> {
protected:
    void SetUp() override
    {
        ASSERT_NE(lift, nullptr);
        ASSERT_TRUE(lift->StartThreads());
        // The first poll cycle goes out at once; the next is due only when the test clock moves.
        ASSERT_TRUE(platform::testing::Eventually([&] { return lift->PollCount() == 1; }));
    }
    void TearDown() override
    {
        link.gate.Open();
        lift->StopThreads(LiftStop::Pause);
    }
    int Floor() const { return lift->Snapshot().car.currentFloor; }
};

TEST(HandOverKinds, OnlyReportsThatAskNothingOfTheServerAreTakenAtOnce)
{
    const struct {
        const char* name;
        CPack pack;
        bool atOnce;
    } rows[] = {
        {"main state", MainStateAt(4), true},
        {"floors", Parsed(Reply26(5, {0x06, 0x12})), true},
        {"identification", Parsed(Reply26(0, {11, 0, 0, 4})), true},
        {"station message (may ask again)", Parsed(Reply26(6, {0, 0, 0, 0})), false},
        {"state record of sub-command 1 (may ask)", Parsed(Reply26(1, {0x01, 0, 0, 0})), false},
        {"state record (may ask)", StateRecordWith({0x01, 0, 0, 0}), false},
        {"restart code", Parsed(Reply26(9, {0, 0})), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CLift::TakenAtOnce(row.pack), row.atOnce);
    }
}

TEST_F(HandOver, AReportToAnIdleLiftIsAppliedOnTheCallersThreadAndAskingPacksGoToTheLiftsThread)
{
    const std::thread::id here = std::this_thread::get_id();
    lift->Take(MainStateAt(4));
    // No wait: the report was applied before Take returned, here.
    EXPECT_EQ(Floor(), 4);
    EXPECT_EQ(lift->PacksInHand(), 0);
    auto calls = sink.Take();
    ASSERT_FALSE(calls.empty());
    for (const auto& [call, thread] : calls)
        EXPECT_EQ(thread, here) << call;
    // A dispatcher call in a state record is the lift thread's to show.
    lift->Take(StateRecordWith({0x00, 0x10, 0x00, 0x00}));
    ASSERT_TRUE(platform::testing::Eventually([&] { return lift->PacksInHand() == 0; }));
    calls = sink.Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "icon");
    EXPECT_NE(calls[0].second, here);
}

TEST_F(HandOver, ReportsWaitBehindAPackTheLiftsThreadHoldsAndKeepTheirOrder)
{
    lift->Take(MainStateAt(2));
    ASSERT_EQ(Floor(), 2);
    // A station message coming on: the lift's thread asks for it and waits on the link.
    link.gate.Close();
    lift->Take(StateRecordWith({0x01, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(platform::testing::Eventually([&] { return link.gate.Waiting() == 1; }));
    lift->Take(MainStateAt(5));
    lift->Take(MainStateAt(7));
    EXPECT_EQ(lift->PacksInHand(), 3);
    EXPECT_EQ(Floor(), 2);
    link.gate.Open();
    ASSERT_TRUE(platform::testing::Eventually([&] { return lift->PacksInHand() == 0; }));
    EXPECT_EQ(Floor(), 7);
    EXPECT_TRUE(lift->Snapshot().Test(lift::kFlagStationMessage));
    // With nothing in hand again, the next report is applied at once.
    lift->Take(MainStateAt(3));
    EXPECT_EQ(Floor(), 3);
}

TEST_F(HandOver, AStoppedLiftKeepsItsReportsForItsNextStart)
{
    const int before = Floor();
    ASSERT_NE(before, 6);
    lift->StopThreads(LiftStop::Pause);
    lift->Take(MainStateAt(6));
    EXPECT_EQ(lift->PacksInHand(), 1);
    EXPECT_EQ(Floor(), before);
    ASSERT_TRUE(lift->StartThreads());
    ASSERT_TRUE(platform::testing::Eventually([&] { return lift->PacksInHand() == 0; }));
    EXPECT_EQ(Floor(), 6);
}

// Records, for each call, the processor its thread is bound to.
class WhereSink final : public RecordingSink {
public:
    void DrawStatusIcon(int) override { Record("icon"); }
    void GgsUp(const SlotKey&) override { Record("ggs"); }

    std::map<std::string, int> Seen()
    {
        std::lock_guard lock(m_Lock);
        return m_Seen;
    }

private:
    void Record(const std::string& call)
    {
        std::lock_guard lock(m_Lock);
        m_Seen[call] = OnlyProcessorOfThisThread();
    }
    std::mutex m_Lock;
    std::map<std::string, int> m_Seen;
};

TEST(DispatcherProcessor, TheDispatcherAndTheLiftItWakesRunOnOneProcessor)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "one processor only";
    WhereSink sink;
    MovixEngine engine{sink};
    ASSERT_NE(engine.AddLift(Settings(1, 5, 3, 1)), nullptr);
    ASSERT_TRUE(engine.StartThreads());
    // A voice notice (the dispatcher tells the windows) and a state record with a dispatcher
    // call (the lift's thread redraws the tile).
    engine.Lifts().Inbound().Push(ReportFrame(1, {0x01, 0x13, 0x3F, 0x3F, 0x00, 0x1F, 0x01, 0x01}));
    engine.Lifts().Inbound().Push(ReportFrame(1, StateRecordBytes({0x00, 0x10, 0x00, 0x00})));
    ASSERT_TRUE(platform::testing::Eventually([&] { return sink.Seen().count("ggs") && sink.Seen().count("icon"); }));
    engine.StopThreads();
    const auto seen = sink.Seen();
    EXPECT_GE(seen.at("ggs"), 0);
    EXPECT_EQ(seen.at("icon"), seen.at("ggs"));
    // The thread that started them is left as it was.
    EXPECT_EQ(OnlyProcessorOfThisThread(), -1);
}

} // namespace
