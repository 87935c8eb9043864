#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "consoles/common/handheld_log.h"

#include "platform/codepage.h"
#include "core/app/scripted_message_boxes.h"
#include "platform/clock.h"
#include "platform/testsupport/test_dir.h"
#include "platform/testsupport/target_kinds.h"

namespace fs = std::filesystem;

namespace {

// 05.03.2025 09:07:03 local time.
platform::WallTime LocalTime()
{
    std::tm t{};
    t.tm_mday = 5;
    t.tm_mon = 2;
    t.tm_year = 125;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void MakeFile(const fs::path& path, std::uintmax_t size)
{
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

class HandheldLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = platform::testing::UniqueTempDir("hhlog_");
        m_Bad.SetProgramFolder(m_Dir);
        m_Rem.SetProgramFolder(m_Dir);
        ASSERT_TRUE(m_Bad.CreateFolder());
        ASSERT_TRUE(m_Rem.CreateFolder());
    }
    void TearDown() override
    {
        m_Bad.Close();
        m_Rem.Close();
        fs::remove_all(m_Dir);
    }
    fs::path Bad(const char* name) const { return m_Dir / "BadDrv" / name; }

    fs::path m_Dir;
    platform::ManualClock m_Clock{LocalTime()};
    CBadLog m_Bad{LogFolders::kBlokverBad, m_Clock};
    CRemLog m_Rem{LogFolders::kBlokverPackets, m_Clock};
};

} // namespace

TEST_F(HandheldLogTest, FirstRunCreatesNumberOneWithPrivateModes)
{
    ASSERT_TRUE(m_Bad.Open());
    ASSERT_TRUE(m_Rem.Open());
    EXPECT_TRUE(m_Bad.WriteLine("Start"));
    EXPECT_EQ(ReadFile(Bad("B0000001.Bad")), "05.03.2025 09:07.03 Start\n");
    EXPECT_TRUE(fs::exists(m_Dir / "LogRem" / "R0000001.Log"));
    struct stat info { };
    ASSERT_EQ(::stat(Bad("B0000001.Bad").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((m_Dir / "BadDrv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(HandheldLogTest, SecondRunContinuesTheNewestFile)
{
    std::ofstream(Bad("B0000003.Bad")) << "old\n";
    std::ofstream(Bad("B0000002.Bad")) << "older\n";
    ASSERT_TRUE(m_Bad.Open());
    m_Bad.WriteLine("Start");
    EXPECT_EQ(ReadFile(Bad("B0000003.Bad")), "old\n05.03.2025 09:07.03 Start\n");
    EXPECT_FALSE(fs::exists(Bad("B0000004.Bad")));
}

TEST_F(HandheldLogTest, TextIsWrittenInWindows1251)
{
    ASSERT_TRUE(m_Bad.Open());
    m_Bad.WriteLine("Не завершается DrivTstProc - поток не завершается");
    const std::string bytes = ReadFile(Bad("B0000001.Bad"));
    EXPECT_EQ(bytes.substr(20, 3), "\xCD\xE5 "); // "Не "
}

TEST_F(HandheldLogTest, RotatesOnlyOnceThePositionReachesTheLimit)
{
    MakeFile(Bad("B0000001.Bad"), CNumberedLog::kSizeLimit - 1);
    ASSERT_TRUE(m_Bad.Open());
    m_Bad.WriteLine("last in one");
    EXPECT_FALSE(fs::exists(Bad("B0000002.Bad")));
    m_Bad.WriteLine("first in two");
    EXPECT_EQ(ReadFile(Bad("B0000002.Bad")), "05.03.2025 09:07.03 first in two\n");
    EXPECT_TRUE(fs::exists(Bad("B0000001.Bad"))); // newest below 10: nothing deleted
}

TEST_F(HandheldLogTest, RotationKeepsTheNewestTen)
{
    for (int n = 1; n <= 15; ++n)
        MakeFile(m_Bad.FileName(n), n == 15 ? CNumberedLog::kSizeLimit : 10);
    MakeFile(Bad("Bx.Bad"), 1);
    MakeFile(Bad("Other.txt"), 1);
    ASSERT_TRUE(m_Bad.Open());
    m_Bad.WriteLine("next");
    for (int n = 1; n <= 5; ++n)
        EXPECT_FALSE(fs::exists(m_Bad.FileName(n))) << n;
    for (int n = 6; n <= 16; ++n)
        EXPECT_TRUE(fs::exists(m_Bad.FileName(n))) << n;
    EXPECT_FALSE(fs::exists(Bad("Bx.Bad"))); // number 0
    EXPECT_TRUE(fs::exists(Bad("Other.txt")));
}

// The oldest number as every kind of target: rotation removes it only when it is the log's
// own plain file; anything else (a link, another user's file, a second name, a folder, a
// pipe) stays as it was, and so does what it leads to.
TEST(HandheldLogRotation, RemovesOnlyItsOwnPlainFiles)
{
    using platform::testing::TargetKind;
    const platform::testing::ScopedTempDir base("hhlog_kinds_");
    platform::ManualClock clock{LocalTime()};
    int number = 0;
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        if (kind == TargetKind::FullFileSystem || kind == TargetKind::ReadOnlyMount)
            continue; // no log of its own can be kept there
        const platform::testing::TargetOfKind target(kind, base.Path(), "B0000001.Bad", "old");
        if (!target.Available() || target.Name() != target.Folder() / "B0000001.Bad")
            continue;
        // The program folder's BadDrv is the case's folder.
        const fs::path program = base.Path() / ("program" + std::to_string(++number));
        fs::create_directories(program);
        fs::create_directory_symlink(target.Folder(), program / "BadDrv");
        for (int n = 2; n <= 15; ++n)
            MakeFile(program / "BadDrv" / ("B00000" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".Bad"),
                     n == 15 ? CNumberedLog::kSizeLimit : 10);
        CBadLog log{LogFolders::kBlokverBad, clock};
        log.SetProgramFolder(program);
        ASSERT_TRUE(log.CreateFolder());
        ASSERT_TRUE(log.Open());
        ASSERT_TRUE(log.WriteLine("next"));
        log.Close();
        EXPECT_FALSE(fs::exists(log.FileName(2))) << "the log's own oldest go";
        const bool own = kind == TargetKind::Regular || kind == TargetKind::ReadOnly ||
            kind == TargetKind::LeftoverLink || kind == TargetKind::LeftoverOtherUsers ||
            kind == TargetKind::UnreadableFolder || kind == TargetKind::Unreadable;
        // What is not the log's: as it was, the log's own numbers aside.
        const auto without = [](const std::string& state) {
            std::istringstream in(state);
            std::string kept;
            for (std::string line; std::getline(in, line);)
                if (line.rfind("here/B00000", 0) != 0 || line.rfind("here/B0000001.Bad ", 0) == 0)
                    kept += line + "\n";
            return kept;
        };
        if (own || kind == TargetKind::Missing) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target.Name())));
        } else {
            EXPECT_EQ(without(target.State()), without(target.Expected(std::nullopt)));
            EXPECT_TRUE(fs::exists(fs::symlink_status(target.Name())));
        }
    }
}

