// The stand-in programs as an end-to-end test runs them: started with a scenario, the port
// read from stdout, a tool linked to it, stopped by its pid, the record read from its file.

#include "platform/testsupport/test_dir.h"
#include "core/link/pult_link.h"

#include "peers/testsupport/e2e_support.h"
#include "platform/testsupport/test_wait.h"
#include "platform/error_text.h"
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <cerrno>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using platform::testing::Eventually;

using e2e::ReadText;

ServerLinkOptions OptionsFor(std::uint16_t commPort, std::uint16_t managerPort)
{
    ServerLinkOptions o;
    o.commPort = commPort;
    o.managerPort = managerPort;
    o.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    return o;
}

// A Sollix link to the unit the switches name, its frames into `queue`.
PultLinkSetup SollixSetup(const PultSwitches& switches, platform::GuiQueue<CPackFrame>& queue, ServerLinkOptions server)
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
    const platform::testing::ScopedTempDir dirTemp("stand_in_comm_run_");
    const std::filesystem::path dir = dirTemp.Path();
    std::array<char, 64> image{};
    image[0] = 0x41;
    image[1] = 0x03;
    image[17] = 0x55;
    image[20] = 0x2A;
    std::ofstream(dir / "unit.bin", std::ios::binary).write(image.data(), image.size());
    std::ofstream(dir / "run.scn") << "lift channel=5 module=1 slot=2 address=3 type=12 image=unit.bin\n";
    const auto record = dir / "record.txt";
    const auto live = dir / "live.txt";
    std::filesystem::remove(record);

    e2e::Process server;
    ASSERT_TRUE(server.StartLogged({STAND_IN_COMM_PROGRAM, "--scenario", (dir / "run.scn").string(), "--record",
                                    record.string(), "--live", live.string()},
                                   {}, {}, true));
    ASSERT_TRUE(server.Pid() > 0);
    const std::string port = server.ReadLine();
    ASSERT_FALSE(port.empty());

    platform::GuiQueue<CPackFrame> queue;
    const PultLinkSetup setup = SollixSetup({.N = 5, .U = 1, .S = 2, .A = 3}, queue,
                                            OptionsFor(static_cast<std::uint16_t>(std::stoi(port)), 1));
    {
        PultLink link(setup);
        ASSERT_TRUE(link.Start());
        const std::uint8_t word10[] = {10, 0, 0, 0};
        link.OwnDevice()->SendCommand(16, PackCommand::DeviceRequest, 15, word10);
        link.OwnDevice()->Flush();
        CPackFrame frame;
        ASSERT_TRUE(Eventually([&] { return queue.TryPop(frame); }));
        CPack answer;
        auto reader = frame.Packs();
        ASSERT_TRUE(reader.Next(answer));
        int address = -1;
        std::uint16_t value = 0;
        std::uint8_t kind = 9;
        ASSERT_TRUE(answer.GetWordReply(address, value, kind));
        EXPECT_EQ(address, 10);
        EXPECT_EQ(value, 0x2A);
        // The device's answer is in the live record before the answer reaches the client.
        const std::string soFar = ReadText(live);
        EXPECT_NE(soFar.find("device device=5:1:2:3 request=word-read at=10 note=\"answered\""), std::string::npos)
            << soFar;
        link.Disconnect();
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), std::optional<int>(0));

    const std::string text = ReadText(record);
    EXPECT_NE(text.find("handshake conn=1 class={5C906377-7DCF-4390-8A90-4D536D726F0E}"), std::string::npos) << text;
    EXPECT_NE(text.find("method=Connect tag=\"SOLLIX\" result=0x00000000"), std::string::npos) << text;
    EXPECT_NE(text.find("method=SendPack channel=5 kind=16 frame=\"00 0D 3F 3F 00 12 00 3A 00 3F 0A 00 00 00\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("device device=5:1:2:3 request=word-read at=10 note=\"answered\""), std::string::npos) << text;
    EXPECT_NE(text.find("method=Unadvise"), std::string::npos) << text;
    EXPECT_NE(text.find("image lift 5:1:2:3 nvram=\"41 03 00"), std::string::npos) << text;
    // The live lines are the record's events, in the same order.
    const std::string lines = ReadText(live);
    EXPECT_NE(lines.find("method=Unadvise"), std::string::npos) << lines;
    EXPECT_EQ(text.substr(0, lines.size()), lines);
}

