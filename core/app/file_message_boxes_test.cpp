#include "platform/testsupport/test_dir.h"
#include "core/app/file_message_boxes.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(FileScriptedMessageBoxes, BoxesAnswerInOrderAndRecord)
{
    const platform::testing::ScopedTempDir recordDir("boxes_record_");
    const std::string record = (recordDir.Path() / "boxes_record.txt").string();
    std::remove(record.c_str());
    CFileScriptedMessageBoxes boxes({BoxAnswer::No}, record);
    EXPECT_EQ(boxes.Show("Вопрос ?", BoxButtons::YesNo, BoxIcon::Question), BoxAnswer::No);
    EXPECT_EQ(boxes.Show("две\nстроки", BoxButtons::YesNo, BoxIcon::Question), BoxAnswer::Yes);
    EXPECT_EQ(boxes.Show("Ошибка", BoxButtons::Ok, BoxIcon::Error), BoxAnswer::Ok);
    const app::BoxRecord read = app::ReadBoxRecord(record);
    EXPECT_TRUE(read.refused.empty());
    EXPECT_EQ(read.boxes,
              (std::vector<ShownBox>{{"Вопрос ?", BoxButtons::YesNo, BoxIcon::Question},
                                     {"две строки", BoxButtons::YesNo, BoxIcon::Question},
                                     {"Ошибка", BoxButtons::Ok, BoxIcon::Error}}));
    BoxAnswer answer{};
    EXPECT_TRUE(ParseBoxAnswer("cancel", answer));
    EXPECT_EQ(answer, BoxAnswer::Cancel);
    EXPECT_FALSE(ParseBoxAnswer("maybe", answer));
}

} // namespace

// A box record alone (a variable a user may have left set) answers nothing: every hook needs
// ZORV_TEST_HOOKS=1 as well.
TEST(FileScriptedMessageBoxes, HooksNeedTheTestSwitch)
{
    const platform::testing::ScopedTempDir recordDir("boxes_env_");
    const std::string record = (recordDir.Path() / "boxes.txt").string();
    ::setenv(kBoxRecordVariable, record.c_str(), 1);
    ::unsetenv(kBoxAnswersVariable);
    ::unsetenv(app::kTestHooksVariable);
    EXPECT_EQ(CFileScriptedMessageBoxes::FromEnvironment(), nullptr);
    ::setenv(app::kTestHooksVariable, "yes", 1);
    EXPECT_EQ(CFileScriptedMessageBoxes::FromEnvironment(), nullptr);
    ::setenv(app::kTestHooksVariable, "1", 1);
    EXPECT_NE(CFileScriptedMessageBoxes::FromEnvironment(), nullptr);
    ::unsetenv(app::kTestHooksVariable);
    ::unsetenv(kBoxRecordVariable);
}
