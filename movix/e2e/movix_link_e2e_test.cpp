// End to end with the servers: the real Movix program (offscreen) against the stand-in line and
// manager servers on loopback. What the servers saw is read from their record after they stop;
// while they run, their live record tells the test when what it waits for has happened.
// Each test has its own hand-off folder, settings and box record; processes are stopped by pid.

#include "peers/testsupport/e2e_support.h"
#include "peers/testsupport/recorded_boxes.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using e2e::Process;
using e2e::ReadText;

std::size_t CountOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Lines of a record that hold both parts.
std::size_t LinesWith(const std::string& text, const std::string& first, const std::string& second)
{
    std::istringstream in(text);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(first) != std::string::npos && line.find(second) != std::string::npos;
    return n;
}

// A lift's first probe on the line names its address: the pair (a, 10), "00 1A" for address 1.
std::string FirstProbe(const char* pair) { return std::string("01 13 00 3A ") + pair + " 02 00 00 00"; }

class MovixWithServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = platform::testing::UniqueTempDir("movix-link-e2e-");
        fs::create_directories(m_Folder / "runtime");
        fs::permissions(m_Folder / "runtime", fs::perms::owner_all);
        fs::create_directories(m_Folder / "config");
    }
    void TearDown() override
    {
        for (Process* p : {&m_Monitor, &m_Line, &m_Manager})
            p->Kill();
        if (!HasFailure())
            fs::remove_all(m_Folder);
    }
    // A stand-in on an ephemeral port; its port.
    std::string StartServer(Process& server, const char* program, const std::string& name,
                            std::vector<std::string> sets = {})
    {
        std::vector<std::string> argv{program, "--record", (m_Folder / (name + ".rec")).string(), "--live",
                                      (m_Folder / (name + ".live")).string()};
        for (auto& s : sets) {
            argv.push_back("--set");
            argv.push_back(s);
        }
        EXPECT_TRUE(server.StartLogged(argv, {}, m_Folder / (name + ".log"), true));
        const std::string port = server.ReadLine();
        EXPECT_FALSE(port.empty()) << ReadText(m_Folder / (name + ".log"));
        return port;
    }
    std::string StopServer(Process& server, const std::string& name)
    {
        server.Signal(SIGTERM);
        EXPECT_EQ(server.TryWait(20s), std::optional<int>(0));
        return ReadText(m_Folder / (name + ".rec"));
    }
    std::map<std::string, std::string> Environment() const
    {
        return {{"QT_QPA_PLATFORM", "offscreen"},
                {"XDG_RUNTIME_DIR", (m_Folder / "runtime").string()},
                {"XDG_CONFIG_HOME", (m_Folder / "config").string()},
                {"ZORV_TEST_BOX_RECORD", (m_Folder / "boxes.txt").string()},
                {"ZORV_TEST_HOOKS", "1"},
                {"ZORV_COMM_PORT", m_LinePort},
                {"ZORV_MNGPRO_PORT", m_ManagerPort.empty() ? "1" : m_ManagerPort}};
    }
    void StartMonitor(Process& monitor, std::vector<std::string> switches)
    {
        switches.insert(switches.begin(), MOVIX_PROGRAM);
        ASSERT_TRUE(monitor.StartLogged(switches, Environment(), m_Folder / "monitor.log"));
    }
    // Stops the monitor as the window's close does; its exit code.
    std::optional<int> StopMonitor(Process& monitor)
    {
        monitor.Signal(SIGTERM);
        return monitor.TryWait(20s);
    }
    std::string Boxes() const
    {
        std::string text;
        for (const std::string& box : e2e::RecordedBoxes(m_Folder / "boxes.txt"))
            text += box + '\n';
        return text;
    }
    std::string Live(const std::string& name) const { return ReadText(m_Folder / (name + ".live")); }
    // Until the server's live record (and the box record) satisfy `holds`; the failure
    // message shows the record.
    ::testing::AssertionResult
    UntilLive(const std::string& name,
              const std::function<bool(const std::string& live, const std::string& boxes)>& holds) const
    {
        if (e2e::Until([&] { return holds(Live(name), Boxes()); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " did not get there:\n" << Live(name) << Boxes();
    }
    // Until the server's live record holds every one of `parts`.
    ::testing::AssertionResult UntilRecorded(const std::string& name, const std::vector<std::string>& parts) const
    {
        return UntilLive(name, [&](const std::string& live, const std::string&) {
            return std::all_of(parts.begin(), parts.end(),
                               [&](const std::string& p) { return live.find(p) != std::string::npos; });
        });
    }

    fs::path m_Folder;
    std::string m_LinePort, m_ManagerPort;
    Process m_Line, m_Manager, m_Monitor;
};

const char kProbeA[] = "frame=\"00 0D 3F 3F 01 13 00 3A 00 1A 02 00 00 00 0D 3F 3F 01 13 00 3A 00 1A 01 00 00 00 09 "
                       "3F 3F 01 13 00 3A 00 1A 09 3F 3F 01 13 00 3A 00 15 09 3F 3F 01 13 00 3A 00 10\"";
const char kProbeB[] = "frame=\"00 09 3F 3F 01 13 00 39 00 11 07 3F 3F 01 13 00 38\"";

TEST_F(MovixWithServers, SilentUnitFramesOnTheLineDirectAndByTheManager)
{
    m_LinePort = StartServer(m_Line, STAND_IN_COMM_PROGRAM, "line");
    m_ManagerPort = StartServer(m_Manager, STAND_IN_MNGPRO_PROGRAM, "manager");
    StartMonitor(m_Monitor, {"-n1", "-u5", "-s3", "-a1"});
    // It holds the hand-off by the time its first probe is on the line.
    ASSERT_TRUE(UntilRecorded("line", {std::string("method=SendPack channel=1 kind=32 ") + kProbeA}));
    Process direct, byManager;
    ASSERT_TRUE(
        direct.StartLogged({MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a2", "-d4"}, Environment(), m_Folder / "2.log"));
    EXPECT_EQ(direct.TryWait(20s), std::optional<int>(0));
    ASSERT_TRUE(byManager.StartLogged({MOVIX_PROGRAM, "-r5"}, Environment(), m_Folder / "3.log"));
    EXPECT_EQ(byManager.TryWait(20s), std::optional<int>(0));
    // Both lifts taken over and probed.
    EXPECT_TRUE(UntilRecorded("line",
                              {std::string("method=SendPack channel=1 kind=32 ") + kProbeB,
                               "method=SendPackDirect channel=1 kind=32 frame=\"04 0D 3F 3F 01 13 00 3A 00 2A 02"}));
    EXPECT_TRUE(UntilRecorded("manager",
                              {"method=SendPack channel=5 kind=32 frame=\"00 0D 00 08 00 07 00 3A 00 1A 02 00 00 00",
                               "frame=\"00 09 00 08 00 07 00 39 00 11 07 00 08 00 07 00 38\""}));
    EXPECT_EQ(StopMonitor(m_Monitor), std::optional<int>(0));
    const std::string line = StopServer(m_Line, "line");
    const std::string manager = StopServer(m_Manager, "manager");

    EXPECT_NE(line.find("method=Connect tag=\"Movix\""), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("method=SendPack channel=1 kind=32 ") + kProbeA), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("method=SendPack channel=1 kind=32 ") + kProbeB), std::string::npos) << line;
    EXPECT_NE(line.find("method=SendPackDirect channel=1 kind=32 frame=\"04 0D 3F 3F 01 13 00 3A 00 2A 02"),
              std::string::npos)
        << line;
    EXPECT_NE(manager.find("method=Application tag=\"Movix\""), std::string::npos) << manager;
    EXPECT_NE(manager.find("method=SendPack channel=5 kind=32 frame=\"00 0D 00 08 00 07 00 3A 00 1A 02 00 00 00"),
              std::string::npos)
        << manager;
    EXPECT_NE(manager.find("frame=\"00 09 00 08 00 07 00 39 00 11 07 00 08 00 07 00 38\""), std::string::npos)
        << manager;
    EXPECT_EQ(Boxes(), "");
}

TEST_F(MovixWithServers, SubscribingUnitIsSubscribedAndUnsubscribedBeforeTheClientGoes)
{
    m_LinePort =
        StartServer(m_Line, STAND_IN_COMM_PROGRAM, "line",
                    {"monitor-unit channel=1 module=5 slot=3 address=1 type=11 subtype=4 format=2 floors=9 floor=3"});
    StartMonitor(m_Monitor, {"-n1", "-u5", "-s3", "-a1"});
    // Each main state brings the next poll cycle 2 s later; the third cycle subscribes.
    ASSERT_TRUE(UntilRecorded("line", {"3F 3F 01 13 00 2E 02 3F 3F 03 01 00 1A 02 00 00 00"}));
    EXPECT_EQ(StopMonitor(m_Monitor), std::optional<int>(0));
    const std::string line = StopServer(m_Line, "line");
    const std::size_t subscribe = line.find("3F 3F 01 13 00 2E 02 3F 3F 03 01 00 1A 02 00 00 00");
    const std::size_t stop = line.find("3F 3F 01 13 00 2E 02 3F 3F 00 01 00 1A 02 00 00 00");
    const std::size_t unadvise = line.find("method=Unadvise");
    ASSERT_NE(subscribe, std::string::npos) << line;
    ASSERT_NE(stop, std::string::npos) << line;
    EXPECT_LT(subscribe, stop);
    EXPECT_LT(stop, unadvise);
}

TEST_F(MovixWithServers, RawFramesThatConcernNoMonitoredLiftChangeNothing)
{
    // Every frame comes from the line once a second; the monitor watches 1:5:3 address 1.
    const struct {
        const char* name;
        int channel;
        const char* frame;
    } pushes[] = {
        {"header only", 1, "3F"},
        {"pack of length zero", 1, "3F 00"},
        {"pack longer than the frame", 1, "3F 20 01 13 3F 3F 00 1A 00 11"},
        {"bytes that are no sextets", 1, "3F 0F FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
        {"unknown command", 1, "3F 0F 01 13 3F 3F 00 3E 00 11 01 00 00 00 00 01"},
        {"unknown sub-command 14", 1, "3F 0F 01 13 3F 3F 00 1A 00 1E 01 00 00 00 00 0E"},
        {"refused sub-command 11", 1, "3F 0F 01 13 3F 3F 00 1A 00 1B 01 00 00 00 00 0B"},
        {"address 2, not monitored", 1, "3F 0F 01 13 3F 3F 00 1A 00 21 01 00 00 00 00 01"},
        {"slot 4, not monitored", 1, "4F 0F 01 14 3F 3F 00 1A 00 11 01 00 00 00 00 01"},
        {"channel 9, not monitored", 9, "3F 0F 01 13 3F 3F 00 1A 00 11 01 00 00 00 00 01"},
    };
    std::vector<std::string> sets;
    for (const auto& p : pushes)
        sets.push_back("push channel=" + std::to_string(p.channel) + " frame-hex=\"" + p.frame + "\" period-ms=1000");
    // Then the monitored lift's report of flag 0 (station message), which it answers with 58/6.
    sets.push_back("push channel=1 frame-hex=\"3F 0F 01 13 3F 3F 00 1A 00 11 01 00 00 00 00 01\" period-ms=1000 "
                   "offset-ms=500");
    m_LinePort = StartServer(m_Line, STAND_IN_COMM_PROGRAM, "line", sets);
    StartMonitor(m_Monitor, {"-n1", "-u5", "-s3", "-a1"});
    // Every frame pushed, and the monitored lift's report twice more after its one question.
    std::vector<std::string> parts;
    for (const auto& p : pushes)
        parts.push_back("channel=" + std::to_string(p.channel) + " frame=\"" + p.frame + "\"");
    const std::string report = "channel=1 frame=\"3F 0F 01 13 3F 3F 00 1A 00 11 01 00 00 00 00 01\"";
    EXPECT_TRUE(UntilLive("line", [&](const std::string& live, const std::string&) {
        const std::size_t asked = live.find("3F 3F 01 13 00 3A 00 16");
        return asked != std::string::npos && CountOf(live.substr(asked), report) >= 2 &&
            std::all_of(parts.begin(), parts.end(),
                        [&](const std::string& p) { return live.find(p) != std::string::npos; });
    }));
    EXPECT_TRUE(m_Monitor.Running());
    EXPECT_EQ(StopMonitor(m_Monitor), std::optional<int>(0));
    const std::string line = StopServer(m_Line, "line");

    for (const auto& p : pushes) {
        SCOPED_TRACE(p.name);
        EXPECT_NE(line.find("channel=" + std::to_string(p.channel) + " frame=\"" + p.frame + "\""), std::string::npos)
            << line;
    }
    // The monitored lift asked for its message once (the flag rose once); nobody else was asked.
    EXPECT_EQ(CountOf(line, "3F 3F 01 13 00 3A 00 16"), 1u) << line;
    EXPECT_EQ(CountOf(line, "00 3A 00 26"), 0u) << line;
    EXPECT_EQ(CountOf(line, "3F 3F 01 14"), 0u) << line;
    EXPECT_EQ(CountOf(line, "method=SendPack channel=9"), 0u) << line;
    EXPECT_EQ(Boxes(), "");
}

TEST_F(MovixWithServers, SendFailureRule)
{
    using Done = std::function<bool(const std::string& live, const std::string& boxes)>;
    // What has happened once the rule has acted: a second failed send on the same connection
    // (a reconnect comes before the retry, on the sender's thread), a send that got through on
    // the new connection, the box.
    const struct {
        const char* name;
        const char* fault;
        std::size_t connections;
        std::size_t boxes;
        Done done;
    } rows[] = {
        {"E_FAIL: no reconnect", "fault call method=SendPack action=fail code=E_FAIL count=always", 1, 0,
         [](const std::string& live, const std::string&) {
             return LinesWith(live, " conn=1 method=SendPack ", "result=0x80004005") >= 2;
         }},
        {"another failure once: one reconnect", "fault call method=SendPack action=fail code=0x80070005 count=1", 2, 0,
         [](const std::string& live, const std::string&) {
             return LinesWith(live, " conn=2 method=SendPack ", "result=0x00000000") >= 1;
         }},
        {"twice: one box", "fault call method=SendPack action=fail code=0x80070005 count=2", 2, 1,
         [](const std::string&, const std::string& boxes) {
             return boxes.find("Error send in LU") != std::string::npos;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(m_Folder / "boxes.txt");
        m_LinePort = StartServer(m_Line, STAND_IN_COMM_PROGRAM, "line", {row.fault});
        StartMonitor(m_Monitor, {"-n1", "-u5", "-s3", "-a1"});
        EXPECT_TRUE(UntilLive("line", row.done));
        EXPECT_TRUE(m_Monitor.Running());
        EXPECT_EQ(StopMonitor(m_Monitor), std::optional<int>(0));
        const std::string line = StopServer(m_Line, "line");
        EXPECT_EQ(CountOf(line, " connected conn="), row.connections) << line;
        const std::string boxes = Boxes();
        EXPECT_EQ(CountOf(boxes, "Error send in LU"), row.boxes) << boxes;
    }
}

TEST_F(MovixWithServers, BurstOfLaterStartsAllBecomeLiftsAndAKilledMonitorIsReplaced)
{
    m_LinePort = StartServer(m_Line, STAND_IN_COMM_PROGRAM, "line");
    StartMonitor(m_Monitor, {"-n1", "-u5", "-s3", "-a1"});
    ASSERT_TRUE(UntilRecorded("line", {FirstProbe("00 1A")}));
    std::vector<Process> starts(5);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(starts[static_cast<std::size_t>(i)].StartLogged(
            {MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a" + std::to_string(i + 2)}, Environment(),
            m_Folder / ("start" + std::to_string(i) + ".log")));
    for (auto& start : starts)
        EXPECT_EQ(start.TryWait(20s), std::optional<int>(0));
    EXPECT_TRUE(UntilRecorded(
        "line",
        {FirstProbe("00 2A"), FirstProbe("00 3A"), FirstProbe("01 0A"), FirstProbe("01 1A"), FirstProbe("01 2A")}));

    // Killed: its lock goes with it, and the next start is the monitor.
    m_Monitor.Kill();
    Process next;
    ASSERT_TRUE(next.StartLogged({MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a7"}, Environment(), m_Folder / "next.log"));
    EXPECT_TRUE(UntilRecorded("line", {FirstProbe("01 3A")}));
    EXPECT_TRUE(next.Running());
    EXPECT_EQ(StopMonitor(next), std::optional<int>(0));
    const std::string line = StopServer(m_Line, "line");
    // Each lift's first probe names its address: pair (a, 10).
    for (const char* pair : {"00 1A", "00 2A", "00 3A", "01 0A", "01 1A", "01 2A", "01 3A"})
        EXPECT_NE(line.find(FirstProbe(pair)), std::string::npos) << pair;
    EXPECT_EQ(Boxes(), "");
}

// The sextet pair of address `a` and sub-command `sub` as a frame carries it.
std::string Pair(int a, int sub)
{
    char text[8];
    const int value = a * 16 + sub;
    std::snprintf(text, sizeof text, "%02X %02X", value >> 6, value & 0x3F);
    return text;
}

// The line pushes a main state of 1:5:3 address `a` (format 1, standing at floor 4) every
// `periodMs`, as a server does for a unit that another connection keeps subscribed.
std::string MainStatePush(int a, int periodMs, int offsetMs)
{
    return "push channel=1 frame-hex=\"3F 17 01 13 3F 3F 00 1A " + Pair(a, 10) +
        " 01 00 00 00 00 00 04 00 0B 04 00 00 00 0A\" period-ms=" + std::to_string(periodMs) +
        " offset-ms=" + std::to_string(offsetMs);
}

// Lifts whose reports stream in before their first poll cycle: each later start's lift is
// still identified, asked its floors and polled on, and the last one too.
TEST_F(MovixWithServers, BurstOfLaterStartsOfReportingLiftsPollsEveryLift)
{
    constexpr int kLifts = 30;
    std::vector<std::string> sets;
    for (int a = 1; a <= kLifts; ++a) {
        sets.push_back("monitor-unit channel=1 module=5 slot=3 address=" + std::to_string(a) +
                       " type=11 subtype=4 format=2 floors=9 floor=4 subscriptions=yes");
        sets.push_back(MainStatePush(a, 40, a));
    }
    m_LinePort = StartServer(m_Line, STAND_IN_COMM_PROGRAM, "line", sets);
    StartMonitor(m_Monitor, {"-n1", "-u5", "-s3", "-a1"});
    ASSERT_TRUE(UntilRecorded("line", {FirstProbe(Pair(1, 10).c_str())}));
    for (int a = 2; a <= kLifts; ++a) {
        Process start;
        ASSERT_TRUE(start.StartLogged({MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a" + std::to_string(a)}, Environment(),
                                      m_Folder / ("start" + std::to_string(a) + ".log")));
        ASSERT_EQ(start.TryWait(20s), std::optional<int>(0)) << a;
    }
    // Every lift's first cycle probes, identifies and asks the floors; the last lift goes on
    // to its third cycle, which subscribes.
    std::vector<std::string> parts;
    for (int a = 1; a <= kLifts; ++a) {
        parts.push_back(FirstProbe(Pair(a, 10).c_str()));
        parts.push_back("3F 3F 01 13 00 3A " + Pair(a, 5));
        parts.push_back("3F 3F 01 13 00 3A " + Pair(a, 0));
    }
    parts.push_back("3F 3F 01 13 00 2E 02 3F 3F 03 01 " + Pair(kLifts, 10) + " 02 00 00 00");
    EXPECT_TRUE(UntilRecorded("line", parts));
    EXPECT_TRUE(m_Monitor.Running());
    EXPECT_EQ(StopMonitor(m_Monitor), std::optional<int>(0));
    StopServer(m_Line, "line");
    EXPECT_EQ(Boxes(), "");
}

// A unit that takes no subscriptions and reports every second is asked again and again, as
// the silent one beside it is, not once only.
TEST_F(MovixWithServers, UnsubscribedReportingLiftKeepsItsPollCycles)
{
    m_LinePort = StartServer(
        m_Line, STAND_IN_COMM_PROGRAM, "line",
        {"monitor-unit channel=1 module=5 slot=3 address=1 type=11 subtype=4 format=2 floors=9 subscriptions=no",
         "monitor-unit channel=1 module=5 slot=3 address=2 type=11 subtype=4 format=2 floors=9 subscriptions=no",
         MainStatePush(1, 1000, 300)});
    StartMonitor(m_Monitor, {"-n1", "-u5", "-s3", "-a1"});
    ASSERT_TRUE(UntilRecorded("line", {FirstProbe(Pair(1, 10).c_str())}));
    Process start;
    ASSERT_TRUE(start.StartLogged({MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a2"}, Environment(), m_Folder / "2.log"));
    ASSERT_EQ(start.TryWait(20s), std::optional<int>(0));
    // Four request frames to each lift: three cycles after the first.
    const std::string toFirst = "3F 3F 01 13 00 3A " + Pair(1, 0).substr(0, 4);
    const std::string toSecond = "3F 3F 01 13 00 3A " + Pair(2, 0).substr(0, 4);
    EXPECT_TRUE(UntilLive("line", [&](const std::string& live, const std::string&) {
        return LinesWith(live, "method=SendPack", toFirst) >= 4 && LinesWith(live, "method=SendPack", toSecond) >= 4;
    }));
    EXPECT_EQ(StopMonitor(m_Monitor), std::optional<int>(0));
    StopServer(m_Line, "line");
    EXPECT_EQ(Boxes(), "");
}

// A replay file (-e) is opened only as a regular file, without waiting: anything else gives
// the missing-file box with the name and exit code 1, before any window and without keeping
// the monitor's lock, so the next start is the monitor.
TEST_F(MovixWithServers, ReplayFileThatIsNoRegularFileGivesTheBoxAndExitCodeOne)
{
    const fs::path regular = m_Folder / "demo.scn";
    std::ofstream(regular) << "0 1:5:3:32:0 00 00\n100 1:5:3:1:0 0B 00 00 04\n";
    const fs::path folder = m_Folder / "folder.scn";
    fs::create_directory(folder);
    const fs::path pipe = m_Folder / "pipe.scn";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        const char* name;
        fs::path path;
        int exit; // -1: runs as the monitor
    } rows[] = {
        {"missing", m_Folder / "missing.scn", 1},
        {"folder", folder, 1},
        {"named pipe", pipe, 1},
        {"regular file", regular, -1},
    };
    const auto monitorLockHeld = [&] {
        const int fd = ::open((m_Folder / "runtime" / "movix-monitor.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(m_Folder / "boxes.txt");
        fs::remove(m_Folder / "monitor.log");
        Process monitor;
        StartMonitor(monitor, {"-n1", "-u5", "-s3", "-a1", "-e" + row.path.string()});
        if (row.exit >= 0) {
            EXPECT_EQ(monitor.TryWait(20s), std::optional<int>(row.exit));
            const std::string text = "Ошибка при открытии файла сценария " + row.path.string();
            EXPECT_EQ(Boxes(), "error|ok|" + text + "\n");
            EXPECT_NE(ReadText(m_Folder / "monitor.log").find("Movix: " + text), std::string::npos);
            EXPECT_FALSE(monitorLockHeld());
        } else {
            EXPECT_TRUE(e2e::Until([&] { return monitorLockHeld(); }));
            // The monitor takes lifts: the second later start gets the record only once the
            // first one's lift has been taken.
            for (const char* address : {"-a2", "-a3"}) {
                Process later;
                StartMonitor(later, {"-n1", "-u5", "-s3", address});
                EXPECT_EQ(later.TryWait(20s), std::optional<int>(0));
            }
            EXPECT_TRUE(monitor.Running());
            EXPECT_EQ(StopMonitor(monitor), std::optional<int>(0));
            EXPECT_EQ(Boxes(), "");
        }
    }
}

// Starts and what they end with, first and later: a missing slot or address (address 0 among
// them) has its own box, a value the tree cannot address the box that names it, a switch
// without digits reads as 0; a refused start leaves with code 1 and nothing reaches the line.
TEST_F(MovixWithServers, StartsEndWithTheBoxAndCodeTheirSwitchesGive)
{
    m_LinePort = StartServer(m_Line, STAND_IN_COMM_PROGRAM, "line");
    const char* const noSlot = "error|ok|Не указан ключ -s<номер_слота_ЛБ>\n";
    const char* const noAddress = "error|ok|Не указан ключ -a<адрес_ЛБ_на_ЛШ>\n";
    const struct {
        const char* name;
        bool later; // a start while the monitor runs
        std::vector<std::string> switches;
        std::string box;
        int exit;
    } rows[] = {
        {"first, slot beyond the tree",
         false,
         {"-n1", "-u5", "-s99", "-a1"},
         "error|ok|Недопустимое значение ключа -s99 (допустимо 0..15)\n",
         1},
        {"first, address beyond the tree",
         false,
         {"-n1", "-u5", "-s3", "-a300"},
         "error|ok|Недопустимое значение ключа -a300 (допустимо 1..127)\n",
         1},
        {"first, address 0", false, {"-n1", "-u5", "-s3", "-a0"}, noAddress, 1},
        {"first, no address", false, {"-n1", "-u5", "-s3"}, noAddress, 1},
        {"first, no slot", false, {"-n1", "-u5", "-a1"}, noSlot, 1},
        {"later, slot beyond the tree",
         true,
         {"-n1", "-u5", "-s99", "-a2"},
         "error|ok|Недопустимое значение ключа -s99 (допустимо 0..15)\n",
         1},
        {"later, address 0", true, {"-n1", "-u5", "-s3", "-a0"}, noAddress, 1},
        {"later, no slot", true, {"-n1", "-u5", "-a2"}, noSlot, 1},
        {"later, empty slot is slot 0", true, {"-n1", "-u5", "-s", "-a4"}, "", 0},
        // The 3 is an argument of its own, not the slot's value, and is passed over.
        {"later, empty slot then a separate 3 is slot 0", true, {"-n1", "-u5", "-s", "3", "-a6"}, "", 0},
        {"later, module without digits is 0", true, {"-n1", "-ux", "-s3", "-a5"}, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.later && !m_Monitor.Running()) {
            StartMonitor(m_Monitor, {"-n1", "-u5", "-s3", "-a1"});
            ASSERT_TRUE(UntilRecorded("line", {FirstProbe("00 1A")}));
        }
        fs::remove(m_Folder / "boxes.txt");
        Process start;
        StartMonitor(start, row.switches);
        EXPECT_EQ(start.TryWait(20s), std::optional<int>(row.exit));
        EXPECT_EQ(Boxes(), row.box);
    }
    // The later starts that were taken: slot 0 addresses 4 and 6 and module 0 address 5 are
    // polled.
    EXPECT_TRUE(UntilRecorded("line", {"01 10 00 3A 01 0A 02", "01 10 00 3A 01 2A 02", "00 03 00 3A 01 1A 02"}));
    EXPECT_EQ(StopMonitor(m_Monitor), std::optional<int>(0));
    const std::string line = StopServer(m_Line, "line");
    // One client only (the monitor), and no refused lift was ever asked.
    EXPECT_EQ(CountOf(line, "method=Connect tag="), 1u) << line;
    EXPECT_EQ(CountOf(line, "00 3A 00 2A"), 0u) << line;
    EXPECT_EQ(CountOf(line, "00 3A 00 0A"), 0u) << line;
}

} // namespace
