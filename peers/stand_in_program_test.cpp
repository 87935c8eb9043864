// The stand-in programs as an end-to-end test runs them: started with a scenario, the port
// read from stdout, a tool linked to it, stopped by its pid, the record read from its file.

#include "platform/test_dir.h"
#include "core/link/pult_link.h"

#include "platform/test_wait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

using platform::testing::Eventually;

// A child process with its stdout on a pipe.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_Out = out[0];
    }

    ~Child()
    {
        if (m_Pid > 0 && !m_Reaped) {
            kill(m_Pid, SIGKILL);
            int status = 0;
            waitpid(m_Pid, &status, 0);
        }
        if (m_Out >= 0)
            close(m_Out);
    }

    bool Started() const { return m_Pid > 0; }

    // The first line of its stdout (the bound port); empty when none came.
    std::string FirstLine()
    {
        std::string line;
        for (;;) {
            pollfd p{m_Out, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                return {};
            char c;
            if (read(m_Out, &c, 1) != 1)
                return {};
            if (c == '\n')
                return line;
            line.push_back(c);
        }
    }

    // Stops it by its pid and returns its exit status (-1 when it did not exit normally).
    int Stop()
    {
        kill(m_Pid, SIGTERM);
        return Wait();
    }

    int Wait()
    {
        int status = 0;
        waitpid(m_Pid, &status, 0);
        m_Reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_Pid = -1;
    int m_Out = -1;
    bool m_Reaped = false;
};

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ServerLinkOptions OptionsFor(std::uint16_t commPort, std::uint16_t managerPort)
{
    ServerLinkOptions o;
    o.commPort = commPort;
    o.managerPort = managerPort;
    o.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    return o;
}

// A Sollix link to the unit the switches name, its frames into `queue`.
PultLinkSetup SollixSetup(const PultSwitches& switches, CFrameQueue& queue, ServerLinkOptions server)
{
    PultLinkSetup setup;
    setup.switches = switches;
    setup.programTag = "SOLLIX";
    setup.queue = &queue;
    setup.server = std::move(server);
    return setup;
}

TEST(StandInProgram, ServesAScenarioAndWritesItsRecordOnSigterm)
{
    const std::filesystem::path dir = platform::testing::UniqueTempDir("stand_in_comm_run_");
    std::array<char, 64> image{};
    image[0] = 0x41;
    image[1] = 0x03;
    image[17] = 0x55;
    image[20] = 0x2A;
    std::ofstream(dir / "unit.bin", std::ios::binary).write(image.data(), image.size());
    std::ofstream(dir / "run.scn") << "lift channel=5 module=1 slot=2 address=3 type=12 image=unit.bin\n";
    const auto record = dir / "record.txt";
    std::filesystem::remove(record);

    Child server({STAND_IN_COMM_PROGRAM, "--scenario", (dir / "run.scn").string(), "--record", record.string()});
    ASSERT_TRUE(server.Started());
    const std::string port = server.FirstLine();
    ASSERT_FALSE(port.empty());

    CFrameQueue queue;
    const PultLinkSetup setup = SollixSetup({.N = 5, .U = 1, .S = 2, .A = 3}, queue,
                                            OptionsFor(static_cast<std::uint16_t>(std::stoi(port)), 1));
    {
        PultLink link(setup);
        ASSERT_TRUE(link.Start());
        const std::uint8_t word10[] = {10, 0, 0, 0};
        link.OwnDevice()->SendCommand(16, 58, 15, word10);
        link.OwnDevice()->Flush();
        CPackFrame frame;
        ASSERT_TRUE(Eventually([&] { return queue.Pop(frame); }));
        CPack answer;
        ASSERT_TRUE(frame.NextPack(answer));
        int address = -1;
        std::uint16_t value = 0;
        std::uint8_t kind = 9;
        ASSERT_TRUE(answer.GetWordReply(address, value, kind));
        EXPECT_EQ(address, 10);
        EXPECT_EQ(value, 0x2A);
        link.Disconnect();
    }
    EXPECT_EQ(server.Stop(), 0);

    const std::string text = ReadAll(record);
    EXPECT_NE(text.find("handshake conn=1 class={5C906377-7DCF-4390-8A90-4D536D726F0E}"), std::string::npos) << text;
    EXPECT_NE(text.find("method=Connect tag=\"SOLLIX\" result=0x00000000"), std::string::npos) << text;
    EXPECT_NE(text.find("method=SendPack channel=5 kind=16 frame=\"00 0D 3F 3F 00 12 00 3A 00 3F 0A 00 00 00\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("device device=5:1:2:3 request=word-read at=10 note=\"answered\""), std::string::npos) << text;
    EXPECT_NE(text.find("method=Unadvise"), std::string::npos) << text;
    EXPECT_NE(text.find("image lift 5:1:2:3 nvram=\"41 03 00"), std::string::npos) << text;
}

TEST(StandInProgram, ManagerProgramServesUnitsByIndex)
{
    Child server({STAND_IN_MNGPRO_PROGRAM, "--set", "lift index=4 type=9"});
    ASSERT_TRUE(server.Started());
    const std::string port = server.FirstLine();
    ASSERT_FALSE(port.empty());
    CFrameQueue queue;
    const PultLinkSetup setup = SollixSetup({.N = 65540, .U = 0, .S = 7, .A = 1, .R = 4}, queue,
                                            OptionsFor(1, static_cast<std::uint16_t>(std::stoi(port))));
    {
        PultLink link(setup);
        ASSERT_TRUE(link.Start());
        link.OwnDevice()->SendCommand(16, 58, 0);
        link.OwnDevice()->Flush();
        CPackFrame frame;
        ASSERT_TRUE(Eventually([&] { return queue.Pop(frame); }));
        EXPECT_EQ(frame.Channel(), 65540);
        CPack answer;
        ASSERT_TRUE(frame.NextPack(answer));
        EXPECT_EQ(answer.GetByte(2), 9);
    }
    EXPECT_EQ(server.Stop(), 0);
}

TEST(StandInProgram, BadArgumentsEndWithUsageStatus)
{
    for (std::vector<std::string> args : {std::vector<std::string>{STAND_IN_COMM_PROGRAM, "--port", "70000"},
                                          std::vector<std::string>{STAND_IN_COMM_PROGRAM, "--set", "lift chanel=1"},
                                          std::vector<std::string>{STAND_IN_COMM_PROGRAM, "--bogus", "1"},
                                          std::vector<std::string>{STAND_IN_COMM_PROGRAM, "--record"}}) {
        SCOPED_TRACE(args[1]);
        Child child(args);
        ASSERT_TRUE(child.Started());
        EXPECT_TRUE(child.FirstLine().empty());
        EXPECT_EQ(child.Wait(), 2);
    }
}

} // namespace
