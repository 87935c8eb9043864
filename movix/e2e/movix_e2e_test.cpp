// End to end under a virtual X display (1280 x 1024): the real Movix program on the demo
// scenario, its placement, its fit as later starts hand their lifts over, the fall-back to
// smaller sizes and the stored placement after a close; then under a window manager, driven
// by real clicks as a dispatcher does, with its screenshots in the build folder. Each test
// has its own display, settings and hand-off folders; processes are stopped by pid.

#include "peers/testsupport/e2e_support.h"
#include "peers/testsupport/recorded_boxes.h"
#include "peers/testsupport/x_display.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <atomic>
#include <regex>
#include <sstream>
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

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

class MovixOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xwininfo")) {
            GTEST_SKIP() << "needs Xvfb and xwininfo (scripts/setup.sh installs them)";
        }
        m_Folder = platform::testing::UniqueTempDir("movix-e2e-");
        fs::create_directories(m_Folder / "runtime");
        fs::permissions(m_Folder / "runtime", fs::perms::owner_all);
        fs::create_directories(m_Folder / "config");
        StartDisplay(1280, 1024);
    }
    // A display of that size on a free display number.
    void StartDisplay(int width, int height)
    {
        m_ScreenWidth = width;
        m_ScreenHeight = height;
        m_Display = e2e::StartVirtualDisplay(m_Xvfb, m_Folder, std::to_string(width) + "x" + std::to_string(height));
        ASSERT_FALSE(m_Display.empty()) << ReadText(m_Folder / "xvfb.log");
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
        std::optional<Geometry> seen;
        e2e::Until([&] { return (seen = Frame()) == expected; }, kSettleLimit, 50ms);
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

    // A command's standard output.
    static std::string Output(const std::string& command)
    {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return {};
        }
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        ::pclose(pipe);
        return text;
    }
    // The popup menu beside the pointer: a mapped override-redirect child of the root at
    // least 150 pixels wide (a tooltip is narrower).
    std::optional<Rect> Popup(int px, int py) const
    {
        const std::string tree = Output("xwininfo -display " + m_Display + " -root -children 2>/dev/null");
        static const std::regex child(R"re((0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+)re");
        for (auto it = std::sregex_iterator(tree.begin(), tree.end(), child); it != std::sregex_iterator(); ++it) {
            const Rect r{std::stoi((*it)[4]), std::stoi((*it)[5]), std::stoi((*it)[2]), std::stoi((*it)[3])};
            if (r.width < 150 || r.width > 600 || !Rect{r.x - 3, r.y - 3, r.width + 6, r.height + 6}.Contains(px, py)) {
                continue;
            }
            const std::string info =
                Output("xwininfo -display " + m_Display + " -id " + (*it)[1].str() + " 2>/dev/null");
            if (info.find("IsViewable") != std::string::npos &&
                info.find("Override Redirect State: yes") != std::string::npos) {
                return r;
            }
        }
        return std::nullopt;
    }

    fs::path m_Folder;
    std::string m_Display;
    int m_ScreenWidth = 0;
    int m_ScreenHeight = 0;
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
    EXPECT_TRUE(e2e::Contains(e2e::RecordedBoxes(m_Folder / "boxes.txt"), "error|ok|Не указан ключ -a"));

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
            e2e::Until([&] { return Popup(x, y).has_value(); }, kSettleLimit, 50ms) && Xdo("key " + keys);
    };
    ASSERT_TRUE(menu(960 + 115 + 10, 945, "Down Down Return"));
    EXPECT_EQ(Settle({220, 1024, 1060, 0}), (Geometry{220, 1024, 1060, 0}));

    // Beside the shafts the menu holds only "Завершение программы".
    ASSERT_TRUE(menu(1060 + 5, 40, "Down Return"));
    EXPECT_EQ(m_Monitor.TryWait(20s), std::optional<int>(0));
    const std::string stored = ReadText(m_Folder / "config" / "ZORV" / "Movix.conf");
    EXPECT_NE(stored.find("1024,220,0,1060"), std::string::npos) << stored;
}

// --- Under a window manager, as a dispatcher uses it -------------------------------------

// A screenshot of the whole screen (binary PPM as the screen grabber writes it).
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    int Luma(int x, int y) const
    {
        const std::size_t at =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return (rgb[at] * 299 + rgb[at + 1] * 587 + rgb[at + 2] * 114) / 1000;
    }
};

