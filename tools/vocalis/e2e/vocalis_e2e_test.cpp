// End to end: the stand-in server program with a simulated self-test unit and the real
// Vocalis program, on loopback with an ephemeral port. Vocalis runs offscreen; its boxes and
// the user's actions come from files (the program's test hooks), and ZORV_TIME_SCALE makes
// its periods short. Every frame is checked byte for byte in the stand-in's record, and the
// window's state at each step in the driver's state lines. Processes are stopped by pid.

#include "platform/testsupport/test_dir.h"
#include "peers/testsupport/e2e_support.h"
#include "peers/testsupport/recorded_boxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace e2e;

// N=1, U=5, S=7, A=3 on the line server; the frames as the tools send them.
constexpr char kIdentify[] = "00 09 3F 3F 01 17 00 3A 00 30";
constexpr char kQuery[] = "00 0D 3F 3F 01 17 00 3A 20 32 3F 00 00 00";
constexpr char kRead[] = "00 0D 3F 3F 01 17 00 3A 20 32 08 00 00 00";
constexpr char kMeasure[] = "00 0D 3F 3F 01 17 00 3A 20 32 08 04 00 00";
constexpr char kWord8[] = "00 0D 3F 3F 01 17 00 3A 00 3F 08 00 00 00";

// A unit of type 11 with the self-test: criterion 40, last 75, average 70, 3 attempts; image
// state `state` (byte 17).
std::string Unit(int state, const std::string& more = "")
{
    Bytes image(64, 0);
    image[0] = 0x41;
    image[1] = 0x03;
    image[10] = 40;
    image[16] = 0x10;
    image[17] = static_cast<std::uint8_t>(state);
    return "lift channel=1 module=5 slot=7 address=3 type=11 subtype=5 self-test=yes measured=75 average=70 "
           "attempts=3 measure-result=62 image-hex=\"" +
        Hex(image) + "\"" + more + "\n";
}

// The byte write of `value` at `address` as a frame's pack: length byte, then the pack.
std::string WritePack(int address, int value)
{
    const int s1 = ((address >> 6) & 1) | 0x02 | (((address >> 7) & 0x0F) << 2);
    char text[64];
    std::snprintf(text, sizeof text, "0D 3F 3F 01 17 00 3A 00 3F %02X %02X %02X %02X", address & 0x3F, s1,
                  0x08 | ((value & 3) << 4), (value >> 2) & 0x3F);
    return text;
}

struct VocalisRun {
    std::optional<int> exitCode;
    Lines boxes;                                           // "<icon>|<buttons>|<text>"
    Lines states;                                          // the driver's state lines
    Lines record;                                          // the stand-in's record with the device images
    std::vector<std::pair<std::string, std::string>> sent; // kind and frame of each SendPack

    // The frames sent, from the first one.
    Lines Frames() const
    {
        Lines out;
        for (const auto& [kind, frame] : sent)
            out.push_back(frame);
        return out;
    }
    std::size_t Count(const std::string& frame) const
    {
        return static_cast<std::size_t>(
            std::count_if(sent.begin(), sent.end(), [&](const auto& s) { return s.second == frame; }));
    }
    Bytes Image() const
    {
        for (const auto& line : record)
            if (Contains(line, "image lift 1:5:7:3"))
                return FromHex(Field(line, "nvram"));
        return {};
    }
};

class VocalisEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A folder of this run: other runs on the machine use the same test names.
        m_Dir = m_Temp.emplace("vocalis_e2e_" + std::string(info->name()) + "_").Path();
    }

    fs::path Path(const std::string& name) const { return m_Dir / name; }

    // On `port` when given.
    bool StartServer(const std::string& scenario, const std::string& port = {})
    {
        WriteText(Path("scenario.txt"), scenario);
        Lines args{"--scenario", Path("scenario.txt").string(), "--record", Path("record.txt").string()};
        if (!port.empty())
            args.insert(args.end(), {"--port", port});
        fs::remove(Path("server.out"));
        if (!m_Server.Start(STAND_IN_COMM_PROGRAM, args, {}, m_Dir, Path("server.out")))
            return false;
        m_Port = WaitForPort(Path("server.out"));
        return !m_Port.empty();
    }

    // Runs Vocalis to its end (`during` beside it); then stops the server and reads what
    // everybody wrote.
    VocalisRun Run(const Lines& actions, const Lines& answers = {}, const std::string& scale = "20",
                   const Lines& switches = {"-n1", "-u5", "-s7", "-a3"}, const std::function<void()>& during = {})
    {
        std::string script;
        for (const auto& a : actions)
            script += a + "\n";
        WriteText(Path("actions.txt"), script);
        std::string answerText;
        for (const auto& a : answers)
            answerText += a + "\n";
        WriteText(Path("answers.txt"), answerText);
        const std::map<std::string, std::string> env = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"ZORV_TEST_ACTIONS", Path("actions.txt").string()},
            {"ZORV_TEST_BOX_ANSWERS", Path("answers.txt").string()},
            {"ZORV_TEST_BOX_RECORD", Path("boxes.txt").string()},
            {"ZORV_TEST_HOOKS", "1"},
            {"ZORV_TIME_SCALE", scale},
            {"XDG_RUNTIME_DIR", m_Dir.string()},
            {"ZORV_COMM_PORT", m_Port.empty() ? "1" : m_Port},
        };
        VocalisRun run;
        Process vocalis;
        EXPECT_TRUE(vocalis.Start(VOCALIS_PROGRAM, switches, env, m_Dir, Path("vocalis.out")));
        if (during)
            during();
        run.exitCode = vocalis.Wait();
        m_Server.Terminate();
        m_Server.Wait();
        run.boxes = RecordedBoxes(Path("boxes.txt"));
        run.states = ReadLinesOf(Path("states.txt"));
        run.record = ReadLinesOf(Path("record.txt"));
        for (const auto& line : run.record)
            if (Contains(line, " call ") && Field(line, "method") == "SendPack")
                run.sent.emplace_back(Field(line, "kind"), Field(line, "frame"));
        return run;
    }

    std::string State() const { return "state " + Path("states.txt").string(); }

    std::optional<platform::testing::ScopedTempDir> m_Temp;
    fs::path m_Dir;
    Process m_Server;
    std::string m_Port;
};

