#pragma once

// Calls, orders and their permissions per floor of one lift.

#include <array>
#include <cstdint>
#include <string>

class CFloorFlags {
public:
    // Floors the call/order bitmap covers (six per byte) and floors the masks cover.
    static constexpr int kBitmapFloors = 24;
    static constexpr int kMaskFloors = 32;

    // Floor index f (0 = lowest): a registered landing call / car order; false from 24 up.
    bool HasCall(int floor) const noexcept;
    bool HasOrder(int floor) const noexcept;

    std::array<std::uint8_t, 8> m_Bitmap{}; // the car's floor marks: calls 0-3, orders 4-7
    std::uint32_t m_CallsUp = 0xFFFFFFFFu;
    std::uint32_t m_CallsDown = 0xFFFFFFFFu;
    std::uint32_t m_Orders = 0xFFFFFFFFu;
    std::array<std::string, kMaskFloors> m_RowTails;
    std::array<std::string, kMaskFloors> m_RowKeys;

    bool operator==(const CFloorFlags&) const = default;
};
