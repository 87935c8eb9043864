#include "movix/model/testsupport/movix_test_support.h"
#include "movix/model/testsupport/lift_steps.h"

#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

using namespace movix_test;
using platform::testing::Eventually;

namespace {

class LiftPoll : public ::testing::Test, protected OneLift<> {
protected:
    void SetUp() override
    {
        ASSERT_NE(lift, nullptr);
        slot = AsMovixSlot(lift->m_Slot);
        ASSERT_NE(slot, nullptr);
    }

    CMovixSlot* slot = nullptr;
};

const std::string kProbeA = "00 0D 3F 3F 01 13 00 3A 00 1A 02 00 00 00 0D 3F 3F 01 13 00 3A 00 1A 01 00 00 00 09 3F 3F "
                            "01 13 00 3A 00 1A 09 3F 3F 01 13 00 3A 00 15 09 3F 3F 01 13 00 3A 00 10";
const std::string kProbeB = "00 09 3F 3F 01 13 00 39 00 11 07 3F 3F 01 13 00 38";
const std::string kLater = "00 09 3F 3F 01 13 00 3A 00 15 09 3F 3F 01 13 00 3A 00 10 09 3F 3F 01 13 00 39 00 11 07 3F "
                           "3F 01 13 00 38";

TEST_F(LiftPoll, SilentUnitCycleByCycle)
{
    for (int cycle = 0; cycle < 7; ++cycle) {
        SCOPED_TRACE(cycle);
        EXPECT_EQ(lift->PollOnce(), std::chrono::seconds(15));
        const auto frames = link.Take();
        if (cycle < 5) {
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_EQ(frames[0].bytes, kProbeA);
            EXPECT_EQ(frames[1].bytes, kProbeB);
        } else {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].bytes, kLater);
        }
        for (const auto& f : frames) {
            EXPECT_EQ(f.subnet, 1);
            EXPECT_EQ(f.kind, 32);
            EXPECT_EQ(f.direct, -1);
        }
    }
}

TEST_F(LiftPoll, FramesNameTheLiftsOwnDirectChannel)
{
    LiftSettings other = Settings(1, 5, 3, 2);
    other.directChannel = 4;
    CLift* direct = engine.AddLift(other);
    ASSERT_NE(direct, nullptr);
    lift->PollOnce();
    for (const auto& f : link.Take())
        EXPECT_EQ(f.direct, -1) << f.bytes;
    direct->PollOnce();
    const auto frames = link.Take();
    ASSERT_EQ(frames.size(), 2u);
    for (const auto& f : frames)
        EXPECT_EQ(f.direct, 4) << f.bytes;
}

// The frames of the third cycle (identification still pending: no state record came) of a unit of `type` after `report`, on a slot that takes
// subscriptions, then the frames that stop them.
struct Subscribed {
    std::string renew;
    std::string stop;
    platform::Duration wait;
    bool subscribed;
};

// An engine of its own on a manual clock, sending into a recording link, without threads.
struct LoneEngine {
    platform::ManualClock clock;
    RecordingSink sink;
    RecordingLink link;
    MovixEngine engine{sink, clock};

    LoneEngine()
    {
        engine.Pult().SetLink(&link);
        engine.Pult().SetRunning(true);
    }
};

Subscribed SubscribeAfter(int type, std::vector<std::uint8_t> report)
{
    LoneEngine lone;
    RecordingLink& link = lone.link;
    CLift* unit = lone.engine.AddLift(Settings(1, 5, 3, 1));
    movix_test::LiftSteps::ProcessFrame(*unit, ReportFrame(1, Reply26(0, {static_cast<std::uint8_t>(type), 0, 0, 4})));
    movix_test::LiftSteps::ProcessFrame(*unit, ReportFrame(1, report));
    AsMovixSlot(unit->m_Slot)->m_TakesSubscriptions = true;
    AsMovixSlot(unit->m_Slot)->m_Answered = true;
    unit->PollOnce();
    unit->PollOnce();
    link.Take();
    Subscribed out;
    out.wait = unit->PollOnce();
    out.subscribed = unit->Subscribed();
    const auto renew = link.TakeBytes();
    out.renew = renew.size() == 1 ? renew[0] : "frames: " + std::to_string(renew.size());
    unit->StopSubscriptions();
    const auto stop = link.TakeBytes();
    out.stop = stop.size() == 1 ? stop[0] : "frames: " + std::to_string(stop.size());
    return out;
}

