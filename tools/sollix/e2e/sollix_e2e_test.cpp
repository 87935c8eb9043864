// End to end: the stand-in server program and the real Sollix program, on loopback with an
// ephemeral port. Sollix runs offscreen; its message boxes, file dialogs and button presses
// come from files (the program's test hooks), its waits for the device are shortened, and
// each test runs a copy of it in a folder of its own, so its log and NVRAM folder are the
// test's. Processes are stopped by pid.

#include "peers/testsupport/e2e_support.h"
#include "peers/testsupport/recorded_boxes.h"
#include "platform/testsupport/test_dir.h"
#include "platform/codepage.h"
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace e2e;

struct SollixRun {
    std::optional<int> exitCode;
    Lines boxes;  // "<icon>|<buttons>|<text>"
    Lines log;    // Sollix.Log, UTF-8, without the time stamps
    Lines record; // the stand-in's record with the device images
    Lines driver; // the test driver's "test driver: done <ms> <step>" lines
    std::chrono::steady_clock::time_point ended;

    // When the driver did `step` for the `nth` time, on the steady clock.
    std::optional<std::chrono::steady_clock::time_point> DoneAt(const std::string& step, int nth = 1) const
    {
        for (const std::string& line : driver) {
            const std::string prefix = "test driver: done ";
            if (line.rfind(prefix, 0) != 0)
                continue;
            const auto blank = line.find(' ', prefix.size());
            if (blank != std::string::npos && line.substr(blank + 1) == step && --nth == 0)
                return std::chrono::steady_clock::time_point(
                    std::chrono::milliseconds(std::stoll(line.substr(prefix.size(), blank - prefix.size()))));
        }
        return std::nullopt;
    }
};

class SollixEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = platform::testing::UniqueTempDir("sollix_e2e_" + std::string(info->name()) + "_");
        fs::copy_file(SOLLIX_PROGRAM, m_Dir / "Sollix");
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }

    fs::path Path(const std::string& name) const { return m_Dir / name; }

    // Starts the stand-in server with these scenario lines (on `port` when given); false when
    // it did not say its port.
    bool StartServer(const std::string& scenario, bool manager = false, const std::string& port = {})
    {
        WriteText(Path("scenario.txt"), scenario);
        m_Manager = manager;
        const fs::path program = manager ? STAND_IN_MNGPRO_PROGRAM : STAND_IN_COMM_PROGRAM;
        Lines args{"--scenario", Path("scenario.txt").string(), "--record", Path("record.txt").string()};
        if (!port.empty())
            args.insert(args.end(), {"--port", port});
        fs::remove(Path("server.out"));
        if (!m_Server.Start(program, args, {}, m_Dir, Path("server.out")))
            return false;
        m_Port = WaitForPort(Path("server.out"));
        return !m_Port.empty();
    }

    // Runs Sollix to its end with the switches, the user's actions, the file-dialog answers
    // and the box answers; then stops the server and reads what everybody wrote.
    // `during` runs while Sollix does, beside its driver.
    SollixRun RunSollix(const Lines& switches, const Lines& actions, const Lines& files = {}, const Lines& answers = {},
                        const std::string& timeouts = "300,1500", const std::function<void()>& during = {})
    {
        WriteText(Path("actions.txt"), Join(actions));
        WriteText(Path("files.txt"), Join(files));
        WriteText(Path("answers.txt"), Join(answers));
        std::map<std::string, std::string> env = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"ZORV_TEST_ACTIONS", Path("actions.txt").string()},
            {"ZORV_TEST_FILE_ANSWERS", Path("files.txt").string()},
            {"ZORV_TEST_BOX_ANSWERS", Path("answers.txt").string()},
            {"ZORV_TEST_BOX_RECORD", Path("boxes.txt").string()},
            {"ZORV_TEST_HOOKS", "1"},
            {"ZORV_SOLLIX_TIMEOUTS", timeouts},
            {"XDG_RUNTIME_DIR", m_Dir.string()},
            // Nothing listens on port 1: without a server the link cannot start.
            {"ZORV_COMM_PORT", m_Port.empty() || m_Manager ? "1" : m_Port},
            {"ZORV_MNGPRO_PORT", m_Port.empty() || !m_Manager ? "1" : m_Port},
        };
        SollixRun run;
        Process sollix;
        EXPECT_TRUE(sollix.Start(Path("Sollix"), switches, env, m_Dir, Path("sollix.out")));
        if (during)
            during();
        run.exitCode = sollix.Wait();
        run.ended = std::chrono::steady_clock::now();
        m_Server.Terminate();
        m_Server.Wait();
        run.boxes = RecordedBoxes(Path("boxes.txt"));
        for (const std::string& line : ReadLinesOf(Path("Sollix.Log"))) {
            const std::string text = platform::Cp1251ToUtf8(line).text;
            run.log.push_back(text.size() > 20 ? text.substr(20) : text);
        }
        run.record = ReadLinesOf(Path("record.txt"));
        run.driver = ReadLinesOf(Path("sollix.out.err"));
        return run;
    }

    // Whether the driver has done `step`, looked at until it has or the limit passed.
    bool DriverDid(const std::string& step, int nth = 1)
    {
        return Until([&] {
            int seen = 0;
            for (const std::string& line : ReadLinesOf(Path("sollix.out.err")))
                if (line.rfind("test driver: done ", 0) == 0 && line.size() > step.size() &&
                    line.compare(line.size() - step.size() - 1, std::string::npos, " " + step) == 0)
                    ++seen;
            return seen >= nth;
        });
    }

    static std::string Join(const Lines& lines)
    {
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }

    // The record's device events of one request kind, as their "at" values in order.
    static std::vector<int> DeviceAts(const Lines& record, const std::string& request)
    {
        std::vector<int> ats;
        for (const auto& line : record)
            if (Contains(line, " device ") && Field(line, "request") == request)
                ats.push_back(std::stoi(Field(line, "at")));
        return ats;
    }

    // The device image the stand-in held at its end: "image lift <key> nvram=..." etc.
    static Bytes Image(const Lines& record, const std::string& prefix, const std::string& field)
    {
        for (const auto& line : record)
            if (line.rfind(prefix, 0) == 0)
                return FromHex(Field(line, field));
        return {};
    }

    static Bytes Pattern(std::size_t n, unsigned seed)
    {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>((i * 37 + seed + i / 7) & 0xFF);
        return b;
    }

    // A lift-unit image as the unit holds it: version 6.5.3, active, the last word 0xFEDC.
    static Bytes UnitImage(unsigned seed)
    {
        Bytes image = Pattern(64, seed);
        image[0] = 0x41;
        image[1] = 0x03;
        image[17] = 0x55;
        image[62] = 0xDC;
        image[63] = 0xFE;
        return image;
    }

    fs::path m_Dir;
    Process m_Server;
    std::string m_Port;
    bool m_Manager = false;
};

