#include "core/bus/monitor_state.h"

#include "core/bus/lift_main_state.h"

#include <algorithm>

bool IsIdentified(const CDev& device) noexcept { return bus::IsIdentified(device.m_Type, device.m_SubType); }

void ResetState(CDev& device) noexcept
{
    device.m_Type = 0;
    device.m_SubType = 0;
    device.m_Flags = 0;
    device.m_States[1].Clear();
}

CPult* FindSubnetByNumber(int number, const std::vector<std::unique_ptr<CPult>>& subnets) noexcept
{
    return FindByNumber(number, subnets);
}

int StateBitPriority(int flag) noexcept
{
    switch (flag) {
    case 4:
        return 2;
    case 7:
        return 4;
    case 9:
        return 9;
    case 11:
        return 8;
    case 12:
        return 7;
    case 13:
        return 6;
    case 14:
        return 10;
    case 15:
        return 3;
    case 16:
        return 5;
    case 35:
        return 1;
    default:
        return 0;
    }
}

int TopAlarm(const CDevState& state) noexcept
{
    int top = 0;
    for (int flag = 0; flag <= 35; ++flag)
        if (state.Test(flag))
            top = std::max(top, StateBitPriority(flag));
    return top;
}
