// Blokver and Stanver used as their user would: on a virtual 240 x 320 screen with a window
// manager, the connection typed in and "Подключиться" clicked, then a key pressed with a real
// click, against the stand-in dispatch server; no hook answers a box. Screenshots of the
// connection dialog and the console go to the screenshot folder. Processes stop by pid.

#include <gtest/gtest.h>

#include "peers/testsupport/handheld_e2e.h"
#include "peers/testsupport/x_display.h"

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Walk {
    const char* name;
    const char* program;
    int address;
    const char* connected; // the display once the console is connected
    const char* afterKey;  // the display after key 1005
};

class ConsoleClicksTest : public e2e::HandheldE2eTest, public ::testing::WithParamInterface<Walk> {
protected:
    void SetUp() override
    {
        if (const std::string missing = e2e::XDisplay::MissingTool(); !missing.empty())
            GTEST_SKIP() << "needs " << missing << " (scripts/setup.sh installs it)";
        HandheldE2eTest::SetUp();
    }
    void TearDown() override
    {
        m_Console.reset();
        m_X.Stop();
        HandheldE2eTest::TearDown();
    }
    std::string Dump() const { return m_X.MapText() + "\n--- stderr\n" + e2e::ReadText(m_Dir / "console.out.err"); }
    // The display's lines once they hold `text`.
    bool AwaitDisplay(const std::string& text)
    {
        return m_X
            .Await([&](const e2e::MapEntry& e) {
                return (e.cls == "CDisplay" || e.cls == "QPlainTextEdit") && e.text.find(text) != std::string::npos;
            })
            .has_value();
    }

    e2e::XDisplay m_X;
    std::unique_ptr<e2e::Process> m_Console;
};

} // namespace

TEST_P(ConsoleClicksTest, ConnectsByClicksAndAKeyReachesTheDevice)
{
    const Walk& walk = GetParam();
    StartDispatch({"--device", "5:3:2:7:unit", "--device", "5:3:2:9:station"});
    ASSERT_FALSE(HasFatalFailure());
    m_X.Start(m_Dir, "240x320");
    ASSERT_FALSE(HasFatalFailure());
    e2e::Lines env = m_X.DisplayEnvironment();
    const e2e::Lines folders = FolderEnvironment();
    env.insert(env.end(), folders.begin(), folders.end());
    m_Console = e2e::Spawn({walk.program}, env, m_Dir / "console.out");
    ASSERT_GT(m_Console->Pid(), 0);

    const fs::path shots(ZORV_SCREENSHOT_DIR);
    fs::create_directories(shots);
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"field1001", "127.0.0.1"}, {"field1005", std::to_string(m_Port)},
        {"field1011", "op"},        {"field1012", "12"},
        {"field1006", "5"},         {"field1007", "3"},
        {"field1008", "2"},         {"field1009", std::to_string(walk.address)}};
    for (const auto& [id, text] : fields) {
        const auto field = m_X.Await([&](const e2e::MapEntry& e) { return e.kind == "control" && e.name == id; });
        ASSERT_TRUE(field) << id << "\n" << Dump();
        m_X.TypeInto(*field, text);
        ASSERT_FALSE(HasFailure());
    }
    ASSERT_TRUE(m_X.Await(
        [&](const e2e::MapEntry& e) { return e.name == "field1009" && e.text == std::to_string(walk.address); }, 10s))
        << Dump();
    m_X.Shot(shots / (std::string(walk.name) + "-clicks-1-connect.png"));
    const auto connect = m_X.Await([](const e2e::MapEntry& e) { return e.name == "connectButton"; });
    ASSERT_TRUE(connect) << Dump();
    m_X.Click(*connect);

    ASSERT_TRUE(AwaitDisplay(walk.connected)) << Dump();
    // No box came up on the way.
    for (const auto& e : e2e::ReadWidgetMap(m_X.Map()))
        EXPECT_NE(e.cls, "QMessageBox") << Dump();
    const auto key = m_X.Await([](const e2e::MapEntry& e) { return e.kind == "control" && e.name == "key1005"; });
    ASSERT_TRUE(key) << Dump();
    m_X.Click(*key);
    ASSERT_TRUE(AwaitDisplay(walk.afterKey)) << Dump();
    m_X.Shot(shots / (std::string(walk.name) + "-clicks-2-console.png"));
    // The console and its keys lie on the screen.
    for (const auto& e : e2e::ReadWidgetMap(m_X.Map())) {
        if (e.kind != "window" && e.name.rfind("key", 0) != 0)
            continue;
        EXPECT_TRUE(e.x >= 0 && e.y >= 0 && e.x + e.w <= 240 && e.y + e.h <= 320)
            << e.name << " " << e.x << "," << e.y << " " << e.w << "x" << e.h;
    }
}

INSTANTIATE_TEST_SUITE_P(Consoles, ConsoleClicksTest,
                         ::testing::Values(Walk{"blokver", BLOKVER_PROGRAM, 7, "V: 1 2 3", "A: 7"},
                                           Walk{"stanver", STANVER_PROGRAM, 9, "MODULE 1", "KEY 55"}),
                         [](const auto& param) { return std::string(param.param.name); });