std::optional<Picture> ReadPpm(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Picture p;
    int maxValue = 0;
    if (!(in >> magic >> p.width >> p.height >> maxValue) || magic != "P6" || maxValue != 255 || p.width <= 0 ||
        p.height <= 0) {
        return std::nullopt;
    }
    in.get();
    p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
    if (!in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()))) {
        return std::nullopt;
    }
    return p;
}

// Dark text on a light ground: most of the area light, and some of it dark (not a black bar,
// not an empty box).
bool DarkTextOnLight(const Picture& p, const Rect& r, std::string& why)
{
    int light = 0, dark = 0, all = 0;
    for (int y = r.y + 2; y < r.y + r.height - 2 && y < p.height; ++y) {
        for (int x = r.x + 2; x < r.x + r.width - 2 && x < p.width; ++x) {
            const int l = p.Luma(x, y);
            light += l > 170;
            dark += l < 100;
            ++all;
        }
    }
    why = std::to_string(light) + " light, " + std::to_string(dark) + " dark of " + std::to_string(all);
    return all > 0 && light * 10 >= all * 6 && dark >= 20;
}

// Busy threads beside the program while they live: the machine a dispatcher's monitor shares.
class Load {
public:
    Load()
    {
        const unsigned n = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            m_Threads.emplace_back([this] {
                unsigned long x = 1;
                while (!m_Stop.load(std::memory_order_relaxed)) {
                    x = x * 6364136223846793005ul + 1;
                }
                m_Sink = x;
            });
        }
    }
    ~Load()
    {
        m_Stop = true;
        for (auto& t : m_Threads) {
            t.join();
        }
    }

private:
    std::atomic<bool> m_Stop{false};
    std::atomic<unsigned long> m_Sink{0};
    std::vector<std::thread> m_Threads;
};

