// The voice datagrams' G.723.1 slots: any 24 bytes decode into one 240-sample frame or into
// silence and a refusal, and take no more bytes than the frame's header names.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "remote/voice/g7231_codec.h"

#include <algorithm>
#include <array>

using namespace pocketa::voice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static G7231Codec codec;
    static const bool open = codec.Reset();
    FUZZ_CHECK(open);
    fuzz::FuzzInput in(data, size);
    for (int frames = 0; frames < 16 && !in.Empty(); ++frames) {
        const auto slot = in.Take(kSlotBytes);
        FUZZ_CHECK(FrameSizeOf(slot[0]) <= static_cast<std::size_t>(kSlotBytes));
        std::array<std::int16_t, kFrameSamples + 8> samples{};
        samples.back() = 0x5A5A;
        const bool decoded = codec.Decode(slot, samples.data());
        FUZZ_CHECK(samples.back() == 0x5A5A);
        if (!decoded)
            FUZZ_CHECK(
                std::all_of(samples.begin(), samples.begin() + kFrameSamples, [](std::int16_t s) { return s == 0; }));
    }
    return 0;
}
