#pragma once

// Small text helpers for command lines, settings and scenario files: trimming and the strict
// reading of a number that must be the whole text.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <concepts>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace platform {

// The C locale's white space: blank, tab, line feed, vertical tab, form feed, return.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

constexpr bool IsWhiteSpace(char c) noexcept { return kWhiteSpace.find(c) != std::string_view::npos; }

// `text` without the characters of `blanks` at either end.
constexpr std::string_view Trim(std::string_view text, std::string_view blanks = kWhiteSpace) noexcept
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// `text` as one number of type T in `base`, within [low, high]. The digits must be the whole
// text: no blanks, no '+', nothing after them; a '-' only where T is signed. Anything else,
// and a value outside the range or outside T, gives nullopt.
template <std::integral T> std::optional<T> ParseNumber(std::string_view text, T low, T high, int base = 10) noexcept
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int HexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly 2 x out.size() hexadecimal digits into `out`, high digit first; false (out partly
// written) for any other text.
constexpr bool ParseHexBytes(std::string_view text, std::span<std::uint8_t> out) noexcept
{
    if (text.size() != out.size() * 2)
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return true;
}

} // namespace platform
