// The remote driver's datagrams: whatever a peer sends, decoding, the header and reading the
// records, data and acknowledgements stay inside the packet. An input starting with an odd
// byte is clear text that gets a right check sum and is enciphered with the link key, so the
// bounds checks behind the check sum are reached too, and its records are read as the layout
// says: from byte 5 while the cursor is short of E - 2 (E = L - acks), h = byte & 0x0F, R =
// the byte h on, taken while cursor + h + R <= E and 6 <= R <= 59, the pack the R - 1 bytes
// after it, the subnet bytes 1-2 (low first).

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
    int records = 0;
    for (; p.NextPack(pack); ++records) {
        FUZZ_CHECK(pack.Length() >= 5 && pack.Length() <= 58);
        FUZZ_CHECK(p.Cursor() <= p.Length() - p.AckCount());
        FUZZ_CHECK(records < 60);
    }
    if (!enciphered)
        return 0;
    // The clear text as sent: its records from its own bytes.
    std::array<std::uint8_t, CPackRmt::kBufferSize> clear{};
    std::copy_n(rest.begin(), std::min(rest.size(), clear.size()), clear.begin());
    const int end = clear[0] - (clear[2] & 0x0F);
    int expected = 0;
    if (clear[3] == CPackRmt::kTypeData && clear[4] == 0) {
        p.Rewind();
        for (int at = CPackRmt::kHeaderSize; at < end - 2;) {
            const int h = clear[static_cast<std::size_t>(at)] & 0x0F;
            if (at + h >= end)
                break;
            const int r = clear[static_cast<std::size_t>(at + h)];
            if (at + h + r > end || r < 6 || r > 59)
                break;
            FUZZ_CHECK(p.NextPack(pack));
            const auto want =
                std::span(clear).subspan(static_cast<std::size_t>(at + h + 1), static_cast<std::size_t>(r - 1));
            FUZZ_CHECK(std::ranges::equal(pack.Bytes(), want));
            FUZZ_CHECK(pack.m_Channel ==
                       (clear[static_cast<std::size_t>(at + 1)] | clear[static_cast<std::size_t>(at + 2)] << 8));
            ++expected;
            at += h + r;
        }
    }
    FUZZ_CHECK(records == expected);
    return 0;
}