const Lines kUnitSwitches = {"-n12", "-u5", "-s3", "-a2"};
const Lines kNodeSwitches = {"-n12", "-u5", "-s4"};
const std::string kUnit = "lift channel=12 module=5 slot=3 address=2 type=4 subtype=7";
const std::string kNode = "controller channel=12 module=5 slot=4 kind=38 version=2.7";

TEST_F(SollixEndToEnd, SaveLiftUnitByteForByte)
{
    const Bytes image = UnitImage(1);
    ASSERT_TRUE(StartServer(kUnit + " image-hex=\"" + Hex(image) + "\"\n"));
    const SollixRun run = RunSollix(kUnitSwitches, {"wait-idle", "save", "wait-idle", "close"}, {"default"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    const fs::path file = Path("NVRAM/00012_005_03_002.N0407653");
    EXPECT_EQ(ReadBytes(file), image) << "a word above 0x8000 survives the save";
    const std::string text = "12:5:3:2 - выгрузка NVRAM в файл " + file.string();
    EXPECT_EQ(run.log,
              (Lines{"Start " + Path("Sollix").string() + " -n12 -u5 -s3 -a2", text + " НАЧАЛО", text + " КОНЕЦ",
                     "Stop " + Path("Sollix").string() + " -n12 -u5 -s3 -a2"}));
    EXPECT_EQ(CountLines(run.record, "method=Connect tag=\"SOLLIX\""), 1u);
}

TEST_F(SollixEndToEnd, LoadLiftUnitWritesStateByteLast)
{
    ASSERT_TRUE(StartServer(kUnit + "\n"));
    const Bytes image = UnitImage(7);
    WriteBytes(Path("in.bin"), image);
    const SollixRun run =
        RunSollix(kUnitSwitches, {"wait-idle", "load", "wait-idle", "close"}, {Path("in.bin").string()});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    EXPECT_EQ(Image(run.record, "image lift 12:5:3:2", "nvram"), image);
    // The unit's image was active: byte 17 goes to 0x00 first, and from the file last.
    std::vector<int> order{17};
    for (int j = 0; j < 64; ++j)
        if (j != 17)
            order.push_back(j);
    order.push_back(17);
    EXPECT_EQ(DeviceAts(run.record, "byte-write"), order);
    EXPECT_EQ(CountLines(run.log, " КОНЕЦ"), 1u);
}

TEST_F(SollixEndToEnd, LinkControllerSaveAndLoad)
{
    const Bytes memory = Pattern(2048, 3);
    WriteBytes(Path("memory.bin"), memory);
    ASSERT_TRUE(StartServer(kNode + " memory=memory.bin\n"));
    Bytes image = Pattern(2048, 99);
    WriteBytes(Path("in.N38"), image);
    const SollixRun run = RunSollix(kNodeSwitches, {"wait-idle", "save", "wait-idle", "load", "wait-idle", "close"},
                                    {"default", Path("in.N38").string()});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    EXPECT_EQ(ReadBytes(Path("NVRAM/00012_005_04.N38")), memory);

    std::vector<int> written = DeviceAts(run.record, "block-write");
    EXPECT_EQ(written.size(), 61u);
    for (int offset : {1536, 1568, 1600})
        EXPECT_EQ(std::count(written.begin(), written.end(), offset), 0) << offset;
    Bytes expected = image;
    std::copy(memory.begin() + 1536, memory.begin() + 1632, expected.begin() + 1536);
    EXPECT_EQ(Image(run.record, "image controller 12:5:4", "memory"), expected);
    // The restart goes last, without ident.
    std::string lastSend;
    for (const auto& line : run.record)
        if (Contains(line, " call ") && Contains(line, "method=SendPack"))
            lastSend = line;
    EXPECT_TRUE(Contains(lastSend, "method=SendPackNoIdent")) << lastSend;
    EXPECT_EQ(CountLines(run.record, "request=restart"), 1u);
}

TEST_F(SollixEndToEnd, BusyThenReadyHoldsTheSave)
{
    const Bytes image = UnitImage(2);
    ASSERT_TRUE(StartServer(
        kUnit + " image-hex=\"" + Hex(image) + "\"\n" +
        "fault device channel=12 module=5 slot=3 address=2 request=word-read at=5 action=busy delay-ms=400\n"));
    const SollixRun run = RunSollix(kUnitSwitches, {"wait-idle", "save", "wait-idle", "close"},
                                    {Path("out.bin").string()}, {}, "300,5000");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    EXPECT_EQ(ReadBytes(Path("out.bin")), image);
    const auto reads = DeviceAts(run.record, "word-read");
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 5), 2) << "sent again after ready";
}

