// End to end: the stand-in dispatch server program and the real Blokver and Stanver programs
// on loopback, the server on an ephemeral port. The consoles run offscreen with their test
// hooks: a script of steps, boxes written to the box record, short ticks (the 14 connection
// ticks still leave a loaded machine a few seconds for the answer). Each test has its
// own program folder and configuration folder. Processes are stopped by pid.

#include <gtest/gtest.h>

#include "peers/testsupport/handheld_e2e.h"

#include "platform/codepage.h"
#include "platform/udp_socket.h"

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

class ConsoleE2eTest : public e2e::HandheldE2eTest {
protected:
    // The server with one unit at 5:3:2:7 and one station at 5:3:2:9 and what the test adds.
    void StartServer(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--device", "5:3:2:7:unit", "--device", "5:3:2:9:station"};
        args.insert(args.end(), extra.begin(), extra.end());
        StartDispatch(args);
    }

    std::unique_ptr<e2e::Process> StartConsole(const char* program, const std::vector<std::string>& steps)
    {
        return StartProgram(program, "console", steps,
                            {"ZORV_HANDHELD_RECORD=" + Record().string(),
                             "ZORV_TEST_BOX_RECORD=" + BoxRecord().string(),
                             "ZORV_CONSOLE_TIMING=250,300,500,50,1500"});
    }

    std::string ConnectTo(int address) const
    {
        return "connect 127.0.0.1 " + std::to_string(m_Port) + " op 12 5 3 2 " + std::to_string(address);
    }
    std::string Dump() const
    {
        return ReadText(Record()) + "\n--- boxes\n" + ReadText(BoxRecord()) + "\n--- stderr\n" +
            ReadText(m_Dir / "console.out.err");
    }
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
    EXPECT_TRUE(Boxes().empty()) << Dump();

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
    EXPECT_EQ(Boxes(), e2e::Lines{"error|ok|Устройство не отвечает"}) << Dump();
    EXPECT_TRUE(Lines(Record()).empty()) << Dump();
}

TEST_F(ConsoleE2eTest, BlokverRefusesADeviceWithoutRmem)
{
    StartServer();
    auto console = StartConsole(BLOKVER_PROGRAM, {ConnectTo(9)});
    EXPECT_EQ(console->Wait(), 0) << Dump();
    EXPECT_EQ(Boxes(), e2e::Lines{"error|ok|Протокол не RMEM"}) << Dump();
    EXPECT_TRUE(Lines(Record()).empty()) << Dump();
}

TEST_F(ConsoleE2eTest, BlokverReportsAnUndeclaredSlotAndStaysInTheDialog)
{
    StartServer();
    auto console = StartConsole(BLOKVER_PROGRAM, {"connect 127.0.0.1 " + std::to_string(m_Port) + " op 12 5 3 4 7"});
    EXPECT_TRUE(AwaitBox("|Заданный слот не описан в конфигурации сервера")) << Dump();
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
    EXPECT_TRUE(Contains(Boxes(), "error|ok|Связь прервалась")) << Dump();
}

// A server killed without a word: the first datagram after it is refused, and that is when the
// loss is known. Here a key press is that datagram (the keep-alive, 20 s apart by default, is set
// beyond the test): the box comes with it and the console closes; nothing waits for the
// window's give-ups.
class ConsoleKilledServerTest : public ConsoleE2eTest {
protected:
    void Walk(const char* program, int address)
    {
        const fs::path gate = m_Dir / "killed";
        StartServer();
        auto console = StartProgram(
            program, "console", {ConnectTo(address), "wait Подключено", "wait-file " + gate.string(), "key 1005"},
            {"ZORV_HANDHELD_RECORD=" + Record().string(), "ZORV_TEST_BOX_RECORD=" + BoxRecord().string(),
             "ZORV_CONSOLE_TIMING=250,300,600000,50,1500"});
        ASSERT_TRUE(AwaitRecord("display Подключено")) << Dump();
        m_Server->Signal(SIGKILL);
        m_Server->Wait();
        std::ofstream(gate) << "";
        EXPECT_EQ(console->Wait(), 0) << Dump();
        EXPECT_EQ(Boxes(), e2e::Lines{"error|ok|Связь прервалась"}) << Dump();
    }
};

TEST_F(ConsoleKilledServerTest, BlokverSaysItAtTheFirstDatagramAfterIt) { Walk(BLOKVER_PROGRAM, 7); }

