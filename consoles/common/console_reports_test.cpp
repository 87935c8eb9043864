#include "consoles/common/console_reports.h"

#include "core/app/scripted_message_boxes.h"
#include "platform/codepage.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadUtf8(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return platform::Cp1251ToUtf8(std::string(std::istreambuf_iterator<char>(in), {})).text;
}

} // namespace

TEST(ConsoleReports, AThreadThatDoesNotEndGoesWhereTheConsoleReports)
{
    struct Row {
        const char* name;
        std::function<std::unique_ptr<IConsoleReports>(CBadLog&, CRemLog&, CMessageBoxService&)> make;
        const char* logTail; // the bad log's last line after its time stamp; null: nothing written
        std::vector<std::string> boxes;
    };
    const Row rows[] = {
        {"unit console: a line in its bad log, no box",
         [](CBadLog& bad, CRemLog& packets, CMessageBoxService& boxes) {
             return std::make_unique<CUnitReports>(bad, packets, boxes);
         },
         " Не завершается DrivTstProc - поток не завершается\n",
         {}},
        {"station console: a box, no log",
         [](CBadLog&, CRemLog&, CMessageBoxService& boxes) { return std::make_unique<CStationReports>(boxes); },
         nullptr,
         {"Не завершается DrivTstProc - поток не завершается"}},
    };
    const platform::testing::ScopedTempDir dirTemp("console_reports_");
    const fs::path dir = dirTemp.Path();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = dir / std::to_string(&row - rows);
        CBadLog bad;
        CRemLog packets;
        bad.SetProgramFolder(folder);
        ASSERT_TRUE(bad.CreateFolder());
        ASSERT_TRUE(bad.Open());
        CScriptedMessageBoxes boxes;

        row.make(bad, packets, boxes)->ThreadNotEnding("Не завершается DrivTstProc");
        bad.Close();

        const std::string log = ReadUtf8(folder / "BadDrv" / "B0000001.Bad");
        if (row.logTail != nullptr)
            EXPECT_TRUE(log.ends_with(row.logTail)) << log;
        else
            EXPECT_EQ(log, "");
        EXPECT_EQ(boxes.Texts(), row.boxes);
    }
}

// The station console reports in boxes only: an error with the error icon, a thread that does
// not end with the warning icon, a plain message without one.
TEST(ConsoleReports, TheStationConsolesBoxesCarryTheirIcons)
{
    CScriptedMessageBoxes boxes;
    CStationReports reports(boxes);
    reports.Error("CReceivRmt::Bind(): bind()", 98);
    reports.ThreadNotEnding("DrivTstProc");
    reports.Text("Связь установлена");
    const std::vector<ShownBox> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].icon, BoxIcon::Error);
    EXPECT_EQ(shown[0].text.rfind("CReceivRmt::Bind(): bind(): 98 (0x62) - ", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[1].icon, BoxIcon::Warning);
    EXPECT_EQ(shown[1].text, "DrivTstProc - поток не завершается");
    EXPECT_EQ(shown[2].icon, BoxIcon::None);
}