TEST_F(SollixEndToEnd, FiveRefusedWritesGiveTheMessage)
{
    ASSERT_TRUE(StartServer(
        kUnit + "\nfault device channel=12 module=5 slot=3 address=2 request=byte-write at=3 action=refuse count=5\n"));
    WriteBytes(Path("in.bin"), UnitImage(4));
    const SollixRun run =
        RunSollix(kUnitSwitches, {"wait-idle", "load", "wait-idle", "close"}, {Path("in.bin").string()});
    ASSERT_EQ(run.exitCode, 0);
    // Below the failure, where the load stopped and what it left.
    EXPECT_EQ(run.boxes,
              (Lines{"error|ok|Нет ответа на запись байта 4 Загрузка NVRAM остановлена на байте 4 из 64. "
                     "Блок не активен, пока образ не будет загружен целиком."}));
    const auto writes = DeviceAts(run.record, "byte-write");
    EXPECT_EQ(std::count(writes.begin(), writes.end(), 3), 5);
    EXPECT_EQ(writes.back(), 3) << "the load stops there";
}

TEST_F(SollixEndToEnd, CancelEndsTheLoadAtOnce)
{
    ASSERT_TRUE(StartServer(kUnit +
                            "\nfault device channel=12 module=5 slot=3 address=2 request=byte-write at=10 "
                            "action=no-answer count=always\n"));
    WriteBytes(Path("in.bin"), UnitImage(5));
    const auto started = std::chrono::steady_clock::now();
    const SollixRun run =
        RunSollix(kUnitSwitches, {"wait-idle", "load", "wait-title Загрузка 11/64", "cancel", "wait-idle", "close"},
                  {Path("in.bin").string()}, {}, "300,30000");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 25s) << "the cancel did not wait for the device";
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    ASSERT_GE(run.log.size(), 3u);
    EXPECT_EQ(run.log[run.log.size() - 2], "12:5:3:2 - загрузка NVRAM из файла " + Path("in.bin").string() + " ОТМЕНА");
    // The unit was active: the half-loaded image is left inactive.
    const Bytes left = Image(run.record, "image lift 12:5:3:2", "nvram");
    ASSERT_EQ(left.size(), 64u);
    EXPECT_EQ(left[17], 0x00);
}

// The server holds the fifth SendPack unanswered: after the identify and the two words of
// the detection, the save's word 1 (shown as 2/32).
const std::string kWithheldWordOne = "fault call method=SendPack action=no-reply skip=4 count=1";

