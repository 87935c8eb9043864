#include "movix/model/testsupport/movix_test_support.h"
#include "movix/model/testsupport/lift_steps.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>

using namespace movix_test;

namespace {

class LiftState : public ::testing::Test, protected OneLift<> {
protected:
    void SetUp() override { ASSERT_NE(lift, nullptr); }
    // A state record (command 25) from (5,3) address 1: four flag bytes and the extra word.
    void StateRecord(std::vector<std::uint8_t> flags, std::uint16_t extra)
    {
        Report(StateRecordBytes(std::move(flags), extra));
    }
};

TEST_F(LiftState, MainStateDecodeTable)
{
    // n0..: data numbers from pack byte 8 on.
    const struct {
        const char* name;
        std::vector<std::uint8_t> numbers;
        int format;
        bus::Door door;
        bus::Motion movement;
        int load;
    } rows[] = {
        {"format 0 by 21 bytes, opening", std::vector<std::uint8_t>(11, 0x01), 0, bus::Door::Opening,
         bus::Motion::Standing, 0},
        {"format 0 door given closed, then closing wins",
         {0x19, 0x02, 0, 0},
         0,
         bus::Door::Closing,
         bus::Motion::Standing,
         0},
        {"format 0 door given open", {0x09, 0x00, 0, 0}, 0, bus::Door::Open, bus::Motion::Standing, 0},
        {"format 0 moving", {0x01, 0x04, 0, 0}, 0, bus::Door::Closed, bus::Motion::Moving, 0},
        {"format 1 moving, both directions",
         {1, 4, 0, 0, 0x06, 0, 1, 0, 11, 4, 0, 0},
         1,
         bus::Door::Closed,
         bus::Motion::Moving,
         0},
        {"format 1 moving, no direction",
         {1, 4, 0, 0, 0x00, 0, 1, 0, 11, 4, 0, 0},
         1,
         bus::Door::Closed,
         bus::Motion::Moving,
         0},
        {"format 1 up", {1, 4, 0, 0, 0x02, 0, 1, 0, 11, 4, 0, 0}, 1, bus::Door::Closed, bus::Motion::MovingUp, 0},
        {"format 1 down with load 3",
         {1, 4, 0, 0, 0x24, 0, 1, 0, 11, 4, 0, 0},
         1,
         bus::Door::Closed,
         bus::Motion::MovingDown,
         3},
        {"format 1 not moving though up",
         {1, 0, 0, 0, 0x02, 0, 1, 0, 11, 4, 0, 0},
         1,
         bus::Door::Closed,
         bus::Motion::Standing,
         0},
        {"format 1 open with load 2",
         {1, 0, 0, 0, 0x11, 0, 1, 0, 11, 4, 0, 0},
         1,
         bus::Door::Open,
         bus::Motion::Standing,
         2},
        {"format 1 opening wins over open",
         {1, 1, 0, 0, 0x09, 0, 1, 0, 11, 4, 0, 0},
         1,
         bus::Door::Opening,
         bus::Motion::Standing,
         1},
        {"format 2",
         {1, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         2,
         bus::Door::Closed,
         bus::Motion::Standing,
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLift* unit = engine.AddLift(Settings(2, 5, 3, 1 + static_cast<int>(&row - rows)));
        std::vector<std::uint8_t> pack = Reply26(10, row.numbers, unit->m_Number);
        movix_test::LiftSteps::ProcessFrame(*unit, ReportFrame(2, pack));
        const LiftDisplay d = unit->Snapshot();
        EXPECT_EQ(d.stateFormat, row.format);
        EXPECT_EQ(d.car.door, row.door);
        EXPECT_EQ(d.car.motion, row.movement);
        EXPECT_EQ(d.car.load, row.load);
    }
}

TEST_F(LiftState, FormatTwoCarriesTypeModeMessageAndCalls)
{
    // Floor 7, mode 3, type 11/4, message 16, a call at floor index 6 and an order at 4.
    Report(MainState({1, 0, 0, 0, 0, 1, 7, 3, 11, 4, 0, 4, 0, 0x01, 0, 0, 0x10, 0, 0, 0}));
    const LiftDisplay d = lift->Snapshot();
    EXPECT_EQ(d.stateFormat, 2);
    EXPECT_EQ(d.car.currentFloor, 7);
    EXPECT_EQ(d.car.floorCount, 7);
    EXPECT_EQ(d.car.mode, 3);
    EXPECT_EQ(d.type, 11);
    EXPECT_EQ(d.subType, 4);
    EXPECT_EQ(d.car.stationNumber, 16);
    EXPECT_TRUE(d.car.stationFlag);
    EXPECT_TRUE(d.floors.HasCall(6));
    EXPECT_TRUE(d.floors.HasOrder(4));
    EXPECT_FALSE(d.floors.HasCall(4));
    EXPECT_FALSE(d.IsNormal());
    // The floor count rose: the whole view is repainted and fitted, nothing piecewise.
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"fit"});
}

// The look's copy is the whole copy with the permission rows' texts left out.
TEST_F(LiftState, LookSnapshotIsTheSnapshotWithoutTheRowTexts)
{
    Report(MainState({1, 0, 0, 0, 0, 1, 7, 3, 11, 4, 0, 4, 0, 0x01, 0, 0, 0x10, 0, 0, 0}));
    std::array<std::string, CFloorFlags::kMaskFloors> tails, keys;
    tails[2] = "tail";
    keys[2] = "key";
    lift->SetPermissions(0x0Fu, 0xF0u, 0x3Cu, tails, keys);
    lift->SetSelectedFloor(5);

    LiftDisplay whole = lift->Snapshot();
    ASSERT_EQ(whole.floors.m_RowTails[2], "tail");
    ASSERT_EQ(whole.floors.m_RowKeys[2], "key");
    const LiftDisplay look = lift->LookSnapshot();
    whole.floors.m_RowTails = {};
    whole.floors.m_RowKeys = {};
    EXPECT_EQ(look.floors, whole.floors);
    EXPECT_EQ(look.car, whole.car);
    EXPECT_EQ(look.state, whole.state);
    EXPECT_EQ(std::tie(look.id, look.column, look.subnet, look.module, look.slot, look.address, look.floorBase,
                       look.stateFormat, look.type, look.subType, look.stationCode, look.permissions,
                       look.selectedFloor, look.site, look.name, look.floorLabels),
              std::tie(whole.id, whole.column, whole.subnet, whole.module, whole.slot, whole.address, whole.floorBase,
                       whole.stateFormat, whole.type, whole.subType, whole.stationCode, whole.permissions,
                       whole.selectedFloor, whole.site, whole.name, whole.floorLabels));
}

TEST_F(LiftState, CurrentFloorAboveCountRaisesItAndZeroKeepsBoth)
{
    Report(Reply26(5, {0x02, 0x14})); // floor 1 of 10
    sink.Take();
    Report(MainState({1, 0, 0, 0, 0, 0, 12, 0, 11, 4, 0, 0}));
    EXPECT_EQ(lift->Snapshot().car.floorCount, 12);
    EXPECT_EQ(lift->Snapshot().car.currentFloor, 12);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"fit"});
    Report(MainState({1, 0, 0, 0, 0, 0, 0, 0, 11, 4, 0, 0}));
    EXPECT_EQ(lift->Snapshot().car.floorCount, 12);
    EXPECT_EQ(lift->Snapshot().car.currentFloor, 12);
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(LiftState, PiecewiseRedrawsInOrder)
{
    Report(MainState({1, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    sink.Take();
    // Floor 1 -> 1 (count 1 stays), door opening, mode 2, an order at floor index 0.
    Report(MainState({1, 1, 0, 0, 0, 0, 1, 2, 11, 4, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    const std::string id = std::to_string(lift->Id());
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"car " + id, "marks " + id, "icon " + id}));
}

TEST_F(LiftState, NoVoltageKeepsTheCarStateAndTurnsOrange)
{
    Report(MainState({1, 1, 0, 0, 0x10, 0, 1, 0, 11, 4, 0, 0}));
    sink.Take();
    Report(MainState({0, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0}));
    LiftDisplay d = lift->Snapshot();
    EXPECT_TRUE(d.car.noVoltage);
    EXPECT_EQ(d.car.door, bus::Door::Opening);
    EXPECT_EQ(d.car.load, 2);
    EXPECT_FALSE(d.IsNormal());
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"fit"});
    Report(MainState({1, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0}));
    EXPECT_FALSE(lift->Snapshot().car.noVoltage);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"fit"});
}