TEST_F(VocalisEndToEnd, ReadMeasureDragAndSaveOnAnInactiveUnit)
{
    ASSERT_TRUE(StartServer(Unit(0x00)));
    const std::string shot = std::string(ZORV_SCREENSHOT_DIR) + "/vocalis_e2e.png";
    fs::create_directories(ZORV_SCREENSHOT_DIR);
    const VocalisRun run = Run({"wait read=1", State(), "check", State(), "drag 80", State(), "save", "wait pending=0",
                                State(), "measure", "wait measured=62", State(), "screenshot " + shot, "close"},
                               {"yes"});
    ASSERT_EQ(run.exitCode, 0);

    // The dialog at each step.
    ASSERT_EQ(run.states.size(), 5u);
    EXPECT_EQ(run.states[0],
              "criterion=40|measured=75|average=70|attempts=3|enabled=0|check=1|read=1|measure=0|"
              "save=0|valid=0|pending=0|title=Vocalis (1:5:7:3)");
    EXPECT_EQ(run.states[1],
              "criterion=50|measured=75|average=70|attempts=3|enabled=1|check=1|read=1|measure=1|"
              "save=1|valid=1|pending=0|title=Vocalis (1:5:7:3)");
    const std::string dragged = Field(" " + run.states[2], "criterion");
    const int criterion = std::stoi(dragged.substr(0, dragged.find('|')));
    EXPECT_GE(criterion, 79);
    EXPECT_LE(criterion, 80);
    EXPECT_TRUE(Contains(run.states[2], "|save=1|valid=1|"));
    EXPECT_TRUE(Contains(run.states[3], "|save=0|valid=1|pending=0|"));
    EXPECT_TRUE(Contains(run.states[4], "measured=62|average=66|attempts=2|")) << run.states[4];

    // The frames byte for byte, in order: identify, query, values, word 8, the two writes
    // in one frame (the criterion before the state byte), the measurement.
    const Lines expected = {
        kIdentify, kQuery, kRead, kWord8, "00 " + WritePack(10, criterion) + " " + WritePack(17, 0x55), kMeasure};
    EXPECT_EQ(run.Frames(), expected);
    ASSERT_EQ(run.sent.size(), expected.size());
    const std::vector<std::string> kinds = {"8", "8", "8", "16", "16", "8"};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(run.sent[i].first, kinds[i]) << i;

    // Asked first, "saved" only after both echoes.
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0],
              "question|yes-no|Для записи разрешения измерения качества ГГС нужно активировать NVRAM.  "
              " Aктивировать NVRAM и записать критерий принятия решения ?");
    EXPECT_EQ(run.boxes[1],
              "information|ok|Разрешены измерения качества канал ГГС и сохранена граница принятия решения");
    const Bytes image = run.Image();
    ASSERT_EQ(image.size(), 64u);
    EXPECT_EQ(image[10], criterion);
    EXPECT_EQ(image[17], 0x55);
    EXPECT_EQ(CountLines(run.record, "method=Connect tag=\"Vocalis\""), 1u);
}

TEST_F(VocalisEndToEnd, DisablingMeasurementsWritesAZeroCriterion)
{
    ASSERT_TRUE(StartServer(Unit(0x55)));
    const VocalisRun run = Run({"wait measure=1", "uncheck", State(), "save", "wait pending=0", State(), "close"});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.states.size(), 2u);
    EXPECT_TRUE(Contains(run.states[0],
                         "criterion=0|measured=75|average=70|attempts=3|enabled=0|check=1|read=1|"
                         "measure=0|save=1|valid=0|"))
        << run.states[0];
    EXPECT_EQ(run.sent.back().second, "00 " + WritePack(10, 0));
    EXPECT_EQ(run.boxes, Lines{"information|ok|Измерения качества канал ГГС запрещены"});
    const Bytes image = run.Image();
    ASSERT_EQ(image.size(), 64u);
    EXPECT_EQ(image[10], 0);
    EXPECT_EQ(image[17], 0x55);
}

