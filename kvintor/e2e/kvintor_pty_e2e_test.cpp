// End to end, as the README's "Kvintor on the simulated node" says: the simulated node on a
// pseudo-terminal, the real Kvintor program on its terminal, a 96-byte firmware image loaded
// into a page of the Ethernet controller. Kvintor runs offscreen in a folder of its own; the
// user's typing and presses come from a file of actions (the program's test hooks). Processes
// are stopped by pid.

#include "peers/testsupport/e2e_support.h"
#include "peers/testsupport/recorded_boxes.h"
#include "platform/codepage.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace e2e;

// The bytes of a sent line of the traffic log, "   >" + "%d.%m.%Y %H:%M.%S" + marker + "%02X "
// per byte, where the marker is ' ' for the first frame of a bus hold and '+' for the frames
// after it in the same hold; none for a received line, nullopt for a line of neither form.
std::optional<std::vector<std::string>> SentBytes(const std::string& line)
{
    constexpr std::size_t kTime = 8; // "%H:%M.%S"
    const bool sent = line.rfind("   >", 0) == 0;
    if (!sent && line.rfind("    ", 0) != 0)
        return std::nullopt;
    const std::size_t date = line.find(' ', 4);
    if (date == std::string::npos || line.size() <= date + 1 + kTime)
        return std::nullopt;
    const char marker = line[date + 1 + kTime];
    if (sent ? marker != ' ' && marker != '+' : marker != '<')
        return std::nullopt;
    std::vector<std::string> bytes;
    if (!sent)
        return bytes;
    std::istringstream tokens(line.substr(date + 2 + kTime));
    for (std::string b; tokens >> b;)
        bytes.push_back(b);
    return bytes;
}

std::string Join(const Lines& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

TEST(KvintorOnTheSimulatedNode, ConnectsShowsTheSlotsAndLoadsAFirmwareImage)
{
    const platform::testing::ScopedTempDir dirTemp("kvintor_pty_e2e_");
    const fs::path dir = dirTemp.Path();
    fs::copy_file(KVINTOR_PROGRAM, dir / "Kvintor");

    // 1. build/bin/kvintor_sim_pty &
    Process node;
    ASSERT_TRUE(node.StartLogged({KVINTOR_SIM_PTY_PROGRAM}, {}, dir / "node.err", true));
    const std::string pty = node.ReadLine(20s);
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;

    // 2. build/bin/Kvintor: the terminal's name in "Порт", "Подключиться", the slots green;
    //    slot 2's menu "Загрузить микропрограмму в устройство", page 2 "Загрузить", the image.
    Bytes image(96);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 5 + 1);
    WriteBytes(dir / "fw.B21", image);
    const Lines actions = {
        "type 4000 " + pty,
        "click 4002",
        "wait-text 4005 (v02.10)", // slot 0: the local-bus controller
        "wait-text 4007 (v01.05)", // slot 2: the Ethernet controller
        "wait-text 4009 (v01.05)", // slot 4: GSM
        "wait-text 4011 (v01.05)", // slot 6: radio
        "screenshot " + (dir / "main.png").string(),
        "slot 2 4117",
        "image " + (dir / "fw.B21").string(),
        "wait-text 4011 Загрузить", // page 2 is empty
        "click 4011",
        "wait-text 4007 96", // page 2 holds 96 bytes now, as read back from the device
        "wait-text 4011 Меню",
        "screenshot " + (dir / "firmware.png").string(),
        "close",
        // The local-bus controller's front panel: its three lift units linked.
        "slot 0 4104",
        "wait-text 4014 linked",
        "wait-text 4015 linked",
        "wait-text 4018 linked",
        "screenshot " + (dir / "panel.png").string(),
        "close",
        "close",
    };
    WriteText(dir / "actions.txt", Join(actions));
    const std::map<std::string, std::string> env = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"ZORV_TEST_HOOKS", "1"},
        {"ZORV_TEST_ACTIONS", (dir / "actions.txt").string()},
        {"ZORV_TEST_BOX_RECORD", (dir / "boxes.txt").string()},
        {"XDG_RUNTIME_DIR", dir.string()},
        {"XDG_CONFIG_HOME", dir.string()},
        {"TMPDIR", (dir / "tmp").string()},
    };
    fs::create_directory(dir / "tmp");
    Process kvintor;
    ASSERT_TRUE(kvintor.Start(dir / "Kvintor", {}, env, dir, dir / "kvintor.out"));
    // Connected, its first picture taken, it has nothing in the temporary folder for a kill to
    // leave behind: the settings are read at the start and written at the end only.
    std::optional<int> exit;
    const auto giveUp = std::chrono::steady_clock::now() + kProcessLimit;
    while (!fs::exists(dir / "main.png") && !(exit = kvintor.TryWait(20ms)) &&
           std::chrono::steady_clock::now() < giveUp) { }
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << fs::directory_iterator(dir / "tmp")->path();
    if (!exit)
        exit = kvintor.Wait();
    const std::string driver = ReadText(dir / "kvintor.out.err");
    EXPECT_EQ(exit, std::optional<int>(0));
    EXPECT_FALSE(Contains(driver, "gave up")) << driver;
    EXPECT_TRUE(Contains(driver, " wait-text 4011 Меню\n")) << driver;
    EXPECT_TRUE(RecordedBoxes(dir / "boxes.txt").empty()) << ReadText(dir / "boxes.txt");
    EXPECT_TRUE(fs::file_size(dir / "main.png") > 0);
    EXPECT_TRUE(fs::file_size(dir / "firmware.png") > 0);
    // The folder of the loaded image is the one the next run's firmware dialog opens in.
    EXPECT_TRUE(Contains(ReadText(dir / "ZORV" / "Kvintor.conf"), "FirmwareFolder=" + dir.string()))
        << ReadText(dir / "ZORV" / "Kvintor.conf");

    // The error log: the emulated lines once, the load from start to end.
    std::string log;
    for (const auto& entry : fs::directory_iterator(dir / "BadTool"))
        log += platform::Cp1251ToUtf8(ReadText(entry.path())).text;
    EXPECT_TRUE(Contains(log, "Линии модема эмулируются")) << log;
    EXPECT_TRUE(Contains(log, "загрузка в страницу 2 файла " + (dir / "fw.B21").string() + " КОНЕЦ")) << log;
    EXPECT_FALSE(Contains(log, "не подтвердила кадр")) << log;

    // The traffic log: no frame of ours to the controller went out twice (each was
    // acknowledged at its first transmission, though its answers came in several frames).
    std::string traffic;
    for (const auto& entry : fs::directory_iterator(dir / "LogTool"))
        traffic += ReadText(entry.path());
    int last = -1; // the ident of the previous frame to the controller
    int toController = 0;
    std::istringstream lines(traffic);
    for (std::string line; std::getline(lines, line);) {
        // A frame sent after another in one hold counts as much as the first.
        const auto bytes = SentBytes(line);
        EXPECT_TRUE(bytes) << "not a traffic line: " << line;
        if (!bytes || bytes->size() < 3 || (*bytes)[1] != "80" || (*bytes)[2].size() != 2)
            continue;
        const int value = std::stoi((*bytes)[2], nullptr, 16);
        if (value < 0x80)
            continue;
        ++toController;
        EXPECT_NE(value, last) << "sent again: " << line;
        last = value;
    }
    EXPECT_GE(toController, 2) << traffic;

    // 3. kill <pid>
    node.Signal(SIGTERM);
    EXPECT_EQ(node.Wait(), std::optional<int>(0));
}

} // namespace
