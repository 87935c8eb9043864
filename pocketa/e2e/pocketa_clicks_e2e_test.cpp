// Pocketa used as its user would: on a virtual 480 x 640 screen with a window manager, real
// clicks and typing from outside, the real message boxes (no hook answers them), against the
// stand-in dispatch server. The README's path: "Новое", the connection filled in,
// "Сохранить", Yes in "Сохранить ?", "Подключиться", the tree, double taps down to a lift and
// its control window. Screenshots of each step go to the screenshot folder. Processes stop by pid.

#include <gtest/gtest.h>

#include "peers/testsupport/handheld_e2e.h"
#include "peers/testsupport/x_display.h"

#include <csignal>
#include <algorithm>
#include <optional>
#include <thread>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::vector<std::pair<int, std::string>> kTexts = {
    {0, R"(<D N="Диспетчерская" T="10" I="0"><D N="Район Север" T="20" I="1"/></D>)"},
    {1, R"(<D N="Район Север" T="20" I="1"><D N="Дом 12" T="40" I="2"/></D>)"},
    {2, R"(<D N="Дом 12" T="40" I="2"><D N="Лифт 1" T="70" I="3" A="5:3:2:7"/></D>)"},
    {3, R"(<D N="Лифт 1" T="70" I="3" A="5:3:2:7"/>)"},
};

std::string Plain(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    return text;
}

class PocketaClicksTest : public e2e::HandheldE2eTest {
protected:
    void SetUp() override
    {
        if (const std::string missing = e2e::XDisplay::MissingTool(); !missing.empty())
            GTEST_SKIP() << "needs " << missing << " (scripts/setup.sh installs it)";
        HandheldE2eTest::SetUp();
        m_Shots = fs::path(ZORV_SCREENSHOT_DIR);
        fs::create_directories(m_Shots);
    }
    void TearDown() override
    {
        m_Pocketa.reset();
        m_X.Stop();
        HandheldE2eTest::TearDown();
    }
    // The server, the display of `screen` and Pocketa; with `savedList` a saved connection to
    // the server (its password in clear, as older lists hold it) is there before the start.
    void Start(const std::string& screen = "480x640", bool savedList = false, const e2e::Lines& extra = {})
    {
        e2e::Lines args = {"--device", "5:3:2:7:unit", "--state", "5:3:2:7:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const auto& [number, body] : kTexts) {
            const fs::path file = m_Dir / ("text" + std::to_string(number) + ".xml");
            std::ofstream(file) << R"(<?xml version="1.0" encoding="windows-1251"?>)" << body;
            args.push_back("--text");
            args.push_back(std::to_string(number) + ":" + file.string());
        }
        StartDispatch(args);
        ASSERT_FALSE(HasFatalFailure());
        if (savedList)
            std::ofstream(m_Dir / "program" / "ListConnect.XML")
                << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Disp Number=\"0\" Name=\"Connections\">\n"
                << "<Pult Number=\"0\" Name=\"Srv\" Default=\"1\" AddrServ=\"127.0.0.1\" PortServ=\"" << m_Port
                << "\" PortVoice=\"" << (m_VoicePort != 0 ? m_VoicePort : m_Port + 1)
                << "\" User=\"op\" PassWd=\"12\" OnRingIn=\"0\" TotalDev=\"0\" CRC=\"0\"/>\n</Disp>\n";
        m_X.Start(m_Dir, screen);
        m_Screen = screen;
        ASSERT_FALSE(HasFatalFailure());
        e2e::Lines env = m_X.DisplayEnvironment();
        const e2e::Lines folders = FolderEnvironment();
        env.insert(env.end(), folders.begin(), folders.end());
        env.push_back("ZORV_POCKETA_AUDIO=fake");
        m_Pocketa = e2e::Spawn({POCKETA_PROGRAM}, env, m_Dir / "pocketa.out");
        ASSERT_GT(m_Pocketa->Pid(), 0);
    }
    std::string Dump() const { return m_X.MapText() + "\n--- stderr\n" + e2e::ReadText(m_Dir / "pocketa.out.err"); }
    // The list and the editor share some ids (1011 is "Удалить" and the user's name): the
    // class tells them apart where it must.
    e2e::MapEntry Control(const std::string& window, const std::string& name, const std::string& cls = {})
    {
        const auto found = m_X.Await([&](const e2e::MapEntry& e) {
            return e.kind == "control" && e.window == window && e.name == name && (cls.empty() || e.cls == cls);
        });
        if (!found)
            ADD_FAILURE() << "no control " << name << " in " << window << "\n" << Dump();
        return found.value_or(e2e::MapEntry{});
    }

