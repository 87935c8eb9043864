#include "platform/unicode.h"

namespace platform {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Walks UTF-16 code units, giving each code point (or a replacement for an unpaired
// surrogate) with its offset.
template <class Unit, class Sink> void WalkUtf16(std::size_t count, Unit unit, Sink sink)
{
    for (std::size_t i = 0; i < count;) {
        const char16_t u = unit(i);
        if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(unit(i + 1))) {
            const char16_t low = unit(i + 1);
            sink(i, char32_t{0x10000} + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
            i += 2;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            sink(i, std::optional<char32_t>());
            ++i;
        } else {
            sink(i, char32_t{u});
            ++i;
        }
    }
}

} // namespace

Utf8Step DecodeUtf8(std::string_view in)
{
    const auto b0 = static_cast<unsigned char>(in[0]);
    if (b0 < 0x80) {
        return {char32_t{b0}, 1};
    }
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80; // allowed range of the second byte
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        if (b0 == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        return {std::nullopt, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (k >= in.size()) {
            return {std::nullopt, k};
        }
        const auto b = static_cast<unsigned char>(in[k]);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : IsContinuation(b);
        if (!ok) {
            return {std::nullopt, k};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1};
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

Converted<std::u16string> Utf8ToUtf16(std::string_view utf8)
{
    Converted<std::u16string> r;
    r.text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Step step = DecodeUtf8(utf8.substr(i));
        if (step.code_point) {
            AppendUtf16(r.text, *step.code_point);
        } else {
            r.NoteBad(i);
            r.text.push_back(static_cast<char16_t>(kReplacementChar));
        }
        i += step.length;
    }
    return r;
}

Converted<std::string> Utf16ToUtf8(std::u16string_view utf16)
{
    Converted<std::string> r;
    r.text.reserve(utf16.size());
    WalkUtf16(
        utf16.size(), [&](std::size_t i) { return utf16[i]; },
        [&](std::size_t offset, std::optional<char32_t> cp) {
            if (!cp) {
                r.NoteBad(offset);
            }
            AppendUtf8(r.text, cp.value_or(kReplacementChar));
        });
    return r;
}

Converted<std::string> DecodeUtf16Bytes(std::span<const std::uint8_t> bytes)
{
    bool big_endian = false;
    std::size_t start = 0;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        start = 2;
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        start = 2;
        big_endian = true;
    }
    const std::size_t units = (bytes.size() - start) / 2;
    auto unit = [&](std::size_t i) {
        const std::uint8_t a = bytes[start + 2 * i];
        const std::uint8_t b = bytes[start + 2 * i + 1];
        return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    Converted<std::string> r;
    r.text.reserve(units);
    WalkUtf16(units, unit, [&](std::size_t i, std::optional<char32_t> cp) {
        if (!cp) {
            r.NoteBad(start + 2 * i); // byte offset
        }
        AppendUtf8(r.text, cp.value_or(kReplacementChar));
    });
    if ((bytes.size() - start) % 2 != 0) {
        r.NoteBad(bytes.size() - 1);
        AppendUtf8(r.text, kReplacementChar);
    }
    return r;
}

Converted<std::vector<std::uint8_t>> EncodeUtf16Le(std::string_view utf8, bool with_bom)
{
    const Converted<std::u16string> units = Utf8ToUtf16(utf8);
    Converted<std::vector<std::uint8_t>> r;
    r.replaced = units.replaced;
    r.first_bad = units.first_bad;
    r.text.reserve(2 * units.text.size() + 2);
    if (with_bom) {
        r.text.push_back(0xFF);
        r.text.push_back(0xFE);
    }
    for (const char16_t u : units.text) {
        r.text.push_back(static_cast<std::uint8_t>(u & 0xFF));
        r.text.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return r;
}

} // namespace platform
