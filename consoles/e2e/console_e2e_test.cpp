// End to end: the stand-in dispatch server program and the real Blokver and Stanver programs
// on loopback, the server on an ephemeral port. The consoles run offscreen with their test
// hooks: a script of steps, boxes written to a record file, short ticks (the 14 connection
// ticks still leave a loaded machine a few seconds for the answer). Each test has its
// own program folder and configuration folder. Processes are stopped by pid.

#include <gtest/gtest.h>

#include "peers/e2e_support.h"

#include "platform/codepage.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using e2e::Contains;
using e2e::ReadText;

e2e::Lines Lines(const fs::path& path) { return e2e::ReadLinesOf(path); }

class ConsoleE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = fs::temp_directory_path() /
            ("hhe2e_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "program");
        fs::create_directories(m_Dir / "config");
        m_KeyBase = m_Dir / "keybase";
        std::ofstream(m_KeyBase) << "000102030405060708090A0B0C0D0E0F\n";
        ::chmod(m_KeyBase.c_str(), 0600);
    }
    void TearDown() override
    {
        m_Server.reset();
        if (!HasFailure())
            fs::remove_all(m_Dir);
    }

    // The server with one unit at 5:3:2:7 and one station at 5:3:2:9 and what the test adds.
    void StartServer(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {STAND_IN_DISPATCH_PROGRAM,
                                         "--key-base",
                                         m_KeyBase.string(),
                                         "--account",
                                         "op:12",
                                         "--subnet",
                                         "5:0:8",
                                         "--slot",
                                         "5:3:2",
                                         "--device",
                                         "5:3:2:7:unit",
                                         "--device",
                                         "5:3:2:9:station",
                                         "--record",
                                         (m_Dir / "server.record").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        m_Server = e2e::Spawn(args, std::vector<std::string>{}, m_Dir / "server.out");
        ASSERT_GT(m_Server->Pid(), 0);
        for (int i = 0; i < 250 && m_Port == 0; ++i) {
            std::this_thread::sleep_for(20ms);
            std::istringstream in(ReadText(m_Dir / "server.out"));
            in >> m_Port;
        }
        ASSERT_GT(m_Port, 0) << ReadText(m_Dir / "server.out.err");
    }

    std::unique_ptr<e2e::Process> StartConsole(const char* program, const std::vector<std::string>& steps)
    {
        std::ofstream actions(m_Dir / "actions");
        for (const auto& s : steps)
            actions << s << '\n';
        actions.close();
        return e2e::Spawn(
            std::vector<std::string>{program},
            std::vector<std::string>{
                "QT_QPA_PLATFORM=offscreen", "ZORV_HANDHELD_FOLDER=" + (m_Dir / "program").string(),
                "XDG_CONFIG_HOME=" + (m_Dir / "config").string(), "ZORV_KEY_BASE_FILE=" + m_KeyBase.string(),
                "ZORV_CONSOLE_ACTIONS=" + (m_Dir / "actions").string(), "ZORV_CONSOLE_RECORD=" + Record().string(),
                "ZORV_CONSOLE_TIMING=250,300,500,50,1500", "ZORV_TEST_HOOKS=1"},
            m_Dir / "console.out");
    }

    std::string ConnectTo(int address) const
    {
        return "connect 127.0.0.1 " + std::to_string(m_Port) + " op 12 5 3 2 " + std::to_string(address);
    }
    fs::path Record() const { return m_Dir / "record"; }
    // Waits until the record holds the text.
    bool AwaitRecord(const std::string& text, std::chrono::seconds limit = 30s) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Contains(Lines(Record()), text))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string Dump() const { return ReadText(Record()) + "\n--- stderr\n" + ReadText(m_Dir / "console.out.err"); }

    fs::path m_Dir;
    fs::path m_KeyBase;
    std::unique_ptr<e2e::Process> m_Server;
    int m_Port = 0;
};

} // namespace

TEST_F(ConsoleE2eTest, BlokverConnectsSendsKeysAndShowsTheUnitsDisplay)
{
    StartServer();
    const fs::path shots = fs::path(ZORV_SCREENSHOT_DIR);
    fs::create_directories(shots);
    auto console = StartConsole(BLOKVER_PROGRAM,
                                {ConnectTo(7), "wait Подключено|Протокол RMEM", "wait V: 1 2 3", "key 1005",
                                 "wait A: 7", "key 1004", "key 1006", "wait channel A",
                                 "shot " + (shots / "blokver-e2e-portrait.png").string() + " 240 320",
                                 "shot " + (shots / "blokver-e2e-landscape.png").string() + " 320 240", "ok"});
    EXPECT_EQ(console->Wait(), 0) << Dump();
    const auto record = Lines(Record());
    EXPECT_TRUE(Contains(record, "display Подключено|Протокол RMEM")) << Dump();
    EXPECT_TRUE(Contains(record, "display A: 7|")) << Dump();
    EXPECT_FALSE(Contains(record, "box ")) << Dump();

    const std::string param = ReadText(m_Dir / "program" / "Param.XML");
    EXPECT_NE(param.find("AddrServ=\"127.0.0.1\""), std::string::npos) << param;
    EXPECT_NE(param.find("PassWd=\"P1:"), std::string::npos) << param;
    const std::string bad = ReadText(m_Dir / "program" / "BadDrv" / "B0000001.Bad");
    EXPECT_NE(bad.find(" Start\n"), std::string::npos);
    EXPECT_NE(bad.find(" Stop\n"), std::string::npos);
    const auto packets = Lines(m_Dir / "program" / "LogRem" / "R0000001.Log");
    EXPECT_GT(packets.size(), 4u);
    EXPECT_TRUE(Contains(packets, ">127.000.000.001:"));
    EXPECT_TRUE(Contains(packets, "<"));
}

