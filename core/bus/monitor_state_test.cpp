#include "core/bus/monitor_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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
    device.m_States[0].m_Count = 4;
    device.m_States[0].m_Flags[0] = 0x3F;
    device.m_States[1].m_Count = 4;
    ResetState(device);
    EXPECT_EQ(device.m_Type, 0);
    EXPECT_EQ(device.m_SubType, 0);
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