class MovixUnderWindowManager : public MovixOnDisplay {
protected:
    void SetUp() override
    {
        for (const char* tool : {"/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/xprop"}) {
            if (!fs::exists(tool)) {
                GTEST_SKIP() << "needs " << tool << " (scripts/setup.sh installs it)";
            }
        }
        MovixOnDisplay::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        StartWindowManager();
        fs::create_directories(MOVIX_SCREENSHOTS);
    }
    void StartWindowManager()
    {
        ASSERT_TRUE(e2e::StartOpenbox(m_Wm, m_Display, m_Folder, {{"HOME", m_Folder.string()}}))
            << ReadText(m_Folder / "openbox.log");
    }
    // The monitor ended, then a display of another size under a window manager of its own.
    void ChangeScreen(int width, int height)
    {
        if (m_Monitor.Running()) {
            m_Monitor.Signal(SIGTERM);
            ASSERT_EQ(m_Monitor.TryWait(20s), std::optional<int>(0)) << ReadText(m_Folder / "monitor.log");
        }
        m_Wm.Kill();
        m_Xvfb.Kill();
        StartDisplay(width, height);
        ASSERT_FALSE(HasFatalFailure());
        StartWindowManager();
    }
    void TearDown() override
    {
        m_Monitor.Kill();
        m_Wm.Kill();
        MovixOnDisplay::TearDown();
    }
    // No box hook: boxes are real windows here.
    std::map<std::string, std::string> Environment() const
    {
        return {{"DISPLAY", m_Display},
                {"QT_QPA_PLATFORM", "xcb"},
                {"XDG_RUNTIME_DIR", (m_Folder / "runtime").string()},
                {"XDG_CONFIG_HOME", (m_Folder / "config").string()}};
    }
    template <class Pred> static bool Until(Pred pred) { return e2e::Until(pred, kSettleLimit, 50ms); }
    // The visible top-level window whose whole name matches the pattern, on the screen.
    std::optional<Rect> Window(const std::string& name) const
    {
        const std::string ids =
            Output("DISPLAY=" + m_Display + " xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null");
        const std::string id = ids.substr(0, ids.find('\n'));
        if (id.empty()) {
            return std::nullopt;
        }
        return Geometry(id);
    }
    // The window's own area on the screen (inside the window manager's decoration).
    std::optional<Rect> Geometry(const std::string& id) const
    {
        const std::string text = Output("xwininfo -display " + m_Display + " -id " + id + " 2>/dev/null");
        std::smatch m;
        static const std::regex info(
            R"re(Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+)[\s\S]*?Width:\s+(\d+)\s+Height:\s+(\d+))re");
        if (!std::regex_search(text, m, info)) {
            return std::nullopt;
        }
        return Rect{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }
    // Every visible top-level window whose whole name matches, by its id.
    std::vector<std::pair<std::string, Rect>> Windows(const std::string& name) const
    {
        std::vector<std::pair<std::string, Rect>> found;
        std::istringstream ids(
            Output("DISPLAY=" + m_Display + " xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null"));
        for (std::string id; std::getline(ids, id);) {
            if (const auto r = Geometry(id)) {
                found.emplace_back(id, *r);
            }
        }
        return found;
    }
    // A visible window named Movix other than the frame (a box), waited for within `limit`.
    std::optional<std::pair<std::string, Rect>> BoxBeside(const std::string& frameId, std::chrono::seconds limit) const
    {
        std::optional<std::pair<std::string, Rect>> box;
        e2e::Until(
            [&] {
                for (const auto& w : Windows("Movix")) {
                    if (w.first != frameId) {
                        box = w;
                    }
                }
                return box.has_value();
            },
            limit, 100ms);
        return box;
    }
    // Where the window manager stacks the window among its clients, bottom first; -1 when not.
    int StackingPlace(const std::string& id) const
    {
        const std::string list = Output("xprop -display " + m_Display + " -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
        static const std::regex hex(R"re(0x[0-9a-f]+)re");
        int place = 0;
        for (auto it = std::sregex_iterator(list.begin(), list.end(), hex); it != std::sregex_iterator();
             ++it, ++place) {
            if (std::stoul(it->str(), nullptr, 16) == std::stoul(id)) {
                return place;
            }
        }
        return -1;
    }
    // The stand-in line server on an ephemeral port; the environment that points Movix at it.
    std::map<std::string, std::string> StartLine(Process& line) const
    {
        EXPECT_TRUE(line.StartLogged({STAND_IN_COMM_PROGRAM, "--record", (m_Folder / "line.rec").string()}, {},
                                     m_Folder / "line.log", true));
        const std::string port = line.ReadLine();
        EXPECT_FALSE(port.empty()) << ReadText(m_Folder / "line.log");
        auto env = Environment();
        env["ZORV_COMM_PORT"] = port;
        env["ZORV_MNGPRO_PORT"] = "1";
        return env;
    }
    bool OnScreen(const Rect& r) const
    {
        return r.x >= 0 && r.y >= 0 && r.x + r.width <= m_ScreenWidth && r.y + r.height <= m_ScreenHeight;
    }

    // The screen now, as a PNG to look at and as pixels.
    std::optional<Picture> Screenshot(const std::string& name) const
    {
        const fs::path ppm = m_Folder / (name + ".ppm");
        const std::string grab =
            "import -display " + m_Display + " -window root -depth 8 ppm:" + ppm.string() + " 2>/dev/null";
        if (std::system(grab.c_str()) != 0) {
            return std::nullopt;
        }
        std::system(("convert " + ppm.string() + " " + (fs::path(MOVIX_SCREENSHOTS) / (name + ".png")).string() +
                     " 2>/dev/null")
                        .c_str());
        return ReadPpm(ppm);
    }
    // A right click at the point; the menu that opens, photographed and checked.
    void MenuAt(int x, int y, const std::string& name, Rect& menu)
    {
        ASSERT_TRUE(Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3"));
        std::optional<Rect> popup;
        ASSERT_TRUE(Until([&] { return (popup = Popup(x, y)).has_value(); })) << name << ": no menu opened";
        menu = *popup;
        // What a dispatcher sees once the menu has painted, on the busy machine.
        std::string why = "no screenshot";
        EXPECT_TRUE(Until([&] {
            const auto picture = Screenshot(name);
            return picture.has_value() && DarkTextOnLight(*picture, menu, why);
        })) << name
            << ": " << why;
    }

    Process m_Wm;
};

TEST_F(MovixUnderWindowManager, DispatcherWalksTheDemoWithRealClicks)
{
    ASSERT_TRUE(m_Monitor.StartLogged({MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a1", "-x",
                                       "-lДом 7, подъезд 2, Лесная улица", "-iЛифт 1", "-e" MOVIX_DEMO},
                                      Environment(), m_Folder / "monitor.log"));
    std::optional<Rect> frame;
    ASSERT_TRUE(Until([&] { return (frame = Window("Movix")).has_value() && frame->width == 120; }))
        << ReadText(m_Folder / "monitor.log");

    // A second start hands its lift over: a second column.
    ASSERT_EQ(Hand({"-n1", "-u5", "-s3", "-a2", "-iЛифт 2"}), 0);
    ASSERT_TRUE(Until([&] { return (frame = Window("Movix")).has_value() && frame->width == 220; }));

    {
        Load busy;
        // The lift menu on the first shaft (one floor so far: the row above the mode tiles),
        // then the one-item menu beside the shafts, several times.
        const int shaftX = frame->x + 15 + 10;
        const int shaftY = frame->y + frame->height - 48 - 15 - 34 + 17;
        Rect menu;
        MenuAt(shaftX, shaftY, "movix_wm_lift_menu", menu);
        EXPECT_GE(menu.height, 100) << "the lift menu has seven items";
        ASSERT_TRUE(Xdo("key Escape"));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            MenuAt(frame->x + 5 + 3 * i, frame->y + 40 + 60 * i, "movix_wm_exit_menu_" + std::to_string(i), menu);
            EXPECT_LT(menu.height, 40) << "one item";
            ASSERT_TRUE(Xdo("key Escape"));
            ASSERT_TRUE(Until([&] { return !Popup(frame->x + 5 + 3 * i, frame->y + 40 + 60 * i).has_value(); }));
        }
    }

    // The lift dialog by a double click on the shaft; its caption whole in the title bar.
    const std::string caption = "Дом 7, подъезд 2, Лесная улица - Лифт 1 \\(1:5:3:1\\)";
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(frame->x + 25) + " " +
                    std::to_string(frame->y + frame->height - 48 - 15 - 34 + 17) + " click --repeat 2 --delay 80 1"));
    std::optional<Rect> dialog;
    ASSERT_TRUE(Until([&] { return (dialog = Window(caption)).has_value(); })) << ReadText(m_Folder / "monitor.log");
    // Painted: its list and buttons, dark text on the light ground.
    std::string why = "no screenshot";
    EXPECT_TRUE(Until([&] {
        const auto picture = Screenshot("movix_wm_lift_dialog");
        return picture.has_value() && DarkTextOnLight(*picture, *dialog, why);
    })) << why;
    EXPECT_GE(dialog->width, 380) << "room for the caption in a bold title font";
    ASSERT_TRUE(Xdo("key Escape"));
    ASSERT_TRUE(Until([&] { return !Window(caption).has_value(); }));

