// End to end: the real Scenara program against the stand-in server programs with a simulated
// control station, on loopback with an ephemeral port. Each test runs a copy of Scenara in a
// folder of its own (its log lies beside it), with every period of the run shortened by the
// time scale; boxes are recorded, never shown. Processes are stopped by pid.

#include "platform/testsupport/test_dir.h"
#include "peers/testsupport/e2e_support.h"
#include "peers/testsupport/recorded_boxes.h"
#include "platform/codepage.h"
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <list>
#include <random>

namespace {

using namespace e2e;

constexpr char kStation[] = "station channel=1 module=5 slot=7 address=3";
const Lines kSwitches = {"-h", "-n1", "-u5", "-s7", "-a3", "-iTest.Scr", "-oTest.Out"};

std::string Row(int floor, const std::string& rest) { return "at CUDE CUDE    0" + std::to_string(floor) + rest; }

std::string Any(const std::string& head) { return head + std::string(32 - head.size(), '?'); }

// A folder on a file system of its own that nobody may write, root included; in a mount
// namespace of this test's own where it can have one.
void ReadOnlyFolder(const fs::path& folder)
{
    static const bool ownNamespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)ownNamespace;
    fs::create_directory(folder);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=16k"), 0) << "needs root";
}

struct ScenaraRun {
    std::optional<int> exitCode;
    Lines log;    // Scenara.Log, UTF-8, without the time stamps
    Lines boxes;  // "<icon>|<buttons>|<text>"
    Lines record; // the stand-in's record with the station's image
    std::string output;
};

class ScenaraEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A folder of this run: other runs on the machine use the same test names.
        m_Dir = m_Dirs.emplace_back("scenara_e2e_" + std::string(info->name()) + "_").Path();
        fs::copy_file(SCENARA_PROGRAM, m_Dir / "Scenara");
    }

    fs::path Path(const std::string& name) const { return m_Dir / name; }

    void Script(const std::string& text) { WriteText(Path("Test.Scr"), text); }

    // On `port` when given.
    bool StartServer(const std::string& scenario, bool manager = false, const std::string& port = {})
    {
        m_Manager = manager;
        WriteText(Path("scenario.txt"), scenario);
        Lines args{"--scenario", Path("scenario.txt").string(), "--record", Path("record.txt").string(),
                   "--live",     Path("live.txt").string()};
        if (!port.empty())
            args.insert(args.end(), {"--port", port});
        fs::remove(Path("server.out"));
        if (!m_Server.Start(manager ? STAND_IN_MNGPRO_PROGRAM : STAND_IN_COMM_PROGRAM, args, {}, m_Dir,
                            Path("server.out")))
            return false;
        m_Port = WaitForPort(Path("server.out"));
        return !m_Port.empty();
    }

    // `display` false: as on a computer without a window system.
    // `during` runs beside the program.
    ScenaraRun Run(const Lines& switches, const Lines& actions = {}, int timeScale = 100, bool display = true,
                   const std::function<void()>& during = {})
    {
        WriteText(Path("actions.txt"), Join(actions));
        std::map<std::string, std::string> env = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"ZORV_TEST_BOX_RECORD", Path("boxes.txt").string()},
            {"ZORV_TEST_HOOKS", "1"},
            {"ZORV_TIME_SCALE", std::to_string(timeScale)},
            // Nothing listens on port 1: without a server the link cannot start.
            {"ZORV_COMM_PORT", m_Port.empty() || m_Manager ? "1" : m_Port},
            {"ZORV_MNGPRO_PORT", m_Port.empty() || !m_Manager ? "1" : m_Port},
        };
        if (!actions.empty())
            env["ZORV_TEST_ACTIONS"] = Path("actions.txt").string();
        if (!display)
            env["QT_QPA_PLATFORM"] = env["DISPLAY"] = env["WAYLAND_DISPLAY"] = "";
        Process scenara;
        EXPECT_TRUE(scenara.Start(Path("Scenara"), switches, env, m_Dir, Path("scenara.out")));
        if (during)
            during();
        const std::optional<int> exitCode = scenara.Wait();
        m_Server.Terminate();
        m_Server.Wait();
        ScenaraRun run = Read();
        run.exitCode = exitCode;
        return run;
    }

    // What a run left: its log, boxes, the stand-in's record and the output.
    ScenaraRun Read() const
    {
        ScenaraRun run;
        for (const std::string& line : ReadLinesOf(Path("Scenara.Log"))) {
            const std::string text = platform::Cp1251ToUtf8(line).text;
            run.log.push_back(text.size() > 20 ? text.substr(20) : text);
        }
        run.boxes = RecordedBoxes(Path("boxes.txt"));
        run.record = ReadLinesOf(Path("record.txt"));
        std::ifstream out(Path("Test.Out"), std::ios::binary);
        run.output.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
        return run;
    }

    static std::string Join(const Lines& lines)
    {
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }

    static bool Has(const Lines& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static std::vector<std::string> Frames(const Lines& record, const std::string& kind)
    {
        std::vector<std::string> frames;
        for (const auto& line : record)
            if (line.find("method=SendPack") != std::string::npos && Field(line, "kind") == kind)
                frames.push_back(Field(line, "frame"));
        return frames;
    }

    static std::string StationImage(const Lines& record)
    {
        for (const auto& line : record)
            if (line.rfind("image station", 0) == 0)
                return line;
        return {};
    }

    // One per SetUp (some tests set up again per row), removed with the fixture.
    std::list<platform::testing::ScopedTempDir> m_Dirs;
    fs::path m_Dir;
    Process m_Server;
    std::string m_Port;
    bool m_Manager = false;
};

