#include "core/bus/pack.h"

#include "core/bus/nvram_sextets.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const CPack& pack) { return Bytes(pack.Bytes().begin(), pack.Bytes().end()); }

// A pack of `length` bytes with the given header fields and command; the rest zero.
Bytes RawPack(int command, std::size_t length)
{
    Bytes b(length, 0);
    if (length > 5)
        b[5] = static_cast<std::uint8_t>(command);
    return b;
}

TEST(PackEncoding, ShortRequestBytes)
{
    CPack pack;
    pack.BuildShort(5, 7, 0, 8, PackCommand::DeviceRequest, 0);
    EXPECT_EQ(BytesOf(pack), (Bytes{0x00, 0x08, 0x01, 0x17, 0x00, 0x3A, 0x00}));
    EXPECT_EQ(pack.m_SrcModule, 0);
    EXPECT_EQ(pack.m_SrcSlot, 8);
    EXPECT_EQ(pack.m_DstModule, 5);
    EXPECT_EQ(pack.m_DstSlot, 7);
    EXPECT_EQ(pack.m_Command, 58);
    EXPECT_EQ(pack.m_Kind, CPack::kNoKind);
}

TEST(PackEncoding, ModuleAndSlotPairs)
{
    struct Row {
        const char* name;
        int module;
        int slot;
        std::uint8_t first;
        std::uint8_t second;
    };
    const Row rows[] = {
        {"module 255 slot 0", 255, 0, 0x3F, 0x30}, {"module 255 slot 15", 255, 15, 0x3F, 0x3F},
        {"module 5 slot 7", 5, 7, 0x01, 0x17},     {"module 0 slot 8", 0, 8, 0x00, 0x08},
        {"module 2 slot 6", 2, 6, 0x00, 0x26},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SextetPair pair = PackPair(row.module, row.slot);
        EXPECT_EQ(pair.first, row.first);
        EXPECT_EQ(pair.second, row.second);
        const PairValue back = UnpackPair(pair.first, pair.second);
        EXPECT_EQ(back.value, row.module);
        EXPECT_EQ(back.nibble, row.slot);

        CPack pack;
        pack.BuildShort(row.module, row.slot, row.module, row.slot, PackCommand::SlotReportRequest, 0);
        CPack parsed;
        ASSERT_TRUE(parsed.Parse(pack.Bytes()));
        EXPECT_EQ(parsed.m_SrcModule, row.module);
        EXPECT_EQ(parsed.m_DstModule, row.module);
        EXPECT_EQ(parsed.m_SrcSlot, row.slot);
        EXPECT_EQ(parsed.m_DstSlot, row.slot);
    }
    for (int v = 0; v < 256; ++v)
        for (int w = 0; w < 16; ++w) {
            const SextetPair pair = PackPair(v, w);
            ASSERT_LE(pair.first, 0x3F);
            ASSERT_LE(pair.second, 0x3F);
            const PairValue back = UnpackPair(pair.first, pair.second);
            ASSERT_EQ(back.value, v);
            ASSERT_EQ(back.nibble, w);
        }
}

TEST(PackEncoding, OctetsRoundTrip)
{
    EXPECT_EQ(PackOctets(0xFF, 0x00, 0x00), (std::array<std::uint8_t, 4>{0x3F, 0x03, 0x00, 0x00}));
    EXPECT_EQ(PackOctets(0x00, 0x00, 0xFF), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x30, 0x3F}));
    std::mt19937 rng(1101); // fixed seed: the same triples every run
    for (int i = 0; i < 20000; ++i) {
        const auto b0 = static_cast<std::uint8_t>(rng());
        const auto b1 = static_cast<std::uint8_t>(rng());
        const auto b2 = static_cast<std::uint8_t>(rng());
        const auto s = PackOctets(b0, b1, b2);
        for (std::uint8_t x : s)
            ASSERT_LE(x, 0x3F);
        ASSERT_EQ(UnpackOctets(s[0], s[1], s[2], s[3]), (std::array<std::uint8_t, 3>{b0, b1, b2}));
    }
}

