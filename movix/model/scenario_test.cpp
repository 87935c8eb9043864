#include "movix/model/testsupport/movix_test_support.h"
#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace movix_test;

namespace {

std::string PackOf(const std::optional<ScenarioStep>& step)
{
    if (!step)
        return "skip";
    const CPackFrame& frame = step->frame;
    CPack pack;
    auto reader = frame.Packs();
    reader.Next(pack);
    return Hex(pack.Bytes());
}

TEST(ScenarioLine, ParsesToOneReportFrame)
{
    const struct {
        const char* name;
        const char* line;
        const char* pack;
    } rows[] = {
        {"format-0 main state", "500 1:5:3:1:10 1 0 3 0", "01 13 3F 3F 00 1A 00 1A 01 00 03 00 00 0A"},
        {"short data padded to four", "0 1:5:3:1:5 02 12", "01 13 3F 3F 00 1A 00 15 02 12 00 00 00 05"},
        {"data cut to 8 bits", "0 1:5:3:1:0 10B 00 00 104", "01 13 3F 3F 00 1A 00 10 0B 00 00 04 00 00"},
        {"blanks after colons", "0 1: 5: 3: 1: 0 0B", "01 13 3F 3F 00 1A 00 10 0B 00 00 00 00 00"},
        {"slot report", "0 1:5:3:32:0 3 2", "01 13 3F 3F 00 18 03 02"},
        {"slot 8", "0 1:5:8:1:10 1", "skip"},
        {"address 0", "0 1:5:3:0:10 1", "skip"},
        {"address 33", "0 1:5:3:33:10 1", "skip"},
        {"comment", "# 0 1:5:3:1:10 1", "skip"},
        {"empty", "", "skip"},
        {"colon not right after a number", "0 1 :5:3:1:10 1", "skip"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PackOf(ParseScenarioLine(row.line)), row.pack);
    }
}

TEST(ScenarioLine, TwentyNumbersMakeAFormatTwoReport)
{
    const auto step =
        ParseScenarioLine("-5 65541:0:7:1:10 01 00 00 00 00 00 07 03 0B 04 00 00 00 00 00 00 00 00 00 00 trailing");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->delayMs, -5);
    EXPECT_EQ(step->frame.Channel(), 65541);
    EXPECT_EQ(Hex(step->frame.Bytes()).substr(0, 5), "7F 1F");
    const CPackFrame& frame = step->frame;
    CPack pack;
    auto reader = frame.Packs();
    ASSERT_TRUE(reader.Next(pack));
    EXPECT_EQ(pack.Length(), 30);
    EXPECT_EQ(pack.Bytes()[28], 0);
    EXPECT_EQ(pack.Bytes()[29], 10);
}

