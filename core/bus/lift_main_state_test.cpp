#include "core/bus/lift_main_state.h"

#include "core/bus/testsupport/reply_packs.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace bus;
using S = LiftMainState;

using bus::testing::ReplyPack;

struct Expected {
    int format;
    bool power;
    Door door;
    Motion motion;
    int load = 0;
    int floor = 0;
    int mode = 0;
    int type = 0;
    int subType = 0;
    int stationNumber = 0;
    bool stationFlag = false;
    std::array<std::uint8_t, 8> floorMarks{};
};

TEST(LiftMainState, DecodesNamedPacks)
{
    // Data bytes from pack byte 8: n0 voltage and format-0 door, n1 opening/closing/moving,
    // n4 door open, up, down, loads, n5 station message, n6 floor, n7 mode, n8 type,
    // n9 subtype, n10-n11 station message number, n12-n19 floor marks.
    const struct {
        const char* name;
        int length;
        std::vector<std::uint8_t> data;
        Expected expected;
    } rows[] = {
        {"format 0, door closed, standing", 14, {0x19, 0, 0, 0}, {0, true, Door::Closed, Motion::Standing}},
        {"format 0, door open, moving", 14, {0x09, 0x04, 0, 0}, {0, true, Door::Open, Motion::Moving}},
        {"format 0 without a door", 14, {0x01, 0, 0, 0}, {0, true, Door::NotGiven, Motion::Standing}},
        {"format 0 opening without a door", 14, {0x01, 0x01, 0, 0}, {0, true, Door::Opening, Motion::Standing}},
        {"voltage lost", 22, {0x00, 0x05, 0, 0, 0x09, 0, 5, 2}, {1, false, Door::NotGiven, Motion::Standing}},
        {"format 1, open, up, load 1, floor 7, mode 2, kind 11/4, message 5",
         22,
         {0x01, 0x04, 0, 0, 0x0B, 0x01, 7, 2, 11, 4, 0x10, 0x01},
         {1, true, Door::Open, Motion::MovingUp, 1, 7, 2, 11, 4, 5, true}},
        {"format 1, down, load 2",
         22,
         {0x01, 0x04, 0, 0, 0x14, 0, 3},
         {1, true, Door::Closed, Motion::MovingDown, 2, 3}},
        {"format 1, up and down together, load 3 over 1 and 2",
         22,
         {0x01, 0x04, 0, 0, 0x3E, 0, 1},
         {1, true, Door::Closed, Motion::Moving, 3, 1}},
        {"format 1, up bit without moving", 22, {0x01, 0, 0, 0, 0x02}, {1, true, Door::Closed, Motion::Standing}},
        {"opening over an open bit", 22, {0x01, 0x01, 0, 0, 0x01}, {1, true, Door::Opening, Motion::Standing}},
        {"closing over an open bit and opening",
         22,
         {0x01, 0x03, 0, 0, 0x01},
         {1, true, Door::Closing, Motion::Standing}},
        {"floor above any count, as reported",
         22,
         {0x01, 0, 0, 0, 0, 0, 40},
         {1, true, Door::Closed, Motion::Standing, 0, 40}},
        {"format 2 with floor marks",
         30,
         {0x01, 0, 0, 0, 0, 0, 2, 0, 11, 4, 0, 0, 0x01, 0, 0, 0, 0x10, 0, 0, 0x3F},
         {2, true, Door::Closed, Motion::Standing, 0, 2, 0, 11, 4, 0, false, {0x01, 0, 0, 0, 0x10, 0, 0, 0x3F}}},
        {"21 bytes: format 0, the long bytes ignored",
         21,
         {0x01, 0x04, 0, 0, 0x3F, 0x01, 9, 3, 11, 4},
         {0, true, Door::NotGiven, Motion::Moving}},
        {"22 bytes: format 1",
         22,
         {0x01, 0x04, 0, 0, 0x3F, 0x01, 9, 3, 11, 4},
         {1, true, Door::Open, Motion::Moving, 3, 9, 3, 11, 4, 0, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LiftMainState state =
            DecodeMainState(ReplyPack(static_cast<int>(DeviceSubCommand::MainState), row.length, row.data));
        const Expected& e = row.expected;
        EXPECT_EQ(state.format, e.format);
        EXPECT_EQ(state.record.count, e.format == 0 ? 4 : e.format == 1 ? 12 : 20);
        EXPECT_EQ(state.record.bytes[0], row.data[0]);
        EXPECT_EQ(state.power, e.power);
        EXPECT_EQ(state.door, e.door);
        EXPECT_EQ(state.motion, e.motion);
        EXPECT_EQ(state.load, e.load);
        EXPECT_EQ(state.floor, e.floor);
        EXPECT_EQ(state.mode, e.mode);
        EXPECT_EQ(state.type, e.type);
        EXPECT_EQ(state.subType, e.subType);
        EXPECT_EQ(state.stationNumber, e.stationNumber);
        EXPECT_EQ(state.stationFlag, e.stationFlag);
        EXPECT_EQ(state.floorMarks, e.floorMarks);
    }
}

TEST(LiftMainState, OtherPacksAreNoMainState)
{
    const LiftMainState floors = DecodeMainState(ReplyPack(5, 22, {0x01, 0x04, 0, 0, 0x01}));
    EXPECT_EQ(floors.format, -1);
    EXPECT_FALSE(floors.power);
    EXPECT_EQ(floors.record.count, 0);
    EXPECT_EQ(floors, LiftMainState{});
}

TEST(StationMessage, CodeAndDetailsByLength)
{
    // Code 0x5453 as 13 11 05; class 1, sub 0, value 255 as 01 00 30 3F.
    const StationMessageReport shortReport = DecodeStationMessage(ReplyPack(6, 14, {0x13, 0x11, 0x05}));
    EXPECT_EQ(shortReport.code, 0x5453);
    EXPECT_FALSE(shortReport.hasDetails);
    EXPECT_EQ(shortReport.messageClass, 0);

    const StationMessageReport full =
        DecodeStationMessage(ReplyPack(6, 16, {0x13, 0x11, 0x05, 0, 0x01, 0x00, 0x30, 0x3F}));
    EXPECT_EQ(full.code, 0x5453);
    EXPECT_TRUE(full.hasDetails);
    EXPECT_EQ(full.messageClass, 1);
    EXPECT_EQ(full.sub, 0);
    EXPECT_EQ(full.value, 255);
}

TEST(MainState, FormatAndRecordByLength)
{
    const struct {
        int length;
        int format;
        int count;
    } rows[] = {{14, 0, 4}, {21, 0, 4}, {22, 1, 12}, {29, 1, 12}, {30, 2, 20}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const CPack pack = ReplyPack(static_cast<int>(DeviceSubCommand::MainState), row.length, {1, 2, 3, 4});
        EXPECT_EQ(MainStateFormat(pack), row.format);
        const MainStateRecord record = GetMainState(pack);
        EXPECT_EQ(record.count, row.count);
        EXPECT_EQ(record.bytes[0], 1);
        EXPECT_EQ(record.bytes[3], 4);
    }
    CPack state;
    ASSERT_TRUE(state.Parse(
        std::vector<std::uint8_t>{0x01, 0x13, 0x3F, 0x3F, 0x00, 0x19, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0, 0}));
    EXPECT_EQ(GetMainState(state).count, 0);
}

TEST(MainState, TestStateBitReadsByteTwelveOn)
{
    std::vector<std::uint8_t> data(14, 0);
    data[5] = 0x02; // byte 13 bit 1: bit 7
    EXPECT_TRUE(TestStateBit(ReplyPack(static_cast<int>(DeviceSubCommand::MainState), 22, data), 7));
    EXPECT_FALSE(TestStateBit(ReplyPack(static_cast<int>(DeviceSubCommand::MainState), 22, data), 6));
    EXPECT_FALSE(TestStateBit(ReplyPack(static_cast<int>(DeviceSubCommand::MainState), 21, data), 7));
    EXPECT_FALSE(TestStateBit(ReplyPack(5, 22, data), 7));
}

// A slot report (command 24) of `length` bytes from (5,3), data bytes from 6.
CPack SlotReportPack(int length, std::vector<std::uint8_t> data)
{
    std::vector<std::uint8_t> bytes{0x01, 0x13, 0x3F, 0x3F, 0x00, 0x18};
    bytes.resize(static_cast<std::size_t>(length), 0);
    for (std::size_t i = 0; i < data.size() && 6 + i < bytes.size(); ++i)
        bytes[6 + i] = data[i];
    CPack pack;
    EXPECT_TRUE(pack.Parse(bytes));
    return pack;
}

// What a state record holds: its byte count and the flags that are set.
struct StateFlags {
    int count = 0;
    std::vector<int> set;
};

std::vector<int> SetFlags(const CDevState& state)
{
    std::vector<int> set;
    for (int flag = 0; flag < 6 * CDevState::kMaxBytes; ++flag)
        if (state.Test(flag))
            set.push_back(flag);
    return set;
}

TEST(DeviceReplies, NamedPacks)
{
    // One row per pack a lift view meets: what it is, and what its record reads.
    // Flags 0, 7 and 23, and an extra word of 0x3F3F.
    const std::vector<std::uint8_t> flags{0x01, 0x02, 0x00, 0x20, 0x3F, 0x3F};
    const struct {
        const char* name;
        CPack pack;
        DeviceSubCommand sub;
        std::optional<Identification> identification;
        std::optional<FloorsReport> floors;
        std::optional<StateFlags> state;
        std::optional<int> restartCode;
        std::optional<bool> takesSubscriptions;
    } rows[] = {
        {"identification, long pack", ReplyPack(0, 14, {11, 0x0C, 0, 4}), DeviceSubCommand::Identification,
         Identification{11, 4, 3}},
        {"identification, short pack: subtype and flags read 0", ReplyPack(0, 9, {8, 0x0C, 0, 4}),
         DeviceSubCommand::Identification, Identification{8, 0, 0}},
        {"floors, format 0", ReplyPack(5, 14, {3 << 1, 12 << 1}), DeviceSubCommand::Floors, {}, FloorsReport{3, 12}},
        {"floors, format 0 with floor 0",
         ReplyPack(5, 14, {0, 12 << 1}),
         DeviceSubCommand::Floors,
         {},
         FloorsReport{0, 12}},
        {"floors, format 0 with count 0",
         ReplyPack(5, 14, {5 << 1, 0}),
         DeviceSubCommand::Floors,
         {},
         FloorsReport{5, 0}},
        {"floors, the low bit is no part of the number",
         ReplyPack(5, 14, {(3 << 1) | 1, 1}),
         DeviceSubCommand::Floors,
         {},
         FloorsReport{3, 0}},
        {"state record, sub-command 1",
         ReplyPack(1, 14, flags),
         DeviceSubCommand::StateRecord,
         {},
         {},
         StateFlags{4, {0, 7, 23, 39}}},
        {"state record, sub-command 2",
         ReplyPack(2, 14, flags),
         DeviceSubCommand::StateRecord,
         {},
         {},
         StateFlags{4, {0, 7, 23, 39}}},
        {"state record, sub-command 3",
         ReplyPack(3, 14, flags),
         DeviceSubCommand::StateRecord,
         {},
         {},
         StateFlags{4, {0, 7, 23, 39}}},
        {"state record, sub-command 4",
         ReplyPack(4, 14, flags),
         DeviceSubCommand::StateRecord,
         {},
         {},
         StateFlags{4, {0, 7, 23, 39}}},
        {"state record, sub-command 7",
         ReplyPack(7, 14, flags),
         DeviceSubCommand::StateRecord,
         {},
         {},
         StateFlags{4, {0, 7, 23, 39}}},
        {"state record, sub-command 8",
         ReplyPack(8, 14, flags),
         DeviceSubCommand::StateRecord,
         {},
         {},
         StateFlags{4, {0, 7, 23, 39}}},
        {"state record of a pack without flags",
         ReplyPack(8, 8, {}),
         DeviceSubCommand::StateRecord,
         {},
         {},
         StateFlags{0, {39}}},
        {"restart code", ReplyPack(9, 14, {0x25, 0x03}), DeviceSubCommand::Restart, {}, {}, {}, 0xE5},
        {"station message", ReplyPack(6, 14, {0x13, 0x11, 0x05}), DeviceSubCommand::StationMessage},
        {"main state", ReplyPack(10, 14, {0x19}), DeviceSubCommand::MainState},
        {"unknown sub-command 11", ReplyPack(11, 14, {1, 2, 3}), DeviceSubCommand::Unknown},
        {"unknown sub-command 15", ReplyPack(15, 14, {1, 2, 3}), DeviceSubCommand::Unknown},
        {"slot report of 10 bytes, subscriptions",
         SlotReportPack(10, {0, 0, 0, 0x02}),
         DeviceSubCommand::Unknown,
         {},
         {},
         {},
         {},
         true},
        {"slot report of 10 bytes, no subscriptions",
         SlotReportPack(10, {0, 0, 0, 0x3D}),
         DeviceSubCommand::Unknown,
         {},
         {},
         {},
         {},
         false},
        {"slot report of 9 bytes", SlotReportPack(9, {0, 0, 0x02}), DeviceSubCommand::Unknown, {}, {}, {}, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClassifyDeviceReply(row.pack), row.sub);
        if (row.identification) {
            EXPECT_EQ(DecodeIdentification(row.pack), *row.identification);
        }
        if (row.floors) {
            EXPECT_EQ(DecodeFloors(row.pack), *row.floors);
        }
        if (row.state) {
            // The extra word of such a reply is not read: it is 1, so flag 39 is on.
            const CDevState state = DecodeStateRecord(row.pack);
            EXPECT_EQ(state.m_Count, row.state->count);
            EXPECT_EQ(SetFlags(state), row.state->set);
            EXPECT_EQ(state.m_Extra, 1);
            EXPECT_EQ(state.m_Origin, CDevState::kOriginReply);
        }
        if (row.restartCode) {
            EXPECT_EQ(DecodeRestartCode(row.pack), *row.restartCode);
        }
        if (row.takesSubscriptions) {
            EXPECT_EQ(SlotTakesSubscriptions(row.pack), *row.takesSubscriptions);
        }
    }
}

TEST(DeviceReplies, KindsAndIdentification)
{
    const struct {
        int kind;
        int subType;
        bool station;
        bool identified;
    } rows[] = {{6, 0, false, true}, {7, 0, true, false}, {10, 0, true, false}, {10, 1, true, true},
                {11, 0, true, true}, {15, 0, true, true}, {16, 0, false, true}, {0, 0, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(IsStationKind(row.kind), row.station);
        EXPECT_EQ(IsIdentified(row.kind, row.subType), row.identified);
    }
}

} // namespace
