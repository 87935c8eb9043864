#include "remote/voice/g7231_codec.h"

#include "remote/voice/testsupport/voice_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace pocketa::voice;
using namespace pocketa::voice::test;

namespace {

// Encodes and decodes a signal frame by frame; the decoded signal.
std::vector<std::int16_t> RoundTrip(G7231Codec& codec, const std::vector<std::int16_t>& in)
{
    std::vector<std::int16_t> out(in.size());
    for (std::size_t at = 0; at + kFrameSamples <= in.size(); at += kFrameSamples) {
        std::uint8_t slot[kSlotBytes];
        EXPECT_TRUE(codec.Encode(in.data() + at, slot));
        EXPECT_EQ(slot[0] & 3, 0) << "6.3 kbit/s frames only";
        EXPECT_TRUE(codec.Decode(slot, out.data() + at));
    }
    return out;
}

std::vector<std::int16_t> SpeechFixture()
{
    std::ifstream in(ZORV_VOICE_FIXTURES "/speech_8k.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

} // namespace

TEST(G7231Codec, FrameSizesFollowTheHeaderBits)
{
    EXPECT_EQ(FrameSizeOf(0xd4), 24u);
    EXPECT_EQ(FrameSizeOf(0x01), 20u);
    EXPECT_EQ(FrameSizeOf(0x02), 4u);
    EXPECT_EQ(FrameSizeOf(0x03), 1u);
}

TEST(G7231Codec, ToneKeepsItsEnergy)
{
    G7231Codec codec;
    ASSERT_TRUE(codec.IsOpen());
    const auto in = Tone(8000, 440, 8000);
    const auto out = RoundTrip(codec, in);
    // Leave out the coder's start-up.
    const std::span<const std::int16_t> tailIn(in.begin() + 960, in.end());
    const std::span<const std::int16_t> tailOut(out.begin() + 960, out.end());
    EXPECT_NEAR(Db(Rms(tailOut), Rms(tailIn)), 0.0, 3.0);
    EXPECT_EQ(codec.LastDecodedRate(), G7231Codec::Rate::High6300);
}

TEST(G7231Codec, SpeechKeepsItsEnvelope)
{
    const auto in = SpeechFixture();
    ASSERT_GT(in.size(), 8000u);
    G7231Codec codec;
    const auto out = RoundTrip(codec, in);
    EXPECT_NEAR(Db(Rms(out), Rms(in)), 0.0, 4.0);
    // Energy per 120 ms block follows the input's (loud blocks stay loud, pauses stay quiet).
    std::vector<double> a, b;
    for (std::size_t at = 0; at + 960 <= in.size(); at += 960) {
        a.push_back(Rms(std::span(in).subspan(at, 960)));
        b.push_back(Rms(std::span(out).subspan(at, 960)));
    }
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= a.size();
    mb /= b.size();
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    EXPECT_GT(sab / std::sqrt(saa * sbb), 0.9);
}

TEST(G7231Codec, OtherRatesTakeOnlyTheirOwnBytes)
{
    G7231Codec codec;
    std::int16_t out[kFrameSamples];
    // A 5.3 kbit/s frame fills 20 bytes of its slot; the 4 zero bytes after it are not a frame.
    std::uint8_t low[kSlotBytes] = {0x01, 0x52, 0x13, 0x77, 0x10, 0x22, 0x31, 0x44, 0x05, 0x16,
                                    0x27, 0x38, 0x49, 0x5a, 0x6b, 0x7c, 0x0d, 0x1e, 0x2f, 0x30};
    EXPECT_TRUE(codec.Decode(low, out));
    EXPECT_EQ(codec.LastDecodedRate(), G7231Codec::Rate::Low5300);
    const std::uint8_t sid[kSlotBytes] = {0x02, 0x10, 0x20, 0x30};
    EXPECT_TRUE(codec.Decode(sid, out));
    EXPECT_EQ(codec.LastDecodedRate(), G7231Codec::Rate::Sid);
    const std::uint8_t none[kSlotBytes] = {0x03};
    EXPECT_TRUE(codec.Decode(none, out));
    EXPECT_EQ(codec.LastDecodedRate(), G7231Codec::Rate::Untransmitted);
    // A slot shorter than its header's frame is refused and gives silence.
    EXPECT_FALSE(codec.Decode(std::span<const std::uint8_t>(low, 10), out));
    EXPECT_EQ(Rms(out), 0.0);
}
