#include "core/bus/monitor_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> BytesOf(const CPack& pack) { return {pack.Bytes().begin(), pack.Bytes().end()}; }

TEST(Subscription, PackForDeviceThreeOfSlotFiveSeven)
{
    const CPack pack = BuildSubscription(5, 7, 255, 15, 3, 60, 10, {});
    EXPECT_EQ(BytesOf(pack),
              (std::vector<int>{0x3F, 0x3F, 0x01, 0x17, 0x00, 0x2E, 0x02, 0x3F, 0x3F, 0x03, 0x00, 0x00, 0x3A}));
}

TEST(Subscription, PeriodCodes)
{
    const struct {
        int period;
        int code;
    } rows[] = {{0, 0}, {1, 1}, {20, 1}, {21, 2}, {60, 3}, {240, 12}, {300, 15}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.period);
        EXPECT_EQ(SubscriptionPeriodCode(row.period), row.code);
        EXPECT_EQ(BuildSubscription(5, 3, 255, 15, 1, row.period, 10, {}).Bytes()[9], row.code);
    }
}

TEST(Subscription, DataRoundsUpToGroupsOfFour)
{
    const std::uint8_t data[8] = {2, 0, 0, 0, 7, 0, 0, 0};
    const CPack one = BuildSubscription(5, 3, 255, 15, 1, 60, 10, std::span(data, 4));
    EXPECT_EQ(one.Length(), 17);
    EXPECT_EQ(one.Bytes()[10], 1);
    const CPack two = BuildSubscription(5, 3, 255, 15, 1, 60, 10, std::span(data, 5));
    EXPECT_EQ(two.Length(), 21);
    EXPECT_EQ(two.Bytes()[10], 2);
    EXPECT_EQ(two.Bytes()[17], 7);
}

TEST(Subscription, WideSubCommandSetsBitOfAddressByte)
{
    const CPack pack = BuildSubscription(5, 3, 255, 15, 1, 60, 17, {});
    EXPECT_EQ(pack.Bytes()[11], 0x20);
    EXPECT_EQ(pack.Bytes()[12], 0x11);
}

TEST(Subscription, AppendedToTheSlotFrameUnflushed)
{
    struct Root : CDisp {
        int sent = 0;
        void SendPack(CPult*, CPackFrame*) override { ++sent; }
    } root;
    CDev* device = AddDesktopDevice(root, 1, 5, 3, 1, 255, 15);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(SendSubscription(*device->m_Slot, 1, 60, 10, {}));
    EXPECT_EQ(root.sent, 0);
    EXPECT_EQ(device->m_Slot->m_Frame.Length(), 1 + 14);
    EXPECT_EQ(device->m_Slot->m_Frame.Kind(), 32);
    device->m_Slot->Flush();
    EXPECT_EQ(root.sent, 1);
}

TEST(Identification, OnlyStationKindsWithoutSubtypeArePending)
{
    const struct {
        int type;
        int subtype;
        bool identified;
    } rows[] = {{8, 0, false}, {7, 0, false}, {10, 0, false}, {8, 2, true}, {11, 0, true}, {0, 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        CDev device(1, nullptr, row.type);
        device.m_SubType = row.subtype;
        EXPECT_EQ(IsIdentified(device), row.identified);
    }
}

TEST(Identification, ResetKeepsTheLastReportedState)
{
    CDev device(4, nullptr, 11);
    device.m_SubType = 4;
    device.m_StateFormat = 2;
    device.m_IdentPending = false;
    device.m_States[0].m_Count = 4;
    device.m_States[0].m_Flags[0] = 0x3F;
    device.m_States[1].m_Count = 4;
    ResetState(device);
    EXPECT_EQ(device.m_Type, 0);
    EXPECT_EQ(device.m_SubType, 0);
    EXPECT_EQ(device.m_StateFormat, -1);
    EXPECT_TRUE(device.m_IdentPending);
    EXPECT_EQ(device.m_States[1].m_Count, 0);
    EXPECT_EQ(device.m_States[0].m_Flags[0], 0x3F);
    EXPECT_EQ(device.m_Number, 4);
}

TEST(Lookup, SubnetByNumber)
{
    std::vector<std::unique_ptr<CPult>> subnets;
    subnets.push_back(std::make_unique<CPult>(3));
    subnets.push_back(std::make_unique<CPult>(65541));
    EXPECT_EQ(FindSubnetByNumber(65541, subnets), subnets[1].get());
    EXPECT_EQ(FindSubnetByNumber(4, subnets), nullptr);
}

} // namespace
