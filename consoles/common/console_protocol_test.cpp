#include <gtest/gtest.h>

#include <vector>

#include "consoles/common/console_protocol.h"

namespace {

using Bytes = std::vector<int>;

// The pack the message makes from the own address 0:8 to the unit 3:2, address 7.
Bytes PackOf(const ConsoleMessage& m)
{
    CPack pack;
    EXPECT_TRUE(pack.BuildCommand(3, 2, 0, 8, 7, m.command, m.subCommand, m.data, m.tail));
    return Bytes(pack.Bytes().begin(), pack.Bytes().end());
}

Bytes SextetsOf(const ConsoleMessage& m) { return Bytes(m.data.begin(), m.data.end()); }

// A pack from the device 3:2 address 7 to the own address 0:8 with these data sextets.
CPack FromDevice(int sub, const std::vector<std::uint8_t>& data, int tail = CPack::kNoTail)
{
    CPack built;
    EXPECT_TRUE(built.BuildCommand(0, 8, 3, 2, 7, kConsoleAnswer, sub, data, tail));
    CPack pack;
    EXPECT_TRUE(pack.Parse(built.Bytes()));
    return pack;
}

// A unit display frame carrying the six bytes.
CPack UnitFrame(std::array<std::uint8_t, 6> b)
{
    std::vector<std::uint8_t> data;
    for (int g = 0; g < 2; ++g)
        for (std::uint8_t s : PackOctets(b[3 * g], b[3 * g + 1], b[3 * g + 2]))
            data.push_back(s);
    return FromDevice(kDisplaySubCommand, data, 65);
}

} // namespace

TEST(ConsoleMessagesTest, WholePacksOfTheConsoleMessages)
{
    EXPECT_EQ(PackOf(ConsoleProbe()), (Bytes{0, 8, 0, 50, 0, 58, 1, 48}));
    EXPECT_EQ(PackOf(ConsoleKeepAlive()), (Bytes{0, 8, 0, 50, 0, 58, 1, 62, 16, 16}));
    EXPECT_EQ(PackOf(BlokverKeyMessage(kVersionA, kVersionB)),
              (Bytes{0, 8, 0, 50, 0, 58, 1, 62, 45, 63, 15, 60, 16, 16}));
    EXPECT_EQ(PackOf(ConsoleExitMessage()), (Bytes{0, 8, 0, 50, 0, 58, 1, 62, 47, 3, 0, 0, 0, 0}));
    EXPECT_EQ(ConsoleProbe().kind, 8);
    EXPECT_EQ(ConsoleKeepAlive().kind, 60);
    EXPECT_EQ(ConsoleExitMessage().kind, 8);
    EXPECT_EQ(SextetsOf(StanverKeyMessage(kStanverModuleKey)), (Bytes{13, 1, 0, 0}));
}