TEST(PackCommandCodes, NamesForLogs)
{
    EXPECT_EQ(PackCommandName(25), "StateReply");
    EXPECT_EQ(PackCommandName(static_cast<int>(PackCommand::DeviceRequest)), "DeviceRequest");
    EXPECT_EQ(PackCommandName(77), "Command 77");
    EXPECT_EQ(PackCommandName(-1), "Command -1");
}

TEST(PackBuildCommand, WideSubCommandAndAddress)
{
    CPack pack;
    ASSERT_TRUE(pack.BuildCommand(5, 7, 255, 15, 3, PackCommand::DeviceRequest, 18, {}, CPack::kNoTail));
    ASSERT_EQ(pack.Length(), 8);
    EXPECT_EQ(pack.Bytes()[6], 0x20);
    EXPECT_EQ(pack.Bytes()[7], 0x32);
    EXPECT_EQ(pack.m_Address, 3);
    EXPECT_EQ(pack.m_SubCommand, 18);

    struct Row {
        const char* name;
        int command;
        int address;
        int subCommand;
    };
    const Row rows[] = {
        {"as command 58", 58, 3, 18},
        {"as command 26", 26, 3, 18},
        {"as command 25", 25, 131, 2},
        {"as command 40", 40, 131, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = BytesOf(pack);
        bytes[5] = static_cast<std::uint8_t>(row.command);
        CPack parsed;
        ASSERT_TRUE(parsed.Parse(bytes));
        EXPECT_EQ(parsed.m_Command, row.command);
        EXPECT_EQ(parsed.m_Address, row.address);
        EXPECT_EQ(parsed.m_SubCommand, row.subCommand);
    }
}

TEST(PackBuildCommand, Tails)
{
    struct Row {
        const char* name;
        int tail;
        Bytes suffix;
    };
    const Row rows[] = {
        {"tail 255", 255, {0x3F, 0x30}}, {"tail 0", 0, {0x00, 0x00}},      {"tail 65", 65, {0x10, 0x10}},
        {"tail -1 means none", -1, {}},  {"tail 256 means none", 256, {}},
    };
    const Bytes data{1, 2, 3, 4};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPack pack;
        ASSERT_TRUE(pack.BuildCommand(5, 7, 255, 15, 3, PackCommand::DeviceRequest, 14, data, row.tail));
        Bytes expected{0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x00, 0x3E, 1, 2, 3, 4};
        expected.insert(expected.end(), row.suffix.begin(), row.suffix.end());
        EXPECT_EQ(BytesOf(pack), expected);
    }
}