    // The open box says `text` (a part of it) and has one button: it is pressed and the box goes.
    void PressTheOnlyButton(const std::string& text, const fs::path& shot)
    {
        const auto said =
            m_X.Await([&](const e2e::MapEntry& e) { return e2e::IsBoxText(e) && e2e::Contains(e.text, text); }, 20s);
        ASSERT_TRUE(said) << text << "\n" << Dump();
        std::vector<e2e::MapEntry> buttons;
        ASSERT_TRUE(e2e::XDisplay::Until([&] { return !(buttons = m_X.BoxButtons()).empty(); }, 10s)) << Dump();
        ASSERT_EQ(buttons.size(), 1u) << Dump();
        m_X.Shot(shot);
        m_X.Click(buttons.front());
        ASSERT_TRUE(e2e::XDisplay::Until([&] { return m_X.BoxButtons().empty(); }, 10s)) << Dump();
    }

    // From the saved connection down the tree to the lift's control window, by double taps.
    void OpenTheLift(const std::string& shots)
    {
        m_X.Click(Control("Подключение", "1018", "QPushButton"));
        ASSERT_FALSE(HasFailure());
        for (const char* row : {"Район Север", "Дом 12", "Лифт 1"}) {
            const auto found = m_X.Await([&](const e2e::MapEntry& e) { return e.kind == "row" && e.text == row; }, 30s);
            ASSERT_TRUE(found) << row << "\n" << Dump();
            m_X.Click(*found, 2);
        }
        ASSERT_TRUE(m_X.Await(
            [](const e2e::MapEntry& e) { return e.kind == "window" && e.window == "Управление блоком"; }, 20s))
            << Dump();
        m_X.Shot(m_Shots / (shots + "-1-lift.png"));
    }

