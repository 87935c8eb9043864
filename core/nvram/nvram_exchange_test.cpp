#include "core/nvram/nvram_exchange.h"

#include "platform/testsupport/test_wait.h"
#include "core/nvram/testsupport/nvram_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace nvram;
using namespace nvram::testing;
using namespace std::chrono_literals;

TEST(NvramRequestData, ByteWriteSextets)
{
    struct Row {
        const char* name;
        int address;
        int value;
        std::array<std::uint8_t, 4> want;
    };
    const Row rows[] = {
        {"address 0, value 0", 0, 0, {0x00, 0x02, 0x08, 0x00}},
        {"state byte active", 17, 0x55, {0x11, 0x02, 0x18, 0x15}},
        {"last address, 0xFF", 63, 0xFF, {0x3F, 0x02, 0x38, 0x3F}},
        {"address bit 6", 64, 1, {0x00, 0x03, 0x18, 0x00}},
        {"address bits 7-10", 0x780, 0, {0x00, 0x3E, 0x08, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ByteWriteData(row.address, row.value), row.want);
        for (auto s : ByteWriteData(row.address, row.value))
            EXPECT_LE(s, 0x3F);
    }
    EXPECT_EQ(WordReadData(31), (std::array<std::uint8_t, 4>{31, 0, 0, 0}));
}

// A write reply echoing the request decodes to the same address and value for every byte.
TEST(NvramRequestData, ByteWriteEchoDecodes)
{
    for (int address = 0; address < 64; ++address)
        for (int value = 0; value < 256; ++value) {
            const CPack reply = ByteWriteReply(address, static_cast<std::uint8_t>(value));
            int a = -1;
            std::uint16_t v = 0;
            std::uint8_t kind = 9;
            ASSERT_TRUE(reply.GetWordReply(a, v, kind));
            ASSERT_EQ(a, address);
            ASSERT_EQ(v, value);
            ASSERT_EQ(kind, 0);
            ASSERT_TRUE(reply.IsConfirmed());
        }
}

class LiftUnitExchange : public ::testing::Test {
protected:
    CNvramExchange ex{CNvramExchange::Mode::LiftUnit, kModule, kSlot, kAddress};
};

TEST_F(LiftUnitExchange, WordReplyMatching)
{
    struct Row {
        const char* name;
        CPack pack;
        bool woken;
        bool refused;
        bool bad;
        std::uint16_t value;
    };
    CPack other = WordReadReply(4, 0x1234);
    other.m_SrcSlot = kSlot + 1;
    const Row rows[] = {
        {"the word", WordReadReply(4, 0x1234), true, false, false, 0x1234},
        {"a word above 0x8000", WordReadReply(4, 0xFEDC), true, false, false, 0xFEDC},
        {"another word", WordReadReply(5, 0x1234), false, false, false, 0},
        {"another bus address", WordReadReply(4, 0x1234, kAddress + 1), false, false, false, 0},
        {"another slot", other, false, false, false, 0},
        {"a write reply", ByteWriteReply(4, 0x12), false, false, false, 0},
        {"an identify reply", DeviceReply(kAddress, kSubIdentify, {1, 2, 8, 4}), false, false, false, 0},
        {"refused", DeviceReply(kAddress, kSubNvram, {4, 0, 0, 0}, true), true, true, false, 0},
        {"too short", DeviceReply(kAddress, kSubNvram, {4}), true, false, true, 0},
        {"a memory reply", MemoryReply(4, 32, 0, {}), false, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ex.BeginWordRead(4);
        ex.OnPack(row.pack);
        EXPECT_EQ(ex.WaitReply(0ms), row.woken);
        const ReplyState reply = ex.Reply();
        EXPECT_EQ(reply.answered, row.woken);
        EXPECT_EQ(reply.refused, row.refused);
        EXPECT_EQ(reply.badReply, row.bad);
        if (row.woken && !row.refused && !row.bad) {
            EXPECT_EQ(reply.value, row.value);
        }
    }
}

TEST_F(LiftUnitExchange, ByteWriteReplyMatchesAddressAndKind)
{
    ex.BeginByteWrite(17, 0x55);
    EXPECT_EQ(ex.DataByte(), 0x55);
    ex.OnPack(ByteWriteReply(16, 0x55));
    EXPECT_FALSE(ex.WaitReply(0ms));
    ex.OnPack(WordReadReply(17, 0x55));
    EXPECT_FALSE(ex.WaitReply(0ms)) << "a read reply does not answer a write";
    ex.OnPack(ByteWriteReply(17, 0x55));
    EXPECT_TRUE(ex.WaitReply(0ms));
    EXPECT_EQ(ex.Reply().value, 0x55);
    EXPECT_EQ(ex.IgnoredCount(), 2);
}

TEST_F(LiftUnitExchange, IdentifyReply)
{
    ex.BeginIdentify();
    ex.OnPack(DeviceReply(kAddress, kSubIdentify, {12, 0x0C, 0x08, 3}));
    EXPECT_TRUE(ex.WaitReply(0ms));
    const UnitIdentity unit = ex.Unit();
    EXPECT_EQ(unit.type, 12);
    EXPECT_EQ(unit.subtype, 3);
    EXPECT_EQ(unit.flags, 0x0C);
    EXPECT_TRUE(unit.nvramSupport);
    EXPECT_FALSE(ex.Reply().refused);
}

TEST_F(LiftUnitExchange, RefusedIdentifyKeepsSupportClear)
{
    ex.BeginIdentify();
    ex.OnPack(DeviceReply(kAddress, kSubIdentify, {}, true));
    EXPECT_TRUE(ex.WaitReply(0ms));
    EXPECT_TRUE(ex.Reply().refused);
    EXPECT_FALSE(ex.Unit().nvramSupport);
}

TEST_F(LiftUnitExchange, BusyNoticeWakesWithoutCompleting)
{
    ex.BeginWordRead(3);
    ex.OnPack(Notice(CPack::kNoticeBusy));
    EXPECT_TRUE(ex.WaitReply(0ms));
    EXPECT_TRUE(ex.IsBusy());
    const ReplyState reply = ex.Reply();
    EXPECT_FALSE(reply.answered);
    EXPECT_TRUE(reply.busyNotice);

    // Ready clears the flag but does not wake the requester by itself.
    ex.BeginWordRead(3);
    ex.OnPack(Notice(CPack::kNoticeReady));
    EXPECT_FALSE(ex.IsBusy());
    EXPECT_FALSE(ex.WaitReply(0ms));
    // Other notice values change nothing.
    ex.OnPack(Notice(5));
    EXPECT_FALSE(ex.IsBusy());
    EXPECT_FALSE(ex.WaitReply(0ms));
}

// Command-31 packs through the core's decoder into the busy wait: only kind 1 with the value 1
// or 2 counts, whatever byte 6 alone would say.
TEST_F(LiftUnitExchange, NoticeTable)
{
    struct Row {
        const char* name;
        CPack notice;
        bool busyAfter; // the unit was busy before
        bool wakes;
    };
    const Row rows[] = {
        {"kind 1 value 1: busy", Notice(1), true, true},
        {"kind 1 value 2: ready", Notice(2), false, false},
        {"kind 1 value 4098", Notice(4098), true, false},
        {"kind 1 value 9 (a restart)", Notice(9), true, false},
        {"kind 2 alone", NoticeOfKind(2), true, false},
        {"kind 2 with a value byte 2", NoticeOfKind(2, {2}), true, false},
        {"kind 1 without a value", NoticeOfKind(1), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ex.OnPack(Notice(CPack::kNoticeBusy));
        ex.BeginWordRead(3);
        ex.OnPack(row.notice);
        EXPECT_EQ(ex.IsBusy(), row.busyAfter);
        EXPECT_EQ(ex.WaitReply(0ms), row.wakes);
    }
}

TEST_F(LiftUnitExchange, BusyWaitEndsOnReady)
{
    ex.OnPack(Notice(CPack::kNoticeBusy));
    bool result = false;
    std::thread worker([&] { result = ex.WaitWhileBusy(); });
    ASSERT_TRUE(platform::testing::Eventually([&] { return ex.IsWaitingForReady(); }));
    ex.OnPack(Notice(CPack::kNoticeReady));
    worker.join();
    EXPECT_TRUE(result);
}

TEST_F(LiftUnitExchange, CancelEndsBusyWait)
{
    ex.OnPack(Notice(CPack::kNoticeBusy));
    bool result = true;
    std::thread worker([&] { result = ex.WaitWhileBusy(); });
    ASSERT_TRUE(platform::testing::Eventually([&] { return ex.IsWaitingForReady(); }));
    ex.Cancel();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(ex.IsBusy());
}

TEST_F(LiftUnitExchange, CancelBeforeRequestStillWakes)
{
    ex.Cancel();
    ex.BeginWordRead(1);
    EXPECT_TRUE(ex.WaitReply(0ms)) << "beginning a request must not swallow the cancel";
    ex.ClearCancel();
    ex.BeginWordRead(1);
    EXPECT_FALSE(ex.WaitReply(0ms));
}

TEST_F(LiftUnitExchange, ShutdownWakesEveryWait)
{
    ex.OnPack(Notice(CPack::kNoticeBusy));
    ex.Shutdown();
    EXPECT_FALSE(ex.WaitWhileBusy());
    ex.BeginWordRead(1);
    EXPECT_TRUE(ex.WaitReply(0ms));
    EXPECT_TRUE(ex.IsCancelled());
}

TEST_F(LiftUnitExchange, FramesAreCheckedFirst)
{
    const CPack reply = WordReadReply(4, 0x4321);
    CPackFrame frame;
    frame.Init(0, 0, 255);
    ASSERT_TRUE(frame.AddPack(reply));
    CPackFrame received;
    received.Load(frame.Bytes());

    ex.BeginWordRead(4);
    ex.OnFrame(received);
    EXPECT_TRUE(ex.WaitReply(0ms));
    EXPECT_EQ(ex.Reply().value, 0x4321);

    // The same bytes with a length byte that runs past the end: the frame is dropped whole.
    std::vector<std::uint8_t> broken(frame.Bytes().begin(), frame.Bytes().end());
    broken[1] = static_cast<std::uint8_t>(broken[1] + 1);
    CPackFrame bad;
    bad.Load(broken);
    ex.BeginWordRead(4);
    ex.OnFrame(bad);
    EXPECT_FALSE(ex.WaitReply(0ms));
    EXPECT_EQ(ex.IgnoredCount(), 1);
}

class LinkControllerExchange : public ::testing::Test {
protected:
    CNvramExchange ex{CNvramExchange::Mode::LinkController, kModule, kSlot, 0};
};

TEST_F(LinkControllerExchange, NodeInfoAlwaysUpdatesAndWakesWhenAwaited)
{
    ex.BeginBlockRead(0);
    ex.OnPack(NodeInfoReply(38, 2, 7));
    EXPECT_FALSE(ex.WaitReply(0ms));
    EXPECT_EQ(ex.Node().nodeKind, 38);

    ex.BeginNodeInfo();
    ex.OnPack(NodeInfoReply(51, 3, 4));
    EXPECT_TRUE(ex.WaitReply(0ms));
    const NodeIdentity node = ex.Node();
    EXPECT_EQ(node.nodeKind, 51);
    EXPECT_EQ(node.values[0], 3);
    EXPECT_EQ(node.values[1], 4);
}

TEST_F(LinkControllerExchange, BlockReplyMatching)
{
    std::array<std::uint8_t, 32> data{};
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(0xF0 + i);
    struct Row {
        const char* name;
        CPack pack;
        bool woken;
    };
    const Row rows[] = {
        {"the block", MemoryReply(1632, 32, 0, data), true},
        {"non-zero status", MemoryReply(1632, 32, 1, data), false},
        {"another offset", MemoryReply(1600, 32, 0, data), false},
        {"another count", MemoryReply(1632, 31, 0, data), false},
        {"a word reply", WordReadReply(0, 1), false},
        // Count 32 needs 11 groups: a reply with fewer is no block, its rest no zeros.
        {"count 32, no data", MemoryReply(1632, 32, 0, {}), false},
        {"count 32, 3 bytes", MemoryReply(1632, 32, 0, std::span(data).first(3)), false},
        {"count 32, 12 bytes", MemoryReply(1632, 32, 0, std::span(data).first(12)), false},
        {"count 32, 30 bytes", MemoryReply(1632, 32, 0, std::span(data).first(30)), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ex.BeginBlockRead(1632);
        ex.OnPack(row.pack);
        EXPECT_EQ(ex.WaitReply(0ms), row.woken);
        if (row.woken) {
            EXPECT_EQ(ex.Reply().block, data);
        }
    }
}

TEST_F(LinkControllerExchange, BlockWriteExpectsItsLength)
{
    const std::vector<std::uint8_t> piece(4, 0xAB);
    ex.BeginBlockWrite(96, piece);
    EXPECT_EQ(ex.BlockToSend()[3], 0xAB);
    EXPECT_EQ(ex.BlockToSend()[4], 0);
    ex.OnPack(MemoryReply(96, 32, 0, {}));
    EXPECT_FALSE(ex.WaitReply(0ms));
    ex.OnPack(MemoryReply(96, 4, 0, {}));
    EXPECT_TRUE(ex.WaitReply(0ms));
}

} // namespace
