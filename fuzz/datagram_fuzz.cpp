// The remote driver's datagrams: whatever a peer sends, decoding, the header and reading the
// records, data and acknowledgements stay inside the packet. An input starting with an odd
// byte is clear text that gets a right check sum and is enciphered with the link key, so the
// bounds checks behind the check sum are reached too.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/rmt_fuzz.h"
#include "remote/pack_rmt.h"
#include "remote/testsupport/rmt_test_support.h"

#include <algorithm>
#include <array>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const CIdeaKey key = rmt_test::KeyOf("user", "pass");
    fuzz::FuzzInput in(data, size);
    const bool enciphered = (in.Byte() & 1) != 0;
    const auto rest = in.Rest();
    std::vector<std::uint8_t> wire(rest.begin(), rest.end());
    if (enciphered)
        wire = fuzz::EncipheredWithCheck(rest, key);
    CPackRmt p;
    if (!p.Decode(wire.data(), static_cast<int>(wire.size()), key) || !p.IsValid())
        return 0;
    FUZZ_CHECK(p.Length() >= 4 && p.Length() <= CPackRmt::kMaxLength);
    const auto bytes = p.Data();
    const auto acks = p.Acks();
    FUZZ_CHECK(5 + bytes.size() + acks.size() <= static_cast<std::size_t>(std::max(p.Length(), 5)));
    std::uint8_t out[CPackRmt::kBufferSize];
    int n = 0;
    p.GetData(out, n, sizeof out);
    FUZZ_CHECK(n == static_cast<int>(bytes.size()));
    p.Rewind();
    CPack pack;
    for (int records = 0; p.NextPack(pack); ++records) {
        FUZZ_CHECK(pack.Length() >= 5 && pack.Length() <= 58);
        FUZZ_CHECK(p.Cursor() <= p.Length() - p.AckCount());
        FUZZ_CHECK(records < 60);
    }
    return 0;
}
