#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace pocketa::voice::test {

inline std::vector<std::int16_t> Tone(int samples, double hz, double amplitude)
{
    std::vector<std::int16_t> out(samples);
    for (int i = 0; i < samples; ++i)
        out[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz * i / 8000.0));
    return out;
}

inline double Rms(std::span<const std::int16_t> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (std::int16_t s : samples)
        sum += double(s) * s;
    return std::sqrt(sum / samples.size());
}

inline double Db(double a, double b) { return 20 * std::log10(a / b); }

} // namespace pocketa::voice::test