// A folder that is there keeps its mode, also one a link leads to; only a folder the log
// makes is private.
TEST(HandheldLogFolder, KeepsTheModeOfAFolderThatIsThere)
{
    const platform::testing::ScopedTempDir base("hhlog_folder_");
    platform::ManualClock clock{LocalTime()};
    const fs::path shared = base.Path() / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0755);
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        fs::path folder;
        unsigned mode;
    } rows[] = {
        {"made here", [](const fs::path&) {}, base.Path() / "p1" / "BadDrv", 0700},
        {"there already",
         [](const fs::path& p) {
             fs::create_directories(p / "BadDrv");
             ::chmod((p / "BadDrv").c_str(), 0755);
         },
         base.Path() / "p2" / "BadDrv", 0755},
        {"a link to a folder", [&shared](const fs::path& p) { fs::create_directory_symlink(shared, p / "BadDrv"); },
         shared, 0755},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path program = base.Path() / ("p" + std::to_string(++number));
        fs::create_directories(program);
        row.make(program);
        CBadLog log{LogFolders::kBlokverBad, clock};
        log.SetProgramFolder(program);
        ASSERT_TRUE(log.CreateFolder());
        struct stat info { };
        ASSERT_EQ(::stat(row.folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, row.mode);
    }
}

// A log that cannot be opened (its folder on a read-only file system, a folder in its place)
// is said in one line on standard error, naming it; the program goes on.
TEST(HandheldLogOpen, ALogThatCannotBeOpenedIsSaid)
{
    const platform::testing::ScopedTempDir base("hhlog_open_");
    platform::ManualClock clock{LocalTime()};
    const platform::testing::TargetOfKind readOnly(platform::testing::TargetKind::ReadOnlyMount, base.Path(),
                                                   "B0000001.Bad", "old");
    const fs::path folderInPlace = base.Path() / "folder";
    fs::create_directories(folderInPlace / "BadDrv" / "B0000001.Bad");
    struct {
        const char* name;
        fs::path program;
        bool available;
    } rows[] = {
        {"read-only file system", readOnly.Folder().parent_path(), readOnly.Available()},
        {"a folder in its place", folderInPlace, true},
    };
    // The read-only case's folder is its BadDrv.
    if (readOnly.Available())
        fs::create_directory_symlink(readOnly.Folder(), readOnly.Folder().parent_path() / "BadDrv");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.available)
            continue;
        CBadLog log{LogFolders::kBlokverBad, clock};
        log.SetProgramFolder(row.program);
        log.CreateFolder();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(log.Open());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("Журнал " + (row.program / "BadDrv" / "B0000001.Bad").string() + " не открывается: ", 0),
                  0u)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
        EXPECT_TRUE(log.WriteLine("skipped")) << "the program goes on";
    }
}

