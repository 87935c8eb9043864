#include "remote/voice/g7231_codec.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace pocketa::voice {

std::size_t FrameSizeOf(std::uint8_t firstByte) noexcept
{
    static constexpr std::size_t kSizes[4] = {24, 20, 4, 1};
    return kSizes[firstByte & 3];
}

G7231Codec::G7231Codec() { Reset(); }

G7231Codec::~G7231Codec() { Close(); }

void G7231Codec::Close()
{
    avcodec_free_context(&m_Encoder);
    avcodec_free_context(&m_Decoder);
    av_frame_free(&m_EncFrame);
    av_packet_free(&m_EncPacket);
    av_frame_free(&m_DecFrame);
    av_packet_free(&m_DecPacket);
}

bool G7231Codec::Reset()
{
    Close();
    m_LastRate = Rate::None;
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_G723_1);
    const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_G723_1);
    if (!enc || !dec)
        return false;
    m_Encoder = avcodec_alloc_context3(enc);
    m_Decoder = avcodec_alloc_context3(dec);
    m_EncFrame = av_frame_alloc();
    m_EncPacket = av_packet_alloc();
    m_DecFrame = av_frame_alloc();
    m_DecPacket = av_packet_alloc();
    if (!m_Encoder || !m_Decoder || !m_EncFrame || !m_EncPacket || !m_DecFrame || !m_DecPacket) {
        Close();
        return false;
    }
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    m_Encoder->sample_rate = 8000;
    m_Encoder->bit_rate = 6300;
    m_Encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&m_Encoder->ch_layout, &mono);
    m_Decoder->sample_rate = 8000;
    av_channel_layout_copy(&m_Decoder->ch_layout, &mono);
    if (avcodec_open2(m_Encoder, enc, nullptr) < 0 || avcodec_open2(m_Decoder, dec, nullptr) < 0) {
        Close();
        return false;
    }
    return true;
}

bool G7231Codec::Encode(const std::int16_t* samples, std::uint8_t* slot)
{
    std::memset(slot, 0, kSlotBytes);
    if (!m_Encoder)
        return false;
    av_frame_unref(m_EncFrame);
    m_EncFrame->nb_samples = kFrameSamples;
    m_EncFrame->format = AV_SAMPLE_FMT_S16;
    m_EncFrame->sample_rate = 8000;
    av_channel_layout_copy(&m_EncFrame->ch_layout, &m_Encoder->ch_layout);
    if (av_frame_get_buffer(m_EncFrame, 0) < 0)
        return false;
    std::memcpy(m_EncFrame->data[0], samples, kFrameSamples * sizeof(std::int16_t));
    if (avcodec_send_frame(m_Encoder, m_EncFrame) < 0)
        return false;
    const int rc = avcodec_receive_packet(m_Encoder, m_EncPacket);
    if (rc < 0)
        return false;
    std::memcpy(slot, m_EncPacket->data, std::min<int>(m_EncPacket->size, kSlotBytes));
    av_packet_unref(m_EncPacket);
    return true;
}

bool G7231Codec::Decode(std::span<const std::uint8_t> slot, std::int16_t* samples)
{
    std::fill(samples, samples + kFrameSamples, std::int16_t{0});
    if (!m_Decoder || slot.empty())
        return false;
    const std::size_t size = FrameSizeOf(slot[0]);
    if (size > slot.size())
        return false;
    // The decoder keeps no reference to the bytes it is given once it returns the frame.
    std::uint8_t bytes[kSlotBytes + AV_INPUT_BUFFER_PADDING_SIZE] = {};
    std::memcpy(bytes, slot.data(), size);
    av_packet_unref(m_DecPacket);
    m_DecPacket->data = bytes;
    m_DecPacket->size = static_cast<int>(size);
    const int sent = avcodec_send_packet(m_Decoder, m_DecPacket);
    m_DecPacket->data = nullptr;
    m_DecPacket->size = 0;
    if (sent < 0)
        return false;
    if (avcodec_receive_frame(m_Decoder, m_DecFrame) < 0)
        return false;
    const int n = std::min(m_DecFrame->nb_samples, kFrameSamples);
    std::memcpy(samples, m_DecFrame->data[0], n * sizeof(std::int16_t));
    av_frame_unref(m_DecFrame);
    static constexpr Rate kRates[4] = {Rate::High6300, Rate::Low5300, Rate::Sid, Rate::Untransmitted};
    m_LastRate = kRates[slot[0] & 3];
    return true;
}

} // namespace pocketa::voice
