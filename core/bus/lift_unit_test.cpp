#include "core/bus/lift_unit.h"

#include "core/bus/testsupport/reply_packs.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace {

using namespace bus;

using bus::testing::ReplyPack;

// A state record of four flag bytes as a reply gives it; 40 and 41 in the extra word.
CDevState Record(std::initializer_list<int> flags)
{
    CDevState state;
    state.m_Count = 4;
    state.m_Origin = CDevState::kOriginReply;
    for (int flag : flags) {
        if (flag == CDevState::kFlagNoInformation)
            state.m_Extra |= 1u << 12;
        else if (flag == CDevState::kFlagNoLink)
            state.m_Extra |= 1u << 13;
        else
            state.m_Flags[static_cast<std::size_t>(flag / 6)] |= static_cast<std::uint8_t>(1u << (flag % 6));
    }
    return state;
}

// The rules of the two programs.
constexpr UnitRules kMonitor{.askKind = 32,
                             .retryKind = 8,
                             .emptyFfff = false,
                             .dropWithFlag = false,
                             .answerEndsRetries = true,
                             .restartKeepsStationCode = true};
constexpr UnitRules kHandheld{.askKind = 16,
                              .retryKind = 8,
                              .emptyFfff = true,
                              .dropWithFlag = true,
                              .answerEndsRetries = true,
                              .restartKeepsStationCode = false};
// A handheld unit that its dialog does not show: an answer leaves the retries as they are.
const UnitRules kHandheldUnshown = [] {
    UnitRules rules = kHandheld;
    rules.answerEndsRetries = false;
    return rules;
}();

const TreeTime kNow = TreeTime{} + std::chrono::hours(1000);

UnitAsk AskFor(int kind, DeviceSubCommand sub) { return {kind, {.action = PollAction::Ask, .sub = sub}}; }

struct Row {
    const char* name;
    std::function<void(LiftUnit&)> before; // from a new unit
    Identification kind;                   // before
    // The reply: a pack, or for a state record the record kept before and after it.
    std::optional<CPack> pack;
    CDevState recordBefore, recordAfter;
    UnitRules rules;
    std::function<void(LiftUnit&)> after; // from the unit before
    Identification kindAfter;
    std::vector<UnitAsk> asks;
    bool station = false, restart = false, carTaken = false, linkBack = false;
};

const LiftUnit kFloors9 = [] {
    LiftUnit u;
    u.car.floorCount = 9;
    return u;
}();

const auto kNothing = [](LiftUnit&) {};
const auto kRetries = [](int n) { return [n](LiftUnit& u) { u.stationRetries = n; }; };

