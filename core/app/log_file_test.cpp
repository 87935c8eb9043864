#include "core/app/log_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app/scripted_message_boxes.h"
#include "platform/error_text.h"
#include "platform/testsupport/target_kinds.h"
#include "platform/testsupport/test_dir.h"

namespace fs = std::filesystem;

namespace {

// A wall time given in local time, so the expected text does not depend on the zone.
platform::WallTime LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = platform::testing::UniqueTempDir("zorv_log_");
        m_Path = LogFile::PathFor(m_Folder, "Sollix");
    }
    void TearDown() override { fs::remove_all(m_Folder); }

    platform::ManualClock m_Clock{LocalTime(2024, 4, 3, 9, 5, 7)};
    fs::path m_Folder;
    fs::path m_Path;
};

TEST_F(LogFileTest, FileIsNamedAfterTheProgram)
{
    EXPECT_EQ(m_Path.filename(), "Sollix.Log");
    EXPECT_EQ(m_Path.parent_path(), m_Folder);
}

TEST_F(LogFileTest, LineIsLocalTimeBlankTextInWindows1251AndLineFeed)
{
    LogFile log(m_Clock);
    ASSERT_TRUE(log.Open(m_Path));
    EXPECT_TRUE(log.Write("Start -s3"));
    EXPECT_TRUE(log.Write("Не указан"));
    // "Не указан" in windows-1251.
    const std::string cyrillic = "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED";
    EXPECT_EQ(ReadAll(m_Path), "03.04.2024 09:05:07 Start -s3\n03.04.2024 09:05:07 " + cyrillic + "\n");
}

TEST_F(LogFileTest, WriteSaysWhetherTheLineReachedTheFile)
{
    LogFile log(m_Clock);
    EXPECT_FALSE(log.Write("before the open"));
    EXPECT_FALSE(log.Open(m_Folder)) << "a folder is no log";
    EXPECT_FALSE(log.Write("into a folder"));
    ASSERT_TRUE(log.Open(m_Path));
    EXPECT_TRUE(log.Write("opened"));
    log.Close();
    EXPECT_FALSE(log.Write("after the close"));
    EXPECT_EQ(ReadAll(m_Path), "03.04.2024 09:05:07 opened\n");
}

TEST_F(LogFileTest, FormatLinePadsDayMonthAndTime)
{
    EXPECT_EQ(LogFile::FormatLine(LocalTime(2031, 12, 31, 23, 59, 58), "x"), "31.12.2031 23:59:58 x\n");
    EXPECT_EQ(LogFile::FormatLine(LocalTime(2024, 1, 2, 0, 0, 0), ""), "02.01.2024 00:00:00 \n");
}

TEST_F(LogFileTest, EveryLineReachesTheFileAtOnce)
{
    LogFile log(m_Clock);
    ASSERT_TRUE(log.Open(m_Path));
    log.Write("one");
    EXPECT_EQ(ReadAll(m_Path), "03.04.2024 09:05:07 one\n"); // read while still open
    m_Clock.Advance(std::chrono::seconds(61));
    log.Write("two");
    EXPECT_EQ(ReadAll(m_Path), "03.04.2024 09:05:07 one\n03.04.2024 09:06:08 two\n");
}

TEST_F(LogFileTest, AppendsToWhatIsThere)
{
    {
        std::ofstream(m_Path, std::ios::binary) << "old line\n";
    }
    LogFile log(m_Clock);
    ASSERT_TRUE(log.Open(m_Path));
    log.Write("new");
    EXPECT_EQ(ReadAll(m_Path), "old line\n03.04.2024 09:05:07 new\n");
}

TEST_F(LogFileTest, TwoWritersShareTheFileLineByLine)
{
    LogFile first(m_Clock);
    LogFile second(m_Clock);
    ASSERT_TRUE(first.Open(m_Path));
    ASSERT_TRUE(second.Open(m_Path));
    first.Write("a");
    second.Write("b");
    first.Write("c");
    EXPECT_EQ(ReadAll(m_Path), "03.04.2024 09:05:07 a\n03.04.2024 09:05:07 b\n03.04.2024 09:05:07 c\n");
}

