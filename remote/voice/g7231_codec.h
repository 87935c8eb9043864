#pragma once

// G.723.1 on libavcodec: one 240-sample frame at a time. The encoder runs at 6.3 kbit/s
// (libavcodec has no 5.3 kbit/s encoder); the decoder takes 6.3 and 5.3 kbit/s speech frames,
// comfort-noise (SID) frames and untransmitted frames, each fed by the size its header names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace pocketa::voice {

inline constexpr int kFrameSamples = 240;
inline constexpr int kSlotBytes = 24;

// Bytes of a frame by the low two bits of its first byte: 6.3 kbit/s, 5.3 kbit/s, SID,
// untransmitted.
std::size_t FrameSizeOf(std::uint8_t firstByte) noexcept;

class G7231Codec {
public:
    enum class Rate { None, High6300, Low5300, Sid, Untransmitted };

    G7231Codec();
    ~G7231Codec();
    G7231Codec(const G7231Codec&) = delete;
    G7231Codec& operator=(const G7231Codec&) = delete;

    // Fresh encoder and decoder states (libavcodec has no flush for them: both are re-made).
    // False when libavcodec cannot open them.
    bool Reset();
    bool IsOpen() const noexcept { return m_Encoder && m_Decoder; }

    // One frame of 240 samples into a 24-byte slot; false on a coder failure (the slot is
    // zeroed then).
    bool Encode(const std::int16_t* samples, std::uint8_t* slot);
    // One frame from a slot of up to 24 bytes into 240 samples; the frame's own header says how
    // many of the bytes it takes. A frame the decoder refuses gives silence and false.
    bool Decode(std::span<const std::uint8_t> slot, std::int16_t* samples);

    Rate LastDecodedRate() const noexcept { return m_LastRate; }

private:
    void Close();

    AVCodecContext* m_Encoder = nullptr;
    AVCodecContext* m_Decoder = nullptr;
    // Separate buffers for each direction: encoding and decoding run on different threads.
    AVFrame* m_EncFrame = nullptr;
    AVPacket* m_EncPacket = nullptr;
    AVFrame* m_DecFrame = nullptr;
    AVPacket* m_DecPacket = nullptr;
    Rate m_LastRate = Rate::None;
};

} // namespace pocketa::voice