// The pack holds at most 63 bytes: a command that does not fit is refused whole, never sent
// without its data or cut short.
TEST(PackBuildCommand, DataThatDoesNotFitIsRefused)
{
    struct Row {
        const char* name;
        std::size_t data;
        int tail;
        bool built;
        int length;
    };
    const Row rows[] = {
        {"53 bytes and a tail fill 63 bytes", 53, 255, true, 63},
        {"54 bytes and a tail would be 64 bytes", 54, 255, false, 0},
        {"54 bytes without a tail", 54, -1, true, 62},
        {"55 bytes without a tail", 55, -1, false, 0},
        {"no data and a tail", 0, 7, true, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes data(row.data, 0x15);
        CPack pack;
        pack.BuildShort(1, 1, 1, 1, PackCommand::SlotReportRequest, 0); // something to overwrite
        EXPECT_EQ(pack.BuildCommand(5, 7, 255, 15, 3, PackCommand::DeviceRequest, 0, data, row.tail), row.built);
        EXPECT_EQ(pack.Length(), row.length);
        if (!row.built) {
            EXPECT_EQ(pack, CPack{});
        }
    }
}

TEST(PackShortWithData, LengthAndLimit)
{
    const Bytes data{2, 0x3F, 0x3F};
    CPack pack;
    ASSERT_TRUE(pack.BuildShort(5, 7, 255, 15, PackCommand::Subscription, data));
    EXPECT_EQ(BytesOf(pack), (Bytes{0x3F, 0x3F, 0x01, 0x17, 0x00, 0x2E, 2, 0x3F, 0x3F}));
    ASSERT_TRUE(pack.BuildShort(5, 7, 255, 15, PackCommand::Subscription, Bytes(57, 1)));
    EXPECT_EQ(pack.Length(), 63);
    EXPECT_FALSE(pack.BuildShort(5, 7, 255, 15, PackCommand::Subscription, Bytes(58, 1)));
    EXPECT_EQ(pack.Length(), 0);
}

TEST(PackMemoryRequest, ReadRequestBytes)
{
    CPack pack;
    ASSERT_TRUE(pack.BuildMemoryRequest(5, 7, 255, 15, false, 0xABC, 63));
    EXPECT_EQ(BytesOf(pack), (Bytes{0x3F, 0x3F, 0x01, 0x17, 0x00, 45, 0x3C, 0x2A, 63, 0}));
}

// A write reads exactly `count` bytes of the caller's data: the last group is padded with
// zeros. The data lives in a vector of exactly that size, so the sanitizer build would see
// any read past it.
TEST(PackMemoryRequest, WritePadsTheLastGroup)
{
    struct Row {
        const char* name;
        int count;
        int length;
    };
    const Row rows[] = {
        {"one byte", 1, 14},   {"two bytes", 2, 14}, {"three bytes", 3, 14},
        {"four bytes", 4, 18}, {"33 bytes", 33, 54}, {"nothing", 0, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto data = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(row.count));
        for (int i = 0; i < row.count; ++i)
            data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
        const std::span<const std::uint8_t> given(data.get(), static_cast<std::size_t>(row.count));
        CPack pack;
        ASSERT_TRUE(pack.BuildMemoryRequest(5, 7, 255, 15, true, 0x041, row.count, given));
        ASSERT_EQ(pack.Length(), row.length);
        EXPECT_EQ(pack.Bytes()[6], 0x01);
        EXPECT_EQ(pack.Bytes()[7], 0x01);
        EXPECT_EQ(pack.Bytes()[8], row.count);
        EXPECT_EQ(pack.Bytes()[9], 1);

        // The echo decodes back to the data and zero padding.
        int address = -1;
        int count = -1;
        std::array<std::uint8_t, 40> buffer{};
        buffer.fill(0xEE);
        EXPECT_EQ(pack.GetMemoryData(address, count, buffer), 1);
        EXPECT_EQ(address, 0x041);
        EXPECT_EQ(count, row.count);
        const std::size_t groups = (static_cast<std::size_t>(row.count) + 2) / 3;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const bool data_byte = i < static_cast<std::size_t>(row.count);
            ASSERT_EQ(buffer[i], data_byte ? 0xA0 + i : 0) << "byte " << i << " of " << groups * 3;
        }
    }
}

