// The demo program: a simulated node module on a pseudo-terminal, driven by Kvintor's engine
// through the port it opens on its own: the termios port, which takes emulated modem lines on
// a pseudo-terminal (a terminal has none).

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"
#include "kvintor/link/kvintor_services.h"
#include "platform/codepage.h"
#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(KvintorSimPty, AnswersTheIdentificationRequest)
{
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(KVINTOR_SIM_PTY_PROGRAM, KVINTOR_SIM_PTY_PROGRAM, "--baud", "19200", "--module", "7", "--slot", "2:1",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    std::string path = line;
    while (!path.empty() && path.back() == '\n')
        path.pop_back();

    const std::filesystem::path root = platform::testing::UniqueTempDir("kv_pty_");
    KvintorServices::Options options;
    {
        KvintorServices services(options);
        services.Start(root);
        services.m_PortName = path;
        services.m_Speed = 19200;
        int code = 0;
        std::string message;
        ASSERT_TRUE(services.Open(code, message)) << message << code;
        services.ConnectTail();
        CPack reply;
        ASSERT_TRUE(platform::testing::Eventually([&] {
            ReceivedFrame item;
            while (services.Received().TryPop(item)) {
                CPack p;
                for (auto packs = item.frame.Packs(); packs.Next(p);)
                    if (p.m_Command == 8) {
                        reply = p;
                        return true;
                    }
            }
            return false;
        }));
        EXPECT_EQ(reply.m_SrcModule, 7);
        EXPECT_EQ(reply.m_SrcSlot, 2);
        EXPECT_EQ(reply.GetByte(2), 1); // node kind

        // The lines in use are logged once, however often the port is opened again.
        services.Close();
        ASSERT_TRUE(services.Open(code, message)) << message << code;
        services.Stop();
        std::ifstream logFile(services.Errors().Path(), std::ios::binary);
        const std::string log = platform::Cp1251ToUtf8(std::string((std::istreambuf_iterator<char>(logFile)), {})).text;
        const std::string said = kvintor::LoadString(kvintor::ids::kLinesEmulated) + path;
        const std::size_t first = log.find(said);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(in);
    std::filesystem::remove_all(root);
}

} // namespace