const std::string kMarkedRowOutput = ">" + std::string(13, '?') + ">"; // any row of the floor, written out
const std::string kWalk = "P;5{{" + Row(0, kMarkedRowOutput) + "}}\n" + ">;5;2{{" + Row(1, kMarkedRowOutput) + "}}\n" +
    "// back to the main display\nQ;5{{" + Any("MECS") + "}}\n";

TEST_F(ScenaraEndToEnd, HeadlessRunWritesTheOutputAndEndsWithZero)
{
    ASSERT_TRUE(StartServer(std::string(kStation) + " rows=\"1110 000012;0010 000034\"\n"));
    Script(kWalk);
    const ScenaraRun run = Run(kSwitches);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, Row(0, ">1110   000012") + "\r\n" + Row(1, ">0010   000034") + "\r\n");
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.front(), Path("Scenara").string() + " -h -n1 -u5 -s7 -a3 -iTest.Scr -oTest.Out");
    EXPECT_TRUE(Has(run.log, "передаем: P, попытка 1"));
    EXPECT_TRUE(Has(run.log, "Совпадение с шаблоном N 1"));
    EXPECT_EQ(run.log.back(), "Задание исполнено");
    EXPECT_TRUE(run.boxes.empty());
    // identify, keys P, >, Q, leave; all kind 8 on channel 1 with header 00.
    const auto frames = Frames(run.record, "8");
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], "00 09 3F 3F 01 17 00 3A 00 30");
    EXPECT_EQ(frames[1], "00 0F 3F 3F 01 17 00 3A 00 3E 10 01 00 00 10 10");
    EXPECT_EQ(frames[4], "00 0F 3F 3F 01 17 00 3A 00 3E 2F 03 00 00 00 00");
    EXPECT_NE(StationImage(run.record).find("keys=3"), std::string::npos);
    EXPECT_NE(StationImage(run.record).find("leaves=1"), std::string::npos);
}

