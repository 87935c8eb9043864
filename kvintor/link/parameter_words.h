#pragma once

// The 64 parameter words of a node device as the program has read them, and the lift-unit
// list a local-bus controller keeps in words 32..47.

#include <array>
#include <cstdint>
#include <mutex>

class ParameterWords {
public:
    static constexpr int kCount = 64;

    void Clear();
    // False for n outside 0..63.
    bool Set(int n, std::uint16_t v);
    // v = the word (0 outside 0..63); true when it was received.
    bool Get(int n, std::uint16_t& v) const;
    bool GetLow(int n, std::uint8_t& b) const;
    bool GetHigh(int n, std::uint8_t& b) const;

private:
    mutable std::mutex m_Lock; // the receive loop writes, dialog workers read
    std::array<std::uint16_t, kCount> m_Words{};
    std::uint64_t m_Valid = 0;
};

// Word 32 + a / 16 holds lift unit a in bit a % 16.
constexpr int LiftUnitListWord(int a) noexcept { return 32 + a / 16; }
// False when a is outside 0..255 or its list word was not received; else `listed` says.
bool IsLiftUnitListed(const ParameterWords& words, int a, bool& listed);