// Closing while the server holds a call unanswered ends the job at once, not after the link's
// time limit of 10 s.
TEST_F(SollixEndToEnd, CloseDuringAWithheldCallReturnsAtOnce)
{
    ASSERT_TRUE(StartServer(kUnit + "\n" + kWithheldWordOne + "\n"));
    const SollixRun run =
        RunSollix(kUnitSwitches, {"wait-idle", "save", "wait-title Выгрузка 2/32", "wait-link-call", "close"},
                  {Path("out.bin").string()});
    ASSERT_EQ(run.exitCode, 0);
    const auto closed = run.DoneAt("close");
    ASSERT_TRUE(closed) << "the driver did not reach the close";
    EXPECT_LT(run.ended - *closed, 2s) << "the close waited for the withheld call";
    EXPECT_FALSE(fs::exists(Path("out.bin"))) << "a save that did not end leaves no target";
}

// "Отменить" while the server holds a call: the job ends at once, the file it would replace
// stays as it was with the word read beside it, and the next save builds the connection again.
TEST_F(SollixEndToEnd, CancelDuringAWithheldCallEndsTheSaveAtOnce)
{
    const Bytes image = UnitImage(8);
    ASSERT_TRUE(StartServer(kUnit + " image-hex=\"" + Hex(image) + "\"\n" + kWithheldWordOne + "\n"));
    const Bytes old(64, 0xA5);
    WriteBytes(Path("old.bin"), old);
    const SollixRun run = RunSollix(kUnitSwitches,
                                    {"wait-idle", "save", "wait-title Выгрузка 2/32", "wait-link-call", "cancel",
                                     "wait-idle", "save", "wait-idle", "close"},
                                    {Path("old.bin").string(), Path("new.bin").string()}, {"yes"});
    ASSERT_EQ(run.exitCode, 0);
    const auto cancelled = run.DoneAt("cancel");
    const auto idleAgain = run.DoneAt("wait-idle", 2);
    ASSERT_TRUE(cancelled && idleAgain && run.DoneAt("close"));
    EXPECT_LT(*idleAgain - *cancelled, 2s) << "the cancel waited for the withheld call";
    EXPECT_EQ(run.boxes, Lines{"question|yes-no|Файл " + Path("old.bin").string() + " уже существует. Заменить его?"});
    EXPECT_EQ(ReadBytes(Path("old.bin")), old);
    EXPECT_EQ(ReadBytes(Path("old.bin.partial")), Bytes(image.begin(), image.begin() + 2));
    EXPECT_EQ(ReadBytes(Path("new.bin")), image) << "the link works again after the cancel";
    EXPECT_EQ(CountLines(run.record, "method=Connect tag=\"SOLLIX\""), 2u);
    const std::string first = "12:5:3:2 - выгрузка NVRAM в файл " + Path("old.bin").string();
    const std::string second = "12:5:3:2 - выгрузка NVRAM в файл " + Path("new.bin").string();
    EXPECT_EQ(run.log,
              (Lines{"Start " + Path("Sollix").string() + " -n12 -u5 -s3 -a2", first + " НАЧАЛО", first + " ОТМЕНА",
                     second + " НАЧАЛО", second + " КОНЕЦ", "Stop " + Path("Sollix").string() + " -n12 -u5 -s3 -a2"}));
}

// "Отменить" while the server holds a byte write of a load on an active unit: the load ends at
// once with the unit's image left inactive, and nothing is written after the held byte.
TEST_F(SollixEndToEnd, CancelDuringAWithheldCallLeavesTheLoadInactive)
{
    // Three sends of the detection, then byte 17 = 0x00 and bytes 0..4; byte 5 is held.
    ASSERT_TRUE(StartServer(kUnit + "\nfault call method=SendPack action=no-reply skip=9 count=1\n"));
    const Bytes image = UnitImage(9);
    WriteBytes(Path("in.bin"), image);
    const SollixRun run =
        RunSollix(kUnitSwitches,
                  {"wait-idle", "load", "wait-title Загрузка 6/64", "wait-link-call", "cancel", "wait-idle", "close"},
                  {Path("in.bin").string()});
    ASSERT_EQ(run.exitCode, 0);
    const auto cancelled = run.DoneAt("cancel");
    const auto idleAgain = run.DoneAt("wait-idle", 2);
    ASSERT_TRUE(cancelled && idleAgain);
    EXPECT_LT(*idleAgain - *cancelled, 2s) << "the cancel waited for the withheld call";
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    EXPECT_EQ(DeviceAts(run.record, "byte-write"), (std::vector<int>{17, 0, 1, 2, 3, 4}));
    const Bytes left = Image(run.record, "image lift 12:5:3:2", "nvram");
    ASSERT_EQ(left.size(), 64u);
    EXPECT_EQ(left[17], 0x00);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 5, left.begin()));
    ASSERT_GE(run.log.size(), 3u);
    EXPECT_EQ(run.log[run.log.size() - 2], "12:5:3:2 - загрузка NVRAM из файла " + Path("in.bin").string() + " ОТМЕНА");
}

