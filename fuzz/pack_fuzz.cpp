// Packs: any bytes parse or are refused; a parsed pack keeps its bytes, and decoding them again
// gives the same fields.

#include "core/bus/pack.h"
#include "fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    CPack pack;
    if (!pack.Parse(bytes)) {
        FUZZ_CHECK(size >= 64);
        FUZZ_CHECK(pack == CPack{});
        return 0;
    }
    FUZZ_CHECK(static_cast<std::size_t>(pack.Length()) == size);
    FUZZ_CHECK(std::equal(pack.Bytes().begin(), pack.Bytes().end(), bytes.begin(), bytes.end()));
    CPack again;
    FUZZ_CHECK(again.Parse(pack.Bytes()));
    FUZZ_CHECK(again == pack);
    return 0;
}
