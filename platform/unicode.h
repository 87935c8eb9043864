#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The result of a text conversion. Bad input never stops a conversion and is never
// dropped silently: each bad sequence becomes one replacement character and is counted,
// and the offset of the first one is kept. Callers that must refuse bad input check
// Clean() and report FirstBad().
template <class Text> struct Converted {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    Text text;
    std::size_t replaced = 0;      // bad input sequences replaced
    std::size_t first_bad = kNone; // input offset (in input units) of the first of them

    bool Clean() const { return replaced == 0; }

    void NoteBad(std::size_t offset)
    {
        if (replaced++ == 0) {
            first_bad = offset;
        }
    }
};

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// One step of strict UTF-8 decoding at the start of `in` (which must not be empty).
// A valid sequence gives its code point and length. An invalid one (bad lead byte,
// overlong form, surrogate, value above U+10FFFF, missing continuation, cut off at the
// end) gives no code point and the length of its maximal bad prefix, at least 1, so that
// a decoder skips exactly that much and resynchronises on the next possible lead byte.
struct Utf8Step {
    std::optional<char32_t> code_point;
    std::size_t length;
};
Utf8Step DecodeUtf8(std::string_view in);

void AppendUtf8(std::string& out, char32_t cp);

// UTF-8 <-> UTF-16. Replacements: U+FFFD for bad UTF-8 and for unpaired surrogates.
Converted<std::u16string> Utf8ToUtf16(std::string_view utf8);
Converted<std::string> Utf16ToUtf8(std::u16string_view utf16);

// UTF-16 files as bytes. Decoding honours a byte-order mark (FF FE little endian, FE FF big
// endian; it is not part of the text) and reads little endian without one; an odd last
// byte counts as one bad sequence. Encoding writes little endian, with the mark if asked.
Converted<std::string> DecodeUtf16Bytes(std::span<const std::uint8_t> bytes);
Converted<std::vector<std::uint8_t>> EncodeUtf16Le(std::string_view utf8, bool with_bom);

} // namespace platform
