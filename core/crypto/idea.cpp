#include "core/crypto/idea.h"

#include <cstring>
#include <utility>

namespace {

// Multiplication modulo 65537 with 0 standing for 65536, without a division. Since
// 65536 = -1 (mod 65537), the residue of a product is its low half minus its high half, plus
// 65537 (1 modulo 65536) on a borrow; in 16 bits that is the difference plus the borrow, which
// the compiler takes from the comparison beside the subtraction (a lone block waits for every
// step of this chain). A zero product means a factor stood for 65536, and
// 65536 * b = -b = 1 - 65536 - b, which comes out as 1 - a - b. The two are joined by a select;
// for a lone block the compiler may make it a branch, taken only for a zero factor.
[[gnu::always_inline]] inline std::uint32_t Mul(std::uint32_t a, std::uint32_t b) noexcept
{
    const std::uint32_t p = a * b;
    const auto lo = static_cast<std::uint16_t>(p);
    const auto hi = static_cast<std::uint16_t>(p >> 16);
    const auto r = static_cast<std::uint16_t>(lo - hi + (lo < hi));
    const auto z = static_cast<std::uint16_t>(1 - a - b);
    return p != 0 ? r : z;
}

inline std::uint16_t AddInverse(std::uint16_t x) noexcept { return static_cast<std::uint16_t>(0x10000 - x); }

// N independent blocks side by side: the rounds of one block are a chain of dependent steps,
// so interleaving blocks lets the processor work on several chains at once.
template <int N> struct Lanes {
    std::uint32_t x1[N], x2[N], x3[N], x4[N];
};

template <int N> [[gnu::always_inline]] inline void Load(Lanes<N>& s, const std::uint8_t* in) noexcept
{
    for (int i = 0; i < N; ++i, in += 8) {
        s.x1[i] = (static_cast<std::uint32_t>(in[0]) << 8) | in[1];
        s.x2[i] = (static_cast<std::uint32_t>(in[2]) << 8) | in[3];
        s.x3[i] = (static_cast<std::uint32_t>(in[4]) << 8) | in[5];
        s.x4[i] = (static_cast<std::uint32_t>(in[6]) << 8) | in[7];
    }
}

template <int N> [[gnu::always_inline]] inline void Round(Lanes<N>& s, const std::uint16_t* k) noexcept
{
    for (int i = 0; i < N; ++i) {
        const std::uint32_t x1 = Mul(s.x1[i], k[0]);
        const std::uint32_t x2 = (s.x2[i] + k[1]) & 0xFFFF;
        const std::uint32_t x3 = (s.x3[i] + k[2]) & 0xFFFF;
        const std::uint32_t x4 = Mul(s.x4[i], k[3]);
        const std::uint32_t t0 = Mul(x1 ^ x3, k[4]);
        const std::uint32_t t1 = Mul((t0 + (x2 ^ x4)) & 0xFFFF, k[5]);
        const std::uint32_t t2 = (t0 + t1) & 0xFFFF;
        s.x1[i] = x1 ^ t1;
        s.x4[i] = x4 ^ t2;
        s.x2[i] = x3 ^ t1;
        s.x3[i] = x2 ^ t2;
    }
}

template <int N>
[[gnu::always_inline]] inline void Output(const Lanes<N>& s, std::uint8_t* out, const std::uint16_t* k) noexcept
{
    for (int i = 0; i < N; ++i, out += 8) {
        const std::uint32_t y1 = Mul(s.x1[i], k[0]);
        const std::uint32_t y2 = (s.x3[i] + k[1]) & 0xFFFF;
        const std::uint32_t y3 = (s.x2[i] + k[2]) & 0xFFFF;
        const std::uint32_t y4 = Mul(s.x4[i], k[3]);
        out[0] = static_cast<std::uint8_t>(y1 >> 8);
        out[1] = static_cast<std::uint8_t>(y1);
        out[2] = static_cast<std::uint8_t>(y2 >> 8);
        out[3] = static_cast<std::uint8_t>(y2);
        out[4] = static_cast<std::uint8_t>(y3 >> 8);
        out[5] = static_cast<std::uint8_t>(y3);
        out[6] = static_cast<std::uint8_t>(y4 >> 8);
        out[7] = static_cast<std::uint8_t>(y4);
    }
}

// The eight rounds written out, then the output transformation; in and out may overlap exactly.
template <int N, std::size_t... R>
[[gnu::always_inline]] inline void Blocks(const std::uint8_t* in, std::uint8_t* out, const std::uint16_t* k,
                                          std::index_sequence<R...>) noexcept
{
    Lanes<N> s;
    Load(s, in);
    (Round(s, k + 6 * R), ...);
    Output(s, out, k + 48);
}

template <int N> void CipherBlocks(const std::uint8_t* in, std::uint8_t* out, const std::uint16_t* k) noexcept
{
    Blocks<N>(in, out, k, std::make_index_sequence<8>{});
}

// Three chains fit the registers without spilling and are not worth vectorising to the
// compiler, which with 32-bit lanes would only make it slower.
constexpr int kLanes = 3;

void PortableRun(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, const std::uint16_t* k) noexcept
{
    std::size_t i = 0;
    for (; i + kLanes <= blocks; i += kLanes)
        CipherBlocks<kLanes>(in + 8 * i, out + 8 * i, k);
    if (blocks - i == 2)
        CipherBlocks<2>(in + 8 * i, out + 8 * i, k);
    else if (blocks - i == 1)
        CipherBlocks<1>(in + 8 * i, out + 8 * i, k);
}

// --- Sixteen blocks in one vector register per word (processors with AVX2) ---------------

#if defined(__x86_64__) || defined(__i386__)

using Words = std::uint16_t __attribute__((vector_size(32))); // word j of 16 blocks
using Pairs = std::uint32_t __attribute__((vector_size(32))); // the same register, two words a lane

constexpr int kVectorBlocks = 16;

// Mul in every lane by the sub-key k. The high halves of the products come from two 32-bit
// multiplications, of the even and of the odd words; the low halves from one 16-bit one.
[[gnu::target("avx2"), gnu::always_inline]] inline Words MulKey(Words a, std::uint16_t k) noexcept
{
    const Pairs pairs = reinterpret_cast<Pairs>(a);
    const Pairs key = Pairs{} + k;
    const Pairs even = (pairs & 0xFFFFu) * key;
    const Pairs odd = (pairs >> 16) * key;
    const Words hi = reinterpret_cast<Words>((even >> 16) | (odd & 0xFFFF0000u));
    const Words lo = a * k;
    // A comparison gives all ones where true: subtracting it adds the borrow.
    const Words r = lo - hi - reinterpret_cast<Words>(hi > lo);
    const Words z = static_cast<std::uint16_t>(1 - k) - a;
    return (lo | hi) == 0 ? z : r;
}

// G groups of 16 blocks: the rounds of one group are a chain of dependent multiplications, so
// two groups side by side keep the multiplier busy.
template <int G>
[[gnu::target("avx2"), gnu::always_inline]] inline void VectorBlocks(const std::uint8_t* in, std::uint8_t* out,
                                                                     const std::uint16_t* k) noexcept
{
    Words x1[G], x2[G], x3[G], x4[G];
    for (int g = 0; g < G; ++g) {
        for (int i = 0; i < kVectorBlocks; ++i) {
            const std::uint8_t* b = in + 8 * (kVectorBlocks * g + i);
            x1[g][i] = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
            x2[g][i] = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
            x3[g][i] = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
            x4[g][i] = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r, k += 6) {
        for (int g = 0; g < G; ++g) {
            const Words a = MulKey(x1[g], k[0]);
            const Words b = x2[g] + k[1];
            const Words c = x3[g] + k[2];
            const Words d = MulKey(x4[g], k[3]);
            const Words t0 = MulKey(a ^ c, k[4]);
            const Words t1 = MulKey(t0 + (b ^ d), k[5]);
            const Words t2 = t0 + t1;
            x1[g] = a ^ t1;
            x4[g] = d ^ t2;
            x2[g] = c ^ t1;
            x3[g] = b ^ t2;
        }
    }
    for (int g = 0; g < G; ++g) {
        const Words y1 = MulKey(x1[g], k[0]);
        const Words y2 = x3[g] + k[1];
        const Words y3 = x2[g] + k[2];
        const Words y4 = MulKey(x4[g], k[3]);
        for (int i = 0; i < kVectorBlocks; ++i) {
            std::uint8_t* b = out + 8 * (kVectorBlocks * g + i);
            b[0] = static_cast<std::uint8_t>(y1[i] >> 8);
            b[1] = static_cast<std::uint8_t>(y1[i]);
            b[2] = static_cast<std::uint8_t>(y2[i] >> 8);
            b[3] = static_cast<std::uint8_t>(y2[i]);
            b[4] = static_cast<std::uint8_t>(y3[i] >> 8);
            b[5] = static_cast<std::uint8_t>(y3[i]);
            b[6] = static_cast<std::uint8_t>(y4[i] >> 8);
            b[7] = static_cast<std::uint8_t>(y4[i]);
        }
    }
}

// The group is all latency: one group of 16 costs about as much as three blocks one by one,
// two groups of 16 not much more than one. A part group is filled up with zero blocks.
template <int G>
[[gnu::target("avx2"), gnu::always_inline]] inline void VectorPart(const std::uint8_t* in, std::uint8_t* out,
                                                                   std::size_t blocks, const std::uint16_t* k) noexcept
{
    if (blocks == G * kVectorBlocks) {
        VectorBlocks<G>(in, out, k);
        return;
    }
    // It holds the clear text of one direction or the other: wiped like the sub-keys.
    std::uint8_t buffer[8 * G * kVectorBlocks] = {};
    std::memcpy(buffer, in, 8 * blocks);
    VectorBlocks<G>(buffer, buffer, k);
    std::memcpy(out, buffer, 8 * blocks);
    WipeBytes(buffer, sizeof buffer);
}

[[gnu::target("default")]] void CipherRun(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                                          const std::uint16_t* k) noexcept
{
    PortableRun(in, out, blocks, k);
}

[[gnu::target("avx2")]] void CipherRun(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                                       const std::uint16_t* k) noexcept
{
    for (std::size_t i = 0; i < blocks;) {
        const std::size_t left = blocks - i;
        if (left < 3) {
            PortableRun(in + 8 * i, out + 8 * i, left, k);
            return;
        }
        if (left <= kVectorBlocks) {
            VectorPart<1>(in + 8 * i, out + 8 * i, left, k);
            return;
        }
        const std::size_t n = left < 2 * kVectorBlocks ? left : 2 * kVectorBlocks;
        VectorPart<2>(in + 8 * i, out + 8 * i, n, k);
        i += n;
    }
}

[[gnu::target("default")]] bool HasWideRun() noexcept { return false; }
[[gnu::target("avx2")]] bool HasWideRun() noexcept { return true; }

#else // other processors: block by block

void CipherRun(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, const std::uint16_t* k) noexcept
{
    PortableRun(in, out, blocks, k);
}

bool HasWideRun() noexcept { return false; }

#endif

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
    WipeBytes(out, sizeof out);
}

void IdeaPortableRun(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                     const std::uint16_t sub[kIdeaSubKeys]) noexcept
{
    PortableRun(in, out, blocks, sub);
}

bool IdeaVectorPath() noexcept { return HasWideRun(); }

void CIdeaKey::Set(const std::uint8_t key[kIdeaKeyBytes]) noexcept
{
    IdeaExpandKey(key, m_Enc.data());
    IdeaInvertKey(m_Enc.data(), m_Dec.data());
}

void CIdeaKey::Wipe() noexcept
{
    WipeBytes(m_Enc.data(), sizeof m_Enc);
    WipeBytes(m_Dec.data(), sizeof m_Dec);
}

void CIdeaKey::Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const noexcept
{
    CipherRun(in, out, blocks, m_Enc.data());
}

void CIdeaKey::Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const noexcept
{
    CipherRun(in, out, blocks, m_Dec.data());
}

void WipeBytes(void* data, std::size_t size) noexcept
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}