TEST_F(LiftState, FloorsReportOfFormatZeroLift)
{
    Report(Reply26(5, {0x06, 0x12})); // floor 3 of 9
    EXPECT_EQ(lift->Snapshot().car.currentFloor, 3);
    EXPECT_EQ(lift->Snapshot().car.floorCount, 9);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"fit"});
    Report(Reply26(5, {0x0A, 0x00})); // floor 5, count unchanged
    EXPECT_EQ(lift->Snapshot().car.currentFloor, 5);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"car " + std::to_string(lift->Id())});
    Report(Reply26(5, {0x00, 0x20})); // floor 0: nothing
    EXPECT_EQ(lift->Snapshot().car.floorCount, 9);
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(LiftState, RisingFlagsAskForDetailsOnce)
{
    StateRecord({0x03, 0, 0, 0}, 0);
    EXPECT_EQ(link.TakeBytes(),
              (std::vector<std::string>{"00 09 3F 3F 01 13 00 3A 00 16", "00 09 3F 3F 01 13 00 3A 00 19"}));
    StateRecord({0x03, 0, 0, 0}, 0);
    EXPECT_TRUE(link.Take().empty());
}

TEST_F(LiftState, EmptyStationMessageIsAskedAgainAtMostTwice)
{
    StateRecord({0x01, 0, 0, 0}, 0);
    link.Take();
    for (int i = 0; i < 4; ++i)
        Report(Reply26(6, {0, 0, 0, 0}));
    const auto retries = link.Take();
    ASSERT_EQ(retries.size(), 2u);
    for (const auto& f : retries) {
        EXPECT_EQ(f.kind, 8);
        EXPECT_EQ(f.bytes, "00 09 3F 3F 01 13 00 3A 00 16");
    }
    StateRecord({0x00, 0, 0, 0}, 0);
    StateRecord({0x01, 0, 0, 0}, 0);
    link.Take();
    Report(Reply26(6, {0x13, 0x11, 0x05, 0})); // code 0x5453 ends the retries
    Report(Reply26(6, {0, 0, 0, 0}));
    EXPECT_TRUE(link.Take().empty());
    EXPECT_EQ(lift->Snapshot().stationCode, 0);
}