TEST_F(HandheldLogTest, KeepCountZeroDeletesNothing)
{
    m_Bad.SetKeepCount(0);
    for (int n = 1; n <= 12; ++n)
        MakeFile(m_Bad.FileName(n), n == 12 ? CNumberedLog::kSizeLimit : 1);
    ASSERT_TRUE(m_Bad.Open());
    m_Bad.WriteLine("next");
    EXPECT_TRUE(fs::exists(m_Bad.FileName(1)));
    EXPECT_TRUE(fs::exists(m_Bad.FileName(13)));
}

TEST_F(HandheldLogTest, FailedRotationClosesTheLogSilently)
{
    MakeFile(Bad("B0000001.Bad"), CNumberedLog::kSizeLimit);
    ASSERT_TRUE(m_Bad.Open());
    // The folder gives way to a plain file: the next number cannot be opened.
    fs::remove_all(m_Dir / "BadDrv");
    std::ofstream(m_Dir / "BadDrv") << "x";
    EXPECT_FALSE(m_Bad.WriteLine("lost"));
    EXPECT_FALSE(m_Bad.IsOpen());
    EXPECT_TRUE(m_Bad.WriteLine("skipped"));
}

TEST_F(HandheldLogTest, ClosedLogSkipsWritesButErrorsStillShowTheirBox)
{
    CScriptedMessageBoxes boxes;
    m_Bad.SetMessageBoxes(&boxes);
    EXPECT_TRUE(m_Bad.WriteLine("nothing"));
    EXPECT_TRUE(m_Bad.WriteError("Ошибка", 0));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Ошибка");
    EXPECT_TRUE(fs::is_empty(m_Dir / "BadDrv"));
}

TEST_F(HandheldLogTest, DumpAndErrorLines)
{
    CScriptedMessageBoxes boxes;
    m_Bad.SetMessageBoxes(&boxes);
    ASSERT_TRUE(m_Bad.Open());
    const std::uint8_t bytes[] = {0x01, 0xAB, 0xFF};
    m_Bad.WriteDump("Dump", bytes);
    m_Bad.WriteError("Socket", ENOTTY);
    // A regular file or /dev/null as the port: said in Russian, the line in windows-1251.
    const std::string said = "Socket: 25 (0x19) - это не последовательный порт и не терминал";
    const std::string expected = "05.03.2025 09:07.03 Dump 01 AB FF\n05.03.2025 09:07.03 " + said + "\n";
    EXPECT_EQ(ReadFile(Bad("B0000001.Bad")), platform::Utf8ToCp1251(expected).text);
    EXPECT_EQ(boxes.Texts()[0], said);
    // A text of our own is written in windows-1251 like every other line.
    m_Bad.WriteError("Socket", ECONNREFUSED);
    EXPECT_EQ(boxes.Texts()[1], "Socket: 111 (0x6f) - в соединении отказано (на этом адресе и порту никто не ждёт)");
}

TEST(FormatSystemErrorTest, CodesAndTheirTexts)
{
    // A code the table does not know keeps its number and says so.
    EXPECT_EQ(FormatSystemError("Connect", 10061), "Connect: 10061 (0x274d) - неизвестная ошибка с кодом 10061");
    errno = EACCES;
    EXPECT_EQ(FormatSystemError("", -1), ": 13 (0xd) - нет прав доступа");
    errno = ENOTTY;
    EXPECT_EQ(FormatSystemError("", -1), ": 25 (0x19) - это не последовательный порт и не терминал");
    // What a handheld user meets is said in Russian; no code is no "success".
    EXPECT_EQ(FormatSystemError("Сохранение", 0), "Сохранение");
    EXPECT_EQ(FormatSystemError("Чтение", static_cast<int>(0x80070057)),
              "Чтение: -2147024809 (0x80070057) - недопустимое значение параметра");
    EXPECT_EQ(FormatSystemError("Микрофон", ENOENT), "Микрофон: 2 (0x2) - нет такого файла или папки");
}

TEST(PacketLineTest, ReceivedAndSentDatagrams)
{
    const std::uint8_t bytes[] = {0x01, 0xAB, 0xFF};
    const std::uint8_t address[] = {10, 0, 0, 5};
    std::uint32_t networkOrder = 0;
    std::memcpy(&networkOrder, address, 4);
    EXPECT_EQ(CRemLog::FormatPacketLine(CRemLog::kReceived, networkOrder, 5000, bytes, LocalTime()),
              " 010.000.000.005:05000 05.03.2025 09:07.03<01 AB FF ");
    EXPECT_EQ(CRemLog::FormatPacketLine(CRemLog::kSent, networkOrder, 5000, bytes, LocalTime()),
              ">010.000.000.005:05000 05.03.2025 09:07.03 01 AB FF ");
}

TEST_F(HandheldLogTest, PacketLogSkipsEmptyDatagrams)
{
    ASSERT_TRUE(m_Rem.Open());
    EXPECT_TRUE(m_Rem.WritePacket(CRemLog::kSent, 0x0100007F, 6000, {}));
    const std::uint8_t byte[] = {0x42};
    EXPECT_TRUE(m_Rem.WritePacket(CRemLog::kSent, 0x0100007F, 6000, byte));
    EXPECT_EQ(ReadFile(m_Dir / "LogRem" / "R0000001.Log"), ">127.000.000.001:06000 05.03.2025 09:07.03 42 \n");
}