TEST_F(SollixEndToEnd, SendResultRules)
{
    struct Row {
        const char* name;
        std::string fault;
        std::size_t connects;
        Lines boxes;
        std::size_t partBytes = 0; // what a failed save leaves beside the file
    };
    const Row rows[] = {
        {"E_FAIL: no reconnect, no error", "fault call method=SendPack action=fail code=E_FAIL skip=4 count=1", 1, {}},
        {"one failure: one reconnect", "fault call method=SendPack action=fail code=LINK_E_LOST skip=4 count=1", 2, {}},
        {"two failures: the error",
         "fault call method=SendPack action=fail code=LINK_E_LOST skip=4 count=2",
         2,
         {"error|ok|m_pICommSend->SendPack - "},
         2},
        {"two failures at the first word: nothing left",
         "fault call method=SendPack action=fail code=LINK_E_LOST skip=3 count=2",
         2,
         {"error|ok|m_pICommSend->SendPack - "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes image = UnitImage(6);
        ASSERT_TRUE(StartServer(kUnit + " image-hex=\"" + Hex(image) + "\"\n" + row.fault + "\n"));
        fs::remove(Path("boxes.txt"));
        fs::remove(Path("out.bin"));
        fs::remove(Path("out.bin.partial"));
        const SollixRun run =
            RunSollix(kUnitSwitches, {"wait-idle", "save", "wait-idle", "close"}, {Path("out.bin").string()});
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(CountLines(run.record, "method=Connect tag=\"SOLLIX\""), row.connects);
        if (row.boxes.empty()) {
            EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
            EXPECT_EQ(ReadBytes(Path("out.bin")), image);
        } else {
            ASSERT_EQ(run.boxes.size(), 1u);
            EXPECT_TRUE(Contains(run.boxes[0], row.boxes[0])) << run.boxes[0];
            // No file is made of a failed save; beside it lies what was read, if anything.
            EXPECT_FALSE(fs::exists(Path("out.bin")));
            EXPECT_EQ(fs::exists(Path("out.bin.partial")), row.partBytes != 0);
            EXPECT_EQ(ReadBytes(Path("out.bin.partial")), Bytes(image.begin(), image.begin() + row.partBytes));
        }
    }
}

// The box of a job that found its link lost.
std::string LostLink(bool manager)
{
    return std::string(manager ? "m_pIPROSend->SendPack" : "m_pICommSend->SendPack") +
        " - -2147220989 (0x80040203) - связь с сервером потеряна ";
}

// The server goes away while a save waits for word 9; the save ends as a lost link, without
// trying the server again.
// Then the server is back on the same port, or still gone, and the user starts a load: it
// connects again, or says at once that the server cannot be reached.
TEST_F(SollixEndToEnd, ServerLostDuringAJobThenTheNextJob)
{
    const std::string lineUnit = kUnit;
    const std::string managerUnit = "lift index=3 type=4 subtype=7";
    const std::string lineHold =
        "fault device channel=12 module=5 slot=3 address=2 request=word-read at=9 action=no-answer count=always";
    const std::string managerHold =
        "fault device index=3 module=0 slot=7 address=1 request=word-read at=9 action=no-answer count=always";
    for (const ServerLossRow& row : kServerLossRows) {
        SCOPED_TRACE(row.name);
        for (const char* name : {"boxes.txt", "Sollix.Log", "record.txt", "go", "out.bin", "out.bin.partial"})
            fs::remove(Path(name));
        const std::string unit = row.manager ? managerUnit : lineUnit;
        ASSERT_TRUE(StartServer(unit + "\n" + (row.manager ? managerHold : lineHold) + "\n", row.manager));
        const std::string port = m_Port;
        WriteBytes(Path("in.bin"), UnitImage(11));
        const Lines switches = row.manager ? Lines{"-r3", "-n9", "-s1"} : kUnitSwitches;
        bool restarted = !row.back;
        const SollixRun run = RunSollix(switches,
                                        {"wait-idle", "save", "wait-title Выгрузка 10/32", "wait-idle",
                                         "wait-file " + Path("go").string(), "load", "wait-idle", "close"},
                                        {Path("out.bin").string(), Path("in.bin").string()}, {}, "300,1500", [&] {
                                            ASSERT_TRUE(DriverDid("wait-title Выгрузка 10/32"));
                                            m_Server.Terminate();
                                            ASSERT_TRUE(m_Server.Wait());
                                            ASSERT_TRUE(DriverDid("wait-idle", 2)) << "the save did not end";
                                            if (row.back)
                                                restarted = StartServer(unit + "\n", row.manager, port);
                                            WriteText(Path("go"), "");
                                        });
        ASSERT_TRUE(restarted);
        ASSERT_EQ(run.exitCode, 0);
        const std::string create = row.manager ? "CoCreate(CLSID_ZORVMngPro) - " : "CoCreate(CLSID_Comm) - ";
        ASSERT_GE(run.boxes.size(), 1u);
        // The save ends as a lost link: it does not try the server again.
        EXPECT_EQ(run.boxes[0].rfind("error|ok|" + LostLink(row.manager), 0), 0u) << run.boxes[0];
        // What the broken save left: words 0..8 beside the file that it did not make.
        const std::string left = "Выгрузка NVRAM остановлена на слове 10 из 32. Прочитанное (18 байт) лежит в файле " +
            Path("out.bin.partial").string() + ".";
        EXPECT_TRUE(Contains(run.boxes[0], left)) << run.boxes[0];
        EXPECT_FALSE(fs::exists(Path("out.bin")));
        EXPECT_EQ(ReadBytes(Path("out.bin.partial")).size(), 18u);
        EXPECT_EQ(CountLines(run.log, "выгрузка NVRAM в файл " + Path("out.bin").string() + " ОШИБКА"), 1u);
        if (row.back) {
            EXPECT_EQ(run.boxes.size(), 1u) << run.boxes.back();
            EXPECT_EQ(DeviceAts(run.record, "byte-write").size(), 65u) << "the load went to the server again";
            EXPECT_EQ(Image(run.record, "image lift ", "nvram"), UnitImage(11));
        } else {
            ASSERT_EQ(run.boxes.size(), 2u);
            EXPECT_EQ(run.boxes[1].rfind("error|ok|" + create, 0), 0u) << run.boxes[1];
            EXPECT_LT(*run.DoneAt("wait-idle", 3) - *run.DoneAt("load"), 1500ms)
                << "the load waited for a device it never reached";
        }
    }
}

// The server goes away while a load waits for byte 19 of an active unit: the box says where
// the load stopped and that the unit stays inactive until an image is loaded whole.
TEST_F(SollixEndToEnd, ServerLostDuringALoadSaysWhatItLeft)
{
    struct Row {
        const char* name;
        bool manager;
    };
    const Row rows[] = {{"line server", false}, {"manager", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* name : {"boxes.txt", "Sollix.Log", "record.txt", "left.txt"})
            fs::remove(Path(name));
        const std::string scenario = row.manager
            ? "lift index=3 type=4 subtype=7\nfault device index=3 module=0 slot=7 address=1 request=byte-write "
              "at=19 action=no-answer count=always\n"
            : kUnit +
                "\nfault device channel=12 module=5 slot=3 address=2 request=byte-write at=19 "
                "action=no-answer count=always\n";
        ASSERT_TRUE(StartServer(scenario, row.manager));
        WriteBytes(Path("in.bin"), UnitImage(12));
        const SollixRun run = RunSollix(row.manager ? Lines{"-r3", "-n9", "-s1"} : kUnitSwitches,
                                        {"wait-idle", "load", "wait-title Загрузка 20/64", "wait-idle", "close"},
                                        {Path("in.bin").string()}, {}, "300,1500", [&] {
                                            ASSERT_TRUE(DriverDid("wait-title Загрузка 20/64"));
                                            m_Server.Terminate();
                                            ASSERT_TRUE(m_Server.Wait());
                                            fs::copy_file(Path("record.txt"), Path("left.txt"));
                                        });
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].rfind("error|ok|" + LostLink(row.manager), 0), 0u) << run.boxes[0];
        EXPECT_TRUE(Contains(run.boxes[0],
                             "Загрузка NVRAM остановлена на байте 20 из 64. Блок не активен, пока "
                             "образ не будет загружен целиком."))
            << run.boxes[0];
        EXPECT_EQ(CountLines(run.log, "загрузка NVRAM из файла " + Path("in.bin").string() + " ОШИБКА"), 1u);
        const Bytes unit = Image(ReadLinesOf(Path("left.txt")), "image lift ", "nvram");
        ASSERT_EQ(unit.size(), 64u);
        EXPECT_EQ(unit[17], 0x00) << "the unit is left inactive";
        const Bytes image = UnitImage(12);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 17, unit.begin()));
    }
}

