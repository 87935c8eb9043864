#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using platform::Cp1251ToUtf8;
using platform::Utf8ToCp1251;

namespace {

// Code points of bytes 0x80-0xFF in windows-1251 (0 = undefined), written out from the
// code page's published table.
constexpr char32_t kUpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // 0xF8
};

char32_t Expected(unsigned b) { return b < 0x80 ? char32_t{b} : kUpperHalf[b - 0x80]; }

TEST(Codepage, EveryDefinedByteMapsAndRoundTrips)
{
    for (unsigned b = 0; b < 256; ++b) {
        if (Expected(b) == 0 && b != 0) {
            continue; // 0x98, see BadBytes
        }
        SCOPED_TRACE(b);
        const std::string one(1, static_cast<char>(b));
        const auto utf8 = Cp1251ToUtf8(one);
        ASSERT_TRUE(utf8.Clean());
        const auto step = platform::DecodeUtf8(utf8.text);
        ASSERT_TRUE(step.code_point.has_value());
        EXPECT_EQ(*step.code_point, Expected(b));
        EXPECT_EQ(step.length, utf8.text.size());
        const auto back = Utf8ToCp1251(utf8.text);
        EXPECT_TRUE(back.Clean());
        EXPECT_EQ(back.text, one);
    }
}

TEST(Codepage, AllBytesAtOnceRoundTrip)
{
    std::string all;
    for (unsigned b = 0; b < 256; ++b) {
        if (b != 0x98) {
            all.push_back(static_cast<char>(b));
        }
    }
    const auto utf8 = Cp1251ToUtf8(all);
    ASSERT_TRUE(utf8.Clean());
    EXPECT_EQ(Utf8ToCp1251(utf8.text).text, all);
}

struct TextRow {
    const char* name;
    const char* utf8;
    const char* cp1251;
};

const TextRow kTexts[] = {
    {"message_box_text", "Не указан ключ -s<номер_слота_ЛБ>",
     "\xCD\xE5\x20\xF3\xEA\xE0\xE7\xE0\xED\x20\xEA\xEB\xFE\xF7\x20\x2D\x73\x3C\xED\xEE\xEC\xE5\xF0"
     "\x5F\xF1\xEB\xEE\xF2\xE0\x5F\xCB\xC1\x3E"},
    {"yo_numero_quotes_dash_euro", "Ёжик №5 «ёлка» — €",
     "\xA8\xE6\xE8\xEA\x20\xB9\x35\x20\xAB\xB8\xEB\xEA\xE0\xBB\x20\x97\x20\x88"},
    {"empty", "", ""},
};

TEST(Codepage, KnownTextsBothWays)
{
    for (const auto& row : kTexts) {
        SCOPED_TRACE(row.name);
        const auto to = Utf8ToCp1251(row.utf8);
        EXPECT_TRUE(to.Clean());
        EXPECT_EQ(to.text, row.cp1251);
        const auto from = Cp1251ToUtf8(row.cp1251);
        EXPECT_TRUE(from.Clean());
        EXPECT_EQ(from.text, row.utf8);
    }
}

TEST(Codepage, EmbeddedZeroIsKept)
{
    const std::string in("a\0b", 3);
    EXPECT_EQ(Cp1251ToUtf8(in).text, in);
    EXPECT_EQ(Utf8ToCp1251(in).text, in);
}

struct BadRow {
    const char* name;
    std::string input;
    std::string expected;
    std::size_t replaced;
    std::size_t first_bad;
};

TEST(Codepage, UndefinedByteBecomesReplacementCharacter)
{
    const BadRow rows[] = {
        {"single", "\x98", "\xEF\xBF\xBD", 1, 0},
        {"between_letters", "\xC0\x98\xC1", "А\xEF\xBF\xBDБ", 1, 1},
        {"two", "x\x98\x98y", "x\xEF\xBF\xBD\xEF\xBF\xBDy", 2, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = Cp1251ToUtf8(row.input);
        EXPECT_EQ(r.text, row.expected);
        EXPECT_EQ(r.replaced, row.replaced);
        EXPECT_EQ(r.first_bad, row.first_bad);
    }
}

TEST(Codepage, BadOrUnwritableUtf8BecomesOneQuestionMarkEach)
{
    const BadRow rows[] = {
        {"latin_e_acute", "caf\xC3\xA9!", "caf?!", 1, 3},
        {"cjk_three_bytes",
         "\xE4\xB8\xAD"
         "A",
         "?A", 1, 0},
        {"emoji_four_bytes",
         "A\xF0\x9F\x98\x80"
         "B",
         "A?B", 1, 1},
        {"stray_continuation",
         "\x80"
         "Ж",
         "?\xC6", 1, 0},
        {"overlong_slash", "\xC0\xAF", "??", 2, 0},
        {"encoded_surrogate", "\xED\xA0\x80", "???", 3, 0},
        {"cut_off_at_end", "Я\xD0", "\xDF?", 1, 2},
        {"cut_off_three_byte", "\xE2\x82", "?", 1, 0},
        {"bad_then_good",
         "\xFF"
         "Привет",
         "?\xCF\xF0\xE8\xE2\xE5\xF2", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = Utf8ToCp1251(row.input);
        EXPECT_EQ(r.text, row.expected);
        EXPECT_EQ(r.replaced, row.replaced);
        EXPECT_EQ(r.first_bad, row.first_bad);
        EXPECT_FALSE(r.Clean());
    }
}

TEST(Codepage, LongTextIsConvertedWhole)
{
    // Larger than any first guess of the output size, so the output has to grow.
    std::string utf8;
    std::string cp;
    for (int i = 0; i < 50000; ++i) {
        utf8 += "Ёё\xE2\x84\x96"; // Ё ё №
        cp += "\xA8\xB8\xB9";
    }
    utf8 += "\xC3\xA9"; // unwritable at the very end
    cp += "?";
    const auto r = Utf8ToCp1251(utf8);
    EXPECT_EQ(r.text, cp);
    EXPECT_EQ(r.replaced, 1u);
    const auto back = Cp1251ToUtf8(cp.substr(0, cp.size() - 1));
    EXPECT_EQ(back.text, utf8.substr(0, utf8.size() - 2));
}

} // namespace

// glibc's iconv skips the tag characters U+E0000..U+E007F without a word: they are counted and
// replaced like any character windows-1251 lacks.
TEST(CodePage, TagCharactersAreReplacedNotDropped)
{
    const std::string in = "a\xF3\xA0\x80\x81"
                           "b\xF3\xA0\x81\xBF"
                           "c\xF3\xA0\x80\x80";
    const auto r = platform::Utf8ToCp1251(in);
    EXPECT_EQ(r.text, "a?b?c?");
    EXPECT_EQ(r.replaced, 3u);
    EXPECT_EQ(r.first_bad, 1u);
    EXPECT_FALSE(r.Clean());
    // The neighbours just outside the block are plain characters windows-1251 lacks.
    const auto next = platform::Utf8ToCp1251("\xF3\xA0\x82\x80");
    EXPECT_EQ(next.text, "?");
    EXPECT_EQ(next.replaced, 1u);
}
