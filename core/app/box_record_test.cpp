#include "core/app/box_record.h"

#include "platform/testsupport/target_kinds.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

// Every icon and every button set, a text with the separator in it and one with line breaks:
// what the writer puts down the reader gives back (the breaks as blanks).
TEST(BoxRecord, TheReaderGivesBackWhatTheWriterWrote)
{
    const platform::testing::ScopedTempDir recordDir("box_record_");
    const auto record = recordDir.Path() / "boxes.txt";
    const std::vector<ShownBox> shown = {
        {"Нет ответа на запись байта 4", BoxButtons::Ok, BoxIcon::Error},
        {"Исполнить задание ?", BoxButtons::YesNo, BoxIcon::Question},
        {"Сохранить изменения?", BoxButtons::YesNoCancel, BoxIcon::Warning},
        {"Повторить?", BoxButtons::RetryCancel, BoxIcon::Information},
        {"a|b||c", BoxButtons::OkCancel, BoxIcon::None},
        {"две\nстроки\r\n", BoxButtons::Ok, BoxIcon::Error},
        {"", BoxButtons::Ok, BoxIcon::None},
    };
    app::BoxRecordWriter writer(record);
    for (const ShownBox& box : shown)
        writer.Append(box);

    const app::BoxRecord read = app::ReadBoxRecord(record);
    EXPECT_TRUE(read.refused.empty());
    std::vector<ShownBox> expected = shown;
    expected[5].text = "две строки  ";
    EXPECT_EQ(read.boxes, expected);
    EXPECT_EQ(app::BoxRecordLine(shown[0]), "error|ok|Нет ответа на запись байта 4");
    EXPECT_EQ(app::BoxRecordLine(shown[4]), "none|ok-cancel|a|b||c");
}

// The record over every kind of name: a line is appended to the regular file it leads to;
// what the opener refuses keeps the old file; nothing around is touched, nothing waits.
TEST(BoxRecord, AppendsOnlyToARegularFileItMayWrite)
{
    using platform::testing::TargetKind;
    const platform::testing::ScopedTempDir baseTemp("box_record_kinds_");
    const std::filesystem::path base = baseTemp.Path();
    const ShownBox box{"Связь прервалась", BoxButtons::Ok, BoxIcon::Error};
    const std::string old = "question|yes-no|Исполнить задание ?\n";
    // On a full file system the old file's last block still takes the line.
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const platform::testing::TargetOfKind target(kind, base, "boxes.txt", old);
        if (!target.Available())
            continue;
        const bool opens = platform::testing::RefusalOf(kind) == 0;
        app::BoxRecordWriter(target.Name()).Append(box);
        const std::string line = app::BoxRecordLine(box) + '\n';
        const std::string content = (kind == TargetKind::Missing ? "" : old) + line;
        if (kind == TargetKind::HardLink) { // both names are one file
            EXPECT_EQ(target.Content(), content);
            continue;
        }
        EXPECT_EQ(target.State(), target.Expected(opens ? std::optional<std::string>(content) : std::nullopt));
    }
}

// Lines of another form are refused as they were and lose none of the good ones around them.
TEST(BoxRecord, LinesOfAnotherFormAreRefusedAndKept)
{
    const struct {
        const char* name;
        const char* line;
    } refused[] = {
        {"the older handheld form", "box Связь прервалась"}, {"no button set", "error|Связь прервалась"},
        {"an unknown icon", "fatal|ok|Связь прервалась"},    {"an unknown button set", "error|yes|Связь прервалась"},
        {"names in capitals", "Error|OK|Связь прервалась"},  {"an empty line", ""},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(app::ParseBoxRecordLine(row.line), std::nullopt);
    }

    const platform::testing::ScopedTempDir recordDir("box_record_bad_");
    const auto record = recordDir.Path() / "boxes.txt";
    {
        std::ofstream out(record);
        out << "question|yes-no|Исполнить задание ?\n";
        for (const auto& row : refused)
            out << row.line << '\n';
        out << "error|ok|Ошибка\n";
    }
    const app::BoxRecord read = app::ReadBoxRecord(record);
    EXPECT_EQ(read.boxes,
              (std::vector<ShownBox>{{"Исполнить задание ?", BoxButtons::YesNo, BoxIcon::Question},
                                     {"Ошибка", BoxButtons::Ok, BoxIcon::Error}}));
    ASSERT_EQ(read.refused.size(), std::size(refused));
    for (std::size_t i = 0; i < std::size(refused); ++i)
        EXPECT_EQ(read.refused[i], refused[i].line);
}

TEST(BoxRecord, AMissingFileIsAnEmptyRecord)
{
    const platform::testing::ScopedTempDir dir("box_record_none_");
    const app::BoxRecord read = app::ReadBoxRecord(dir.Path() / "never-written.txt");
    EXPECT_TRUE(read.boxes.empty());
    EXPECT_TRUE(read.refused.empty());
}

// Boxes from several threads at once land as whole lines.
TEST(BoxRecord, BoxesFromSeveralThreadsAreWholeLines)
{
    const platform::testing::ScopedTempDir recordDir("box_record_threads_");
    const auto record = recordDir.Path() / "boxes.txt";
    app::BoxRecordWriter writer(record);
    const std::string text(300, 'x');
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i)
                    writer.Append({text, BoxButtons::Ok, BoxIcon::Error});
            });
    }
    const app::BoxRecord read = app::ReadBoxRecord(record);
    EXPECT_TRUE(read.refused.empty());
    ASSERT_EQ(read.boxes.size(), 200u);
    for (const ShownBox& box : read.boxes)
        EXPECT_EQ(box.text, text);
}

// A reader that comes while a line is being written takes its start as unfinished, not as a
// line of another form.
TEST(BoxRecord, ALineWithoutItsEndIsUnfinished)
{
    const platform::testing::ScopedTempDir recordDir("box_record_part_");
    const auto record = recordDir.Path() / "boxes.txt";
    std::ofstream(record) << "error|ok|Ошибка\nerror|o";
    const app::BoxRecord read = app::ReadBoxRecord(record);
    EXPECT_EQ(read.boxes, (std::vector<ShownBox>{{"Ошибка", BoxButtons::Ok, BoxIcon::Error}}));
    EXPECT_TRUE(read.refused.empty());
    EXPECT_EQ(read.unfinished, "error|o");
}

} // namespace
