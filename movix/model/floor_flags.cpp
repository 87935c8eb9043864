#include "movix/model/floor_flags.h"

bool CFloorFlags::HasCall(int floor) const noexcept
{
    return floor >= 0 && floor < kBitmapFloors && (m_Bitmap[static_cast<std::size_t>(floor / 6)] >> (floor % 6)) & 1;
}

bool CFloorFlags::HasOrder(int floor) const noexcept
{
    return floor >= 0 && floor < kBitmapFloors &&
        (m_Bitmap[static_cast<std::size_t>(4 + floor / 6)] >> (floor % 6)) & 1;
}