TEST_F(SollixEndToEnd, ManagerIndexSelectsTheManager)
{
    const Bytes image = UnitImage(8);
    ASSERT_TRUE(StartServer("lift index=3 type=4 subtype=7 image-hex=\"" + Hex(image) + "\"\n", true));
    const SollixRun run = RunSollix({"-r3", "-n9", "-s1"}, {"wait-idle", "save", "wait-idle", "close"}, {"default"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    EXPECT_EQ(ReadBytes(Path("NVRAM/00003.N0407653")), image);
    EXPECT_EQ(CountLines(run.record, "method=Application tag=\"SOLLIX\""), 1u);
    std::size_t sends = 0;
    for (const auto& line : run.record) {
        if (!Contains(line, " call ") || Field(line, "method") != "SendPack")
            continue;
        ++sends;
        EXPECT_EQ(Field(line, "channel"), "3") << "the manager's index";
        // header, length, then the pack: source (0, 8), destination (0, 7).
        EXPECT_EQ(Field(line, "frame").substr(6, 11), "00 08 00 07") << line;
    }
    EXPECT_GT(sends, 30u);
    EXPECT_EQ(CountLines(run.log, "3 - выгрузка NVRAM в файл "), 2u);
}

TEST_F(SollixEndToEnd, StartFailures)
{
    struct Row {
        const char* name;
        std::string scenario; // empty: no server at all
        Lines switches;
        Lines boxes;
        bool stopLine;
    };
    const Row rows[] = {
        {"no slot", "", {"-n12", "-a2"}, {"error|ok|Не указан ключ -s<номер_слота_ЛБ"}, false},
        {"no server", "", kUnitSwitches, {"error|ok|CoCreate(CLSID_Comm) - "}, true},
        {"not a link controller",
         "controller channel=12 module=5 slot=4 kind=32\n",
         kNodeSwitches,
         {"error|ok|Устройство не отвечает или не ВЕЛН+"},
         true},
        {"no NVRAM access",
         kUnit + " nvram-access=no\n",
         kUnitSwitches,
         {"error|ok|Устройство не поддерживает чтение/запись NVRAM или не отвечает"},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(Path("boxes.txt"));
        fs::remove(Path("Sollix.Log"));
        m_Port.clear();
        if (!row.scenario.empty()) {
            ASSERT_TRUE(StartServer(row.scenario));
        }
        const SollixRun run = RunSollix(row.switches, {"wait-idle", "close"});
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].rfind(row.boxes[0], 0), 0u) << run.boxes[0];
        EXPECT_EQ(CountLines(run.log, "Stop "), row.stopLine ? 1u : 0u);
        EXPECT_EQ(CountLines(run.log, "Start "), 1u);
    }
}

TEST_F(SollixEndToEnd, WrongSizeImageIsRefusedBeforeAnyWrite)
{
    ASSERT_TRUE(StartServer(kUnit + "\n"));
    WriteBytes(Path("big.bin"), Pattern(2048, 1));
    const SollixRun run =
        RunSollix(kUnitSwitches, {"wait-idle", "load", "wait-idle", "close"}, {Path("big.bin").string()});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0], "2048 байт")) << run.boxes[0];
    EXPECT_TRUE(DeviceAts(run.record, "byte-write").empty());
}