    // The server ends by `signal` with the lift's window open: one box says the link is lost,
    // its one button closes it and the program ends; no other box comes before or after.
    void KillTheServerAndSeeOneBox(int signal, const std::string& shots)
    {
        if (signal == SIGKILL)
            m_Server->Kill();
        else
            m_Server->Signal(signal);
        int shown = 0; // boxes that came up one after another or side by side
        std::set<std::string> said;
        bool open = false;
        bool pressed = false;
        std::optional<int> exit;
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (!(exit = m_Pocketa->TryWait(0s)) && std::chrono::steady_clock::now() < giveUp) {
            const auto map = e2e::ReadWidgetMap(m_X.Map());
            const int boxes = static_cast<int>(std::count_if(map.begin(), map.end(), [](const e2e::MapEntry& e) {
                return e.kind == "window" && e.cls == "QMessageBox";
            }));
            for (const auto& e : map)
                if (e2e::IsBoxText(e))
                    said.insert(e.text);
            if (boxes > 1)
                shown = std::max(shown, boxes);
            if (boxes > 0 && !open)
                ++shown;
            open = boxes > 0;
            if (open && !pressed) {
                const auto buttons = m_X.BoxButtons();
                if (buttons.size() == 1) {
                    m_X.Shot(m_Shots / (shots + "-2-link-lost.png"));
                    m_X.Click(buttons.front());
                    pressed = true;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(exit, std::optional<int>(0)) << Dump();
        EXPECT_EQ(shown, 1) << Dump();
        EXPECT_EQ(said, (std::set<std::string>{"Связь прервалась"})) << Dump();
    }

    e2e::XDisplay m_X;
    std::unique_ptr<e2e::Process> m_Pocketa;
    fs::path m_Shots;
    std::string m_Screen;
};

} // namespace

TEST_F(PocketaClicksTest, ANewConnectionIsSavedWithYesAndConnectsToTheTree)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // The connection list of a first start.
    const e2e::MapEntry create = Control("Подключение", "1009");
    ASSERT_FALSE(HasFailure());
    m_X.Shot(m_Shots / "pocketa-clicks-1-list.png");
    m_X.Click(create);

    // The editor: every field typed in.
    const e2e::MapEntry name = Control("Подключение", "1003", "QLineEdit");
    ASSERT_FALSE(HasFailure());
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"1003", "Srv"}, {"1001", "127.0.0.1"}, {"1005", std::to_string(m_Port)}, {"1013", std::to_string(m_Port + 1)},
        {"1011", "op"},  {"1012", "12"}};
    for (const auto& [id, text] : fields) {
        m_X.TypeInto(Control("Подключение", id, "QLineEdit"), text);
        ASSERT_FALSE(HasFailure());
    }
    ASSERT_TRUE(m_X.Await(
        [](const e2e::MapEntry& e) { return e.name == "1011" && e.cls == "QLineEdit" && e.text == "op"; }, 10s))
        << Dump();
    m_X.Shot(m_Shots / "pocketa-clicks-2-editor.png");
    m_X.Click(Control("Подключение", "1", "QPushButton"));

    // "Сохранить ?" asks "Да", "Нет" or "Отмена", and "Да" saves.
    ASSERT_TRUE(m_X.Await([](const e2e::MapEntry& e) { return e.kind == "window" && e.cls == "QMessageBox"; }, 10s))
        << Dump();
    std::vector<e2e::MapEntry> buttons;
    ASSERT_TRUE(e2e::XDisplay::Until([&] { return (buttons = m_X.BoxButtons()).size() >= 3; }, 10s)) << Dump();
    std::set<std::string> texts;
    for (const auto& b : buttons)
        texts.insert(Plain(b.text));
    ASSERT_EQ(texts, (std::set<std::string>{"Да", "Нет", "Отмена"})) << Dump();
    m_X.Shot(m_Shots / "pocketa-clicks-3-save-box.png");
    const auto yes = std::find_if(buttons.begin(), buttons.end(), [](const auto& b) { return Plain(b.text) == "Да"; });
    m_X.Click(*yes);

    // Back in the list with the new connection chosen; it connects.
    ASSERT_TRUE(m_X.Await(
        [](const e2e::MapEntry& e) { return e.name == "1008" && e.cls == "QComboBox" && e.text == "Srv"; }, 20s))
        << Dump();
    EXPECT_TRUE(fs::exists(m_Dir / "program" / "ListConnect.XML"));
    m_X.Click(Control("Подключение", "1018", "QPushButton"));

    // The tree of the server.
    const auto district =
        m_X.Await([](const e2e::MapEntry& e) { return e.kind == "row" && e.text == "Район Север"; }, 30s);
    ASSERT_TRUE(district) << Dump();
    m_X.Shot(m_Shots / "pocketa-clicks-4-tree.png");

    // Double taps open the district, then its house; on the lift one opens its control window.
    m_X.Click(*district, 2);
    const auto house = m_X.Await([](const e2e::MapEntry& e) { return e.kind == "row" && e.text == "Дом 12"; }, 20s);
    ASSERT_TRUE(house) << Dump();
    m_X.Click(*house, 2);
    const auto lift = m_X.Await([](const e2e::MapEntry& e) { return e.kind == "row" && e.text == "Лифт 1"; }, 20s);
    ASSERT_TRUE(lift) << Dump();
    m_X.Shot(m_Shots / "pocketa-clicks-5-opened.png");
    m_X.Click(*lift, 2);
    ASSERT_TRUE(
        m_X.Await([](const e2e::MapEntry& e) { return e.kind == "window" && e.window == "Управление блоком"; }, 20s))
        << Dump();
    m_X.Shot(m_Shots / "pocketa-clicks-6-unit.png");
    // Every window lies on the screen.
    for (const auto& e : e2e::ReadWidgetMap(m_X.Map()))
        if (e.kind == "window") {
            EXPECT_GE(e.x, 0) << e.window;
            EXPECT_GE(e.y, 0) << e.window;
            EXPECT_LE(e.x + e.w, 480) << e.window;
            EXPECT_LE(e.y + e.h, 640) << e.window;
        }
    // A unit is asked only on a tap: the lift's request reached the server.
    const e2e::Lines server = ServerRecord();
    EXPECT_GE(std::count_if(server.begin(), server.end(),
                            [](const std::string& l) {
                                return e2e::Contains(l, "(AskConfig)") && e2e::Contains(l, "data 0300");
                            }),
              1)
        << e2e::ReadText(m_Dir / "server.record");
}

