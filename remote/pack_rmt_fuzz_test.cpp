// Hostile datagrams for the receive path: whatever a peer sends, decoding, header parsing and
// reading records, data and acks stay inside the packet. The generator makes datagrams that
// pass the CRC (enciphered with the right key) with header fields that do not fit, so the
// bounds checks, not the CRC, must catch them. Run under the sanitizer build this is the
// bounds check of the remote wire code. The files in fuzz_corpus/ are replayed as well.

#include "core/crypto/crc16.h"
#include "remote/pack_rmt.h"
#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace rmt_test;
using Bytes = std::vector<std::uint8_t>;

// Reads everything the packet offers and checks it lies inside L.
void ReadAll(CPackRmt& p)
{
    if (!p.IsValid())
        return;
    ASSERT_GE(p.Length(), 4);
    ASSERT_LE(p.Length(), CPackRmt::kMaxLength);
    const auto data = p.Data();
    const auto acks = p.Acks();
    ASSERT_LE(5 + data.size() + acks.size(), static_cast<std::size_t>(std::max(p.Length(), 5)));
    std::uint8_t out[CPackRmt::kBufferSize];
    int n = 0;
    p.GetData(out, n, sizeof out);
    ASSERT_EQ(n, static_cast<int>(data.size()));
    p.Rewind();
    CPack pack;
    int records = 0;
    while (p.NextPack(pack)) {
        ASSERT_GE(pack.Length(), 5);
        ASSERT_LE(pack.Length(), 58);
        ASSERT_LE(p.Cursor(), p.Length() - p.AckCount());
        ASSERT_LT(++records, 60);
    }
}

class HostileDatagrams {
public:
    explicit HostileDatagrams(std::uint32_t seed) : m_Rng(seed) { }

    // Clear text with a valid CRC over whatever L claims, enciphered with `key`.
    Bytes ValidCrc(const CIdeaKey& key)
    {
        std::array<std::uint8_t, CPackRmt::kBufferSize> clear{};
        for (auto& b : clear)
            b = Byte();
        const int l = Uniform(0, 255);
        clear[0] = static_cast<std::uint8_t>(l);
        clear[3] = static_cast<std::uint8_t>(Uniform(0, 4));
        if (Uniform(0, 1))
            clear[4] = 0; // command 0: records
        // Records with length bytes that claim too much, or too little.
        for (int at = 5; at + 5 < l && at + 5 < CPackRmt::kBufferSize; at += Uniform(5, 64)) {
            clear[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(Uniform(0, 15));
            clear[static_cast<std::size_t>(at) + 4] = static_cast<std::uint8_t>(Uniform(0, 70));
        }
        const int crcAt = std::min(l, CPackRmt::kBufferSize - 2);
        const std::uint16_t crc = Crc16(std::span<const std::uint8_t>(clear.data(), static_cast<std::size_t>(crcAt)));
        clear[static_cast<std::size_t>(crcAt)] = static_cast<std::uint8_t>(crc);
        clear[static_cast<std::size_t>(crcAt) + 1] = static_cast<std::uint8_t>(crc >> 8);
        const int blocks = Uniform(0, 33);
        Bytes wire(static_cast<std::size_t>(blocks) * 8 + static_cast<std::size_t>(Uniform(0, 3)));
        key.Encrypt(clear.data(), wire.data(), std::min(blocks, 32));
        return wire;
    }

    Bytes Random()
    {
        Bytes b(static_cast<std::size_t>(Uniform(0, 300)));
        for (auto& x : b)
            x = Byte();
        return b;
    }

private:
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_Rng); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Uniform(0, 255)); }
    std::mt19937 m_Rng;
};

TEST(PackRmtFuzz, HostileDatagramsStayInBounds)
{
    const CIdeaKey key = KeyOf("user", "pass");
    const std::uint32_t seed = 4711;
    HostileDatagrams gen(seed);
    int valid = 0;
    for (int i = 0; i < 20000; ++i) {
        const Bytes wire = (i % 4 == 0) ? gen.Random() : gen.ValidCrc(key);
        CPackRmt p;
        const bool ok = p.Decode(wire.data(), static_cast<int>(wire.size()), key);
        valid += ok ? 1 : 0;
        SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i));
        ReadAll(p);
        if (HasFailure())
            return;
    }
    // The generator does reach the paths behind the checks.
    EXPECT_GT(valid, 100);
}

TEST(PackRmtFuzz, CorpusReplay)
{
    const CIdeaKey key = KeyOf("user", "pass");
    const std::filesystem::path dir = std::filesystem::path(ZORV_REMOTE_CORPUS);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes wire((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        CPackRmt p;
        p.Decode(wire.data(), static_cast<int>(wire.size()), key);
        ReadAll(p);
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace
