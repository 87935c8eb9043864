#include "core/bus/self_test_pack.h"

#include "core/bus/device_tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class FrameRecorder : public CDisp {
public:
    void SendPack(CPult*, CPackFrame* frame) override
    {
        frames.emplace_back(frame->Bytes().begin(), frame->Bytes().end());
    }
    std::vector<Bytes> frames;
};

// The unit at N=1, U=5, S=7, A=3 seen from the line server's own address (255, 15).
struct Unit {
    FrameRecorder root;
    CDev* device = AddDesktopDevice(root, 1, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
};

TEST(SelfTestPack, RequestsAsTheUnitExpectsThem)
{
    struct Row {
        const char* name;
        int op;
        Bytes data;
        Bytes frame;
    };
    const Row rows[] = {
        {"availability", 63, {}, {0x00, 0x0D, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x20, 0x32, 0x3F, 0x00, 0x00, 0x00}},
        {"read values", 8, {}, {0x00, 0x0D, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x20, 0x32, 0x08, 0x00, 0x00, 0x00}},
        {"measure", 8, {1}, {0x00, 0x0D, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x20, 0x32, 0x08, 0x04, 0x00, 0x00}},
        {"two data bytes",
         8,
         {0xFF, 0x81},
         {0x00, 0x0D, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x20, 0x32, 0x08, 0x3C, 0x1F, 0x20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Unit unit;
        ASSERT_NE(unit.device, nullptr);
        ASSERT_TRUE(unit.device->SendSelfTest(8, row.op, row.data));
        ASSERT_TRUE(unit.device->Flush());
        ASSERT_EQ(unit.root.frames.size(), 1u);
        EXPECT_EQ(unit.root.frames[0], row.frame);
    }
}

TEST(SelfTestPack, MoreThanTwoDataBytesAreRefused)
{
    Unit unit;
    const Bytes three{1, 2, 3};
    EXPECT_FALSE(unit.device->SendSelfTest(8, 8, three));
    EXPECT_FALSE(unit.device->Flush());
    CPack pack;
    EXPECT_FALSE(BuildSelfTestPack(pack, 5, 7, 255, 15, 3, 256));
    EXPECT_EQ(pack.Length(), 0);
}

TEST(SelfTestPack, ValuesReplyUnpacksIntoItsBytes)
{
    // op 8, criterion 40, measured 75, average 70, attempts left 3, then zeros to 33 bytes.
    Bytes payload(33, 0);
    payload[0] = 8;
    payload[1] = 40;
    payload[2] = 75;
    payload[3] = 70;
    payload[4] = 3;
    payload[32] = 0xA5;
    std::uint8_t area[kSextetArea];
    ASSERT_EQ(PackSextets(payload, area), 44);
    EXPECT_EQ(Bytes(area, area + 8), (Bytes{0x08, 0x20, 0x32, 0x12, 0x06, 0x0D, 0x00, 0x00}));

    CPack reply;
    ASSERT_TRUE(reply.BuildCommand(63, 15, 5, 7, 3, PackCommand::DeviceReply, kSelfTestSubCommand,
                                   std::span<const std::uint8_t>(area, 44), 0));
    ASSERT_EQ(reply.Length(), 54);
    std::uint8_t bytes[33];
    EXPECT_EQ(reply.GetPayloadBytes(bytes), 33);
    EXPECT_EQ(Bytes(bytes, bytes + 33), payload);

    // A buffer shorter than the reply takes whole groups only; the rest stays cleared.
    std::uint8_t small[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(reply.GetPayloadBytes(small), 3);
    EXPECT_EQ(Bytes(small, small + 5), (Bytes{8, 40, 75, 0, 0}));
}

TEST(SelfTestPack, SextetBlocksAtTheirLimits)
{
    std::uint8_t area[kSextetArea];
    const Bytes fits(39, 0x5A);
    EXPECT_EQ(PackSextets(fits, area), 52);
    const Bytes tooMany(42, 0x5A);
    EXPECT_EQ(PackSextets(tooMany, area), -1);
    const Bytes one{0xC3};
    EXPECT_EQ(PackSextets(one, area), 4);
    EXPECT_EQ(Bytes(area, area + 4), (Bytes{0x03, 0x03, 0x00, 0x00}));

    // A short pack: no data, or an incomplete group, gives no bytes.
    std::uint8_t buffer[6] = {1, 1, 1, 1, 1, 1};
    const Bytes partial{0x08, 0x20, 0x32};
    EXPECT_EQ(UnpackSextetBlock(partial, 3, buffer), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(6, 0));
    CPack empty;
    EXPECT_EQ(empty.GetPayloadBytes(buffer), 0);
}

} // namespace
