#pragma once

// The fixed-size values and queues of the voice link: no allocation per datagram or block.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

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

// A ring of N items. A push onto a full ring replaces the newest item; Pop waits for an item.
template <typename T, std::uint32_t N> class FixedRing {
public:
    static constexpr std::uint32_t kSize = N;

    void Push(const T& item)
    {
        {
            std::lock_guard lock(m_Mutex);
            if (m_Free > 0) {
                m_Slots[m_Write] = item;
                m_Write = (m_Write + 1) % N;
                --m_Free;
            } else {
                m_Slots[(m_Write + N - 1) % N] = item;
            }
        }
        m_Data.notify_one();
    }

    bool Pop(T& out)
    {
        std::unique_lock lock(m_Mutex);
        m_Data.wait(lock, [this] { return m_Free < N; });
        out = m_Slots[m_Read];
        m_Read = (m_Read + 1) % N;
        ++m_Free;
        return true;
    }

    void Reset()
    {
        std::lock_guard lock(m_Mutex);
        m_Read = 0;
        m_Write = 0;
        m_Free = N;
    }

    std::uint32_t Count() const
    {
        std::lock_guard lock(m_Mutex);
        return N - m_Free;
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Data;
    std::array<T, N> m_Slots{};
    std::uint32_t m_Free = N;
    std::uint32_t m_Read = 0;
    std::uint32_t m_Write = 0;
};

using AudioBlockRing = FixedRing<AudioBlock, 4>;
using VoicePacketQueue = FixedRing<VoicePacket, 40>;

} // namespace pocketa::voice
