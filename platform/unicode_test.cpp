#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using platform::DecodeUtf16Bytes;
using platform::EncodeUtf16Le;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

namespace {

struct Utf8Row {
    const char* name;
    std::string bytes;
    std::optional<char32_t> code_point;
    std::size_t length;
};

TEST(Utf8, DecodesOneSequence)
{
    const Utf8Row rows[] = {
        {"ascii", "A", U'A', 1},
        {"two_byte_cyrillic", "\xD0\x96", U'\u0416', 2},
        {"three_byte_numero", "\xE2\x84\x96", U'\u2116', 3},
        {"four_byte_emoji", "\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"largest", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
        {"above_largest", "\xF4\x90\x80\x80", std::nullopt, 1},
        {"overlong_two", "\xC1\xBF", std::nullopt, 1},
        {"overlong_three", "\xE0\x9F\xBF", std::nullopt, 1},
        {"surrogate", "\xED\xB0\x80", std::nullopt, 1},
        {"bad_third_byte",
         "\xE2\x84"
         "A",
         std::nullopt, 2},
        {"cut_off", "\xF0\x9F\x98", std::nullopt, 3},
        {"lone_continuation", "\xBF", std::nullopt, 1},
        {"five_byte_lead", "\xF8\x88\x80\x80\x80", std::nullopt, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto step = platform::DecodeUtf8(row.bytes);
        EXPECT_EQ(step.code_point, row.code_point);
        EXPECT_EQ(step.length, row.length);
    }
}

TEST(Utf16, RoundTripsTextWithSurrogatePairs)
{
    const std::string utf8 = "Лифт 3 \xE2\x84\x96 \xF0\x9F\x9A\x80 end";
    const auto units = Utf8ToUtf16(utf8);
    ASSERT_TRUE(units.Clean());
    EXPECT_EQ(units.text, u"Лифт 3 № \U0001F680 end");
    const auto back = Utf16ToUtf8(units.text);
    ASSERT_TRUE(back.Clean());
    EXPECT_EQ(back.text, utf8);
}

TEST(Utf16, UnpairedSurrogatesAreReplacedAndCounted)
{
    const std::u16string bad = {u'a', 0xD800, u'b', 0xDC00, 0xD83D};
    const auto r = Utf16ToUtf8(bad);
    EXPECT_EQ(r.text,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(r.replaced, 3u);
    EXPECT_EQ(r.first_bad, 1u);
}

TEST(Utf16, BadUtf8IsReplacedAndCounted)
{
    const auto r = Utf8ToUtf16("ok\xC3(\xFF");
    EXPECT_EQ(r.text, std::u16string(u"ok\uFFFD(\uFFFD"));
    EXPECT_EQ(r.replaced, 2u);
    EXPECT_EQ(r.first_bad, 2u);
}

TEST(Utf16Bytes, DecodesByByteOrderMark)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    const Row rows[] = {
        {"little_endian_bom", {0xFF, 0xFE, 0x3C, 0x00, 0x1F, 0x04, 0x3E, 0x00}, "<П>"},
        {"big_endian_bom", {0xFE, 0xFF, 0x00, 0x3C, 0x04, 0x1F, 0x00, 0x3E}, "<П>"},
        {"no_bom_is_little_endian", {0x3C, 0x00, 0x1F, 0x04}, "<П"},
        {"pair", {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        {"only_bom", {0xFF, 0xFE}, ""},
        {"empty", {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = DecodeUtf16Bytes(row.bytes);
        EXPECT_TRUE(r.Clean());
        EXPECT_EQ(r.text, row.text);
    }
}

TEST(Utf16Bytes, OddLengthAndLoneSurrogateAreReported)
{
    const std::vector<std::uint8_t> odd = {0xFF, 0xFE, 0x41, 0x00, 0x42};
    const auto r = DecodeUtf16Bytes(odd);
    EXPECT_EQ(r.text, "A\xEF\xBF\xBD");
    EXPECT_EQ(r.replaced, 1u);
    EXPECT_EQ(r.first_bad, 4u);

    const std::vector<std::uint8_t> lone = {0xFF, 0xFE, 0x41, 0x00, 0x00, 0xD8, 0x42, 0x00};
    const auto l = DecodeUtf16Bytes(lone);
    EXPECT_EQ(l.text,
              "A\xEF\xBF\xBD"
              "B");
    EXPECT_EQ(l.first_bad, 4u); // byte offset of the bad unit
}

TEST(Utf16Bytes, EncodesLittleEndianAndDecodesBack)
{
    const std::string text = "<?xml version=\"1.0\"?><Узел Имя=\"УМ 5\"/>";
    const auto bytes = EncodeUtf16Le(text, true);
    ASSERT_TRUE(bytes.Clean());
    ASSERT_GE(bytes.text.size(), 4u);
    EXPECT_EQ(bytes.text[0], 0xFF);
    EXPECT_EQ(bytes.text[1], 0xFE);
    EXPECT_EQ(bytes.text[2], '<');
    EXPECT_EQ(bytes.text[3], 0x00);
    const auto back = DecodeUtf16Bytes(bytes.text);
    ASSERT_TRUE(back.Clean());
    EXPECT_EQ(back.text, text);
    EXPECT_EQ(EncodeUtf16Le("A", false).text, (std::vector<std::uint8_t>{0x41, 0x00}));
}

} // namespace