TEST_F(LiftState, StructuredStationMessage)
{
    Report(Reply26(6, {0x13, 0x11, 0x05, 0, 0x01, 0x00, 0x30, 0x3F}));
    const LiftDisplay d = lift->Snapshot();
    EXPECT_EQ(d.stationCode, 0x5453);
    EXPECT_EQ(d.stationClass, 1);
    EXPECT_EQ(d.stationSub, 0);
    EXPECT_EQ(d.stationValue, 255);
}

TEST_F(LiftState, UnitBackFromNoLinkStartsAgain)
{
    Report(Reply26(0, {11, 0, 0, 4}));
    Report(MainState({1, 1, 0, 0, 0x10, 0, 3, 2, 11, 4, 0, 0}));
    lift->PollOnce();
    StateRecord({0, 0, 0, 0}, 0x2000); // no link
    EXPECT_TRUE(lift->Snapshot().Test(CDevState::kFlagNoLink));
    EXPECT_FALSE(lift->Snapshot().IsNormal());
    sink.Take();
    StateRecord({0, 0, 0, 0}, 0);
    const LiftDisplay d = lift->Snapshot();
    EXPECT_EQ(d.stateFormat, -1);
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.car.load, 0);
    EXPECT_EQ(d.car.mode, 0);
    EXPECT_EQ(d.car.door, bus::Door::Closed);
    EXPECT_EQ(d.car.motion, bus::Motion::Standing);
    EXPECT_EQ(lift->PollCount(), 0);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"repaint"});
}

TEST_F(LiftState, StateRecordsFromReportsOfSubCommandOne)
{
    // Sub-command 1 with flag 7 (byte 1 bit 1): a format-0 lift turns orange.
    Report(Reply26(1, {0x00, 0x02, 0x00, 0x00}));
    LiftDisplay d = lift->Snapshot();
    EXPECT_TRUE(d.Test(7));
    EXPECT_TRUE(d.Test(39)); // converted records carry extra word 1
    EXPECT_EQ(d.GetTopAlarm(), 4);
    EXPECT_FALSE(d.IsNormal());
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"repaint"});
    Report(Reply26(1, {0x00, 0x10, 0x00, 0x00})); // dispatcher call: the tile, normal again
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"repaint", "icon " + std::to_string(lift->Id())}));
}

TEST_F(LiftState, RefusedAndUnknownSubCommandsChangeNothing)
{
    Report(Reply26(11, {0x03, 0, 0, 0}));
    Report(Reply26(14, {0x03, 0, 0, 0}));
    EXPECT_EQ(lift->Snapshot().state.m_Count, 0);
    EXPECT_TRUE(sink.Take().empty());
    EXPECT_TRUE(link.Take().empty());
}

TEST(LiftAlarm, TopAlarmAndPriorities)
{
    const struct {
        std::vector<int> flags;
        int top;
    } rows[] = {{{10, 14}, 10}, {{3, 10}, 0}, {{4, 35}, 2}, {{9, 11, 16}, 9}, {{}, 0}};
    for (const auto& row : rows) {
        LiftDisplay d;
        d.state.m_Count = 8;
        for (int f : row.flags)
            d.state.m_Flags[static_cast<std::size_t>(f / 6)] |= static_cast<std::uint8_t>(1 << (f % 6));
        EXPECT_EQ(d.GetTopAlarm(), row.top);
        EXPECT_EQ(d.IsNormal(), row.top == 0);
    }
}

} // namespace