TEST_F(VocalisEndToEnd, UnconfirmedWriteIsResentFiveTimesThenReported)
{
    ASSERT_TRUE(StartServer(Unit(
        0x55, "\nfault device channel=1 module=5 slot=7 address=3 request=byte-write action=no-answer count=always")));
    const VocalisRun run = Run({"wait measure=1", "drag 60", "save", "wait pending=0", State(), "close"});
    ASSERT_EQ(run.exitCode, 0);
    const std::string write = run.sent.back().second;
    EXPECT_EQ(run.Count(write), 6u) << write;
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], "error|ok|Нет ответа на запись байта 10");
    ASSERT_EQ(run.states.size(), 1u);
    EXPECT_TRUE(Contains(run.states[0], "|save=1|")) << "the user may try again";
}

TEST_F(VocalisEndToEnd, UnitsThatCannotBeUsedEndTheProgram)
{
    struct Row {
        const char* name;
        std::string scenario;
        std::string box;
        std::size_t identifies; // at least
        std::size_t queries;    // at least
    };
    const Row rows[] = {
        {"silent unit gives up after 26 ticks",
         Unit(0x55,
              "\nfault device channel=1 module=5 slot=7 address=3 request=identify action=no-answer count=always"),
         "error|ok|Устройство не отвечает", 3, 0},
        {"silent availability",
         Unit(0x55,
              "\nfault device channel=1 module=5 slot=7 address=3 request=self-test action=no-answer count=always"),
         "error|ok|Лифтовой блок не поддерживает самопроверку тракта ГГС", 1, 3},
        {"refused availability",
         Unit(0x55, "\nfault device channel=1 module=5 slot=7 address=3 request=self-test action=refuse"),
         "error|ok|Лифтовой блок не поддерживает самопроверку тракта ГГС", 1, 1},
        {"type 7", "lift channel=1 module=5 slot=7 address=3 type=7 self-test=yes\n",
         "error|ok|Устройство должно быть лифтовым блоком Мирал", 1, 0},
        {"no self-test", "lift channel=1 module=5 slot=7 address=3 type=12\n",
         "error|ok|Лифтовой блок не поддерживает самопроверку тракта ГГС", 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(Path("boxes.txt"));
        ASSERT_TRUE(StartServer(row.scenario));
        const VocalisRun run = Run({}, {}, "10");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.boxes, Lines{row.box});
        EXPECT_GE(run.Count(kIdentify), row.identifies);
        EXPECT_GE(run.Count(kQuery), row.queries);
        EXPECT_EQ(run.Count(kWord8), 0u);
    }
}

// The server goes away after the values were read; then it is back on the same port, or still
// gone, when the user reads again: the read connects again, or its box names the server.
TEST_F(VocalisEndToEnd, ServerLostThenTheNextRead)
{
    for (const ServerLossRow& row : kServerLossRows) {
        if (row.manager)
            continue; // Vocalis speaks to the line server only
        SCOPED_TRACE(row.name);
        for (const char* name : {"boxes.txt", "record.txt", "go", "vocalis.out.err"})
            fs::remove(Path(name));
        ASSERT_TRUE(StartServer(Unit(0x55)));
        const std::string port = m_Port;
        bool restarted = !row.back;
        const VocalisRun run =
            Run({"wait read=1", "wait-file " + Path("go").string(), "read", "close"}, {}, "20",
                {"-n1", "-u5", "-s7", "-a3"}, [&] {
                    ASSERT_TRUE(Until([&] { return Contains(ReadLinesOf(Path("vocalis.out.err")), "wait read=1"); }));
                    m_Server.Terminate();
                    ASSERT_TRUE(m_Server.Wait());
                    if (row.back)
                        restarted = StartServer(Unit(0x55), port);
                    WriteText(Path("go"), "");
                });
        ASSERT_TRUE(restarted);
        if (row.back) {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
            EXPECT_EQ(run.Count(kRead), 1u) << "the read went to the server again";
            EXPECT_EQ(CountLines(run.record, "method=Connect tag=\"Vocalis\""), 1u);
        } else {
            EXPECT_EQ(run.exitCode, 1);
            ASSERT_EQ(run.boxes.size(), 1u);
            EXPECT_TRUE(Contains(run.boxes[0], "error|ok|CoCreate(CLSID_Comm) ")) << run.boxes[0];
        }
    }
}

TEST_F(VocalisEndToEnd, NoServerLeavesTheWindowIdle)
{
    // Nothing listens on port 1: the link's start reports its error and the window stays.
    const VocalisRun run = Run({State(), "close"});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0], "error|ok|CoCreate(CLSID_Comm) ")) << run.boxes[0];
    EXPECT_FALSE(Contains(run.boxes[0], "CoCreate(CLSID_Comm) - ")) << "Vocalis's own error form";
    ASSERT_EQ(run.states.size(), 1u);
    EXPECT_TRUE(Contains(run.states[0], "|read=0|measure=0|save=0|"));
}

} // namespace