TEST(StandInProgram, ManagerProgramServesUnitsByIndex)
{
    e2e::Process server;
    ASSERT_TRUE(server.StartLogged({STAND_IN_MNGPRO_PROGRAM, "--set", "lift index=4 type=9"}, {}, {}, true));
    ASSERT_TRUE(server.Pid() > 0);
    const std::string port = server.ReadLine();
    ASSERT_FALSE(port.empty());
    platform::GuiQueue<CPackFrame> queue;
    const PultLinkSetup setup = SollixSetup({.N = 65540, .U = 0, .S = 7, .A = 1, .R = 4}, queue,
                                            OptionsFor(1, static_cast<std::uint16_t>(std::stoi(port))));
    {
        PultLink link(setup);
        ASSERT_TRUE(link.Start());
        link.OwnDevice()->SendCommand(16, PackCommand::DeviceRequest, 0);
        link.OwnDevice()->Flush();
        CPackFrame frame;
        ASSERT_TRUE(Eventually([&] { return queue.TryPop(frame); }));
        EXPECT_EQ(frame.Channel(), 65540);
        CPack answer;
        auto reader = frame.Packs();
        ASSERT_TRUE(reader.Next(answer));
        EXPECT_EQ(answer.GetByte(2), 9);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), std::optional<int>(0));
}

} // namespace

namespace {

// A port another stand-in holds: each program says so in the system's words and ends with 1.
TEST(StandInProgram, ATakenPortIsSaidInRussianWithItsReason)
{
    const platform::testing::ScopedTempDir scoped("stand_in_taken_port_");
    const std::filesystem::path& dir = scoped.Path();
    e2e::Process holder;
    ASSERT_TRUE(holder.StartLogged({STAND_IN_COMM_PROGRAM}, {}, {}, true));
    const std::string port = holder.ReadLine();
    ASSERT_FALSE(port.empty());
    const std::string taken = platform::ErrnoText(EADDRINUSE);
    struct Row {
        const char* name;
        const char* program;
        std::string message;
    };
    const Row rows[] = {
        {"line stand-in", STAND_IN_COMM_PROGRAM,
         std::string(STAND_IN_COMM_PROGRAM) + ": Не открывается приём соединений на 127.0.0.1:" + port + ": " + taken},
        {"manager stand-in", STAND_IN_MNGPRO_PROGRAM,
         std::string(STAND_IN_MNGPRO_PROGRAM) + ": Не открывается приём соединений на 127.0.0.1:" + port + ": " +
             taken},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        e2e::Process second;
        ASSERT_TRUE(second.Start({row.program, "--port", port}, {}, dir / "second.out"));
        EXPECT_EQ(second.Wait(), std::optional<int>(1));
        EXPECT_EQ(ReadText(dir / "second.out.err"), row.message + "\n");
    }
    holder.Signal(SIGTERM);
    EXPECT_EQ(holder.Wait(), std::optional<int>(0));
}

// The dispatch stand-in on a UDP port another holds: the receiver's own text, then the code
// and its reason.
TEST(StandInProgram, DispatchOnATakenPortSaysTheReason)
{
    const platform::testing::ScopedTempDir scoped("dispatch_taken_port_");
    const std::filesystem::path& dir = scoped.Path();
    platform::UdpSocket holder;
    ASSERT_EQ(holder.Open(), 0);
    ASSERT_EQ(holder.Bind(0x7F000001u, 0), 0);
    const int port = holder.LocalPort();
    ASSERT_GT(port, 0);
    const std::filesystem::path keyBase = dir / "key_base";
    std::ofstream(keyBase) << "000102030405060708090a0b0c0d0e0f\n";
    std::filesystem::permissions(keyBase, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    e2e::Process server;
    ASSERT_TRUE(server.Start({STAND_IN_DISPATCH_PROGRAM, "--key-base", keyBase.string(), "--account", "user:pass",
                              "--port", std::to_string(port)},
                             {}, dir / "dispatch.out"));
    EXPECT_EQ(server.Wait(), std::optional<int>(1));
    EXPECT_EQ(ReadText(dir / "dispatch.out.err"),
              std::string(STAND_IN_DISPATCH_PROGRAM) + ": CReceivRmt::Bind(): bind() - " +
                  platform::FormatErrorCode(EADDRINUSE) + "\n");
}

} // namespace
