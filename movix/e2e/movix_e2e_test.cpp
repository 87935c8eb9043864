// End to end under a virtual X display (1280 x 1024): the real Movix program on the demo
// scenario, its placement, its fit as later starts hand their lifts over, the fall-back to
// smaller sizes and the stored placement after a close. Each test has its own display,
// settings and hand-off folders; processes are stopped by pid.

#include "peers/e2e_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long the window may take to reach a placement, in real time.
constexpr auto kSettleLimit = 15s;

struct Geometry {
    int width = 0, height = 0, left = 0, top = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g)
{
    return out << g.width << "x" << g.height << "+" << g.left << "+" << g.top;
}

using e2e::Process;
using e2e::ReadText;

class MovixOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xwininfo")) {
            GTEST_SKIP() << "needs Xvfb and xwininfo (scripts/setup.sh installs them)";
        }
        m_Folder = fs::temp_directory_path() /
            ("movix-e2e-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder / "runtime");
        fs::permissions(m_Folder / "runtime", fs::perms::owner_all);
        fs::create_directories(m_Folder / "config");
        // A free display number: Xvfb writes the one it took into the pipe.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const std::string fd = std::to_string(pipeFds[1]);
        std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd,   "-screen", "0",
                                         "1280x1024x24",  "-nolisten",  "tcp"};
        ASSERT_TRUE(m_Xvfb.StartLogged(argv, {}, m_Folder / "xvfb.log"));
        ::close(pipeFds[1]);
        std::string number;
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << ReadText(m_Folder / "xvfb.log");
        m_Display = ":" + number;
    }
    void TearDown() override
    {
        m_Monitor.Kill();
        m_Xvfb.Kill();
        if (!HasFailure()) {
            fs::remove_all(m_Folder);
        }
    }

    std::map<std::string, std::string> Environment() const
    {
        return {{"DISPLAY", m_Display},
                {"QT_QPA_PLATFORM", "xcb"},
                {"XDG_RUNTIME_DIR", (m_Folder / "runtime").string()},
                {"XDG_CONFIG_HOME", (m_Folder / "config").string()},
                {"ZORV_TEST_BOX_RECORD", (m_Folder / "boxes.txt").string()},
                {"ZORV_TEST_HOOKS", "1"}};
    }
    void StartMonitor()
    {
        ASSERT_TRUE(m_Monitor.StartLogged(
            {MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a1", "-x", "-lДом 7, подъезд 2", "-iЛифт 1", "-e" MOVIX_DEMO},
            Environment(), m_Folder / "monitor.log"));
    }
    // A later start; its exit code.
    int Hand(std::vector<std::string> switches)
    {
        switches.insert(switches.begin(), MOVIX_PROGRAM);
        Process second;
        EXPECT_TRUE(second.StartLogged(switches, Environment(), m_Folder / "second.log"));
        return second.TryWait(20s).value_or(-1);
    }
    std::optional<Geometry> Frame() const
    {
        const std::string command = "xwininfo -display " + m_Display + " -root -tree 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return std::nullopt;
        }
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        ::pclose(pipe);
        static const std::regex line(R"re("Movix": \("Movix" "Movix"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re");
        std::smatch m;
        if (!std::regex_search(text, m, line)) {
            return std::nullopt;
        }
        return Geometry{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }
    // Waits until the frame has that placement; the last one seen otherwise.
    Geometry Settle(const Geometry& expected) const
    {
        const auto end = std::chrono::steady_clock::now() + kSettleLimit;
        std::optional<Geometry> seen;
        while (std::chrono::steady_clock::now() < end) {
            seen = Frame();
            if (seen == expected) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return seen.value_or(Geometry{});
    }
    void StoreWindowsPos(const std::string& value)
    {
        fs::create_directories(m_Folder / "config" / "ZORV");
        std::ofstream(m_Folder / "config" / "ZORV" / "Movix.conf") << "[Settings]\nWindowsPos=\"" << value << "\"\n";
    }

    // xdotool on this test's display.
    bool Xdo(const std::string& arguments) const
    {
        return std::system(("DISPLAY=" + m_Display + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

    fs::path m_Folder;
    std::string m_Display;
    Process m_Xvfb;
    Process m_Monitor;
};

TEST_F(MovixOnDisplay, DefaultColumnAtTheRightEdgeNarrowsToOneLift)
{
    StartMonitor();
    // 200 x 1024 at the right edge, then one column of 120 with the right edge kept.
    EXPECT_EQ(Settle({120, 1024, 1160, 0}), (Geometry{120, 1024, 1160, 0}));
}

TEST_F(MovixOnDisplay, StoredPlacementIsUsedAndWrittenBackOnClose)
{
    StoreWindowsPos("600,250,10,20");
    StartMonitor();
    EXPECT_EQ(Settle({120, 600, 150, 10}), (Geometry{120, 600, 150, 10}));
    m_Monitor.Signal(SIGTERM);
    EXPECT_EQ(m_Monitor.TryWait(20s), std::optional<int>(0));
    const std::string stored = ReadText(m_Folder / "config" / "ZORV" / "Movix.conf");
    EXPECT_NE(stored.find("600,120,10,150"), std::string::npos) << stored;
}

TEST_F(MovixOnDisplay, LaterStartsAddColumnsAndManyLiftsFallBackToSmallerSizes)
{
    StartMonitor();
    ASSERT_EQ(Settle({120, 1024, 1160, 0}), (Geometry{120, 1024, 1160, 0}));

    EXPECT_EQ(Hand({"-n1", "-u5", "-s3", "-a2", "-iЛифт 2"}), 0);
    EXPECT_EQ(Settle({220, 1024, 1060, 0}), (Geometry{220, 1024, 1060, 0}));
    // A lift already shown adds nothing; bad switches show their box and add nothing.
    EXPECT_EQ(Hand({"-n1", "-u5", "-s3", "-a2"}), 0);
    EXPECT_EQ(Hand({"-n1", "-u5", "-s3"}), 1);
    EXPECT_EQ(Settle({220, 1024, 1060, 0}), (Geometry{220, 1024, 1060, 0}));
    EXPECT_NE(ReadText(m_Folder / "boxes.txt").find("error|ok|Не указан ключ -a"), std::string::npos);

    // Up to 12 lifts of 100 pixels fit 1280; the 13th needs size mode 1 (92 pixels), the
    // 14th size mode 2 (80 pixels).
    for (int a = 3; a <= 12; ++a) {
        ASSERT_EQ(Hand({"-n1", "-u5", "-s3", "-a" + std::to_string(a)}), 0);
    }
    EXPECT_EQ(Settle({1220, 1024, 60, 0}), (Geometry{1220, 1024, 60, 0}));
    ASSERT_EQ(Hand({"-n1", "-u5", "-s3", "-a13"}), 0);
    EXPECT_EQ(Settle({13 * 92 + 20, 1024, 1280 - (13 * 92 + 20), 0}), (Geometry{1216, 1024, 64, 0}));
    ASSERT_EQ(Hand({"-n1", "-u5", "-s3", "-a14"}), 0);
    EXPECT_EQ(Settle({14 * 80 + 20, 1024, 1280 - (14 * 80 + 20), 0}), (Geometry{1140, 1024, 140, 0}));
}

TEST_F(MovixOnDisplay, RemovingALiftKeepsTheRightEdgeAndTheMenuEndsTheProgram)
{
    if (!fs::exists("/usr/bin/xdotool")) {
        GTEST_SKIP() << "needs xdotool (scripts/setup.sh installs it)";
    }
    StartMonitor();
    ASSERT_EQ(Settle({120, 1024, 1160, 0}), (Geometry{120, 1024, 1160, 0}));
    ASSERT_EQ(Hand({"-n1", "-u5", "-s3", "-a2", "-iЛифт 2"}), 0);
    ASSERT_EQ(Hand({"-n1", "-u5", "-s3", "-a3", "-iЛифт 3"}), 0);
    ASSERT_EQ(Settle({320, 1024, 960, 0}), (Geometry{320, 1024, 960, 0}));

    // The middle lift has one floor so far: its shaft is the row above the mode tiles
    // (1024 - 48 - 15 - 34 = 927 down to 971). Right click on it, the second item.
    const auto menu = [this](int x, int y, const std::string& keys) {
        return Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3") &&
            Xdo("sleep 0.3 key " + keys);
    };
    ASSERT_TRUE(menu(960 + 115 + 10, 945, "Down Down Return"));
    EXPECT_EQ(Settle({220, 1024, 1060, 0}), (Geometry{220, 1024, 1060, 0}));

    // Beside the shafts the menu holds only "Завершение программы".
    ASSERT_TRUE(menu(1060 + 5, 40, "Down Return"));
    EXPECT_EQ(m_Monitor.TryWait(20s), std::optional<int>(0));
    const std::string stored = ReadText(m_Folder / "config" / "ZORV" / "Movix.conf");
    EXPECT_NE(stored.find("1024,220,0,1060"), std::string::npos) << stored;
}

} // namespace
