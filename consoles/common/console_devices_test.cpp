#include <gtest/gtest.h>

#include "consoles/common/console_protocol.h"
#include "peers/console_devices.h"

namespace {

// A console message from the handheld's own place 0:8 to the device 3:2, address 7.
CPack Request(const ConsoleMessage& m)
{
    CPack built;
    built.BuildCommand(3, 2, 0, 8, 7, m.command, m.subCommand, m.data, m.tail);
    CPack pack;
    pack.Parse(built.Bytes());
    return pack;
}

} // namespace

TEST(ConsoleDevicesTest, UnitAnswersProbeAndKeysWithItsFrames)
{
    peers::CConsoleDevices devices;
    auto replies = devices.Replies(peers::ConsoleDeviceKind::LiftUnit, 16, 3, Request(ConsoleProbe()));
    ASSERT_EQ(replies.size(), 1u);
    const ProbeAnswer answer = ReadUnitProbeAnswer(replies[0]);
    EXPECT_TRUE(answer.confirmed);
    EXPECT_TRUE(answer.flag);
    EXPECT_EQ(answer.kind, 16);
    EXPECT_EQ(replies[0].m_SrcModule, 3);
    EXPECT_EQ(replies[0].m_DstSlot, 8);

    replies = devices.Replies(peers::ConsoleDeviceKind::LiftUnit, 16, 3, Request(BlokverKeyMessage(5, 240)));
    ASSERT_EQ(replies.size(), 1u);
    const auto shown = DecodeBlokverDisplay(replies[0]);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->line1, "A: 5");
    replies = devices.Replies(peers::ConsoleDeviceKind::LiftUnit, 16, 3, Request(ConsoleKeepAlive()));
    EXPECT_EQ(DecodeBlokverDisplay(replies.at(0))->line1, "A: 5");
    EXPECT_TRUE(devices.Replies(peers::ConsoleDeviceKind::LiftUnit, 16, 3, Request(ConsoleExitMessage())).empty());
    const auto messages = devices.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].x, 237);
    EXPECT_TRUE(messages[1].keepAlive);
    EXPECT_EQ(messages[2].x, 239);
}

TEST(ConsoleDevicesTest, StationAnswersWithMecsAndTwoLines)
{
    peers::CConsoleDevices devices;
    auto replies = devices.Replies(peers::ConsoleDeviceKind::Station, 12, 1, Request(ConsoleProbe()));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(ReadStationProbeAnswer(replies[0]).flag);
    EXPECT_FALSE(ReadUnitProbeAnswer(replies[0]).flag);
    replies = devices.Replies(peers::ConsoleDeviceKind::Station, 12, 1, Request(StanverKeyMessage(77)));
    const auto shown = DecodeStanverDisplay(replies.at(0));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->line1, "MODULE 1        ");
    EXPECT_EQ(shown->line2, "STANVER SIM     ");
}

TEST(ConsoleDevicesTest, SilentRefusingAndPlainDevices)
{
    peers::CConsoleDevices devices;
    EXPECT_TRUE(devices.Replies(peers::ConsoleDeviceKind::Silent, 1, 0, Request(ConsoleProbe())).empty());
    auto refused = devices.Replies(peers::ConsoleDeviceKind::Refusing, 1, 0, Request(ConsoleProbe()));
    EXPECT_FALSE(ReadUnitProbeAnswer(refused.at(0)).confirmed);
    auto plain = devices.Replies(peers::ConsoleDeviceKind::PlainUnit, 1, 0, Request(ConsoleProbe()));
    EXPECT_TRUE(ReadUnitProbeAnswer(plain.at(0)).confirmed);
    EXPECT_FALSE(ReadUnitProbeAnswer(plain.at(0)).flag);
    EXPECT_FALSE(ReadStationProbeAnswer(plain.at(0)).flag);
}