TEST_F(SollixEndToEnd, LoadQuestionsAnsweredNo)
{
    ASSERT_TRUE(StartServer(kUnit + "\n"));
    Bytes image = UnitImage(9);
    image[0] = 0x42;  // another version
    image[17] = 0x00; // not active
    WriteBytes(Path("in.bin"), image);
    const SollixRun run = RunSollix(kUnitSwitches, {"wait-idle", "load", "wait-idle", "load", "wait-idle", "close"},
                                    {Path("in.bin").string(), Path("in.bin").string()}, {"no", "yes", "yes"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.boxes,
              (Lines{"question|yes-no|Версии микропрограмм в файле и в блоке не соответсвуют, все равно загрузить ?",
                     "question|yes-no|Версии микропрограмм в файле и в блоке не соответсвуют, все равно загрузить ?",
                     "question|yes-no|Образ NVRAM в файле не активен, все равно загрузить ?"}));
    EXPECT_EQ(DeviceAts(run.record, "byte-write").size(), 65u) << "only the second load wrote (byte 17 twice)";
    EXPECT_EQ(Image(run.record, "image lift 12:5:3:2", "nvram"), image);
}

TEST_F(SollixEndToEnd, FileErrorsNameTheSystemError)
{
    ASSERT_TRUE(StartServer(kUnit + "\n"));
    const std::string missing = Path("no-such-folder/unit.bin").string();
    const SollixRun run =
        RunSollix(kUnitSwitches, {"wait-idle", "save", "wait-idle", "load", "wait-idle", "close"}, {missing, missing});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].rfind("error|ok|Ошибка при открытии файла " + missing + " - 2 (0x2) - ", 0), 0u)
        << run.boxes[0];
    EXPECT_EQ(run.boxes[1].rfind("error|ok|Ошибка при открытии файла " + missing + " - 2 (0x2) - ", 0), 0u)
        << run.boxes[1];
    EXPECT_EQ(CountLines(run.log, "Ошибка при открытии файла " + missing + " - 2 (0x2) - "), 2u);
    EXPECT_TRUE(DeviceAts(run.record, "byte-write").empty());
}

