#include "platform/text.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>

namespace {

using platform::ParseNumber;
using platform::Trim;

TEST(Text, WhiteSpaceIsTheCLocalesSet)
{
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        EXPECT_EQ(platform::IsWhiteSpace(static_cast<char>(c)), space);
    }
}

TEST(Text, TrimCutsOnlyTheEnds)
{
    struct Row {
        const char* name;
        std::string_view text;
        std::string_view blanks;
        std::string_view trimmed;
    };
    const Row rows[] = {
        {"both ends", " \t host \r\n", platform::kWhiteSpace, "host"},
        {"inner blanks stay", "  a b  ", platform::kWhiteSpace, "a b"},
        {"nothing to cut", "ops", platform::kWhiteSpace, "ops"},
        {"empty", "", platform::kWhiteSpace, ""},
        {"blanks only", " \v\f ", platform::kWhiteSpace, ""},
        {"a set without \\v keeps it", "\vhost ", " \t\r\n", "\vhost"},
        {"UTF-8 is not cut", "\xD0\x9E\xD0\x9F ", platform::kWhiteSpace, "\xD0\x9E\xD0\x9F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Trim(row.text, row.blanks), row.trimmed);
    }
}

TEST(Text, ParseNumberTakesOnlyAWholeNumberInRange)
{
    struct Row {
        const char* name;
        std::string_view text;
        std::optional<int> value; // within 0..63
    };
    const Row rows[] = {
        {"zero", "0", 0},
        {"the top", "63", 63},
        {"leading zeros", "007", 7},
        {"above the range", "64", std::nullopt},
        {"below the range", "-1", std::nullopt},
        {"empty", "", std::nullopt},
        {"a leading blank", " 5", std::nullopt},
        {"a trailing blank", "5 ", std::nullopt},
        {"a plus sign", "+5", std::nullopt},
        {"text after the digits", "5x", std::nullopt},
        {"beyond int", "99999999999", std::nullopt},
        {"hex is not decimal", "0x1F", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseNumber(row.text, 0, 63), row.value);
    }
}

TEST(Text, ParseNumberFollowsItsType)
{
    // An unsigned type takes no sign at all, not even "-0".
    EXPECT_EQ(ParseNumber<unsigned>("-0", 0u, 65535u), std::nullopt);
    EXPECT_EQ(ParseNumber<int>("-0", 0, 65535), 0);
    EXPECT_EQ(ParseNumber<unsigned>("65535", 1u, 65535u), 65535u);
    EXPECT_EQ(ParseNumber<unsigned>("4294967296", 0u, UINT_MAX), std::nullopt);
    EXPECT_EQ(ParseNumber<std::int64_t>("-2147483648", INT32_MIN, UINT32_MAX), std::int64_t{INT32_MIN});
    EXPECT_EQ(ParseNumber<std::int64_t>("4294967296", INT32_MIN, UINT32_MAX), std::nullopt);
    EXPECT_EQ(ParseNumber<std::uint32_t>("80004005", 0u, UINT32_MAX, 16), 0x80004005u);
    EXPECT_EQ(ParseNumber<std::uint32_t>("8000400G", 0u, UINT32_MAX, 16), std::nullopt);
}

} // namespace

TEST(Text, ParseHexBytesTakesExactlyTwoDigitsAByte)
{
    std::array<std::uint8_t, 3> out{};
    EXPECT_TRUE(platform::ParseHexBytes("0aFf10", out));
    EXPECT_EQ(out, (std::array<std::uint8_t, 3>{0x0A, 0xFF, 0x10}));
    for (std::string_view bad : {"0aff1", "0aff100", "0agf10", " 0aff1", ""})
        EXPECT_FALSE(platform::ParseHexBytes(bad, out)) << bad;
    EXPECT_EQ(platform::HexDigitValue('g'), -1);
    EXPECT_EQ(platform::HexDigitValue('F'), 15);
}