TEST_F(ScenaraEndToEnd, FailuresEndWithOne)
{
    struct Row {
        const char* name;
        std::string station;
        std::string script;
        std::string lastButOne; // the log line before "Исполнение задания прервано"
    };
    const Row rows[] = {
        {"no matching display", "", "P;1;2{{" + Any("NEVER") + "}}", "Нет совпадения с шаблоном"},
        {"station without MECS", " mecs=no", kWalk, "Устройство не поддерживает протокол MECS"},
        {"silent station", " identify=no", kWalk, "Устройство не отвечает или не поддерживает протокол MECS"},
        {"script with an error", "", "P;5{{" + Any("") + "?}}",
         "Test.Scr,cтрока 1 - шаблон ответа должен быть длиной 32 символа"},
        {"script not there", "", "", "Не удалось открыть файл сценария Missing.Scr"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        ASSERT_TRUE(StartServer(std::string(kStation) + row.station + " floors=2\n"));
        Script(row.script);
        Lines switches = kSwitches;
        if (row.script.empty())
            switches[5] = "-iMissing.Scr";
        const ScenaraRun run = Run(switches);
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_GE(run.log.size(), 2u);
        EXPECT_EQ(run.log[run.log.size() - 2], row.lastButOne);
        EXPECT_EQ(run.log.back(), "Исполнение задания прервано");
    }
}

// 64 KB of a fixed pseudo-random sequence: the same bytes on every run.
std::string NoiseBytes()
{
    std::mt19937 generator(43);
    std::string bytes(64 * 1024, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string WithLineEnds(std::string text, const std::string& end)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? end : std::string(1, c);
    return out;
}

// Script and output files as a user may name them: what the run says, its exit code and what
// it leaves on disk.
TEST_F(ScenaraEndToEnd, ScriptAndOutputFiles)
{
    // What a name is once the run ended; `content` only for a regular file.
    struct Left {
        std::string name;
        fs::file_type type;
        std::optional<std::string> content;
    };
    struct Case {
        const char* name;
        std::string script; // Test.Scr
        std::function<void(const fs::path&)> make;
        std::string in;
        std::string out;
        int exitCode;
        std::string line; // the run's last line, or the line before "Исполнение задания прервано"
        std::vector<Left> left;
        int keyRequests;         // key requests the station heard (the leave request not counted)
        bool linePrefix = false; // `line` is how the line begins
    };
    const std::string walked = Row(0, ">1110   000000") + "\r\n" + Row(1, ">1110   000000") + "\r\n";
    const std::string withInclude = "{B.Scr}\n" + kWalk;
    const auto none = [](const fs::path&) {};
    const std::string comment = "// nothing but a comment\n";
    const auto include = [comment](const fs::path& dir) { WriteText(dir / "B.Scr", comment); };
    const auto hardLink = [include](const fs::path& dir) {
        include(dir);
        fs::create_hard_link(dir / "B.Scr", dir / "Hard.Out");
    };
    const auto linkToScript = [](const fs::path& dir) { fs::create_symlink("Test.Scr", dir / "Out"); };
    const auto oldOutput = [](const fs::path& dir) { WriteText(dir / "Test.Out", "old\r\n"); };
    const std::string notRegular =
        "-2147220735 (0x80040301) - это не обычный файл (именованный канал, устройство или сокет)";
    const auto folder = [](const std::string& name) {
        return [name](const fs::path& dir) { fs::create_directory(dir / name); };
    };
    const auto pipe = [](const std::string& name) {
        return [name](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0); };
    };
    const Case cases[] = {
        {"regular script and output",
         kWalk,
         [](const fs::path& dir) { WriteText(dir / "Test.Out", "old\r\n"); },
         "-iTest.Scr",
         "-oTest.Out",
         0,
         "Задание исполнено",
         {{"Test.Out", fs::file_type::regular, walked}},
         3},
        {"missing script",
         kWalk,
         none,
         "-iMissing.Scr",
         "-oTest.Out",
         1,
         "Не удалось открыть файл сценария Missing.Scr",
         {{"Missing.Scr", fs::file_type::not_found, {}}},
         0},
        {"folder as the script",
         kWalk,
         folder("Scripts"),
         "-iScripts",
         "-oTest.Out",
         1,
         "Не удалось открыть файл сценария Scripts",
         {{"Scripts", fs::file_type::directory, {}}},
         0},
        {"named pipe as the script",
         kWalk,
         pipe("Pipe.Scr"),
         "-iPipe.Scr",
         "-oTest.Out",
         1,
         "Не удалось открыть файл сценария Pipe.Scr",
         {{"Pipe.Scr", fs::file_type::fifo, {}}},
         0},
        {"include of a folder",
         kWalk + "{.}\n",
         none,
         "-iTest.Scr",
         "-oTest.Out",
         1,
         "Test.Scr,cтрока 5 - Не удалось открыть файл сценария .",
         {},
         0},
        {"folder as the output",
         kWalk,
         folder("Out"),
         "-iTest.Scr",
         "-oOut",
         1,
         "Ошибка при выводе в файл Out: 21 (0x15) - это папка, а не файл",
         {{"Out", fs::file_type::directory, {}}},
         0},
        {"named pipe as the output",
         kWalk,
         pipe("Out"),
         "-iTest.Scr",
         "-oOut",
         1,
         "Ошибка при выводе в файл Out: " + notRegular,
         {{"Out", fs::file_type::fifo, {}}},
         0},
        {"device as the output",
         kWalk,
         none,
         "-iTest.Scr",
         "-o/dev/null",
         1,
         "Ошибка при выводе в файл /dev/null: " + notRegular,
         {{"/dev/null", fs::file_type::character, {}}},
         0},
        {"device as the script",
         kWalk,
         none,
         "-i/dev/zero",
         "-oTest.Out",
         1,
         "Не удалось открыть файл сценария /dev/zero",
         {},
         0},
        {"the script as the output",
         kWalk,
         none,
         "-iTest.Scr",
         "-oTest.Scr",
         1,
         "Файл вывода Test.Scr является файлом сценария Test.Scr",
         {{"Test.Scr", fs::file_type::regular, kWalk}},
         0},
        {"an include as the output",
         withInclude,
         include,
         "-iTest.Scr",
         "-oB.Scr",
         1,
         "Файл вывода B.Scr является файлом сценария B.Scr",
         {{"B.Scr", fs::file_type::regular, comment}, {"Test.Scr", fs::file_type::regular, withInclude}},
         0},
        {"a link to the script as the output",
         kWalk,
         linkToScript,
         "-iTest.Scr",
         "-oOut",
         1,
         "Файл вывода Out является файлом сценария Test.Scr",
         {{"Out", fs::file_type::symlink, {}}, {"Test.Scr", fs::file_type::regular, kWalk}},
         0},
        {"a hard link to an include as the output",
         withInclude,
         hardLink,
         "-iTest.Scr",
         "-oHard.Out",
         1,
         "Файл вывода Hard.Out является файлом сценария B.Scr",
         {{"Hard.Out", fs::file_type::regular, comment}, {"B.Scr", fs::file_type::regular, comment}},
         0},
        {"random bytes",
         NoiseBytes(),
         oldOutput,
         "-iTest.Scr",
         "-oTest.Out",
         1,
         "Test.Scr,cтрока ",
         {{"Test.Out", fs::file_type::regular, "old\r\n"}},
         0,
         true},
        {"an include after a failing line as the output",
         "1;0{{" + Any("") + "}}\n{B.Scr}\n",
         include,
         "-iTest.Scr",
         "-oB.Scr",
         1,
         "Файл вывода B.Scr является файлом сценария B.Scr",
         {{"B.Scr", fs::file_type::regular, comment}},
         0},
        {"the program as the output",
         kWalk,
         none,
         "-iTest.Scr",
         "-oScenara",
         1,
         "Ошибка при выводе в файл Scenara: " + platform::FormatErrorCode(FILE_E_OWN_FILE),
         {{"Scenara", fs::file_type::regular, ReadText(SCENARA_PROGRAM)}},
         0},
        {"the resource library as the output",
         kWalk,
         [](const fs::path& dir) { fs::copy_file(TAVRIX_LIBRARY, dir / "libTavrix.so"); },
         "-iTest.Scr",
         "-olibTavrix.so",
         1,
         "Ошибка при выводе в файл libTavrix.so: " + platform::FormatErrorCode(FILE_E_OWN_FILE),
         {{"libTavrix.so", fs::file_type::regular, ReadText(TAVRIX_LIBRARY)}},
         0},
        {"the run log as the output",
         kWalk,
         none,
         "-iTest.Scr",
         "-oScenara.Log",
         1,
         "Ошибка при выводе в файл Scenara.Log: " + platform::FormatErrorCode(FILE_E_OWN_FILE),
         {{"Scenara.Log", fs::file_type::regular, {}}},
         0},
        {"a write-protected output",
         kWalk,
         [](const fs::path& dir) {
             WriteText(dir / "Test.Out", "old\r\n");
             fs::permissions(dir / "Test.Out", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         "-iTest.Scr",
         "-oTest.Out",
         1,
         "Ошибка при выводе в файл Test.Out: " + platform::FormatErrorCode(FILE_E_WRITE_PROTECTED),
         {{"Test.Out", fs::file_type::regular, "old\r\n"}},
         0},
        {"an output in a folder it may not write",
         kWalk,
         [](const fs::path& dir) { ReadOnlyFolder(dir / "Locked"); },
         "-iTest.Scr",
         "-oLocked/Test.Out",
         1,
         "Ошибка при выводе в файл Locked/Test.Out: " + platform::FormatErrorCode(EROFS),
         {{"Locked/Test.Out", fs::file_type::not_found, {}}},
         0},
        // As /dev/stdout is, made here: a fault must not take the machine's own.
        {"the standard output, a link to a regular file",
         kWalk,
         [](const fs::path& dir) { fs::create_symlink("/proc/self/fd/1", dir / "Stdout"); },
         "-iTest.Scr",
         "-oStdout",
         0,
         "Задание исполнено",
         {{"Stdout", fs::file_type::symlink, {}}, {"scenara.out", fs::file_type::regular, walked}},
         3},
        {"a copy of a program",
         kWalk,
         none,
         "-iScenara",
         "-oTest.Out",
         1,
         "Scenara,cтрока ",
         {{"Scenara", fs::file_type::regular, {}}},
         0,
         true},
        {"an empty file",
         "",
         none,
         "-iTest.Scr",
         "-oTest.Out",
         1,
         "Test.Scr,cтрока 1 - в сценарии нет ни одной посылки",
         {{"Test.Scr", fs::file_type::regular, ""}},
         0},
        {"CR-only lines, a comment first",
         WithLineEnds("// the walk\n" + kWalk, "\r"),
         none,
         "-iTest.Scr",
         "-oTest.Out",
         0,
         "Задание исполнено",
         {{"Test.Out", fs::file_type::regular, walked}},
         3},
        {"a leading byte-order mark",
         "\xEF\xBB\xBF" + kWalk,
         none,
         "-iTest.Scr",
         "-oTest.Out",
         0,
         "Задание исполнено",
         {{"Test.Out", fs::file_type::regular, walked}},
         3},
        {"a byte-order mark in the keys",
         "P\xEF\xBB\xBF;5{{" + Any("") + "}}",
         none,
         "-iTest.Scr",
         "-oTest.Out",
         1,
         "Test.Scr,cтрока 1 - в наборе посылаемых символов недопустимый символ с кодом 0xEF",
         {},
         0},
        {"link to a regular file as the output",
         kWalk,
         [](const fs::path& dir) {
             WriteText(dir / "Kept.Out", "old\r\n");
             fs::create_symlink("Kept.Out", dir / "Out");
         },
         "-iTest.Scr",
         "-oOut",
         0,
         "Задание исполнено",
         {{"Out", fs::file_type::symlink, {}}, {"Kept.Out", fs::file_type::regular, walked}},
         3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetUp();
        ASSERT_TRUE(StartServer(std::string(kStation) + " floors=2\n"));
        Script(row.script);
        row.make(m_Dir);
        Lines switches = kSwitches;
        switches[5] = row.in;
        switches[6] = row.out;
        const ScenaraRun run = Run(switches);
        EXPECT_EQ(run.exitCode, row.exitCode);
        ASSERT_GE(run.log.size(), 2u);
        const std::string& line = row.exitCode == 0 ? run.log.back() : run.log[run.log.size() - 2];
        if (row.linePrefix) {
            EXPECT_EQ(line.rfind(row.line, 0), 0u) << line;
        } else {
            EXPECT_EQ(line, row.line);
        }
        if (row.exitCode != 0) {
            EXPECT_EQ(run.log.back(), "Исполнение задания прервано");
        }
        for (const Left& left : row.left) {
            SCOPED_TRACE(left.name);
            EXPECT_EQ(fs::symlink_status(Path(left.name)).type(), left.type);
            if (left.content) {
                EXPECT_EQ(ReadText(Path(left.name)), *left.content);
            }
        }
        // Nothing of a script that failed to read went to the station.
        EXPECT_EQ(Field(StationImage(run.record), "keys"), std::to_string(row.keyRequests));
        EXPECT_TRUE(run.boxes.empty());
        ::umount2(Path("Locked").c_str(), MNT_DETACH);
    }
}

TEST_F(ScenaraEndToEnd, KeepAliveWhileWaitingForTheStation)
{
    // The station takes keys but never answers them: the step waits its 100 s (1 s at this
    // scale), and the keep-alive goes out every 20 s (0.2 s).
    ASSERT_TRUE(StartServer(std::string(kStation) + " keys=no\n"));
    Script("1;100{{" + Any("") + "}}");
    const ScenaraRun run = Run(kSwitches);
    EXPECT_EQ(run.exitCode, 1);
    const auto keepAlives = Frames(run.record, "60");
    EXPECT_GE(keepAlives.size(), 4u);
    EXPECT_LE(keepAlives.size(), 7u);
    for (const auto& frame : keepAlives)
        EXPECT_EQ(frame, "00 0B 3F 3F 01 17 00 3A 00 3E 10 10");
}

TEST_F(ScenaraEndToEnd, StartChecksAndTheLink)
{
    struct Row {
        const char* name;
        Lines switches;
        std::string logLine;
        bool display = true;
    };
    const Row rows[] = {
        {"both modes", {"-h", "-M", "-n1", "-s7", "-a3"}, "Одновременно указаны ключ -h и -m"},
        // The check comes before anything needs a window system.
        {"both modes without a display",
         {"-h", "-m", "-n1", "-u5", "-s7", "-a3"},
         "Одновременно указаны ключ -h и -m",
         false},
        {"the mini window without an address or a display",
         {"-m", "-n1", "-s7"},
         "Не указан ключ -a<адрес_станции_на_ЛШ>",
         false},
        {"no subnet", {"-H", "-s7", "-a3"}, "Не указан ключ -n<номер_подсети>"},
        {"no slot", {"-h", "-n1", "-a3"}, "Не указан ключ -s<номер_слота_станции>"},
        {"no address", {"/h", "-n1", "-s7"}, "Не указан ключ -a<адрес_станции_на_ЛШ>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        const ScenaraRun run = Run(row.switches, {}, 100, row.display);
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_EQ(run.log.size(), 3u); // the command line, the time scale, the check
        EXPECT_EQ(run.log[2], row.logLine);
    }
    // No server: the link's error with its box, then exit code 1.
    SetUp();
    Script(kWalk);
    const ScenaraRun run = Run(kSwitches);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].rfind("error|ok|CoCreate(CLSID_Comm): -2147220991 (0x80040201)", 0), 0u) << run.boxes[0];
    EXPECT_EQ(run.log.back(), run.boxes[0].substr(std::string("error|ok|").size()));
}

// The line server killed while a one-try step of 100 s waits for its display: the run ends at
// once with the lost link, not as a mismatch after the step's time.
TEST_F(ScenaraEndToEnd, KilledServerIsALostLink)
{
    ASSERT_TRUE(StartServer(std::string(kStation) + " keys=no\n"));
    Script("1;100{{" + Any("") + "}}");
    std::map<std::string, std::string> env = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"ZORV_TEST_BOX_RECORD", Path("boxes.txt").string()},
        {"ZORV_TEST_HOOKS", "1"},
        {"ZORV_COMM_PORT", m_Port},
    };
    Process scenara;
    ASSERT_TRUE(scenara.Start(Path("Scenara"), kSwitches, env, m_Dir, Path("scenara.out")));
    // The keys have reached the server (after the identification): the step waits now.
    ASSERT_TRUE(Until([&] { return CountLines(ReadLinesOf(Path("live.txt")), "kind=8 ") == 2; }));
    const auto killed = std::chrono::steady_clock::now();
    m_Server.Kill();
    const std::optional<int> exitCode = scenara.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 20s) << "the step waited for its time";
    EXPECT_EQ(exitCode, 1);
    const ScenaraRun run = Read();
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[run.log.size() - 2],
              "Связь с сервером прервалась: -2147220989 (0x80040203) - связь с сервером потеряна");
    EXPECT_EQ(run.log.back(), "Исполнение задания прервано");
    EXPECT_FALSE(Contains(run.log, "Нет совпадения с шаблоном"));
    EXPECT_TRUE(run.boxes.empty());
}