TEST_F(PocketaClicksTest, TheDamagedListAndTheNoAddressBoxesCloseByClicksAndTheProgramGoesOn)
{
    const std::string damaged = "<?xml version=\"1.0\"?><Disp><Pult Name=\"Old\"";
    std::ofstream(m_Dir / "program" / "ListConnect.XML", std::ios::binary) << damaged;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // The damaged list is said once, kept aside, and the list opens empty.
    PressTheOnlyButton("Список подключений повреждён", m_Shots / "pocketa-clicks-damaged-list.png");
    ASSERT_FALSE(HasFatalFailure());
    const e2e::MapEntry create = Control("Подключение", "1009");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(e2e::ReadText(m_Dir / "program" / "ListConnect.XML.bad"), damaged);

    // A connection without the server's address is saved, and refused when it connects.
    m_X.Click(create);
    for (const auto& [id, text] :
         std::vector<std::pair<std::string, std::string>>{{"1003", "Empty"}, {"1005", "5000"}, {"1013", "5001"}}) {
        m_X.TypeInto(Control("Подключение", id, "QLineEdit"), text);
        ASSERT_FALSE(HasFailure());
    }
    ASSERT_TRUE(m_X.Await(
        [](const e2e::MapEntry& e) { return e.name == "1013" && e.cls == "QLineEdit" && e.text == "5001"; }, 10s))
        << Dump();
    m_X.Click(Control("Подключение", "1", "QPushButton"));
    std::vector<e2e::MapEntry> buttons;
    ASSERT_TRUE(e2e::XDisplay::Until([&] { return (buttons = m_X.BoxButtons()).size() >= 3; }, 10s)) << Dump();
    const auto yes = std::find_if(buttons.begin(), buttons.end(), [](const auto& b) { return Plain(b.text) == "Да"; });
    ASSERT_NE(yes, buttons.end()) << Dump();
    m_X.Click(*yes);
    ASSERT_TRUE(m_X.Await(
        [](const e2e::MapEntry& e) { return e.name == "1008" && e.cls == "QComboBox" && e.text == "Empty"; }, 20s))
        << Dump();
    m_X.Click(Control("Подключение", "1018", "QPushButton"));
    PressTheOnlyButton("У подключения Empty не заданы адрес сервера или порты.",
                       m_Shots / "pocketa-clicks-no-address.png");
    ASSERT_FALSE(HasFatalFailure());

    // Back in the list, the program running, nothing came to the server.
    EXPECT_TRUE(m_X.AwaitControl("Подключение", "1018", 10s)) << Dump();
    EXPECT_EQ(m_Pocketa->Wait(0s), std::nullopt);
    EXPECT_EQ(e2e::CountLines(ServerRecord(), "in "), 0u);
}

// Landscape: the lift's window shows its voice buttons on the screen; the voice link is on
// when the server is killed.
TEST_F(PocketaClicksTest, AKilledServerWithTheVoiceLinkOnShowsOneBoxOnALandscapeScreen)
{
    Start("320x240", true, {"--voice-port", "0"});
    ASSERT_FALSE(HasFatalFailure());
    OpenTheLift("pocketa-clicks-killed");
    ASSERT_FALSE(HasFatalFailure());
    const e2e::MapEntry cabin = Control("Управление блоком", "1015", "QPushButton");
    ASSERT_FALSE(HasFailure());
    EXPECT_LE(cabin.x + cabin.w, 320) << Dump();
    EXPECT_LE(cabin.y + cabin.h, 240) << Dump();
    m_X.Click(cabin);
    ASSERT_TRUE(
        m_X.Await([](const e2e::MapEntry& e) { return e.name == "1015" && e2e::Contains(e.text, "Выключить"); }, 20s))
        << Dump();
    m_X.Shot(m_Shots / "pocketa-clicks-killed-voice-on.png");
    KillTheServerAndSeeOneBox(SIGKILL, "pocketa-clicks-killed");
}

// Portrait, the voice link off, the server ended by TERM.
TEST_F(PocketaClicksTest, AServerEndedWithTheLiftWindowOpenShowsOneBox)
{
    Start("240x320", true);
    ASSERT_FALSE(HasFatalFailure());
    OpenTheLift("pocketa-clicks-ended");
    ASSERT_FALSE(HasFatalFailure());
    KillTheServerAndSeeOneBox(SIGTERM, "pocketa-clicks-ended");
}
