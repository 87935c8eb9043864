// End to end: the stand-in dispatch server program and the real Blokver and Stanver programs
// on loopback, the server on an ephemeral port. The consoles run offscreen with their test
// hooks: a script of steps, boxes written to a record file, short ticks (the 14 connection
// ticks still leave a loaded machine a few seconds for the answer). Each test has its
// own program folder and configuration folder. Processes are stopped by pid.

#include <gtest/gtest.h>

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

constexpr auto kProcessLimit = 60s;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class CProcess {
public:
    CProcess(std::vector<std::string> args, std::vector<std::string> env, const fs::path& out)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> all = env;
        for (char** e = environ; *e != nullptr; ++e)
            all.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : all)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CProcess() { Stop(); }
    pid_t Pid() const { return m_Pid; }
    void Signal(int signal) const
    {
        if (m_Pid > 0)
            ::kill(m_Pid, signal);
    }
    // Waits for the end; -1 when it had to be killed.
    int Wait(std::chrono::seconds limit = kProcessLimit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_Pid > 0) {
            int status = 0;
            if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            if (std::chrono::steady_clock::now() > end) {
                Stop();
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    void Stop()
    {
        if (m_Pid <= 0)
            return;
        ::kill(m_Pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(m_Pid, &status, WNOHANG) != m_Pid; ++i)
            std::this_thread::sleep_for(20ms);
        ::kill(m_Pid, SIGKILL);
        ::waitpid(m_Pid, &status, 0);
        m_Pid = -1;
    }

private:
    pid_t m_Pid = -1;
};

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
        m_Server = std::make_unique<CProcess>(args, std::vector<std::string>{}, m_Dir / "server.out");
        ASSERT_GT(m_Server->Pid(), 0);
        for (int i = 0; i < 250 && m_Port == 0; ++i) {
            std::this_thread::sleep_for(20ms);
            std::istringstream in(ReadText(m_Dir / "server.out"));
            in >> m_Port;
        }
        ASSERT_GT(m_Port, 0) << ReadText(m_Dir / "server.out.err");
    }

    std::unique_ptr<CProcess> StartConsole(const char* program, const std::vector<std::string>& steps)
    {
        std::ofstream actions(m_Dir / "actions");
        for (const auto& s : steps)
            actions << s << '\n';
        actions.close();
        return std::make_unique<CProcess>(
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
    std::unique_ptr<CProcess> m_Server;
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
    EXPECT_EQ(console->Wait(0s), -1); // the dialog is still open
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
