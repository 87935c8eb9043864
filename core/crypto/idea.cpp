#include "core/crypto/idea.h"

#include <cstring>

namespace {

// Multiplication modulo 65537 with 0 standing for 65536. A zero product means one factor was
// 0 (65536), and then 65536 * b = -b = 1 - 65536 - b (mod 65537) comes out as 1 - a - b.
inline std::uint32_t Mul(std::uint32_t a, std::uint32_t b) noexcept
{
    const std::uint32_t p = a * b;
    if (p != 0) {
        const std::uint32_t lo = p & 0xFFFF;
        const std::uint32_t hi = p >> 16;
        return (lo - hi + (lo < hi ? 1 : 0)) & 0xFFFF;
    }
    return (1 - a - b) & 0xFFFF;
}

inline std::uint16_t AddInverse(std::uint16_t x) noexcept { return static_cast<std::uint16_t>(0x10000 - x); }

} // namespace

void IdeaExpandKey(const std::uint8_t key[kIdeaKeyBytes], std::uint16_t sub[kIdeaSubKeys]) noexcept
{
    for (int i = 0; i < 8; ++i)
        sub[i] = static_cast<std::uint16_t>((key[2 * i] << 8) | key[2 * i + 1]);
    // Word i of a group is made of words i+1 and i+2 (mod 8) of the previous group, shifted by 9.
    for (int i = 8; i < kIdeaSubKeys; ++i) {
        const int base = i - (i % 8) - 8;
        const int a = base + ((i % 8) + 1) % 8;
        const int b = base + ((i % 8) + 2) % 8;
        sub[i] = static_cast<std::uint16_t>((sub[a] << 9) | (sub[b] >> 7));
    }
}

std::uint16_t IdeaMulInverse(std::uint16_t x) noexcept
{
    if (x <= 1)
        return x;
    // Extended Euclid on 65537 and x.
    std::int32_t t0 = 0, t1 = 1;
    std::int32_t r0 = 65537, r1 = x;
    while (r1 != 0) {
        const std::int32_t q = r0 / r1;
        std::int32_t tmp = r0 - q * r1;
        r0 = r1;
        r1 = tmp;
        tmp = t0 - q * t1;
        t0 = t1;
        t1 = tmp;
    }
    if (t0 < 0)
        t0 += 65537;
    return static_cast<std::uint16_t>(t0);
}

void IdeaInvertKey(const std::uint16_t enc[kIdeaSubKeys], std::uint16_t dec[kIdeaSubKeys]) noexcept
{
    std::uint16_t out[kIdeaSubKeys];
    // Round r of decryption uses the keys of encryption round 8 - r (0-based, the output
    // transformation counting as round 8).
    for (int r = 0; r <= 8; ++r) {
        const int e = 6 * (8 - r);
        const int d = 6 * r;
        out[d] = IdeaMulInverse(enc[e]);
        // The middle additions swap except in the first and the last round.
        if (r == 0 || r == 8) {
            out[d + 1] = AddInverse(enc[e + 1]);
            out[d + 2] = AddInverse(enc[e + 2]);
        } else {
            out[d + 1] = AddInverse(enc[e + 2]);
            out[d + 2] = AddInverse(enc[e + 1]);
        }
        out[d + 3] = IdeaMulInverse(enc[e + 3]);
        if (r < 8) {
            out[d + 4] = enc[e - 2];
            out[d + 5] = enc[e - 1];
        }
    }
    std::memcpy(dec, out, sizeof out);
}

void IdeaCipher(const std::uint8_t in[kIdeaBlockBytes], std::uint8_t out[kIdeaBlockBytes],
                const std::uint16_t sub[kIdeaSubKeys]) noexcept
{
    // Words are kept in 32-bit registers and cut to 16 bits where it matters.
    std::uint32_t x1 = (static_cast<std::uint32_t>(in[0]) << 8) | in[1];
    std::uint32_t x2 = (static_cast<std::uint32_t>(in[2]) << 8) | in[3];
    std::uint32_t x3 = (static_cast<std::uint32_t>(in[4]) << 8) | in[5];
    std::uint32_t x4 = (static_cast<std::uint32_t>(in[6]) << 8) | in[7];
    const std::uint16_t* k = sub;
    for (int round = 0; round < 8; ++round, k += 6) {
        x1 = Mul(x1, k[0]);
        x2 = (x2 + k[1]) & 0xFFFF;
        x3 = (x3 + k[2]) & 0xFFFF;
        x4 = Mul(x4, k[3]);
        const std::uint32_t t0 = Mul(x1 ^ x3, k[4]);
        const std::uint32_t t1 = Mul((t0 + (x2 ^ x4)) & 0xFFFF, k[5]);
        const std::uint32_t t2 = (t0 + t1) & 0xFFFF;
        x1 ^= t1;
        x4 ^= t2;
        const std::uint32_t a = x2 ^ t2;
        x2 = x3 ^ t1;
        x3 = a;
    }
    const std::uint32_t y1 = Mul(x1, k[0]);
    const std::uint32_t y2 = (x3 + k[1]) & 0xFFFF;
    const std::uint32_t y3 = (x2 + k[2]) & 0xFFFF;
    const std::uint32_t y4 = Mul(x4, k[3]);
    out[0] = static_cast<std::uint8_t>(y1 >> 8);
    out[1] = static_cast<std::uint8_t>(y1);
    out[2] = static_cast<std::uint8_t>(y2 >> 8);
    out[3] = static_cast<std::uint8_t>(y2);
    out[4] = static_cast<std::uint8_t>(y3 >> 8);
    out[5] = static_cast<std::uint8_t>(y3);
    out[6] = static_cast<std::uint8_t>(y4 >> 8);
    out[7] = static_cast<std::uint8_t>(y4);
}

void CIdeaKey::Set(const std::uint8_t key[kIdeaKeyBytes]) noexcept
{
    IdeaExpandKey(key, m_Enc.data());
    IdeaInvertKey(m_Enc.data(), m_Dec.data());
}

void CIdeaKey::Wipe() noexcept
{
    volatile std::uint16_t* e = m_Enc.data();
    volatile std::uint16_t* d = m_Dec.data();
    for (int i = 0; i < kIdeaSubKeys; ++i) {
        e[i] = 0;
        d[i] = 0;
    }
}

void CIdeaKey::Encrypt(const std::uint8_t* in, std::uint8_t* out, int blocks) const noexcept
{
    for (int i = 0; i < blocks; ++i)
        IdeaCipher(in + 8 * i, out + 8 * i, m_Enc.data());
}

void CIdeaKey::Decrypt(const std::uint8_t* in, std::uint8_t* out, int blocks) const noexcept
{
    for (int i = 0; i < blocks; ++i)
        IdeaCipher(in + 8 * i, out + 8 * i, m_Dec.data());
}