TEST_F(ConsoleKilledServerTest, StanverSaysItAtTheFirstDatagramAfterIt) { Walk(STANVER_PROGRAM, 9); }

// A port where no server listens: the first request is refused, and the one box says the link
// is lost, at once; the request it ended is a line in the bad log, not a second box.
TEST_F(ConsoleE2eTest, BlokverOnAPortWithoutAServerSaysTheLossOnce)
{
    platform::UdpSocket nobody;
    ASSERT_EQ(nobody.Open(), 0);
    ASSERT_EQ(nobody.Bind(0x7F000001u, 0), 0);
    const int port = nobody.LocalPort();
    nobody.Close();
    auto console = StartConsole(BLOKVER_PROGRAM, {"connect 127.0.0.1 " + std::to_string(port) + " op 12 5 3 2 7"});
    EXPECT_TRUE(AwaitBox("|Связь прервалась")) << Dump();
    const fs::path bad = m_Dir / "program" / "BadDrv" / "B0000001.Bad";
    EXPECT_TRUE(
        e2e::Until([&] { return ReadText(bad).find("Not receive configuration") != std::string::npos; }, 20s, 20ms))
        << ReadText(bad);
    EXPECT_EQ(Boxes(), e2e::Lines{"error|ok|Связь прервалась"}) << Dump();
    EXPECT_EQ(console->Wait(0s), std::nullopt); // the dialog stays for another try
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
    EXPECT_TRUE(Boxes().empty()) << Dump();
    EXPECT_FALSE(fs::exists(m_Dir / "program" / "BadDrv")); // Stanver keeps no logs
}

TEST_F(ConsoleE2eTest, StanverRefusesAUnitWithoutMecs)
{
    StartServer({"--device", "5:3:2:12:plain"});
    auto console = StartConsole(STANVER_PROGRAM, {ConnectTo(12)});
    EXPECT_EQ(console->Wait(), 0) << Dump();
    EXPECT_EQ(Boxes(), e2e::Lines{"error|ok|Протокол не MECS"}) << Dump();
    EXPECT_TRUE(Lines(Record()).empty()) << Dump();
}

TEST_F(ConsoleE2eTest, StanverWithAWrongPasswordTimesOut)
{
    StartServer();
    auto console = StartConsole(STANVER_PROGRAM, {"connect 127.0.0.1 " + std::to_string(m_Port) + " op 13 5 3 2 9"});
    EXPECT_TRUE(AwaitBox("|Not receive configuration", 20s)) << Dump();
}

// A damaged Param.XML is kept as Param.XML.bad and told once by its cause, never as a system
// text for code 0; the console still connects and writes a new file.
TEST_F(ConsoleE2eTest, ADamagedParamFileIsKeptAndToldByItsCause)
{
    StartServer();
    const std::string damaged = "<?xml version=\"1.0\"?><Disp AddrServ=\"10.0.0.5\"><broken";
    const fs::path file = m_Dir / "program" / "Param.XML";
    const fs::path aside = m_Dir / "program" / "Param.XML.bad";
    struct Walk {
        const char* program;
        int address;
        const char* connected;
    };
    for (const Walk& walk : {Walk{BLOKVER_PROGRAM, 7, "wait Подключено|Протокол RMEM"},
                             Walk{STANVER_PROGRAM, 9, "wait Подключено|Протокол MECS"}}) {
        SCOPED_TRACE(walk.program);
        fs::remove(aside);
        fs::remove(Record());
        fs::remove(BoxRecord());
        std::ofstream(file, std::ios::binary) << damaged;
        auto console = StartConsole(walk.program, {ConnectTo(walk.address), walk.connected, "ok"});
        EXPECT_EQ(console->Wait(), 0) << Dump();
        const auto boxes = Boxes();
        const std::string told = "|Файл параметров повреждён (XML " + file.string() +
            ": не найден конец открывающего тега элемента broken (строка 1))";
        EXPECT_EQ(boxes.size(), 1u) << Dump();
        EXPECT_TRUE(Contains(boxes, told)) << Dump();
        EXPECT_TRUE(Contains(boxes, "сохранён как " + aside.string() + ". Параметры заданы заново.")) << Dump();
        EXPECT_FALSE(Contains(boxes, "(0x0)")) << Dump();
        EXPECT_EQ(ReadText(aside), damaged);
        EXPECT_NE(ReadText(file).find("AddrServ=\"127.0.0.1\""), std::string::npos);
    }
}
