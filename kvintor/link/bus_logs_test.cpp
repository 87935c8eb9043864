#include "kvintor/link/bus_logs.h"

#include "core/app/scripted_message_boxes.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct TempRoot {
    TempRoot() { path = platform::testing::UniqueTempDir("kv_logs_"); }
    ~TempRoot() { fs::remove_all(path); }
    fs::path path;
};

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::tm Tm(int d, int mo, int y, int h, int mi, int s)
{
    std::tm t{};
    t.tm_mday = d;
    t.tm_mon = mo - 1;
    t.tm_year = y - 1900;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

TEST(TrafficLogLine, PrefixTimeWithAPointMarkerAndBytes)
{
    const std::uint8_t bytes[] = {0xFF, 0x38, 0x07, 0x7F, 0x00};
    const std::tm t = Tm(3, 4, 2024, 9, 5, 7);
    struct Row {
        const char* name;
        int direction;
        bool first;
        const char* line;
    };
    const Row rows[] = {
        {"received", CComFile::kReceived, false, "    03.04.2024 09:05.07<FF 38 07 7F 00 \n"},
        {"sent, first of a hold", CComFile::kSent, true, "   >03.04.2024 09:05.07 FF 38 07 7F 00 \n"},
        {"sent in the same hold", CComFile::kSent, false, "   >03.04.2024 09:05.07+FF 38 07 7F 00 \n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CComFile::FormatLine(t, row.direction, bytes, row.first), row.line);
    }
}

TEST(TrafficLog, StartsAtOneContinuesTheHighestAndRotatesBeforeTheWrite)
{
    TempRoot root;
    {
        CComFile log;
        ASSERT_TRUE(log.Open(root.path));
        EXPECT_EQ(log.Path().filename(), "C0000001.Log");
    }
    fs::create_directories(root.path / "LogTool");
    std::ofstream(root.path / "LogTool" / "C0000041.Log") << std::string(1000000, 'x');
    std::ofstream(root.path / "LogTool" / "notes.txt") << "x";
    CComFile log;
    ASSERT_TRUE(log.Open(root.path));
    EXPECT_EQ(log.Path().filename(), "C0000041.Log");
    const std::uint8_t b[] = {0xFF, 0x38};
    log.WritePacket(CComFile::kReceived, b, false);
    EXPECT_EQ(log.Path().filename(), "C0000042.Log");
    EXPECT_EQ(fs::file_size(root.path / "LogTool" / "C0000041.Log"), 1000000u);
    EXPECT_NE(Read(root.path / "LogTool" / "C0000042.Log").find("<FF 38 \n"), std::string::npos);
    struct stat st { };
    ASSERT_EQ(::stat((root.path / "LogTool" / "C0000042.Log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~0640u, 0u); // never more than rw-r-----
}

TEST(ErrorLog, WindowsTextTimeWithColonsAndRotationAfterTheWrite)
{
    TempRoot root;
    platform::ManualClock clock;
    fs::create_directories(root.path / "BadTool");
    std::ofstream(root.path / "BadTool" / "B0000007.Log") << std::string(999990, 'x');
    CBadLog log(clock);
    ASSERT_TRUE(log.Open(root.path));
    log.WriteLine("Ошибочный пакет - 01");
    // The line went into 7, which then passed the limit: the next file is 8.
    EXPECT_EQ(log.Path().filename(), "B0000008.Log");
    const std::string seven = Read(root.path / "BadTool" / "B0000007.Log");
    const std::string tail = seven.substr(999990);
    EXPECT_NE(tail.find("\xCE\xF8\xE8\xE1\xEE\xF7\xED\xFB\xE9 \xEF\xE0\xEA\xE5\xF2 - 01\n"), std::string::npos);
    // "%d.%m.%Y %H:%M:%S " before the text.
    ASSERT_GE(tail.size(), 20u);
    EXPECT_EQ(tail[2], '.');
    EXPECT_EQ(tail[13], ':');
    EXPECT_EQ(tail[16], ':');
    EXPECT_EQ(tail[19], ' ');
}

TEST(ErrorLog, KeepCountDeletesTheOldestAtRotation)
{
    TempRoot root;
    fs::create_directories(root.path / "BadTool");
    for (int n : {1, 2, 3})
        std::ofstream(root.path / "BadTool" / ("B000000" + std::to_string(n) + ".Log")) << "x";
    std::ofstream(root.path / "BadTool" / "B0000004.Log") << std::string(1000000, 'x');
    CBadLog log(platform::SystemClock::Instance(), 2);
    ASSERT_TRUE(log.Open(root.path));
    log.WriteLine("x");
    EXPECT_FALSE(fs::exists(root.path / "BadTool" / "B0000001.Log"));
    EXPECT_FALSE(fs::exists(root.path / "BadTool" / "B0000003.Log"));
    EXPECT_TRUE(fs::exists(root.path / "BadTool" / "B0000004.Log"));
    EXPECT_TRUE(fs::exists(root.path / "BadTool" / "B0000005.Log"));

    TempRoot keepAll;
    fs::create_directories(keepAll.path / "BadTool");
    std::ofstream(keepAll.path / "BadTool" / "B0000001.Log") << std::string(1000000, 'x');
    CBadLog unbounded;
    ASSERT_TRUE(unbounded.Open(keepAll.path));
    unbounded.WriteLine("x");
    EXPECT_TRUE(fs::exists(keepAll.path / "BadTool" / "B0000001.Log"));

    // An old number that is a link stays, and so does the file it leads to.
    TempRoot linked;
    fs::create_directories(linked.path / "BadTool");
    std::ofstream(linked.path / "elsewhere.txt") << "keep";
    fs::create_symlink(linked.path / "elsewhere.txt", linked.path / "BadTool" / "B0000001.Log");
    std::ofstream(linked.path / "BadTool" / "B0000002.Log") << "x";
    std::ofstream(linked.path / "BadTool" / "B0000003.Log") << std::string(1000000, 'x');
    CBadLog rotating(platform::SystemClock::Instance(), 1);
    ASSERT_TRUE(rotating.Open(linked.path));
    rotating.WriteLine("x");
    EXPECT_TRUE(fs::is_symlink(linked.path / "BadTool" / "B0000001.Log"));
    EXPECT_FALSE(fs::exists(linked.path / "BadTool" / "B0000002.Log"));
    std::ifstream kept(linked.path / "elsewhere.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

TEST(ErrorLog, DumpAndSystemErrorForms)
{
    const std::uint8_t bytes[] = {0x83, 0x0A};
    EXPECT_EQ(DumpText("Ошибочный пакет -", bytes), "Ошибочный пакет - 83 0A");
    EXPECT_EQ(DumpText("", bytes), " 83 0A");
    const std::string line = FormatSystemError("Ошибка при открытии порта SIM9", 2);
    EXPECT_EQ(line.rfind("Ошибка при открытии порта SIM9: 2 (0x2) - ", 0), 0u) << line;
    EXPECT_NE(line.back(), '\n');
}

// A regular file or /dev/null named as the port: the box says so in Russian words.
TEST(ErrorLog, PortErrorBoxIsSaidInRussian)
{
    CBadLog log;
    CScriptedMessageBoxes boxes;
    log.SetMessageBoxes(&boxes);
    log.WriteError("Ошибка при открытии порта /dev/null", ENOTTY, true);
    log.WriteError("Ошибка при открытии порта /dev/ttyS0", EBUSY, true);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{
                  "Ошибка при открытии порта /dev/null: 25 (0x19) - это не последовательный порт и не терминал",
                  "Ошибка при открытии порта /dev/ttyS0: 16 (0x10) - устройство или ресурс занят"}));
}

TEST(ErrorLog, ClosedLogWritesNothing)
{
    CBadLog log;
    log.WriteLine("nowhere");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_TRUE(log.Path().empty());
}

} // namespace