TEST(LiftUnit, StepsOfNamedRows)
{
    const CPack zeroMessage = ReplyPack(6, 12, {0, 0, 0, 0});
    const CPack classMessage = ReplyPack(6, 16, {0, 0, 0, 0, 5, 0x0C, 0x03, 0});
    const CPack emptyFfff = ReplyPack(6, 12, {0x3F, 0x3F, 0x0F, 0});
    const CPack key5 = ReplyPack(6, 12, {5, 0, 0, 0});
    const Row rows[] = {
        // Station message and its retries.
        {"message 0 with retries left and class 0 asks once",
         kRetries(2),
         {4, 0, 0},
         zeroMessage,
         {},
         {},
         kMonitor,
         kRetries(1),
         {4, 0, 0},
         {AskFor(8, DeviceSubCommand::StationMessage)},
         true},
        {"the handheld asks the same",
         kRetries(2),
         {4, 0, 0},
         zeroMessage,
         {},
         {},
         kHandheld,
         kRetries(1),
         {4, 0, 0},
         {AskFor(8, DeviceSubCommand::StationMessage)},
         true},
        {"message 0 of another class asks none and ends the retries",
         kRetries(2),
         {4, 0, 0},
         classMessage,
         {},
         {},
         kMonitor,
         [](LiftUnit& u) {
             u.stationRetries = 0;
             u.station = {.code = 0, .hasDetails = true, .messageClass = 5, .sub = 0x33, .value = 0};
         },
         {4, 0, 0},
         {},
         true},
        {"station data ends no retries of an unshown handheld unit",
         kRetries(2),
         {4, 0, 0},
         classMessage,
         {},
         {},
         kHandheldUnshown,
         [](LiftUnit& u) { u.station = {.code = 0, .hasDetails = true, .messageClass = 5, .sub = 0x33, .value = 0}; },
         {4, 0, 0},
         {},
         true},
        {"a second 0 after the retries are spent asks none",
         kRetries(0),
         {4, 0, 0},
         zeroMessage,
         {},
         {},
         kMonitor,
         kNothing,
         {4, 0, 0},
         {},
         true},
        {"a key number is kept and ends the retries",
         kRetries(2),
         {4, 0, 0},
         key5,
         {},
         {},
         kHandheld,
         [](LiftUnit& u) {
             u.station.code = 5;
             u.stationRetries = 0;
         },
         {4, 0, 0},
         {},
         true},
        {"a service key code ends the monitor's retries",
         kRetries(2),
         {4, 0, 0},
         ReplyPack(6, 12, {0x13, 0x11, 0x05, 0}),
         {},
         {},
         kMonitor,
         [](LiftUnit& u) {
             u.station.code = 0x5453;
             u.stationRetries = 0;
         },
         {4, 0, 0},
         {},
         true},
        {"a structured message: code, class, sub and value",
         kNothing,
         {4, 0, 0},
         ReplyPack(6, 16, {0x13, 0x11, 0x05, 0, 0x01, 0x00, 0x30, 0x3F}),
         {},
         {},
         kMonitor,
         [](LiftUnit& u) {
             u.station = {.code = 0x5453, .hasDetails = true, .messageClass = 1, .sub = 0, .value = 255};
         },
         {4, 0, 0},
         {},
         true},
        {"0xFFFF without details, monitor: kept",
         kRetries(2),
         {4, 0, 0},
         emptyFfff,
         {},
         {},
         kMonitor,
         [](LiftUnit& u) {
             u.station.code = 0xFFFF;
             u.stationRetries = 0;
         },
         {4, 0, 0},
         {},
         true},
        {"0xFFFF without details, handheld: no message and no retries",
         kRetries(2),
         {4, 0, 0},
         emptyFfff,
         {},
         {},
         kHandheldUnshown,
         kRetries(0),
         {4, 0, 0},
         {},
         true},

        // State records.
        {"kind 7 subtype 0 keeps the identification pending",
         kNothing,
         {7, 0, 0},
         std::nullopt,
         Record({}),
         Record({2}),
         kMonitor,
         kNothing,
         {7, 0, 0},
         {}},
        {"kind 4 clears it",
         kNothing,
         {4, 0, 0},
         std::nullopt,
         Record({}),
         Record({2}),
         kMonitor,
         [](LiftUnit& u) { u.identPending = false; },
         {4, 0, 0},
         {}},
        {"kind 7 subtype 1 clears it",
         kNothing,
         {7, 1, 0},
         std::nullopt,
         Record({}),
         Record({}),
         kHandheld,
         [](LiftUnit& u) { u.identPending = false; },
         {7, 1, 0},
         {}},
        {"the message flag coming on asks it, its retries two",
         kNothing,
         {4, 0, 0},
         std::nullopt,
         Record({}),
         Record({kFlagStationMessage}),
         kHandheld,
         [](LiftUnit& u) {
             u.identPending = false;
             u.stationRetries = kStationMessageRetries;
         },
         {4, 0, 0},
         {AskFor(16, DeviceSubCommand::StationMessage)},
         true},
        {"the monitor asks with its own kind, the restart code after the message",
         kNothing,
         {4, 0, 0},
         std::nullopt,
         Record({}),
         Record({kFlagStationMessage, kFlagUnitRestart}),
         kMonitor,
         [](LiftUnit& u) {
             u.identPending = false;
             u.stationRetries = kStationMessageRetries;
         },
         {4, 0, 0},
         {AskFor(32, DeviceSubCommand::StationMessage), AskFor(32, DeviceSubCommand::Restart)},
         true},
        {"the flags already on ask nothing",
         kNothing,
         {4, 0, 0},
         std::nullopt,
         Record({kFlagStationMessage, kFlagUnitRestart}),
         Record({kFlagStationMessage, kFlagUnitRestart}),
         kMonitor,
         [](LiftUnit& u) { u.identPending = false; },
         {4, 0, 0},
         {}},
        {"the message flag going off drops the message on the handheld",
         [](LiftUnit& u) {
             u.identPending = false;
             u.station.code = 9;
             u.station.messageClass = 1;
         },
         {4, 0, 0},
         std::nullopt,
         Record({kFlagStationMessage}),
         Record({}),
         kHandheld,
         [](LiftUnit& u) { u.station = {}; },
         {4, 0, 0},
         {},
         true},
        {"and keeps it on the monitor",
         [](LiftUnit& u) {
             u.identPending = false;
             u.station.code = 9;
         },
         {4, 0, 0},
         std::nullopt,
         Record({kFlagStationMessage}),
         Record({}),
         kMonitor,
         kNothing,
         {4, 0, 0},
         {}},
        {"the restart flag going off drops the restart code on the handheld",
         [](LiftUnit& u) {
             u.identPending = false;
             u.restartCode = 0xAA;
             u.restartTime = kNow;
         },
         {4, 0, 0},
         std::nullopt,
         Record({kFlagUnitRestart}),
         Record({}),
         kHandheld,
         [](LiftUnit& u) {
             u.restartCode = 0;
             u.restartTime.reset();
         },
         {4, 0, 0},
         {},
         false,
         true},
        {"the unit coming back is reset, floors and marks kept",
         [](LiftUnit& u) {
             u.car.floorCount = 12;
             u.car.currentFloor = 5;
             u.car.door = Door::Opening;
             u.car.floorMarks[0] = 3;
             u.car.topFloor = 30;
             u.format = 2;
             u.identPending = false;
             u.station = {.code = 7, .hasDetails = true, .messageClass = 1, .sub = 2, .value = 3};
             u.stationRetries = 1;
             u.mainState.count = 12;
         },
         {11, 4, 1},
         std::nullopt,
         Record({CDevState::kFlagNoLink}),
         Record({6}),
         kHandheld,
         [](LiftUnit& u) {
             const LiftCar car = u.car;
             u = LiftUnit{};
             u.car.floorCount = car.floorCount;
             u.car.currentFloor = car.currentFloor;
             u.car.floorMarks = car.floorMarks;
             u.car.topFloor = 30;
         },
         {0, 0, 0},
         {},
         false,
         false,
         false,
         true},
        {"the monitor's unit coming back keeps its station code",
         [](LiftUnit& u) {
             u.format = 1;
             u.station = {.code = 7, .hasDetails = true, .messageClass = 1, .sub = 2, .value = 3};
         },
         {4, 0, 0},
         std::nullopt,
         Record({CDevState::kFlagNoInformation}),
         Record({}),
         kMonitor,
         [](LiftUnit& u) {
             u.format = -1;
             u.station = {.code = 7};
         },
         {0, 0, 0},
         {},
         false,
         false,
         false,
         true},

        // Main state, floors, identification, restart code.
        {"format 1 after format 2 stays 2",
         [](LiftUnit& u) { u.format = 2; },
         {4, 0, 0},
         ReplyPack(10, 22, {0x01, 0, 0, 0, 0, 0, 3, 0, 4, 0}),
         {},
         {},
         kMonitor,
         [](LiftUnit& u) {
             u.mainState.count = 12;
             u.mainState.bytes = {0x01, 0, 0, 0, 0, 0, 3, 0, 4, 0};
             u.car.currentFloor = 3;
             u.car.floorCount = 3;
         },
         {4, 0, 0},
         {},
         false,
         false,
         true},
        {"format 1 names the kind",
         kNothing,
         {4, 0, 0},
         ReplyPack(10, 22, {0x01, 0, 0, 0, 0, 0, 2, 5, 12, 7}),
         {},
         {},
         kHandheld,
         [](LiftUnit& u) {
             u.format = 1;
             u.mainState.count = 12;
             u.mainState.bytes = {0x01, 0, 0, 0, 0, 0, 2, 5, 12, 7};
             u.car.currentFloor = 2;
             u.car.floorCount = 2;
             u.car.mode = 5;
         },
         {12, 7, 0},
         {},
         false,
         false,
         true},
        {"a floor above the top floor reads as the count",
         [](LiftUnit& u) {
             u.car.floorCount = 12;
             u.car.topFloor = 30;
         },
         {4, 0, 0},
         ReplyPack(10, 22, {0x01, 0, 0, 0, 0, 0, 40, 0, 0, 0}),
         {},
         {},
         kHandheld,
         [](LiftUnit& u) {
             u.format = 1;
             u.mainState.count = 12;
             u.mainState.bytes = {0x01, 0, 0, 0, 0, 0, 40, 0, 0, 0};
             u.car.currentFloor = 12;
         },
         {0, 0, 0},
         {},
         false,
         false,
         true},
        {"floors in format 0 take floor and count",
         [](LiftUnit& u) { u.format = 0; },
         {4, 0, 0},
         ReplyPack(5, 12, {10, 24, 0, 0}),
         {},
         {},
         kMonitor,
         [](LiftUnit& u) {
             u.car.currentFloor = 5;
             u.car.floorCount = 12;
         },
         {4, 0, 0},
         {},
         false,
         false,
         true},
        {"floors without a floor in format 0 are not taken",
         [](LiftUnit& u) { u.format = 0; },
         {4, 0, 0},
         ReplyPack(5, 12, {0, 24, 0, 0}),
         {},
         {},
         kMonitor,
         kNothing,
         {4, 0, 0},
         {}},
        {"the identification names kind, subtype and flags",
         kNothing,
         {4, 0, 0},
         ReplyPack(0, 14, {11, 0x0C, 0, 4, 0, 0}),
         {},
         {},
         kHandheld,
         kNothing,
         {11, 4, 3},
         {}},
        {"a restart code and its time",
         kNothing,
         {4, 0, 0},
         ReplyPack(9, 12, {0x2A, 0x02, 0, 0}),
         {},
         {},
         kHandheld,
         [](LiftUnit& u) {
             u.restartCode = 0xAA;
             u.restartTime = kNow;
         },
         {4, 0, 0},
         {},
         false,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LiftUnit before;
        row.before(before);
        LiftReply reply;
        if (row.pack)
            reply = ReadLiftReply(*row.pack, ClassifyDeviceReply(*row.pack));
        else
            reply.sub = DeviceSubCommand::StateRecord;
        const UnitInput input{row.kind, row.recordBefore, row.recordAfter, kNow};
        const UnitStep step = StepUnit(before, reply, input, row.rules);
        LiftUnit expected = before;
        row.after(expected);
        EXPECT_EQ(step.unit.car, expected.car) << CarChangesText(step.car);
        EXPECT_EQ(step.unit.station, expected.station);
        EXPECT_EQ(step.unit, expected);
        EXPECT_EQ(step.kind, row.kindAfter);
        EXPECT_EQ(step.asks, row.asks);
        EXPECT_EQ(step.station, row.station);
        EXPECT_EQ(step.restart, row.restart);
        EXPECT_EQ(step.carTaken, row.carTaken);
        EXPECT_EQ(step.record.linkBack, row.linkBack);
        EXPECT_TRUE(step.record.requests.empty()) << "the asks carry them";
    }
}

TEST(LiftUnit, RetriesEndAfterTwoZeroAnswers)
{
    // The flag comes on, then four zero answers: two asks again, then none.
    UnitStep step = StepUnit({}, {.sub = DeviceSubCommand::StateRecord},
                             {{4, 0, 0}, Record({}), Record({kFlagStationMessage}), kNow}, kHandheld);
    ASSERT_EQ(step.asks.size(), 1u);
    const LiftReply zero = ReadLiftReply(ReplyPack(6, 12, {0, 0, 0, 0}), DeviceSubCommand::StationMessage);
    int asked = 0;
    for (int i = 0; i < 4; ++i) {
        step = StepUnit(step.unit, zero, {{4, 0, 0}}, kHandheld);
        asked += static_cast<int>(step.asks.size());
    }
    EXPECT_EQ(asked, kStationMessageRetries);
    EXPECT_EQ(step.unit.stationRetries, 0);
}

TEST(LiftUnit, ReadsEachReplyOnce)
{
    const CPack floors = ReplyPack(5, 12, {10, 24, 0, 0});
    const LiftReply reply = ReadLiftReply(floors, ClassifyDeviceReply(floors));
    EXPECT_EQ(reply.sub, DeviceSubCommand::Floors);
    EXPECT_EQ(reply.floors, (FloorsReport{5, 12}));
    const CPack state = ReplyPack(3, 14, {0, 0x10, 0, 0, 0, 0});
    const LiftReply record = ReadLiftReply(state, ClassifyDeviceReply(state));
    EXPECT_EQ(record.sub, DeviceSubCommand::StateRecord);
    EXPECT_TRUE(record.record.Test(10));
    EXPECT_EQ(ReadLiftReply(floors, DeviceSubCommand::Unknown).sub, DeviceSubCommand::Unknown);
}

TEST(LiftSlotRecord, TakesTheReport)
{
    LiftSlotRecord slot;
    LiftUnit unit;
    EXPECT_FALSE(PollInputsOf(unit, 4, &slot, 0).slotAnswered);
    CPack report;
    ASSERT_TRUE(report.Parse(std::vector<std::uint8_t>{0x05, 0x13, 0x3F, 0x3F, 0x00, 0x18, 0, 0, 0, 0x02}));
    slot.TakeSlotReport(report);
    unit.format = 1;
    unit.identPending = false;
    const PollInputs in = PollInputsOf(unit, 4, &slot, 3);
    EXPECT_TRUE(in.slotAnswered);
    EXPECT_TRUE(in.capable);
    EXPECT_EQ(in.format, 1);
    EXPECT_EQ(in.type, 4);
    EXPECT_TRUE(in.identified);
    EXPECT_EQ(in.round, 3);
    EXPECT_FALSE(PollInputsOf(unit, 4, nullptr, 3).capable);
}

} // namespace
