// IDEA in ECB against libgcrypt's, side by side in one loop so that both see the same load on
// the machine: a single block, a whole 256-byte datagram and a 4 KiB run, each way. The counter
// "vs_libgcrypt" is our speed over theirs (above 1: ours is faster), the median over the
// passes; "ours_MBps" and "libgcrypt_MBps" are over the whole run; "vector_path" says whether
// our runs of blocks took the processor's vector registers.

#include "core/crypto/idea.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

const std::uint8_t kKey[16] = {0x75, 0x72, 0x67, 0x71, 0x04, 0x05, 0x06, 0x07,
                               0x08, 0x09, 0x0A, 0x0B, 0x7C, 0x6C, 0x7D, 0x7C};

using Clock = std::chrono::steady_clock;

// One measured pass: `reps` calls over `bytes` bytes in place, in seconds.
template <class F> double Timed(int reps, F&& f)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i)
        f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void IdeaSideBySide(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const bool decrypt = state.range(1) != 0;
    const int blocks = static_cast<int>(bytes / 8);
    // About 16 KiB per pass: long enough that reading the clock does not count, short enough
    // that a pass seldom loses its processor to another program.
    const int reps = static_cast<int>(16384 / bytes);

    if (gcry_check_version(nullptr) == nullptr) {
        state.SkipWithError("libgcrypt not initialised");
        return;
    }
    gcry_cipher_hd_t hd;
    if (gcry_cipher_open(&hd, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0) != 0 ||
        gcry_cipher_setkey(hd, kKey, sizeof kKey) != 0) {
        state.SkipWithError("libgcrypt has no IDEA");
        return;
    }
    // Both keys are set once, as the link keeps its schedules.
    CIdeaKey key;
    key.Set(kKey);
    std::vector<std::uint8_t> ours(bytes, 0x5A);
    std::vector<std::uint8_t> theirs(bytes, 0x5A);

    double oursTotal = 0;
    double theirTotal = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double o = Timed(reps, [&] {
            if (decrypt)
                key.Decrypt(ours.data(), ours.data(), blocks);
            else
                key.Encrypt(ours.data(), ours.data(), blocks);
            benchmark::DoNotOptimize(ours.data());
        });
        const double t = Timed(reps, [&] {
            if (decrypt)
                gcry_cipher_decrypt(hd, theirs.data(), bytes, nullptr, 0);
            else
                gcry_cipher_encrypt(hd, theirs.data(), bytes, nullptr, 0);
            benchmark::DoNotOptimize(theirs.data());
        });
        state.SetIterationTime(o);
        oursTotal += o;
        theirTotal += t;
        ratios.push_back(t / o);
    }
    gcry_cipher_close(hd);
    // Both ran the same passes over the same start: the texts must agree.
    if (ours != theirs) {
        state.SkipWithError("the two ciphers disagree");
        return;
    }
    const double volume = static_cast<double>(state.iterations()) * reps * static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(volume));
    state.counters["ours_MBps"] = volume / oursTotal / 1e6;
    state.counters["libgcrypt_MBps"] = volume / theirTotal / 1e6;
    // The median of the passes' ratios: a pass that another program interrupted does not
    // decide it.
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["vs_libgcrypt"] = ratios[ratios.size() / 2];
    // 1 where runs of blocks go through the vector registers.
    state.counters["vector_path"] = IdeaVectorPath() ? 1 : 0;
}
// Bytes per call (one block, one datagram, a 4 KiB run), then 0 = encipher, 1 = decipher.
BENCHMARK(IdeaSideBySide)
    ->ArgNames({"bytes", "decrypt"})
    ->ArgsProduct({{8, 256, 4096}, {0, 1}})
    ->UseManualTime()
    ->MinTime(0.5);

} // namespace
