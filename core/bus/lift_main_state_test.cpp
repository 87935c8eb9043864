#include "core/bus/lift_main_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using S = LiftMainState;

// A command-26 pack of `length` bytes from (5,3) address 1 with the sub-command, data bytes from 8.
CPack ReplyPack(int subCommand, int length, std::vector<std::uint8_t> data)
{
    std::vector<std::uint8_t> bytes{0x01, 0x13, 0x3F, 0x3F,
                                    0x00, 0x1A, 0x00, static_cast<std::uint8_t>(0x10 | subCommand)};
    bytes.resize(static_cast<std::size_t>(length), 0);
    for (std::size_t i = 0; i < data.size() && 8 + i < bytes.size(); ++i)
        bytes[8 + i] = data[i];
    CPack pack;
    EXPECT_TRUE(pack.Parse(bytes));
    return pack;
}

struct Expected {
    int format;
    bool power;
    int door;
    int motion;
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
        {"format 0, door closed, standing", 14, {0x19, 0, 0, 0}, {0, true, S::kDoorClosed, S::kStanding}},
        {"format 0, door open, moving", 14, {0x09, 0x04, 0, 0}, {0, true, S::kDoorOpen, S::kMoving}},
        {"format 0 without a door", 14, {0x01, 0, 0, 0}, {0, true, S::kDoorNotGiven, S::kStanding}},
        {"format 0 opening without a door", 14, {0x01, 0x01, 0, 0}, {0, true, S::kDoorOpening, S::kStanding}},
        {"voltage lost", 22, {0x00, 0x05, 0, 0, 0x09, 0, 5, 2}, {1, false, S::kDoorNotGiven, S::kStanding}},
        {"format 1, open, up, load 1, floor 7, mode 2, kind 11/4, message 5",
         22,
         {0x01, 0x04, 0, 0, 0x0B, 0x01, 7, 2, 11, 4, 0x10, 0x01},
         {1, true, S::kDoorOpen, S::kMovingUp, 1, 7, 2, 11, 4, 5, true}},
        {"format 1, down, load 2", 22, {0x01, 0x04, 0, 0, 0x14, 0, 3}, {1, true, S::kDoorClosed, S::kMovingDown, 2, 3}},
        {"format 1, up and down together, load 3 over 1 and 2",
         22,
         {0x01, 0x04, 0, 0, 0x3E, 0, 1},
         {1, true, S::kDoorClosed, S::kMoving, 3, 1}},
        {"format 1, up bit without moving", 22, {0x01, 0, 0, 0, 0x02}, {1, true, S::kDoorClosed, S::kStanding}},
        {"opening over an open bit", 22, {0x01, 0x01, 0, 0, 0x01}, {1, true, S::kDoorOpening, S::kStanding}},
        {"closing over an open bit and opening",
         22,
         {0x01, 0x03, 0, 0, 0x01},
         {1, true, S::kDoorClosing, S::kStanding}},
        {"floor above any count, as reported",
         22,
         {0x01, 0, 0, 0, 0, 0, 40},
         {1, true, S::kDoorClosed, S::kStanding, 0, 40}},
        {"format 2 with floor marks",
         30,
         {0x01, 0, 0, 0, 0, 0, 2, 0, 11, 4, 0, 0, 0x01, 0, 0, 0, 0x10, 0, 0, 0x3F},
         {2, true, S::kDoorClosed, S::kStanding, 0, 2, 0, 11, 4, 0, false, {0x01, 0, 0, 0, 0x10, 0, 0, 0x3F}}},
        {"21 bytes: format 0, the long bytes ignored",
         21,
         {0x01, 0x04, 0, 0, 0x3F, 0x01, 9, 3, 11, 4},
         {0, true, S::kDoorNotGiven, S::kMoving}},
        {"22 bytes: format 1",
         22,
         {0x01, 0x04, 0, 0, 0x3F, 0x01, 9, 3, 11, 4},
         {1, true, S::kDoorOpen, S::kMoving, 3, 9, 3, 11, 4, 0, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LiftMainState state = DecodeMainState(ReplyPack(kMainStateSubCommand, row.length, row.data));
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

} // namespace