// A named pipe or a device is said to be no regular file, and nothing is left beside it.
TEST_F(SollixEndToEnd, APipeOrADeviceIsNoImageFile)
{
    ASSERT_TRUE(StartServer(kUnit + "\n"));
    const std::string pipe = Path("unit.pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Named with the image's extension, so the save dialog adds none.
    const std::string device = Path("null.N0407653").string();
    fs::create_symlink("/dev/null", device);
    const SollixRun run =
        RunSollix(kUnitSwitches, {"wait-idle", "save", "wait-idle", "load", "wait-idle", "save", "wait-idle", "close"},
                  {pipe, pipe, device});
    ASSERT_EQ(run.exitCode, 0);
    const std::string notRegular =
        " - -2147220735 (0x80040301) - это не обычный файл (именованный канал, устройство или сокет)";
    EXPECT_EQ(run.boxes,
              (Lines{"error|ok|Ошибка при открытии файла " + pipe + notRegular,
                     "error|ok|Ошибка при определении размера файла " + pipe + notRegular,
                     "error|ok|Ошибка при открытии файла " + device + notRegular}));
    EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
    EXPECT_FALSE(fs::exists(pipe + ".partial"));
    EXPECT_FALSE(fs::exists(device + ".partial"));
    EXPECT_EQ(fs::symlink_status(device).type(), fs::file_type::symlink);
    EXPECT_TRUE(DeviceAts(run.record, "byte-write").empty());
}

// The file a save will write is checked and asked about as it will be written, its suffix
// added: a typed name without it over an existing image asks about that image; a
// write-protected image is refused without a question; a link keeps leading to its file.
TEST_F(SollixEndToEnd, SaveTargetsAreCheckedAndAskedAboutAsWritten)
{
    const Bytes image = UnitImage(3);
    ASSERT_TRUE(StartServer(kUnit + " image-hex=\"" + Hex(image) + "\"\n"));
    const Bytes old(64, 0xA5);
    const fs::path typed = Path("bk.N0407653");
    const fs::path protectedImage = Path("ro.N0407653");
    const fs::path link = Path("link.N0407653");
    WriteBytes(typed, old);
    WriteBytes(protectedImage, old);
    fs::permissions(protectedImage, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    WriteBytes(Path("kept.bin"), old);
    fs::create_symlink("kept.bin", link);
    const Lines saveOnce = {"save", "wait-idle"};
    Lines actions = {"wait-idle"};
    for (int i = 0; i < 4; ++i)
        actions.insert(actions.end(), saveOnce.begin(), saveOnce.end());
    actions.push_back("close");
    const SollixRun run = RunSollix(kUnitSwitches, actions,
                                    {Path("bk").string(), Path("bk").string(), protectedImage.string(), link.string()},
                                    {"no", "yes", "yes"});
    ASSERT_EQ(run.exitCode, 0);
    const auto replace = [](const fs::path& file) {
        return "question|yes-no|Файл " + file.string() + " уже существует. Заменить его?";
    };
    EXPECT_EQ(run.boxes,
              (Lines{replace(typed), replace(typed),
                     "error|ok|Ошибка при открытии файла " + protectedImage.string() + " - " +
                         platform::FormatErrorCode(FILE_E_WRITE_PROTECTED),
                     replace(link)}));
    EXPECT_EQ(ReadBytes(typed), image);
    EXPECT_FALSE(fs::exists(Path("bk")));
    EXPECT_EQ(ReadBytes(protectedImage), old);
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink);
    EXPECT_EQ(ReadBytes(Path("kept.bin")), image);
    EXPECT_EQ(fs::status(Path("kept.bin")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(CountLines(run.log, " НАЧАЛО"), 2u) << "the refused and the declined saves never start";
}

TEST_F(SollixEndToEnd, SaveOfAnInactiveUnitAsksFirst)
{
    Bytes image = UnitImage(10);
    image[17] = 0x00;
    ASSERT_TRUE(StartServer(kUnit + " image-hex=\"" + Hex(image) + "\"\n"));
    // "no" does nothing (no file is asked for); "yes" saves.
    const SollixRun run = RunSollix(kUnitSwitches, {"wait-idle", "save", "wait-idle", "save", "wait-idle", "close"},
                                    {Path("out.bin").string()}, {"no", "yes"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.boxes,
              (Lines{"question|yes-no|NVRAM блока не активна, все равно выгружать ?",
                     "question|yes-no|NVRAM блока не активна, все равно выгружать ?"}));
    EXPECT_EQ(ReadBytes(Path("out.bin")), image);
    EXPECT_EQ(CountLines(run.log, " НАЧАЛО"), 1u);
}

} // namespace
