// Parameter words and NVRAM words: the sextets of a write decode to the value written, every
// reply's sextets decode to some value whose write gives them back (the ignored bits aside),
// and the word table keeps only numbers 0..63.

#include "core/bus/nvram_sextets.h"
#include "core/bus/pack.h"
#include "core/bus/parameter_sextets.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "kvintor/link/parameter_words.h"

#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    ParameterWords words;
    while (!in.Empty()) {
        const int n = static_cast<std::int8_t>(in.Byte());
        const std::uint8_t s1 = in.Byte() & 0x3F, s2 = in.Byte() & 0x3F, s3 = in.Byte() & 0x3F;
        const std::uint16_t v = ParameterWordValue(s1, s2, s3);
        const auto again = ParameterWordSextets(n, v);
        FUZZ_CHECK(again[0] == (n & 0x3F));
        FUZZ_CHECK(again[1] == s1 && again[2] == s2 && (again[3] & 0x3C) == (s3 & 0x3C));
        FUZZ_CHECK(ParameterWordValue(again[1], again[2], again[3]) == v);
        FUZZ_CHECK(words.Set(n, v) == (n >= 0 && n < ParameterWords::kCount));
        std::uint16_t got = 0;
        FUZZ_CHECK(words.Get(n, got) == (n >= 0 && n < ParameterWords::kCount));
        if (n >= 0 && n < ParameterWords::kCount)
            FUZZ_CHECK(got == v);
        // NVRAM word replies and byte-write confirmations read back as written.
        const int word = n & 0x7F;
        const int address = (n & 0x7F) | ((s1 & 0x0F) << 7);
        const std::pair<std::array<std::uint8_t, 4>, std::uint8_t> replies[] = {
            {WordReadSextets(word, v), 1}, {ByteWriteSextets(address, v & 0xFF), 0}};
        for (const auto& [sextets, kind] : replies) {
            CPack reply;
            FUZZ_CHECK(reply.BuildCommand(63, 15, 5, 7, 3, PackCommand::DeviceReply, 15, sextets, 0));
            int gotAddress = -1;
            std::uint16_t gotValue = 0;
            std::uint8_t gotKind = 255;
            FUZZ_CHECK(reply.GetWordReply(gotAddress, gotValue, gotKind));
            FUZZ_CHECK(gotKind == kind);
            FUZZ_CHECK(gotAddress == (kind == 1 ? word : address));
            FUZZ_CHECK(gotValue == (kind == 1 ? v : (v & 0xFF)));
        }
    }
    return 0;
}