    // A third lift by another start while the dialog is closed again, then closing by the menu.
    ASSERT_EQ(Hand({"-n1", "-u5", "-s3", "-a3", "-iЛифт 3"}), 0);
    ASSERT_TRUE(Until([&] { return (frame = Window("Movix")).has_value() && frame->width == 320; }));
    Rect menu;
    MenuAt(frame->x + 5, frame->y + 40, "movix_wm_exit_menu_last", menu);
    ASSERT_TRUE(
        Xdo("mousemove " + std::to_string(menu.x + 30) + " " + std::to_string(menu.y + menu.height / 2) + " click 1"));
    EXPECT_EQ(m_Monitor.TryWait(20s), std::optional<int>(0)) << ReadText(m_Folder / "monitor.log");
}

// A dispatcher watching ten lifts when the line server goes away: the box that says so opens
// above the frame that stays on top of everything, on the screen, painted, and a real click
// on its button closes it.
TEST_F(MovixUnderWindowManager, LostServerBoxOpensAboveTheFrameAndAClickClosesIt)
{
    Process line;
    const auto env = StartLine(line);
    ASSERT_TRUE(
        m_Monitor.StartLogged({MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a1", "-iЛифт 1"}, env, m_Folder / "monitor.log"));
    std::optional<Rect> frame;
    ASSERT_TRUE(Until([&] { return (frame = Window("Movix")).has_value(); })) << ReadText(m_Folder / "monitor.log");
    for (int a = 2; a <= 10; ++a) {
        Process second;
        ASSERT_TRUE(second.StartLogged(
            {MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a" + std::to_string(a), "-iЛифт " + std::to_string(a)}, env,
            m_Folder / "second.log"));
        ASSERT_EQ(second.TryWait(20s), std::optional<int>(0)) << ReadText(m_Folder / "second.log");
    }
    ASSERT_TRUE(Until([&] { return (frame = Window("Movix")).has_value() && frame->width == 10 * 100 + 20; }));
    const auto frames = Windows("Movix");
    ASSERT_EQ(frames.size(), 1u);
    const std::string frameId = frames.front().first;

    line.Signal(SIGTERM);
    ASSERT_EQ(line.TryWait(20s), std::optional<int>(0));
    // The next poll of a lift (silent units are asked every 15 s) finds the server gone.
    const std::optional<std::pair<std::string, Rect>> box = BoxBeside(frameId, 40s);
    ASSERT_TRUE(box.has_value()) << ReadText(m_Folder / "monitor.log");
    const Rect r = box->second;
    EXPECT_TRUE(OnScreen(r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    EXPECT_TRUE(frame->Contains(r.x + r.width / 2, r.y + r.height / 2)) << "the box opens over the frame it belongs to";
    EXPECT_GT(StackingPlace(box->first), StackingPlace(frameId)) << "stacked above the frame";
    std::string why = "no screenshot";
    EXPECT_TRUE(Until([&] {
        const auto picture = Screenshot("movix_wm_lost_server_box");
        return picture.has_value() && DarkTextOnLight(*picture, r, why);
    })) << why;
    // The box's text is on the standard error too.
    EXPECT_NE(ReadText(m_Folder / "monitor.log").find("Movix: "), std::string::npos);

    // Its only button sits at the lower right corner.
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(r.x + r.width - 55) + " " + std::to_string(r.y + r.height - 24) +
                    " click 1"));
    EXPECT_TRUE(Until([&] {
        const auto now = Windows("Movix");
        return std::none_of(now.begin(), now.end(), [&](const auto& w) { return w.first == box->first; });
    })) << "a click on the button closes the box";
    EXPECT_TRUE(m_Monitor.Running());
}

// A later start that ends with a box, while a monitor covers most of the screen and stays on
// top: the box opens above the frame, takes the keyboard, is painted, and a real click on its
// button ends the start with code 1. With 20 lifts at 1280 x 1024 once for a switch the tree
// cannot address and once for a monitor that does not take the lift (stopped); with 12 lifts
// at 1024 x 768 for a start without a slot.
TEST_F(MovixUnderWindowManager, LaterStartBoxOpensAboveTheMonitorAndAClickEndsTheStart)
{
    const struct {
        const char* name;
        int screenWidth;
        int screenHeight;
        int lifts;
        int frameWidth; // size mode 2, 80 a column; 15 columns fit 1280, the frame scrolls for more
        std::vector<std::string> switches;
        bool stopMonitor;
        const char* said; // the box's text, on the standard error too
        const char* shot;
    } rows[] = {
        {"slot beyond the tree",
         1280,
         1024,
         20,
         15 * 80 + 20,
         {"-n1", "-u5", "-s99", "-a1"},
         false,
         "Недопустимое значение ключа -s99",
         "movix_wm_later_start_bad_switch_box"},
        {"monitor that does not take the lift",
         1280,
         1024,
         20,
         15 * 80 + 20,
         {"-n1", "-u5", "-s3", "-a30"},
         true,
         "Запущенный Movix не принял лифт",
         "movix_wm_later_start_not_taken_box"},
        {"no slot, 12 lifts at 1024 x 768",
         1024,
         768,
         12,
         12 * 80 + 20,
         {"-n1", "-u5", "-a30"},
         false,
         "Не указан ключ -s<номер_слота_ЛБ>",
         "movix_wm_later_start_no_slot_box_1024x768"},
    };
    std::string frameId;
    std::optional<Rect> frame;
    int lifts = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.lifts != lifts || row.screenWidth != m_ScreenWidth || row.screenHeight != m_ScreenHeight) {
            if (row.screenWidth != m_ScreenWidth || row.screenHeight != m_ScreenHeight) {
                ChangeScreen(row.screenWidth, row.screenHeight);
                ASSERT_FALSE(HasFatalFailure());
            }
            ASSERT_TRUE(m_Monitor.StartLogged({MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a1", "-iЛифт 1", "-e" MOVIX_DEMO},
                                              Environment(), m_Folder / "monitor.log"));
            ASSERT_TRUE(Until([&] { return Window("Movix").has_value(); })) << ReadText(m_Folder / "monitor.log");
            for (int a = 2; a <= row.lifts; ++a) {
                ASSERT_EQ(Hand({"-n1", "-u5", "-s3", "-a" + std::to_string(a)}), 0) << a;
            }
            ASSERT_TRUE(Until([&] { return (frame = Window("Movix")).has_value() && frame->width == row.frameWidth; }))
                << (frame ? std::to_string(frame->width) : std::string("no frame"));
            const auto frames = Windows("Movix");
            ASSERT_EQ(frames.size(), 1u);
            frameId = frames.front().first;
            lifts = row.lifts;
        }
        if (row.stopMonitor) {
            m_Monitor.Signal(SIGSTOP);
        }
        std::vector<std::string> argv = row.switches;
        argv.insert(argv.begin(), MOVIX_PROGRAM);
        Process start;
        ASSERT_TRUE(start.StartLogged(argv, Environment(), m_Folder / "start.log"));
        const std::optional<std::pair<std::string, Rect>> box = BoxBeside(frameId, 30s);
        ASSERT_TRUE(box.has_value()) << ReadText(m_Folder / "start.log");
        const Rect r = box->second;
        EXPECT_TRUE(OnScreen(r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_TRUE(frame->Contains(r.x + r.width / 2, r.y + r.height / 2)) << "the frame lies under the box";
        EXPECT_TRUE(Until([&] { return StackingPlace(box->first) > StackingPlace(frameId); })) << "above the frame";
        EXPECT_TRUE(Until([&] {
            const std::string active = Output("DISPLAY=" + m_Display + " xdotool getactivewindow 2>/dev/null");
            return !active.empty() && std::stoul(active) == std::stoul(box->first);
        })) << "the box has the keyboard";
        EXPECT_NE(ReadText(m_Folder / "start.log").find(row.said), std::string::npos)
            << ReadText(m_Folder / "start.log");
        std::string why = "no screenshot";
        EXPECT_TRUE(Until([&] {
            const auto picture = Screenshot(row.shot);
            return picture.has_value() && DarkTextOnLight(*picture, r, why);
        })) << why;
        ASSERT_TRUE(start.Running()) << "the start waits for its box to be answered";
        // Its only button sits at the lower right corner.
        ASSERT_TRUE(Xdo("mousemove " + std::to_string(r.x + r.width - 55) + " " + std::to_string(r.y + r.height - 24) +
                        " click 1"));
        EXPECT_EQ(start.TryWait(20s), std::optional<int>(1)) << ReadText(m_Folder / "start.log");
        if (row.stopMonitor) {
            m_Monitor.Signal(SIGCONT);
        }
        EXPECT_TRUE(m_Monitor.Running());
    }
}

// The lift dialog of a lift whose site name is as long as a hand-off carries (127 characters)
// lies on the 1280-pixel screen, its close button and the caption's end within it.
TEST_F(MovixUnderWindowManager, LiftDialogOfALongSiteNameLiesOnTheScreen)
{
    // 127 characters (UTF-8: the Cyrillic letters take two bytes each).
    const std::string phrase = "Жилкомплекс Северный, улица Лесная, дом 7, ";
    std::string site;
    for (int characters = 0; characters < 127;) {
        for (std::size_t i = 0; i < phrase.size() && characters < 127;) {
            const std::size_t length = (static_cast<unsigned char>(phrase[i]) & 0x80) != 0 ? 2 : 1;
            site += phrase.substr(i, length);
            i += length;
            ++characters;
        }
    }
    ASSERT_TRUE(
        m_Monitor.StartLogged({MOVIX_PROGRAM, "-n1", "-u5", "-s3", "-a1", "-l" + site, "-iЛифт 1", "-e" MOVIX_DEMO},
                              Environment(), m_Folder / "monitor.log"));
    std::optional<Rect> frame;
    ASSERT_TRUE(Until([&] { return (frame = Window("Movix")).has_value() && frame->width == 120; }))
        << ReadText(m_Folder / "monitor.log");
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(frame->x + 25) + " " +
                    std::to_string(frame->y + frame->height - 48 - 15 - 34 + 17) + " click --repeat 2 --delay 80 1"));
    std::optional<Rect> dialog;
    ASSERT_TRUE(Until([&] { return (dialog = Window(".*Лифт 1 \\(1:5:3:1\\)")).has_value(); }))
        << ReadText(m_Folder / "monitor.log");
    EXPECT_TRUE(OnScreen(*dialog)) << dialog->x << "," << dialog->y << " " << dialog->width << "x" << dialog->height;
    std::string why = "no screenshot";
    EXPECT_TRUE(Until([&] {
        const auto picture = Screenshot("movix_wm_long_site_dialog");
        return picture.has_value() && DarkTextOnLight(*picture, *dialog, why);
    })) << why;
    ASSERT_TRUE(Xdo("key Escape"));
}

} // namespace