TEST(LiftSubscription, InTheReportedFormatRenewedAtHalfPeriodAndStopped)
{
    const struct {
        const char* name;
        int type;
        std::vector<std::uint8_t> report;
        std::string renew;
        std::string stop;
        platform::Duration wait;
    } rows[] = {
        {"format 2", 11, MainState({1, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "00 12 3F 3F 01 13 00 2E 02 3F 3F 03 01 00 1A 02 00 00 00"
         " 09 3F 3F 01 13 00 3A 00 10 09 3F 3F 01 13 00 39 00 11",
         "00 12 3F 3F 01 13 00 2E 02 3F 3F 00 01 00 1A 02 00 00 00", std::chrono::seconds(30)},
        {"format 0", 11, Reply26(10, {1, 0, 0, 0}),
         "00 0E 3F 3F 01 13 00 2E 02 3F 3F 03 00 00 1A 0E 3F 3F 01 13 00 2E 02 3F 3F 03 00 00 15"
         " 09 3F 3F 01 13 00 3A 00 10 09 3F 3F 01 13 00 39 00 11",
         "00 0E 3F 3F 01 13 00 2E 02 3F 3F 00 00 00 1A 0E 3F 3F 01 13 00 2E 02 3F 3F 00 00 00 15",
         std::chrono::seconds(30)},
        {"type 12", 12, MainState({1, 0, 0, 0, 0, 0, 1, 0, 12, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "00 12 3F 3F 01 13 00 2E 02 3F 3F 0C 01 00 1A 02 00 00 00"
         " 09 3F 3F 01 13 00 3A 00 10 09 3F 3F 01 13 00 39 00 11",
         "00 12 3F 3F 01 13 00 2E 02 3F 3F 00 01 00 1A 02 00 00 00", std::chrono::seconds(120)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Subscribed got = SubscribeAfter(row.type, row.report);
        EXPECT_TRUE(got.subscribed);
        EXPECT_EQ(got.wait, row.wait);
        EXPECT_EQ(got.renew, row.renew);
        EXPECT_EQ(got.stop, row.stop);
    }
}

// A report read while the subscribing cycle runs on the poll thread: its early next cycle is
// for a lift not yet subscribed, so the subscription's own wait stands.
TEST(LiftSubscription, AReportReadBeforeTheSubscribingCycleKeepsItsWait)
{
    // Runs the subscribing cycle when the report's change is drawn, between the report's
    // reading and its arming of the next cycle, as the poll thread can.
    struct CycleInTheDraw : RecordingSink {
        CLift* lift = nullptr;
        platform::Duration wait{};
        void Cycle()
        {
            if (lift != nullptr)
                wait = std::exchange(lift, nullptr)->PollOnce();
        }
        void DrawCar(int id) override
        {
            RecordingSink::DrawCar(id);
            Cycle();
        }
        void RepaintAndFit() override
        {
            RecordingSink::RepaintAndFit();
            Cycle();
        }
    };
    platform::ManualClock clock;
    CycleInTheDraw sink;
    RecordingLink link;
    MovixEngine engine{sink, clock};
    engine.Pult().SetLink(&link);
    engine.Pult().SetRunning(true);
    CLift* unit = engine.AddLift(Settings(1, 5, 3, 1));
    ASSERT_NE(unit, nullptr);
    movix_test::LiftSteps::ProcessFrame(*unit, ReportFrame(1, Reply26(0, {11, 0, 0, 4})));
    movix_test::LiftSteps::ProcessFrame(
        *unit, ReportFrame(1, MainState({1, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    AsMovixSlot(unit->m_Slot)->m_TakesSubscriptions = true;
    AsMovixSlot(unit->m_Slot)->m_Answered = true;
    unit->PollOnce();
    unit->PollOnce();
    ASSERT_FALSE(unit->Subscribed());
    sink.lift = unit;
    // The car moves to floor 3: drawn, and read while the lift was not subscribed.
    movix_test::LiftSteps::ProcessFrame(
        *unit, ReportFrame(1, MainState({1, 0, 0, 0, 0, 0, 3, 0, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_EQ(sink.lift, nullptr) << "the move was not drawn";
    ASSERT_TRUE(unit->Subscribed());
    EXPECT_EQ(sink.wait, std::chrono::seconds(30));
    EXPECT_EQ(movix_test::LiftSteps::NextPoll(*unit) - clock.SteadyNow(), std::chrono::seconds(30));
}

TEST_F(LiftPoll, TypeSixNeverSubscribes)
{
    Report(Reply26(0, {6, 0, 0, 4}));
    Report(Reply26(10, {1, 0, 0, 0}));
    slot->m_TakesSubscriptions = true;
    slot->m_Answered = true;
    lift->PollOnce();
    lift->PollOnce();
    link.Take();
    EXPECT_EQ(lift->PollOnce(), std::chrono::seconds(15));
    EXPECT_FALSE(lift->Subscribed());
    const auto frames = link.TakeBytes();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].find("00 2E"), std::string::npos);
    EXPECT_NE(frames[0].find("00 3A 00 1A"), std::string::npos);
    lift->StopSubscriptions();
    EXPECT_TRUE(link.Take().empty());
}

TEST_F(LiftPoll, UnsubscribedFormatOneAsksWithItsDataBlock)
{
    Report(MainState({1, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0}));
    slot->m_Answered = true;
    lift->PollOnce();
    lift->PollOnce();
    link.Take();
    lift->PollOnce();
    const auto frames = link.TakeBytes();
    ASSERT_EQ(frames.size(), 1u);
    // 58/10 with data (1), then identification while pending; no slot question once answered.
    EXPECT_EQ(frames[0],
              "00 0D 3F 3F 01 13 00 3A 00 1A 01 00 00 00 09 3F 3F 01 13 00 3A 00 10 09 3F 3F 01 13 00 39 "
              "00 11");
}

TEST_F(LiftPoll, SendFailureIsReportedAndTheCycleGoesOn)
{
    link.m_FailNext = 1;
    lift->PollOnce();
    const auto calls = sink.Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "error " + std::to_string(static_cast<int>(0x80070005u)) + " Error send in LU");
    EXPECT_EQ(lift->PollCount(), 1);
    lift->PollOnce();
    EXPECT_EQ(link.Take().size(), 4u);
}

// Lift i of a monitor with many: fifteen addresses on each slot of module 5.
LiftSettings ManyLift(int i) { return Settings(1, 5, 1 + i / 15, 1 + i % 15); }

// What a lift of these numbers sends in its first cycle, alone.
std::vector<std::string> FirstCycle(const LiftSettings& settings)
{
    LoneEngine lone;
    lone.engine.AddLift(settings)->PollOnce();
    return lone.link.TakeBytes();
}

class ManyLifts : public ::testing::Test {
protected:
    // Until every running lift waits for its next cycle, each having polled at least once.
    void AwaitPollsSettled()
    {
        ASSERT_TRUE(Eventually([&] {
            for (const CLift* l : engine.Lifts().Lifts())
                if (l->PollCount() == 0 || !l->PollWaiting())
                    return false;
            return true;
        })) << "poll threads did not settle";
    }

    platform::ManualClock clock;
    RecordingSink sink;
    RecordingLink link;
    MovixEngine engine{sink, clock};
};

TEST_F(ManyLifts, AnotherStartPollsOnlyTheNewLiftAndKeepsTheOthersSchedule)
{
    constexpr int kSilent = 100;
    constexpr int kHandedOver = 10; // each start restarts every lift's threads: not cheap
    engine.Pult().SetLink(&link);
    for (int i = 0; i < kSilent - kHandedOver; ++i)
        ASSERT_NE(engine.AddLift(ManyLift(i)), nullptr);
    ASSERT_TRUE(engine.StartThreads());
    for (int i = kSilent - kHandedOver; i < kSilent; ++i)
        ASSERT_NE(engine.TakeHandOff(ManyLift(i)), nullptr);
    AwaitPollsSettled();
    // Each start cost its own lift's first cycle and nothing more.
    EXPECT_EQ(link.Take().size(), 2u * kSilent);

    clock.Advance(std::chrono::seconds(10));
    ASSERT_NE(engine.TakeHandOff(ManyLift(kSilent)), nullptr);
    AwaitPollsSettled();
    EXPECT_EQ(link.TakeBytes(), FirstCycle(ManyLift(kSilent)));

    // The hundred poll again 15 s after their first cycle; the new lift 15 s after its own.
    clock.Advance(std::chrono::seconds(5));
    ASSERT_TRUE(Eventually([&] {
        int n = 0;
        for (const CLift* l : engine.Lifts().Lifts())
            n += l->PollCount() == 2 && l->PollWaiting();
        return n == kSilent;
    }));
    EXPECT_EQ(engine.Lifts().Lifts().back()->PollCount(), 1);
    EXPECT_EQ(link.Take().size(), 2u * kSilent);
    engine.StopThreads();
}

TEST_F(ManyLifts, AnEndedLiftPollsAtOnceOnItsNextStart)
{
    engine.Pult().SetLink(&link);
    CLift* lift = engine.AddLift(ManyLift(0));
    ASSERT_TRUE(engine.StartThreads());
    AwaitPollsSettled();
    link.Take();
    lift->StopThreads();
    lift->StartThreads();
    AwaitPollsSettled();
    EXPECT_EQ(lift->PollCount(), 2);
    EXPECT_EQ(link.Take().size(), 2u);
    engine.StopThreads();
}

// The frames that end the subscriptions of a format-2 unit of these numbers, alone.
std::vector<std::string> StopFrames(const LiftSettings& settings)
{
    LoneEngine lone;
    CLift* unit = lone.engine.AddLift(settings);
    movix_test::LiftSteps::ProcessFrame(
        *unit, ReportFrame(1, MainState({1, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    AsMovixSlot(unit->m_Slot)->m_TakesSubscriptions = true;
    unit->StopSubscriptions();
    return lone.link.TakeBytes();
}

TEST_F(ManyLifts, ARemovedLiftLeavesTheScheduleAtOnceAndEndsItsSubscriptionsOnce)
{
    engine.Pult().SetLink(&link);
    std::vector<CLift*> lifts;
    for (int i = 0; i < 3; ++i)
        lifts.push_back(engine.AddLift(ManyLift(i)));
    CLift* removed = lifts[1];
    movix_test::LiftSteps::ProcessFrame(
        *removed, ReportFrame(1, MainState({1, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    AsMovixSlot(removed->m_Slot)->m_TakesSubscriptions = true;
    ASSERT_TRUE(engine.StartThreads());
    AwaitPollsSettled();
    link.Take();

    // Its stop goes out once although the removal stops its threads twice (its own stop, then
    // the collection's pause); when the others' next cycles come, it sends nothing.
    clock.Advance(std::chrono::seconds(10));
    EXPECT_EQ(engine.RemoveLift(removed->Id()), 2u);
    const std::vector<std::string> stop = StopFrames(ManyLift(1));
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(link.TakeBytes(), stop);
    clock.Advance(std::chrono::seconds(5));
    ASSERT_TRUE(Eventually([&] {
        for (const CLift* l : engine.Lifts().Lifts())
            if (l->PollCount() != 2 || !l->PollWaiting())
                return false;
        return true;
    }));
    EXPECT_EQ(link.Take().size(), 2u * 2u);
    engine.StopThreads();
}

} // namespace