TEST(ScenarioRead, LineRules)
{
    std::istringstream in(std::string("a\r\nb\n") + std::string(198, 'x') + "\r\n" + std::string(199, 'y') + "\n");
    std::string line;
    EXPECT_EQ(ReadScenarioLine(in, line), ScenarioRead::Line);
    EXPECT_EQ(line, "a");
    EXPECT_EQ(ReadScenarioLine(in, line), ScenarioRead::Line);
    EXPECT_EQ(line, "b");
    EXPECT_EQ(ReadScenarioLine(in, line), ScenarioRead::Line);
    EXPECT_EQ(line.size(), 198u);
    EXPECT_EQ(ReadScenarioLine(in, line), ScenarioRead::TooLong);
    std::istringstream last("0 1:5:3:1:10 1");
    EXPECT_EQ(ReadScenarioLine(last, line), ScenarioRead::EndOfFile);
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override { dir = platform::testing::UniqueTempDir("movix-replay-"); }
    void TearDown() override
    {
        replay.Stop();
        std::filesystem::remove_all(dir);
    }
    std::string Write(const std::string& text)
    {
        const auto path = dir / "s.scn";
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::size_t Queued() { return inbound.Size(); }

    std::filesystem::path dir;
    platform::ManualClock clock;
    RecordingSink sink;
    CWaitFrameQueue inbound;
    ScenarioReplay replay{inbound, clock};
};

TEST_F(Replay, DelaysChainSkippedLinesAreNotWaitedForAndTheFileLoops)
{
    ASSERT_TRUE(replay.Start(Write("500 1:5:3:1:10 1 0 3 0\n"
                                   "3600000 1:5:9:1:10 1\n"
                                   "# comment\n"
                                   "0 1:5:3:1:5 02 12\n"
                                   "300 1:5:3:1:10 1 0 3 0"),
                             sink));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(Queued(), 0u);
    clock.Advance(std::chrono::milliseconds(499));
    EXPECT_EQ(Queued(), 0u);
    clock.Advance(std::chrono::milliseconds(1));
    // The skipped lines cost nothing, the zero delay nothing; the last line has no line break.
    EXPECT_TRUE(platform::testing::Eventually([&] { return replay.PassCount() >= 1 && Queued() >= 2; }));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(Queued(), 2u);
    clock.Advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(platform::testing::Eventually([&] { return Queued() == 4; }));
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(Replay, FileWithoutCompleteLinesWaitsBetweenPasses)
{
    ASSERT_TRUE(replay.Start(Write("# only a comment\n0 1:5:3:1:10 1"), sink));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(replay.PassCount(), 1u);
    clock.Advance(std::chrono::seconds(1));
    EXPECT_TRUE(platform::testing::Eventually([&] { return replay.PassCount() == 2; }));
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(Replay, StopEndsAnHourLongDelayAtOnce)
{
    ASSERT_TRUE(replay.Start(Write("3600000 1:5:3:1:10 1\n"), sink));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    replay.Stop();
    EXPECT_FALSE(replay.IsRunning());
}

TEST_F(Replay, TooLongLineEndsTheReplay)
{
    ASSERT_TRUE(replay.Start(Write("0 1:5:3:1:10 1\n" + std::string(199, '1') + "\n0 1:5:3:1:10 1\n"), sink));
    EXPECT_TRUE(platform::testing::Eventually([&] { return Queued() == 1 && clock.SleeperCount() == 0; }));
    replay.Stop();
    EXPECT_EQ(Queued(), 1u);
    EXPECT_EQ(replay.PassCount(), 0u);
}

TEST_F(Replay, ANameThatIsNoRegularFileGivesTheBoxWithoutWaiting)
{
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    } rows[] = {
        {"missing", [](const std::filesystem::path&) {}},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        // Without a writer a plain open of it would wait for good.
        {"named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path path = dir / row.name;
        row.make(path);
        EXPECT_FALSE(replay.Start(path.string(), sink));
        EXPECT_FALSE(replay.IsRunning());
        EXPECT_EQ(sink.Take(), std::vector<std::string>{"box Ошибка при открытии файла сценария " + path.string()});
    }
}

TEST_F(Replay, AFileThatBecomesAPipeEndsTheReplayAtItsEnd)
{
    const std::string path = Write("0 1:5:3:1:10 1\n100 1:5:3:1:10 1\n");
    ASSERT_TRUE(replay.Start(path, sink));
    ASSERT_TRUE(clock.WaitForSleepers(1)); // the second line's delay
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    clock.Advance(std::chrono::milliseconds(100));
    // The pass ends, the pipe is refused and the thread ends instead of waiting in open.
    EXPECT_TRUE(platform::testing::Eventually([&] { return replay.PassCount() == 1 && Queued() == 2; }));
    replay.Stop();
    EXPECT_EQ(Queued(), 2u);
    EXPECT_TRUE(sink.Take().empty());
}

TEST(DemoScenario, DrivesTheLiftThroughItsStates)
{
    RecordingSink sink;
    MovixEngine engine{sink};
    CLift* lift = engine.AddLift(Settings(1, 5, 3, 1));
    std::ifstream in(std::string(ZORV_MOVIX_SCENARIOS) + "/demo.scn", std::ios::binary);
    ASSERT_TRUE(in.is_open());
    std::string line;
    int frames = 0;
    bool orange = false, noVoltage = false, bell = false, loaded = false, call = false, order = false;
    while (ReadScenarioLine(in, line) == ScenarioRead::Line) {
        const auto step = ParseScenarioLine(line);
        if (!step)
            continue;
        ++frames;
        engine.Lifts().Dispatch(step->frame);
        CPack pack;
        while (lift->Queue().TryPop(pack))
            lift->ProcessPack(pack);
        const LiftDisplay d = lift->Snapshot();
        orange |= !d.IsNormal() && d.car.stationFlag;
        noVoltage |= d.car.noVoltage;
        bell |= d.Test(lift::kFlagDispatcherCall);
        loaded |= d.car.load == 2;
        call |= d.floors.HasCall(6);
        order |= d.floors.HasOrder(4);
    }
    EXPECT_EQ(frames, 29);
    EXPECT_TRUE(orange);
    EXPECT_TRUE(noVoltage);
    EXPECT_TRUE(bell);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(call);
    EXPECT_TRUE(order);
    const LiftDisplay end = lift->Snapshot();
    EXPECT_EQ(end.car.currentFloor, 1);
    EXPECT_EQ(end.car.floorCount, 9);
    EXPECT_EQ(end.type, 11);
    EXPECT_TRUE(end.IsNormal());
    EXPECT_TRUE(AsMovixSlot(lift->m_Slot)->m_Answered);
    EXPECT_FALSE(AsMovixSlot(lift->m_Slot)->m_TakesSubscriptions);
}

} // namespace
