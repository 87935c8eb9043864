#include "core/crypto/idea.h"

#include "platform/testsupport/stack_scan.h"

#include <gcrypt.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using platform::testing::Holds;
using platform::testing::LeaveOnStack;
using platform::testing::RunOnStack;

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

// --- Runs beyond 2^31 bytes, and what the cipher leaves on the stack ----------------------

// A range of `chunks` x `chunk` bytes of address space in which every chunk is the same
// `chunk` bytes of memory: a run over it touches little memory however long it is.
class AliasedRange {
public:
    AliasedRange(std::size_t chunk, std::size_t chunks) : m_Size(chunk * chunks)
    {
        m_Fd = memfd_create("zorv_idea_test", 0);
        if (m_Fd < 0 || ftruncate(m_Fd, static_cast<off_t>(chunk)) != 0)
            return;
        void* base = mmap(nullptr, m_Size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            return;
        m_Base = static_cast<std::uint8_t*>(base);
        for (std::size_t c = 0; c < chunks; ++c) {
            if (mmap(m_Base + c * chunk, chunk, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, m_Fd,
                     0) == MAP_FAILED) {
                munmap(m_Base, m_Size);
                m_Base = nullptr;
                return;
            }
        }
    }
    ~AliasedRange()
    {
        if (m_Base != nullptr)
            munmap(m_Base, m_Size);
        if (m_Fd >= 0)
            close(m_Fd);
    }
    AliasedRange(const AliasedRange&) = delete;
    AliasedRange& operator=(const AliasedRange&) = delete;

    std::uint8_t* Data() const noexcept { return m_Base; }
    std::uint8_t* Chunk() const noexcept { return m_Base; } // every chunk is this one

private:
    int m_Fd = -1;
    std::size_t m_Size;
    std::uint8_t* m_Base = nullptr;
};

// 2^28 + 16 blocks in one call: 8 x blocks no longer fits an int. Input and output are the
// same megabyte over and over, so every block of the output is the cipher of the same block
// of the input, as a run over that megabyte alone gives it.
TEST(Idea, ARunOfMoreThanTwoGigabytesInOneCall)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
    GTEST_SKIP() << "two gigabytes of cipher take minutes without optimisation";
#endif
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    constexpr std::size_t kBlocks = (std::size_t{1} << 28) + 16;
    constexpr std::size_t kChunks = (kBlocks * 8 + kChunk - 1) / kChunk;
    AliasedRange in(kChunk, kChunks);
    AliasedRange out(kChunk, kChunks);
    ASSERT_NE(in.Data(), nullptr);
    ASSERT_NE(out.Data(), nullptr);
    std::mt19937 rng(42);
    for (std::size_t i = 0; i < kChunk; ++i)
        in.Chunk()[i] = static_cast<std::uint8_t>(rng());
    CIdeaKey key;
    key.Set(kPublishedKey.data());
    std::vector<std::uint8_t> expected(kChunk);
    key.Encrypt(in.Chunk(), expected.data(), kChunk / 8);

    key.Encrypt(in.Data(), out.Data(), kBlocks);
    EXPECT_EQ(0, std::memcmp(out.Chunk(), expected.data(), kChunk));
}

// The decryption schedule is formed in a buffer of its own, and a run of a part group in a
// buffer of clear text: neither is left on the stack.
TEST(Idea, LeavesNeitherScheduleNorClearTextOnTheStack)
{
    constexpr std::size_t kStack = 256 * 1024;
    void* mapped = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* stack = static_cast<std::uint8_t*>(mapped);
    std::mt19937 rng(7);
    Key k;
    for (auto& b : k)
        b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> clear(5 * 8); // a part group on the vector path
    for (auto& b : clear)
        b = static_cast<std::uint8_t>(rng());
    auto key = std::make_unique<CIdeaKey>();
    std::vector<std::uint8_t> cipher(clear.size());
    std::vector<std::uint8_t> back(clear.size());

    // The control: what is left unwiped is found.
    RunOnStack(stack, kStack, [&] { LeaveOnStack(clear.data(), clear.size()); });
    ASSERT_TRUE(Holds(stack, kStack, clear.data(), 16));
    std::memset(stack, 0, kStack);

    RunOnStack(stack, kStack, [&] {
        key->Set(k.data());
        key->Encrypt(clear.data(), cipher.data(), 5);
        key->Decrypt(cipher.data(), back.data(), 5);
    });
    ASSERT_EQ(back, clear);
    EXPECT_FALSE(Holds(stack, kStack, key->DecryptionKeys().data(), 16));
    EXPECT_FALSE(Holds(stack, kStack, key->DecryptionKeys().data() + 36, 16));
    for (std::size_t b = 0; b < 5; ++b)
        EXPECT_FALSE(Holds(stack, kStack, clear.data() + 8 * b, 8)) << "block " << b;
    munmap(mapped, kStack);
}

} // namespace