TEST(BlokverKeysTest, EveryKeySendsItsSextets)
{
    struct Row {
        int id;
        Bytes plain;
        Bytes shifted; // empty: the shifted press sends nothing
    } rows[] = {
        {1001, {45, 63, 15, 60}, {45, 3, 15, 60}},
        {1005, {45, 31, 0, 60}, {45, 35, 15, 62}},
        {1006, {45, 35, 0, 60}, {45, 55, 31, 63}},
        {1007, {45, 39, 0, 60}, {45, 39, 7, 62}},
        {1002, {45, 51, 7, 31}, {}},
        {1008, {45, 19, 0, 60}, {45, 31, 63, 61}},
        {1009, {45, 23, 0, 60}, {45, 59, 47, 63}},
        {1010, {45, 27, 0, 60}, {45, 15, 63, 60}},
        {1003, {45, 7, 15, 60}, {}},
        {1011, {45, 7, 0, 60}, {45, 43, 12, 62}},
        {1012, {45, 11, 0, 60}, {45, 15, 14, 60}},
        {1013, {45, 15, 0, 60}, {45, 27, 7, 60}},
        {1015, {45, 3, 0, 60}, {45, 47, 12, 62}},
        {1016, {45, 23, 15, 60}, {}},
        {1017, {45, 19, 15, 60}, {45, 11, 47, 60}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const KeyAction plain = ResolveBlokverKey(row.id, false, false);
        ASSERT_EQ(plain.kind, KeyAction::Kind::Send);
        EXPECT_FALSE(plain.shiftOff);
        EXPECT_EQ(SextetsOf(BlokverKeyMessage(plain.a, plain.b)), row.plain);
        const KeyAction shifted = ResolveBlokverKey(row.id, true, false);
        EXPECT_TRUE(shifted.shiftOff);
        if (row.shifted.empty()) {
            EXPECT_EQ(shifted.kind, KeyAction::Kind::Nothing);
        } else {
            ASSERT_EQ(shifted.kind, KeyAction::Kind::Send);
            EXPECT_EQ(SextetsOf(BlokverKeyMessage(shifted.a, shifted.b)), row.shifted);
        }
    }
    EXPECT_EQ(ResolveBlokverKey(kShiftKeyId, false, true).kind, KeyAction::Kind::ToggleShift);
    EXPECT_EQ(ResolveBlokverKey(kShiftKeyId, true, false).kind, KeyAction::Kind::ToggleShift);
}

TEST(BlokverKeysTest, QuestionsGuardThreeShiftedKeys)
{
    EXPECT_STREQ(ResolveBlokverKey(1011, true, false).question, "Включить лифт ?");
    EXPECT_STREQ(ResolveBlokverKey(1012, true, false).question, "Записать default NVRAM ?");
    EXPECT_STREQ(ResolveBlokverKey(1013, true, false).question, "Записать значение в NVRAM ?");
    EXPECT_EQ(ResolveBlokverKey(1011, false, false).question, nullptr);
    EXPECT_EQ(ResolveBlokverKey(1015, true, false).question, nullptr);
}

TEST(BlokverKeysTest, ChannelModeTurnsDigitsAndArrowsIntoChannelSelection)
{
    struct Row {
        int id;
        KeyAction::Kind kind;
        int digit;
    } rows[] = {{1005, KeyAction::Kind::ChannelDigit, 7}, {1015, KeyAction::Kind::ChannelDigit, 0},
                {1012, KeyAction::Kind::ChannelDigit, 2}, {1016, KeyAction::Kind::PrevChannel, 0},
                {1017, KeyAction::Kind::NextChannel, 0},  {1001, KeyAction::Kind::Send, 0},
                {1002, KeyAction::Kind::Send, 0},         {1003, KeyAction::Kind::Send, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const KeyAction action = ResolveBlokverKey(row.id, false, true);
        EXPECT_EQ(action.kind, row.kind);
        EXPECT_EQ(action.digit, row.digit);
    }
    // SHIFT wins over channel mode.
    EXPECT_EQ(ResolveBlokverKey(1005, true, true).kind, KeyAction::Kind::Send);
}

TEST(StanverKeysTest, CodesPlainAndShifted)
{
    struct Row {
        int id;
        int code;
        int shifted;
        Bytes plainSextets;
    } rows[] = {{1001, 77, 77, {13, 1, 0, 0}},  {1005, 55, 88, {55, 0, 0, 0}}, {1006, 56, 89, {56, 0, 0, 0}},
                {1007, 57, 72, {57, 0, 0, 0}},  {1002, 70, 70, {6, 1, 0, 0}},  {1008, 52, 101, {52, 0, 0, 0}},
                {1009, 53, 102, {53, 0, 0, 0}}, {1010, 54, 82, {54, 0, 0, 0}}, {1003, 83, 83, {19, 1, 0, 0}},
                {1011, 49, 98, {49, 0, 0, 0}},  {1012, 50, 99, {50, 0, 0, 0}}, {1013, 51, 100, {51, 0, 0, 0}},
                {1015, 48, 97, {48, 0, 0, 0}},  {1016, 62, 60, {62, 0, 0, 0}}, {1017, 127, 13, {63, 1, 0, 0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const KeyAction plain = ResolveStanverKey(row.id, false);
        EXPECT_EQ(plain.a, row.code);
        EXPECT_EQ(SextetsOf(StanverKeyMessage(plain.a)), row.plainSextets);
        const KeyAction shifted = ResolveStanverKey(row.id, true);
        EXPECT_EQ(shifted.a, row.shifted);
        EXPECT_FALSE(shifted.shiftOff);
        EXPECT_EQ(shifted.question != nullptr, row.id == 1017);
    }
    EXPECT_EQ(SextetsOf(StanverKeyMessage(88)), (Bytes{24, 1, 0, 0}));
    EXPECT_EQ(SextetsOf(StanverKeyMessage(13)), (Bytes{13, 0, 0, 0}));
    EXPECT_STREQ(ResolveStanverKey(1017, true).question, "Ввести данные ?");
}

TEST(ProbeAnswerTest, UnitAndStationReadTheirFlags)
{
    // Pack byte 8 holds the kind, byte 9 RMEM (0x08) and MECS (0x04), byte 11 the subtype.
    CPack rmem = FromDevice(kProbeSubCommand, {16, 0x08, 0, 3, 0, 0});
    EXPECT_EQ(rmem.Length(), 14);
    ProbeAnswer unit = ReadUnitProbeAnswer(rmem);
    EXPECT_TRUE(unit.confirmed);
    EXPECT_TRUE(unit.flag);
    EXPECT_EQ(unit.kind, 16);
    CPack refused = FromDevice(kProbeSubCommand, {16, 0x08, 0, 3, 0, 0x20});
    EXPECT_FALSE(ReadUnitProbeAnswer(refused).confirmed);
    // The station reads state flag 1: bit 1 of pack byte 8.
    CPack station = FromDevice(kProbeSubCommand, {0x02, 0x04, 0, 0, 0, 0});
    EXPECT_TRUE(ReadStationProbeAnswer(station).flag);
    EXPECT_FALSE(ReadUnitProbeAnswer(station).flag);
    CPack noMecs = FromDevice(kProbeSubCommand, {0x0C, 0x04, 0, 0, 0, 0});
    EXPECT_FALSE(ReadStationProbeAnswer(noMecs).flag);
}

TEST(BlokverDisplayTest, TextFramesByFirstByte)
{
    struct Row {
        const char* name;
        std::array<std::uint8_t, 6> bytes;
        const char* line1;
        const char* line2;
    } rows[] = {
        {"A", {'A', 5, 0, 0, 0, 0}, "A: 5", ""},
        {"E", {'E', 200, 0, 0, 0, 0}, "E: 200", ""},
        {"L", {'L', 9, 7, 1, 2, 0}, "L: 4", "   3 1 2"},
        {"R", {'R', 1, 2, 0, 0, 0}, "R: 1 2", ""},
        {"S", {'S', 3, 4, 0, 0, 0}, "S: 3 4", ""},
        {"V", {'V', 1, 2, 3, 0, 0}, "V: 1 2 3", ""},
        {"W break", {'W', 0x85, 0, 0, 0, 0}, "W: 5", "Press \"V\"->BREAK!"},
        {"W error", {'W', 40, 'E', 9, 0, 0}, "W: 40% E 9", ""},
        {"W plain", {'W', 0x7F, 0, 0, 0, 0}, "W: 127%", ""},
        {"hex", {0x20, 1, 0xAB, 3, 4, 0}, "20 01 AB 03 04", ""},
        {"other letter", {'Z', 1, 2, 3, 4, 0}, "Z: 1 2 3 4", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto display = DecodeBlokverDisplay(UnitFrame(row.bytes));
        ASSERT_TRUE(display.has_value());
        EXPECT_FALSE(display->channelMode);
        EXPECT_EQ(display->line1, row.line1);
        EXPECT_EQ(display->line2, row.line2);
    }
}

TEST(BlokverDisplayTest, ChannelFrameCarriesLetterAndMask)
{
    const auto display = DecodeBlokverDisplay(UnitFrame({0xC1, 0x01, 0x02, 0x03, 0x80, 0}));
    ASSERT_TRUE(display.has_value());
    EXPECT_TRUE(display->channelMode);
    EXPECT_EQ(display->letter, 'A');
    EXPECT_EQ(display->value, 0x80030201u);
}

TEST(BlokverDisplayTest, OtherPacksAreNoFrames)
{
    EXPECT_FALSE(DecodeBlokverDisplay(FromDevice(kDisplaySubCommand, {1, 2, 3, 4, 5, 6, 7, 8})).has_value());
    EXPECT_FALSE(DecodeBlokverDisplay(FromDevice(5, {1, 2, 3, 4, 5, 6, 7, 8}, 65)).has_value());
}

TEST(StanverDisplayTest, ThirtyThreeBytesMakeTwoLinesOfSixteen)
{
    std::array<std::uint8_t, 33> text{};
    const std::string wanted = "ESC 12 OK \x7F\x1F\x80 xy"
                               "Floor 3  door op"
                               "Z";
    for (std::size_t i = 0; i < 33; ++i)
        text[i] = static_cast<std::uint8_t>(wanted[i]);
    std::vector<std::uint8_t> data;
    for (std::size_t g = 0; g < 11; ++g)
        for (std::uint8_t s : PackOctets(text[3 * g], text[3 * g + 1], text[3 * g + 2]))
            data.push_back(s);
    const CPack frame = FromDevice(kDisplaySubCommand, data);
    EXPECT_EQ(frame.Length(), 52);
    // 44 sextets + tail = 54 bytes.
    const auto display = DecodeStanverDisplay(FromDevice(kDisplaySubCommand, data, 65));
    ASSERT_TRUE(display.has_value());
    EXPECT_EQ(display->line1, "ESC 12 OK \x7F.. xy");
    EXPECT_EQ(display->line2, "Floor 3  door op");
    EXPECT_FALSE(DecodeStanverDisplay(frame).has_value());

    const auto zeros = DecodeStanverDisplay(FromDevice(kDisplaySubCommand, std::vector<std::uint8_t>(44, 0), 65));
    ASSERT_TRUE(zeros.has_value());
    EXPECT_EQ(zeros->line1, std::string(16, '.'));
    EXPECT_EQ(zeros->line2, std::string(16, '.'));
}