TEST_F(LogFileTest, LinesFromSeveralThreadsStayWhole)
{
    LogFile log(m_Clock);
    ASSERT_TRUE(log.Open(m_Path));
    const std::string text(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                log.Write(text);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::istringstream lines(ReadAll(m_Path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line, "03.04.2024 09:05:07 " + text);
        ++count;
    }
    EXPECT_EQ(count, 400);
}

// The log is appended to only where the name leads to a regular file it may write; a named
// pipe, a device or a socket is refused at once, never waited on.
TEST_F(LogFileTest, OpensOnlyARegularFileItMayWriteAndNeverWaits)
{
    using platform::testing::TargetKind;
    const fs::path base = platform::testing::UniqueTempDir("log_kinds_");
    // On a full file system the old file's last block still takes a line.
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const struct {
            TargetKind kind;
            bool opens;
        } row{kind, platform::testing::RefusalOf(kind) == 0};
        const platform::testing::TargetOfKind target(row.kind, base, "Sollix.Log", "old\n");
        if (!target.Available())
            continue;
        LogFile log(m_Clock);
        // A log that cannot be opened is said in one line on standard error, naming it.
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(log.Open(target.Name()), row.opens);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), row.opens) << said;
        if (!row.opens) {
            EXPECT_EQ(said,
                      "Журнал " + target.Name().string() +
                          " не открывается: " + platform::ErrorText(platform::testing::RefusalOf(kind)) + "\n");
        }
        EXPECT_EQ(log.Write("line"), row.opens);
        log.Close();
        if (row.opens) {
            EXPECT_EQ(target.Content(),
                      (row.kind == TargetKind::Missing ? "" : "old\n") + std::string("03.04.2024 09:05:07 line\n"));
        } else if (target.Content()) {
            EXPECT_EQ(*target.Content(), "old\n");
        }
        if (row.kind != TargetKind::HardLink) { // both names are one file
            EXPECT_EQ(target.Others(), target.OthersBefore());
        }
    }
    fs::remove_all(base);
}

TEST_F(LogFileTest, FailedOpenWritesNothingAndShowsNoBox)
{
    CScriptedMessageBoxes boxes;
    LogFile log(m_Clock);
    log.SetMessageBoxes(&boxes);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(log.Open(m_Folder / "no such folder" / "Sollix.Log"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no such folder"), std::string::npos);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(log.Write("lost")) << "a line that went nowhere is not written";
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_FALSE(fs::exists(m_Folder / "no such folder"));
}

TEST_F(LogFileTest, ErrorLineCarriesTheCodeTwiceAndItsText)
{
    CScriptedMessageBoxes boxes;
    LogFile log(m_Clock);
    log.SetMessageBoxes(&boxes);
    ASSERT_TRUE(log.Open(m_Path));
    const std::string written = log.WriteError("Ошибка при открытии файла a.bin", 5, true);
    const std::string expected = "Ошибка при открытии файла a.bin - 5 (0x5) - ошибка ввода-вывода";
    EXPECT_EQ(written, expected);
    EXPECT_EQ(ReadAll(m_Path), LogFile::FormatLine(m_Clock.WallNow(), expected));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, expected);
    EXPECT_EQ(boxes.Shown()[0].icon, BoxIcon::Error);
    EXPECT_EQ(boxes.Shown()[0].buttons, BoxButtons::Ok);
}

TEST_F(LogFileTest, ErrorWithoutBoxAndWithAnHresult)
{
    CScriptedMessageBoxes boxes;
    LogFile log(m_Clock);
    log.SetMessageBoxes(&boxes);
    ASSERT_TRUE(log.Open(m_Path));
    const int eFail = static_cast<int>(0x80004005u);
    const std::string written = log.WriteError("m_pICommSend->SendPack", eFail, false);
    EXPECT_EQ(written, "m_pICommSend->SendPack - -2147467259 (0x80004005) - ошибка без уточнения причины");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(LogFileTest, CodeMinusOneIsTheLastSystemErrorTakenAtOnce)
{
    LogFile log(m_Clock);
    ASSERT_TRUE(log.Open(m_Path));
    errno = ENOENT;
    const std::string written = log.WriteError("", -1, false);
    EXPECT_EQ(written, " - 2 (0x2) - нет такого файла или папки");
}

TEST_F(LogFileTest, BoxIsShownAlsoWhenTheFileIsClosed)
{
    CScriptedMessageBoxes boxes;
    LogFile log(m_Clock);
    log.SetMessageBoxes(&boxes);
    log.WriteError("text", 0, true);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"text - 0 (0x0) - операция выполнена успешно"}));
}

} // namespace
