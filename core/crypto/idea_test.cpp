#include "core/crypto/idea.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Block = std::array<std::uint8_t, 8>;
using Key = std::array<std::uint8_t, 16>;

constexpr Key kPublishedKey = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,
                               0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08};

TEST(Idea, PublishedVectorBothWays)
{
    CIdeaKey key;
    key.Set(kPublishedKey.data());
    const Block clear = {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    const Block expected = {0x11, 0xFB, 0xED, 0x2B, 0x01, 0x98, 0x6D, 0xE5};
    Block cipher{};
    key.Encrypt(clear.data(), cipher.data(), 1);
    EXPECT_EQ(cipher, expected);
    Block back{};
    key.Decrypt(cipher.data(), back.data(), 1);
    EXPECT_EQ(back, clear);
}

TEST(Idea, ScheduleOfPublishedKey)
{
    std::uint16_t sub[kIdeaSubKeys];
    IdeaExpandKey(kPublishedKey.data(), sub);
    const std::uint16_t expected[10] = {1, 2, 3, 4, 5, 6, 7, 8, 0x0400, 0x0600};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(sub[i], expected[i]) << i;
}

TEST(Idea, LinkKeySchedulesOfUserPass)
{
    // Link key of "user"/"pass" over the test base 00..0F.
    const Key link = {0x75, 0x72, 0x67, 0x71, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x7C, 0x6C, 0x7D, 0x7C};
    CIdeaKey key;
    key.Set(link.data());
    const std::uint16_t enc[12] = {0x7572, 0x6771, 0x0405, 0x0607, 0x0809, 0x0A0B,
                                   0x7C6C, 0x7D7C, 0xE208, 0x0A0C, 0x0E10, 0x1214};
    const std::uint16_t dec[12] = {0x6448, 0xFEBF, 0x7E3E, 0x3840, 0x6F8D, 0x8FAF,
                                   0x2B4B, 0x1EFF, 0x5F40, 0x09C6, 0x8EAE, 0x4CEE};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(key.EncryptionKeys()[static_cast<std::size_t>(i)], enc[i]) << i;
        EXPECT_EQ(key.DecryptionKeys()[static_cast<std::size_t>(i)], dec[i]) << i;
    }
}

TEST(Idea, MulInverseOfEveryWord)
{
    EXPECT_EQ(IdeaMulInverse(0), 0);
    EXPECT_EQ(IdeaMulInverse(1), 1);
    for (std::uint32_t x = 2; x <= 0xFFFF; ++x) {
        const std::uint32_t inv = IdeaMulInverse(static_cast<std::uint16_t>(x));
        ASSERT_EQ((x * inv) % 65537u, 1u) << x;
    }
}

TEST(Idea, EqualClearBlocksGiveEqualCipherBlocks)
{
    CIdeaKey key;
    key.Set(kPublishedKey.data());
    std::uint8_t clear[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t cipher[16];
    key.Encrypt(clear, cipher, 2);
    EXPECT_EQ(0, std::memcmp(cipher, cipher + 8, 8));
    EXPECT_NE(0, std::memcmp(cipher, clear, 8));
    // In place gives the same.
    key.Encrypt(clear, clear, 2);
    EXPECT_EQ(0, std::memcmp(cipher, clear, 16));
}

TEST(Idea, NewKeyIsZeroAndWipeClears)
{
    CIdeaKey key;
    for (auto w : key.EncryptionKeys())
        EXPECT_EQ(w, 0);
    key.Set(kPublishedKey.data());
    key.Wipe();
    for (auto w : key.DecryptionKeys())
        EXPECT_EQ(w, 0);
}

// libgcrypt as an independent oracle: random keys and blocks, both directions, runs of 1 to 70
// blocks (whole groups of interleaved blocks, of vector lanes, and the ones left over), by the
// key's own path and by the portable one. Some rounds use zero key bytes and zero words, where
// a factor stands for 65536.
TEST(Idea, MatchesLibgcryptOnRandomKeysAndBlocks)
{
    ASSERT_NE(gcry_check_version(nullptr), nullptr);
    std::mt19937 rng(20261216);
    for (int round = 0; round < 280; ++round) {
        const bool zeros = round % 4 == 3;
        Key k;
        for (auto& b : k)
            b = zeros && rng() % 2 == 0 ? 0 : static_cast<std::uint8_t>(rng());
        const int blocks = 1 + round % 70;
        std::vector<std::uint8_t> clear(static_cast<std::size_t>(8 * blocks));
        for (auto& b : clear)
            b = zeros && rng() % 2 == 0 ? 0 : static_cast<std::uint8_t>(rng());

        gcry_cipher_hd_t hd;
        ASSERT_EQ(gcry_cipher_open(&hd, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0), 0u);
        ASSERT_EQ(gcry_cipher_setkey(hd, k.data(), k.size()), 0u);
        std::vector<std::uint8_t> theirs(clear.size());
        ASSERT_EQ(gcry_cipher_encrypt(hd, theirs.data(), theirs.size(), clear.data(), clear.size()), 0u);

        CIdeaKey key;
        key.Set(k.data());
        std::vector<std::uint8_t> ours(clear.size());
        key.Encrypt(clear.data(), ours.data(), blocks);
        ASSERT_EQ(ours, theirs) << "round " << round;

        // Their decryption of our cipher text and ours of theirs.
        std::vector<std::uint8_t> back(clear.size());
        ASSERT_EQ(gcry_cipher_decrypt(hd, back.data(), back.size(), ours.data(), ours.size()), 0u);
        ASSERT_EQ(back, clear);
        key.Decrypt(theirs.data(), back.data(), blocks);
        ASSERT_EQ(back, clear);
        gcry_cipher_close(hd);

        std::vector<std::uint8_t> portable(clear.size());
        IdeaPortableRun(clear.data(), portable.data(), blocks, key.EncryptionKeys().data());
        ASSERT_EQ(portable, theirs) << "round " << round;
        IdeaPortableRun(theirs.data(), portable.data(), blocks, key.DecryptionKeys().data());
        ASSERT_EQ(portable, clear) << "round " << round;
    }
}

} // namespace