// The server goes away while a run of the main window waits for the station; then it is back
// on the same port, or still gone, when the user runs the script again: the run connects
// again, or its box names the server.
TEST_F(ScenaraEndToEnd, ServerLostDuringARunThenTheNextRun)
{
    Script(kWalk);
    for (const ServerLossRow& row : kServerLossRows) {
        SCOPED_TRACE(row.name);
        for (const char* name : {"boxes.txt", "Scenara.Log", "record.txt", "live.txt", "go", "Test.Out"})
            fs::remove(Path(name));
        const std::string station = row.manager ? "station index=3" : kStation;
        ASSERT_TRUE(StartServer(station + " keys=no\n", row.manager));
        const std::string port = m_Port;
        bool restarted = !row.back;
        const Lines switches =
            row.manager ? Lines{"-r3", "-iTest.Scr", "-oTest.Out"} : Lines{"-u5", "-iTest.Scr", "-oTest.Out"};
        const ScenaraRun run =
            Run(switches, {"execute", "wait-idle", "wait-file " + Path("go").string(), "execute", "wait-idle", "close"},
                1, true, [&] {
                    // The keys have reached the server: the first step waits for the station.
                    ASSERT_TRUE(Until([&] { return CountLines(ReadLinesOf(Path("live.txt")), "kind=8 ") == 2; }));
                    m_Server.Kill();
                    if (row.back)
                        restarted = StartServer(station + " floors=2\n", row.manager, port);
                    WriteText(Path("go"), "");
                });
        ASSERT_TRUE(restarted);
        EXPECT_EQ(run.exitCode, 0);
        const std::string create = row.manager ? "CoCreate(CLSID_ZORVMngPro)" : "CoCreate(CLSID_Comm)";
        EXPECT_EQ(CountLines(run.log, "Связь с сервером прервалась"), 1u) << "the first run ended with the link";
        if (row.back) {
            EXPECT_EQ(run.log.back(), "Задание исполнено");
            EXPECT_EQ(run.output.size(), 2u * 34u);
        } else {
            EXPECT_EQ(CountLines(run.boxes, "|ok|" + create + ": "), 1u) << Join(run.boxes) << Join(run.log);
            EXPECT_EQ(CountLines(run.log, "Задание исполнено"), 0u);
        }
    }
}

