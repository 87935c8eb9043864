#pragma once

// The fixed-size values and queues of the voice link: no allocation per datagram or block.

#include "platform/wait_queue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace pocketa::voice {

template <std::uint32_t Capacity> struct FixedBytes {
    static constexpr std::uint32_t kCapacity = Capacity;
    std::uint32_t length = 0;
    std::array<std::uint8_t, Capacity> data{};

    FixedBytes() = default;
    // Longer input is clipped to the capacity.
    FixedBytes(std::uint32_t len, const std::uint8_t* bytes) : length(std::min(len, Capacity))
    {
        if (length > 0)
            std::memcpy(data.data(), bytes, length);
    }
    bool operator==(const FixedBytes&) const = default;
};

using AudioBlock = FixedBytes<2048>;
using VoicePacket = FixedBytes<97>;

// Fixed rings: a push onto a full one replaces the newest item; Pop waits for an item.
using AudioBlockRing = platform::WaitQueue<AudioBlock, 4>;
using VoicePacketQueue = platform::WaitQueue<VoicePacket, 40>;

} // namespace pocketa::voice
