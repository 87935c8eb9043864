// The handheld demos as the README gives them: scripts/run-pocketa-demo.sh and
// scripts/run-blokver-demo.sh run as a user runs them (the build step skipped, the programs of
// this build), each program driven by its test script, and the stand-in gone with the demo.

#include "peers/testsupport/handheld_e2e.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Contains;
using e2e::ReadText;

class HandheldDemoTest : public e2e::HandheldE2eTest {
protected:
    // Runs the demo script with the program's steps; its exit code.
    std::optional<int> RunDemo(const char* script, const char* program, const std::vector<std::string>& steps)
    {
        std::ofstream actions(m_Dir / "actions");
        for (const auto& s : steps)
            actions << s << '\n';
        actions.close();
        const e2e::Lines env = {"ZORV_DEMO_BUILT=1",
                                "ZORV_DEMO_BIN=" + fs::path(program).parent_path().string(),
                                "ZORV_DEMO_FOLDER=" + (m_Dir / "demo").string(),
                                "QT_QPA_PLATFORM=offscreen",
                                "ZORV_TEST_HOOKS=1",
                                "ZORV_TEST_ACTIONS=" + (m_Dir / "actions").string(),
                                "ZORV_HANDHELD_RECORD=" + Record().string(),
                                "ZORV_TEST_BOX_RECORD=" + BoxRecord().string(),
                                "XDG_CONFIG_HOME=" + (m_Dir / "config").string(),
                                "ZORV_POCKETA_AUDIO=fake",
                                "ZORV_POCKETA_TIMING=count=100,config=50,state=50,slow=500"};
        auto demo = e2e::Spawn({"/bin/bash", std::string(ZORV_SOURCE_DIR) + "/" + script}, env, m_Dir / "demo.out");
        const auto code = demo->TryWait(e2e::kProcessLimit);
        if (!code) {
            // Stopped as a user stops it: the demo then stops its program and its server.
            demo->Signal(SIGTERM);
            demo->Wait(10s);
        }
        return code;
    }

    // The stand-in's pid as the demo printed it; it must have ended with the demo.
    void ExpectServerGone()
    {
        const std::string out = ReadText(m_Dir / "demo.out");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(out, match, std::regex(R"(\(pid (\d+)\))"))) << out;
        const pid_t pid = static_cast<pid_t>(std::stoi(match[1]));
        // Gone, or ended and not yet reaped by whoever took it over.
        const auto ended = [pid] {
            if (::kill(pid, 0) != 0)
                return true;
            const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
            const auto close = stat.rfind(')');
            return close != std::string::npos && stat.compare(close + 1, 2, " Z") == 0;
        };
        EXPECT_TRUE(e2e::Until(ended, 5s, 20ms)) << "the stand-in outlived the demo";
    }

    std::string Dump() const
    {
        return ReadText(Record()) + "\n--- boxes\n" + ReadText(BoxRecord()) + "\n--- out\n" +
            ReadText(m_Dir / "demo.out") + "\n--- err\n" + ReadText(m_Dir / "demo.out.err");
    }
};

TEST_F(HandheldDemoTest, PocketaDemoConnectsToTheDemoNetwork)
{
    const auto exit = RunDemo("scripts/run-pocketa-demo.sh", POCKETA_PROGRAM,
                              {"connect Demo", "wait-complete", "wait-counts 3 1 1", "tree", "quit"});
    ASSERT_EQ(exit, std::optional<int>(0)) << Dump();
    const e2e::Lines record = e2e::ReadLinesOf(Record());
    for (const char* item : {"item 0 Район Север", "item 1 Дом 12", "item 2 Лифт 1", "item 2 Лифт 2", "item 2 Пульт"})
        EXPECT_TRUE(Contains(record, item)) << item << "\n" << Dump();
    EXPECT_TRUE(Contains(record, "counts 3 1 1")) << Dump();
    EXPECT_EQ(ReadText(BoxRecord()), "") << Dump();
    // The connection was given the server's voice port, not 0.
    const std::string list = ReadText(m_Dir / "demo" / "ListConnect.XML");
    EXPECT_EQ(list.find("PortVoice=\"0\""), std::string::npos) << list;
    EXPECT_TRUE(fs::exists(m_Dir / "demo" / "Connect0.XML"));
    ExpectServerGone();
}

TEST_F(HandheldDemoTest, BlokverDemoConnectsToTheDemoUnit)
{
    const auto exit = RunDemo("scripts/run-blokver-demo.sh", BLOKVER_PROGRAM,
                              {"connect-saved", "wait Подключено|Протокол RMEM", "ok"});
    ASSERT_EQ(exit, std::optional<int>(0)) << Dump();
    EXPECT_TRUE(Contains(e2e::ReadLinesOf(Record()), "display Подключено")) << Dump();
    EXPECT_EQ(ReadText(BoxRecord()), "") << Dump();
    ExpectServerGone();
}

} // namespace