TEST_F(ScenaraEndToEnd, ManagerIndexSelectsTheManagersUnit)
{
    ASSERT_TRUE(StartServer("station index=3 floors=2\n", true));
    Script(kWalk);
    const ScenaraRun run = Run({"-h", "-r3", "-iTest.Scr", "-oTest.Out"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.size(), 2u * 34u);
    const auto frames = Frames(run.record, "8");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0], "00 09 00 08 00 07 00 3A 00 10");
}

TEST_F(ScenaraEndToEnd, MiniWindowRunsTheScriptAndCloses)
{
    ASSERT_TRUE(StartServer(std::string(kStation) + " floors=2\n"));
    Script(kWalk);
    Lines switches = kSwitches;
    switches[0] = "-m";
    const ScenaraRun run = Run(switches);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.log.back(), "Задание исполнено");
    EXPECT_EQ(run.output.size(), 2u * 34u);
}

TEST_F(ScenaraEndToEnd, MainWindowRunsWhenTheUserSaysSo)
{
    ASSERT_TRUE(StartServer(std::string(kStation) + " floors=2\n"));
    Script(kWalk);
    const fs::path shot = Path("scenara_main_window.png");
    const ScenaraRun run =
        Run({"-u5", "-iTest.Scr", "-oTest.Out"}, {"execute", "wait-idle", "screenshot " + shot.string(), "close"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Has(run.log, "Определение протокола станции управления..."));
    EXPECT_EQ(run.log.back(), "Задание исполнено");
    EXPECT_EQ(run.boxes, (Lines{"question|yes-no|Исполнить задание ?"}));
    EXPECT_TRUE(fs::exists(shot));
    // Window mode defaults the rest of the address to N 1, S 7, A 3.
    EXPECT_EQ(Frames(run.record, "8").at(0), "00 09 3F 3F 01 17 00 3A 00 30");
}

} // namespace
