#include "core/text/string_table_text.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTableText, ReadsRowsCommentsAndEscapes)
{
    const auto table = ParseStringTableText("# comment\n"
                                            "\n"
                                            "3101 \"&О Sollix...\"\n"
                                            "3102   \"tab\\there \\\"quoted\\\" back\\\\slash\\nline\"  \r\n"
                                            "3103 \" blanks kept \"\n"
                                            "3104 \"\"");
    ASSERT_TRUE(table.Ok()) << table.error;
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.rows[0].id, 3101);
    EXPECT_EQ(table.rows[0].text, "&О Sollix...");
    EXPECT_EQ(table.rows[0].line, 3);
    EXPECT_EQ(table.rows[1].text, "tab\there \"quoted\" back\\slash\nline");
    EXPECT_EQ(table.rows[2].text, " blanks kept ");
    EXPECT_EQ(table.rows[3].text, "");
}

struct BadCase {
    const char* name;
    const char* text;
    int line;
};

const BadCase kBad[] = {
    {"no id", "\"text\"\n", 1},
    {"id zero", "0 \"a\"\n", 1},
    {"id too large", "2147483648 \"a\"\n", 1},
    {"no blank after the id", "12\"a\"\n", 1},
    {"no quote", "12 text\n", 1},
    {"no closing quote", "12 \"text\n", 1},
    {"escape at the end", "12 \"text\\", 1},
    {"unknown escape", "12 \"a\\x41\"\n", 1},
    {"text after the quote", "12 \"a\" b\n", 1},
    {"indented row", "  12 \"a\"\n", 1},
    {"ids falling", "12 \"a\"\n11 \"b\"\n", 2},
    {"id twice", "# x\n12 \"a\"\n12 \"b\"\n", 3},
    {"bad UTF-8", "12 \"\xD0\"\n", 1},
};

TEST(StringTableText, BadLinesStopWithTheirNumberAndReason)
{
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.name);
        const auto table = ParseStringTableText(c.text);
        EXPECT_FALSE(table.Ok());
        EXPECT_EQ(table.errorLine, c.line);
    }
}

TEST(StringTableText, FormattedRowsReadBack)
{
    const std::string texts[] = {"plain", "a \"b\" \\ c", "line\nbreak\ttab\r", "", " ЛБ "};
    int id = 1;
    std::string content;
    for (const auto& text : texts) {
        content += FormatStringTableRow(id++, text) + "\n";
    }
    const auto table = ParseStringTableText(content);
    ASSERT_TRUE(table.Ok()) << table.error;
    ASSERT_EQ(table.rows.size(), std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(table.rows[i].text, texts[i]);
    }
}

} // namespace
