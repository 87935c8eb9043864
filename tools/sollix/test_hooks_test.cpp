#include "platform/test_dir.h"
#include "tools/sollix/test_hooks.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(SollixTestHooks, Timeouts)
{
    struct Row {
        const char* name;
        const char* text;
        bool ok;
        long detect;
        long reply;
    };
    const Row rows[] = {
        {"both", "200,500", true, 200, 500},     {"no comma", "200", false, 0, 0}, {"zero", "0,500", false, 0, 0},
        {"too long", "200,600001", false, 0, 0}, {"letters", "2x,5", false, 0, 0}, {"empty", "", false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto t = ParseTimeouts(row.text);
        ASSERT_EQ(t.has_value(), row.ok);
        if (row.ok) {
            EXPECT_EQ(t->detect, std::chrono::milliseconds(row.detect));
            EXPECT_EQ(t->reply, std::chrono::milliseconds(row.reply));
        }
    }
}

TEST(SollixTestHooks, BoxesAnswerInOrderAndRecord)
{
    const std::string record = (platform::testing::UniqueTempDir("boxes_record_") / "boxes_record.txt").string();
    std::remove(record.c_str());
    CFileScriptedMessageBoxes boxes({BoxAnswer::No}, record);
    EXPECT_EQ(boxes.Show("Вопрос ?", BoxButtons::YesNo, BoxIcon::Question), BoxAnswer::No);
    EXPECT_EQ(boxes.Show("две\nстроки", BoxButtons::YesNo, BoxIcon::Question), BoxAnswer::Yes);
    EXPECT_EQ(boxes.Show("Ошибка", BoxButtons::Ok, BoxIcon::Error), BoxAnswer::Ok);
    const auto lines = ReadLines(record);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines,
              (std::vector<std::string>{"question|yes-no|Вопрос ?", "question|yes-no|две строки", "error|ok|Ошибка"}));
    BoxAnswer answer{};
    EXPECT_TRUE(ParseBoxAnswer("cancel", answer));
    EXPECT_EQ(answer, BoxAnswer::Cancel);
    EXPECT_FALSE(ParseBoxAnswer("maybe", answer));
}

} // namespace
