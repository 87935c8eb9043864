#pragma once

// The IDEA block cipher (64-bit block, 128-bit key, 8 rounds and an output transformation),
// used block by block without chaining. Words are big-endian in the key and in the block.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kIdeaKeyBytes = 16;
inline constexpr int kIdeaBlockBytes = 8;
inline constexpr int kIdeaSubKeys = 52;

// Encryption key schedule: eight words from the key, each further eight the previous 128 bits
// rotated left by 25.
void IdeaExpandKey(const std::uint8_t key[kIdeaKeyBytes], std::uint16_t sub[kIdeaSubKeys]) noexcept;
// Decryption key schedule from the encryption one.
void IdeaInvertKey(const std::uint16_t enc[kIdeaSubKeys], std::uint16_t dec[kIdeaSubKeys]) noexcept;
// Inverse modulo 65537 (0 standing for 65536); 0 and 1 are their own inverses.
std::uint16_t IdeaMulInverse(std::uint16_t x) noexcept;

// CIdeaKey::Encrypt and Decrypt take runs of blocks sixteen at a time in vector registers on
// a processor with AVX2, else block by block. This is the block-by-block run on any processor,
// for tests to hold the other against.
void IdeaPortableRun(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                     const std::uint16_t sub[kIdeaSubKeys]) noexcept;
// Whether CIdeaKey's runs take the vector registers on this processor.
bool IdeaVectorPath() noexcept;

// Overwrites a buffer that held key material or clear text, in a way the compiler keeps.
void WipeBytes(void* data, std::size_t size) noexcept;

// Both schedules of one key. A new key holds zero sub-keys until Set.
class CIdeaKey {
public:
    CIdeaKey() = default;
    ~CIdeaKey() { Wipe(); }
    CIdeaKey(const CIdeaKey&) = default;
    CIdeaKey& operator=(const CIdeaKey&) = default;

    void Set(const std::uint8_t key[kIdeaKeyBytes]) noexcept;
    // Overwrites both schedules with zeros.
    void Wipe() noexcept;

    // `blocks` whole 8-byte blocks, any number the address space holds; in and out may be the
    // same buffer.
    void Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const noexcept;
    void Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const noexcept;

    const std::array<std::uint16_t, kIdeaSubKeys>& EncryptionKeys() const noexcept { return m_Enc; }
    const std::array<std::uint16_t, kIdeaSubKeys>& DecryptionKeys() const noexcept { return m_Dec; }

private:
    std::array<std::uint16_t, kIdeaSubKeys> m_Enc{};
    std::array<std::uint16_t, kIdeaSubKeys> m_Dec{};
};