TEST_F(ConsoleE2eTest, BlokverGivesUpOnASilentUnit)
{
    StartServer({"--device", "5:3:2:11:silent"});
    auto console = StartConsole(BLOKVER_PROGRAM, {ConnectTo(11)});
    EXPECT_EQ(console->Wait(), 0) << Dump();
    EXPECT_EQ(Lines(Record()), std::vector<std::string>{"box Устройство не отвечает"}) << Dump();
}

TEST_F(ConsoleE2eTest, BlokverRefusesADeviceWithoutRmem)
{
    StartServer();
    auto console = StartConsole(BLOKVER_PROGRAM, {ConnectTo(9)});
    EXPECT_EQ(console->Wait(), 0) << Dump();
    EXPECT_EQ(Lines(Record()), std::vector<std::string>{"box Протокол не RMEM"}) << Dump();
}

TEST_F(ConsoleE2eTest, BlokverReportsAnUndeclaredSlotAndStaysInTheDialog)
{
    StartServer();
    auto console = StartConsole(BLOKVER_PROGRAM, {"connect 127.0.0.1 " + std::to_string(m_Port) + " op 12 5 3 4 7"});
    EXPECT_TRUE(AwaitRecord("box Заданный слот не описан в конфигурации сервера")) << Dump();
    EXPECT_EQ(console->Wait(0s), std::nullopt); // the dialog is still open
    const std::string bad = ReadText(m_Dir / "program" / "BadDrv" / "B0000001.Bad");
    EXPECT_NE(bad.find(platform::Utf8ToCp1251("Заданный слот не описан").text), std::string::npos);
}

TEST_F(ConsoleE2eTest, BlokverShowsALostLinkAndCloses)
{
    StartServer();
    auto console = StartConsole(BLOKVER_PROGRAM, {ConnectTo(7), "wait Подключено"});
    ASSERT_TRUE(AwaitRecord("display Подключено")) << Dump();
    m_Server->Signal(SIGUSR1); // the server closes the link
    EXPECT_EQ(console->Wait(), 0) << Dump();
    EXPECT_TRUE(Contains(Lines(Record()), "box Связь прервалась")) << Dump();
}

TEST_F(ConsoleE2eTest, StanverConnectsSendsKeysAndShowsTheStationsDisplay)
{
    StartServer();
    const fs::path shots = fs::path(ZORV_SCREENSHOT_DIR);
    fs::create_directories(shots);
    auto console = StartConsole(STANVER_PROGRAM,
                                {ConnectTo(9), "wait Подключено|Протокол MECS", "wait MODULE 1", "key 1005",
                                 "wait KEY 55", "key 1004", "key 1005", "wait KEY 88",
                                 "shot " + (shots / "stanver-e2e-portrait.png").string() + " 240 320",
                                 "shot " + (shots / "stanver-e2e-landscape.png").string() + " 320 240", "ok"});
    EXPECT_EQ(console->Wait(), 0) << Dump();
    const auto record = Lines(Record());
    EXPECT_TRUE(Contains(record, "display KEY 55          |STANVER SIM")) << Dump();
    EXPECT_FALSE(Contains(record, "box ")) << Dump();
    EXPECT_FALSE(fs::exists(m_Dir / "program" / "BadDrv")); // Stanver keeps no logs
}

TEST_F(ConsoleE2eTest, StanverRefusesAUnitWithoutMecs)
{
    StartServer({"--device", "5:3:2:12:plain"});
    auto console = StartConsole(STANVER_PROGRAM, {ConnectTo(12)});
    EXPECT_EQ(console->Wait(), 0) << Dump();
    EXPECT_EQ(Lines(Record()), std::vector<std::string>{"box Протокол не MECS"}) << Dump();
}

TEST_F(ConsoleE2eTest, StanverWithAWrongPasswordTimesOut)
{
    StartServer();
    auto console = StartConsole(STANVER_PROGRAM, {"connect 127.0.0.1 " + std::to_string(m_Port) + " op 13 5 3 2 9"});
    EXPECT_TRUE(AwaitRecord("box Not receive configuration", 20s)) << Dump();
}