TEST(PackMemoryRequest, RefusesWhatItCannotCarry)
{
    struct Row {
        const char* name;
        bool write;
        int count;
        std::size_t given;
    };
    const Row rows[] = {
        {"write of 34 bytes", true, 34, 34}, {"write with fewer bytes than count", true, 6, 5},
        {"write without data", true, 3, 0},  {"negative count", false, -1, 0},
        {"count above 63", false, 64, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes data(row.given, 7);
        CPack pack;
        EXPECT_FALSE(pack.BuildMemoryRequest(5, 7, 255, 15, row.write, 1, row.count, data));
        EXPECT_EQ(pack, CPack{});
    }
}

TEST(PackDecode, StateReplyNoInformationClearsFlags)
{
    Bytes bytes = RawPack(25, 14);
    bytes[8] = 0x3F;
    bytes[9] = 0x01;
    bytes[10] = 0x02;
    bytes[11] = 0x04;
    bytes[12] = 0x01; // extra low byte
    bytes[13] = 0x10; // extra high byte: bit 12 "no information"

    CPack reply;
    ASSERT_TRUE(reply.Parse(bytes));
    EXPECT_EQ(reply.m_State.m_Origin, CDevState::kOriginReply);
    EXPECT_EQ(reply.m_State.m_Count, 0);
    EXPECT_EQ(reply.m_State.m_Flags, (std::array<std::uint8_t, 48>{}));
    EXPECT_EQ(reply.m_State.m_Extra, 0x1001);
    EXPECT_TRUE(reply.m_State.Test(CDevState::kFlagNoInformation));
    EXPECT_FALSE(reply.m_State.Test(CDevState::kFlagNoLink));

    bytes[5] = 26;
    CPack answer;
    ASSERT_TRUE(answer.Parse(bytes));
    EXPECT_EQ(answer.m_State.m_Count, 4);
    EXPECT_EQ(answer.m_State.m_Flags[0], 0x3F);
    EXPECT_EQ(answer.m_State.m_Flags[3], 0x04);
    EXPECT_TRUE(answer.m_State.Test(0));
    EXPECT_TRUE(answer.m_State.Test(6));
    EXPECT_TRUE(answer.m_State.Test(20));
    EXPECT_TRUE(answer.m_State.Test(CDevState::kFlagNoInformation));
}

TEST(PackDecode, StateReplyLengths)
{
    struct Row {
        const char* name;
        int command;
        std::size_t length;
        int count;
        int origin;
    };
    const Row rows[] = {
        {"25 of 14 bytes", 25, 14, 4, 2},
        {"25 of 18 bytes", 25, 18, 8, 2},
        {"26 of 18 bytes", 26, 18, 8, 2},
        {"26 of 15 bytes carries no state", 26, 15, 0, 0},
        {"26 of 22 bytes carries no state", 26, 22, 0, 0},
        {"25 of 8 bytes", 25, 8, 0, 0},
        {"58 of 18 bytes is no reply", 58, 18, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = RawPack(row.command, row.length);
        for (std::size_t i = 8; i < bytes.size(); ++i)
            bytes[i] = 0x01;
        bytes.back() = 0x00; // extra high byte without "no data" bits
        CPack pack;
        ASSERT_TRUE(pack.Parse(bytes));
        EXPECT_EQ(pack.m_State.m_Count, row.count);
        EXPECT_EQ(pack.m_State.m_Origin, row.origin);
    }
}

TEST(PackDecode, RawReports)
{
    struct Row {
        const char* name;
        int command;
        std::size_t length;
        int count;
        int origin;
    };
    const Row rows[] = {
        {"29 of 14 bytes: four flags and an extra byte", 29, 14, 4, 1},
        {"29 of 13 bytes: three flags are no state", 29, 13, 0, 0},
        {"30 of 18 bytes", 30, 18, 8, 1},
        {"29 of 58 bytes: 48 flags", 29, 58, 48, 1},
        {"29 of 62 bytes: 52 flags are too many", 29, 62, 0, 0},
        {"61 carries no state", 61, 14, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = RawPack(row.command, row.length);
        bytes[6] = 0x11;
        bytes[7] = 0x25;
        bytes[8] = 0x3E;
        for (std::size_t i = 9; i < bytes.size(); ++i)
            bytes[i] = 0x02;
        bytes.back() = 0x21; // extra byte
        CPack pack;
        ASSERT_TRUE(pack.Parse(bytes));
        EXPECT_EQ(pack.m_Info, 0x11);
        EXPECT_EQ(pack.m_Address, 0x25);
        EXPECT_EQ(pack.m_SubCommand, 0x1E);
        EXPECT_EQ(pack.m_State.m_Count, row.count);
        EXPECT_EQ(pack.m_State.m_Origin, row.origin);
        if (row.origin == 1) {
            EXPECT_EQ(pack.m_State.m_Extra, 0x21);
            EXPECT_TRUE(pack.m_State.Test(1));
            EXPECT_TRUE(pack.m_State.Test(39));
            EXPECT_TRUE(pack.m_State.Test(1003));
            EXPECT_FALSE(pack.m_State.Test(40)); // reply-only flag
        }
    }
}

TEST(DevState, FlagTest)
{
    CDevState empty;
    empty.m_Extra = 0xFFFF;
    empty.m_Flags.fill(0x3F);
    struct Row {
        const char* name;
        const CDevState* state;
        int flag;
        bool expected;
    };
    CDevState reply;
    ASSERT_TRUE(reply.SetFromReply(Bytes{0x01, 0x00, 0x00, 0x20, 0x23, 0x30}));
    CDevState raw;
    ASSERT_TRUE(raw.SetFromRaw(Bytes{0x00, 0x00, 0x00, 0x00, 0x3F}));
    const Row rows[] = {
        {"39 on an empty record", &empty, 39, false},
        {"1001 on an empty record", &empty, 1001, false},
        {"flag bits ignore the count", &empty, 287, true},
        {"288 is no flag", &empty, 288, false},
        {"negative is no flag", &empty, -1, false},
        {"1004 is no flag", &empty, 1004, false},
        {"reply flag 0", &reply, 0, true},
        {"reply flag 1", &reply, 1, false},
        {"reply flag 23", &reply, 23, true},
        {"reply 39 is extra bit 0", &reply, 39, true},
        {"reply 1002 is extra bit 1", &reply, 1002, true},
        {"reply 1003 is extra bit 5", &reply, 1003, true},
        {"reply 40 is extra bit 12", &reply, 40, true},
        {"reply 41 is extra bit 13", &reply, 41, true},
        {"raw 40 needs a reply", &raw, 40, false},
        {"raw 41 needs a reply", &raw, 41, false},
        {"raw 39", &raw, 39, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.state->Test(row.flag), row.expected);
    }
}

TEST(DevState, FillersRefuseOtherSizes)
{
    CDevState state;
    for (std::size_t n = 0; n < 60; ++n) {
        SCOPED_TRACE(n);
        const Bytes bytes(n, 0x15);
        EXPECT_EQ(state.SetFromReply(bytes), n == 6 || n == 10);
        if (n != 6 && n != 10) {
            EXPECT_EQ(state, CDevState{});
        }
        const bool raw = n >= 5 && n <= 49 && (n - 1) % 4 == 0;
        EXPECT_EQ(state.SetFromRaw(bytes), raw);
        if (raw) {
            EXPECT_EQ(state.m_Count, static_cast<int>(n - 1));
        } else {
            EXPECT_EQ(state, CDevState{});
        }
    }
}

TEST(PackDecode, NoticeValue)
{
    struct Row {
        const char* name;
        Bytes bytes;
        int kind;
        std::int64_t value;
        std::int64_t code; // NoticeCode
    };
    const Row rows[] = {
        {"busy", {0, 0, 0, 0, 0, 31, 1, 1}, 1, 1, CPack::kNoticeBusy},
        {"ready", {0, 0, 0, 0, 0, 31, 1, 2}, 1, 2, CPack::kNoticeReady},
        {"restart", {0, 0, 0, 0, 0, 31, 1, 9}, 1, 9, CPack::kNoticeRestart},
        {"two groups", {0, 0, 0, 0, 0, 31, 1, 2, 0x00, 0x01}, 1, 4098, 4098},
        {"a whole byte is taken as it stands", {0, 0, 0, 0, 0, 0x1F, 0x01, 0x80}, 1, 128, 128},
        {"whole bytes overlap", {0, 0, 0, 0, 0, 31, 1, 0xFF, 0x01}, 1, 0xFF | 0x40, 0xFF | 0x40},
        {"kind 1 without a value", {0, 0, 0, 0, 0, 31, 1}, 1, 0, 0},
        {"another kind has no value", {0, 0, 0, 0, 0, 31, 2, 1}, 2, 0, CPack::kNoNotice},
        {"no kind byte", {0, 0, 0, 0, 0, 31}, 0, 0, CPack::kNoNotice},
        {"a state reply is no notice", {0, 0, 0, 0, 0, 25, 1, 1}, 0, 0, CPack::kNoNotice},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPack pack;
        ASSERT_TRUE(pack.Parse(row.bytes));
        EXPECT_EQ(pack.m_NoticeKind, row.kind);
        EXPECT_EQ(pack.m_NoticeValue, row.value);
        EXPECT_EQ(pack.NoticeCode(), row.code);
    }
}

TEST(PackDecode, NoticeValueOfSixGroups)
{
    Bytes bytes = RawPack(31, 10);
    bytes[6] = 1;
    bytes[7] = 2;
    bytes[8] = 0;
    bytes[9] = 1;
    CPack pack;
    ASSERT_TRUE(pack.Parse(bytes));
    EXPECT_EQ(pack.m_NoticeKind, 1);
    EXPECT_EQ(pack.m_NoticeValue, 4098);

    // Six sextets make 36 bits: the value must not overflow.
    Bytes wide = RawPack(31, 15);
    wide[6] = 1;
    for (std::size_t i = 7; i < wide.size(); ++i)
        wide[i] = 0x3F;
    ASSERT_TRUE(pack.Parse(wide));
    EXPECT_EQ(pack.m_NoticeValue, (std::int64_t{1} << 36) - 1);

    Bytes other = RawPack(31, 10);
    other[6] = 2;
    other[7] = 5;
    ASSERT_TRUE(pack.Parse(other));
    EXPECT_EQ(pack.m_NoticeKind, 2);
    EXPECT_EQ(pack.m_NoticeValue, 0);
}

TEST(PackDecode, SlotReportsDecodeNoAddress)
{
    Bytes bytes = RawPack(24, 10);
    bytes[6] = 0x3F;
    bytes[7] = 0x3F;
    CPack pack;
    ASSERT_TRUE(pack.Parse(bytes));
    EXPECT_EQ(pack.m_Command, 24);
    EXPECT_EQ(pack.m_Address, 0);
    EXPECT_EQ(pack.m_SubCommand, 0);
}

TEST(PackDecode, ShortPacksHaveNoCommand)
{
    const Bytes five{0x3F, 0x3F, 0x01, 0x17, 0x09};
    CPack pack;
    ASSERT_TRUE(pack.Parse(five));
    EXPECT_EQ(pack.m_Command, 0);
    EXPECT_EQ(pack.m_Reserved, 9);
    EXPECT_EQ(pack.m_SrcModule, 255);
    ASSERT_TRUE(pack.Parse({}));
    EXPECT_EQ(pack, CPack{});
}

TEST(PackMemoryData, StatusAndWrongCommand)
{
    Bytes reply = RawPack(13, 14);
    reply[6] = 1;
    reply[7] = 1;
    reply[8] = 3;
    reply[9] = 5;
    CPack pack;
    ASSERT_TRUE(pack.Parse(reply));
    int address = -1;
    int count = -1;
    std::array<std::uint8_t, 8> buffer{};
    buffer.fill(0xEE);
    EXPECT_EQ(pack.GetMemoryData(address, count, buffer), 5);
    EXPECT_EQ(address, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(buffer[0], 0xEE); // nothing decoded

    ASSERT_TRUE(pack.Parse(RawPack(24, 14)));
    EXPECT_EQ(pack.GetMemoryData(address, count, buffer), CPack::kMemoryWrongCommand);
    EXPECT_EQ(address, 0);
    EXPECT_EQ(count, 0);
}

TEST(PackMemoryData, PartialGroupsAndSmallBuffers)
{
    // Good reply, address 0x041, 5 bytes: one whole group and a group of three sextets.
    Bytes reply = RawPack(13, 17);
    reply[6] = 0x01;
    reply[7] = 0x01;
    reply[8] = 5;
    reply[9] = 0;
    const auto g1 = PackOctets(0x11, 0x22, 0x33);
    const auto g2 = PackOctets(0x44, 0x55, 0x00);
    std::copy(g1.begin(), g1.end(), reply.begin() + 10);
    std::copy(g2.begin(), g2.begin() + 3, reply.begin() + 14);
    CPack pack;
    ASSERT_TRUE(pack.Parse(reply));

    int address = 0;
    int count = 0;
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(pack.GetMemoryData(address, count, buffer), 0);
    EXPECT_EQ(address, 0x041);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x00, 0x00}));

    std::array<std::uint8_t, 4> small{};
    EXPECT_EQ(pack.GetMemoryData(address, count, small), 0);
    EXPECT_EQ(small, (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(pack.GetMemoryData(address, count, {}), 0);
}

TEST(PackWordReply, ReadAndWriteConfirmation)
{
    struct Row {
        const char* name;
        Bytes data; // bytes 8..11
        bool ok;
        int address;
        int value;
        int kind;
    };
    const Row rows[] = {
        {"read of word 69 = 0xBEEF", {0x05, 0x3D, 0x2E, 0x2F}, true, 69, 0xBEEF, 1},
        {"write of 0xA7 at 0x1ABC", {0x3C, 0x16, 0x33, 0x29}, true, 0x1ABC, 0xA7, 0},
        {"too short", {0x05, 0x3D, 0x2E}, false, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = RawPack(26, 8);
        bytes[6] = 0x00;
        bytes[7] = 0x0F;
        bytes.insert(bytes.end(), row.data.begin(), row.data.end());
        CPack pack;
        ASSERT_TRUE(pack.Parse(bytes));
        int address = -1;
        std::uint16_t value = 1;
        std::uint8_t kind = 9;
        EXPECT_EQ(pack.GetWordReply(address, value, kind), row.ok);
        EXPECT_EQ(address, row.address);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(kind, row.kind);
    }
}

// The encoders are what the devices send: GetWordReply reads them back.
TEST(PackWordReply, SextetsOfWordReadsAndByteWrites)
{
    struct Row {
        const char* name;
        std::array<std::uint8_t, 4> sextets;
        std::array<std::uint8_t, 4> expected;
        int address;
        int value;
        int kind;
    };
    const Row rows[] = {
        {"read of word 69 = 0xBEEF", WordReadSextets(69, 0xBEEF), {0x05, 0x3D, 0x2E, 0x2F}, 69, 0xBEEF, 1},
        {"read request of word 8", WordReadSextets(8, 0), {0x08, 0x00, 0x00, 0x00}, 8, 0, 1},
        {"write of 0xA7 at 0x5BC", ByteWriteSextets(0x5BC, 0xA7), {0x3C, 0x2E, 0x38, 0x29}, 0x5BC, 0xA7, 0},
        {"write of 0 at 17", ByteWriteSextets(17, 0), {0x11, 0x02, 0x08, 0x00}, 17, 0, 0},
        {"write of 0xFF at 0x7FF", ByteWriteSextets(0x7FF, 0xFF), {0x3F, 0x3F, 0x38, 0x3F}, 0x7FF, 0xFF, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.sextets, row.expected);
        CPack pack;
        ASSERT_TRUE(pack.BuildCommand(5, 7, 255, 15, 2, PackCommand::DeviceReply, 15, row.sextets, 0));
        int address = -1;
        std::uint16_t value = 1;
        std::uint8_t kind = 9;
        ASSERT_TRUE(pack.GetWordReply(address, value, kind));
        EXPECT_EQ(address, row.address);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(kind, row.kind);
    }
}

TEST(PackConfirmation, RefusalBit)
{
    struct Row {
        const char* name;
        int command;
        std::uint8_t last;
        bool confirmed;
    };
    const Row rows[] = {
        {"26 refused", 26, 0x20, false},         {"30 refused", 30, 0x21, false},
        {"26 answered", 26, 0x1F, true},         {"25 with the bit set", 25, 0x20, true},
        {"58 with the bit set", 58, 0x20, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = RawPack(row.command, 9);
        bytes.back() = row.last;
        CPack pack;
        ASSERT_TRUE(pack.Parse(bytes));
        EXPECT_EQ(pack.IsConfirmed(), row.confirmed);
    }
    EXPECT_TRUE(CPack{}.IsConfirmed());
}

TEST(PackParse, LengthLimit)
{
    CPack pack;
    Bytes bytes = RawPack(58, 63);
    EXPECT_TRUE(pack.Parse(bytes));
    EXPECT_EQ(pack.Length(), 63);
    bytes.push_back(0);
    pack.m_Channel = 3;
    EXPECT_FALSE(pack.Parse(bytes));
    EXPECT_EQ(pack, CPack{});
}

TEST(PackGetByte, DataRange)
{
    CPack pack;
    ASSERT_TRUE(pack.Parse(Bytes{0, 0, 0, 0, 0, 42, 7, 8, 9}));
    EXPECT_EQ(pack.GetByte(0), 7);
    EXPECT_EQ(pack.GetByte(2), 9);
    EXPECT_EQ(pack.GetByte(3), 0);
    EXPECT_EQ(pack.GetByte(-1), 0);
    EXPECT_EQ(pack.GetByte(1 << 30), 0);
}

} // namespace
