#include "movix/model/floor_flags.h"

#include <algorithm>

bool CFloorFlags::Update(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, 8> next{};
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), next.size()), next.begin());
    const bool changed = next != m_Bitmap;
    m_Bitmap = next;
    return changed;
}

bool CFloorFlags::Reset() { return Update({}); }

bool CFloorFlags::HasCall(int floor) const noexcept
{
    return floor >= 0 && floor < kBitmapFloors && (m_Bitmap[static_cast<std::size_t>(floor / 6)] >> (floor % 6)) & 1;
}

bool CFloorFlags::HasOrder(int floor) const noexcept
{
    return floor >= 0 && floor < kBitmapFloors &&
        (m_Bitmap[static_cast<std::size_t>(4 + floor / 6)] >> (floor % 6)) & 1;
}
