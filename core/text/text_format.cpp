#include "core/text/text_format.h"

#include <charconv>
#include <cstddef>

namespace {

std::string Digits(std::int64_t value, int base)
{
    std::string out(24, '\0');
    const bool negative = value < 0 && base == 10;
    // Hexadecimal shows the 32-bit pattern, as a system error code is read.
    const std::uint64_t magnitude = base == 16 ? static_cast<std::uint32_t>(value)
        : negative                             ? static_cast<std::uint64_t>(-(value + 1)) + 1
                                               : static_cast<std::uint64_t>(value);
    const auto result = std::to_chars(out.data(), out.data() + out.size(), magnitude, base);
    out.resize(static_cast<std::size_t>(result.ptr - out.data()));
    return negative ? "-" + out : out;
}

std::string Pad(std::string text, bool zero, std::size_t width)
{
    if (text.size() >= width)
        return text;
    const std::size_t fill = width - text.size();
    if (!zero)
        return std::string(fill, ' ') + text;
    const std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
    return text.insert(sign, fill, '0');
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::int64_t AsNumber(const TextArg& arg)
{
    if (const auto* n = std::get_if<std::int64_t>(&arg))
        return *n;
    std::int64_t value = 0;
    const std::string& s = std::get<std::string>(arg);
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

std::string AsText(const TextArg& arg)
{
    if (const auto* s = std::get_if<std::string>(&arg))
        return *s;
    return Digits(std::get<std::int64_t>(arg), 10);
}

} // namespace

std::string FormatText(std::string_view pattern, std::initializer_list<TextArg> args)
{
    std::string out;
    out.reserve(pattern.size() + 16);
    auto next = args.begin();
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        bool zero = false;
        if (j < pattern.size() && pattern[j] == '0') {
            zero = true;
            ++j;
        }
        std::size_t width = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 64) {
            width = width * 10 + static_cast<std::size_t>(pattern[j] - '0');
            ++j;
        }
        const char conversion = j < pattern.size() ? pattern[j] : '\0';
        const bool known =
            conversion == 'd' || conversion == 'x' || conversion == 'X' || conversion == 'u' || conversion == 's';
        if (!known || next == args.end()) {
            out.append(pattern.substr(i, j - i));
            i = j;
            continue;
        }
        const TextArg& arg = *next++;
        if (conversion == 's')
            out += Pad(AsText(arg), false, width);
        else if (conversion == 'u')
            out += Pad(Digits(static_cast<std::uint32_t>(AsNumber(arg)), 10), zero, width);
        else if (conversion == 'X')
            out += Pad(Upper(Digits(AsNumber(arg), 16)), zero, width);
        else
            out += Pad(Digits(AsNumber(arg), conversion == 'x' ? 16 : 10), zero, width);
        i = j + 1;
    }
    return out;
}
