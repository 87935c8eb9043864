// End to end: the floor-permission commands of the running monitor's context menu start the
// real Scenara, which walks the permission editor of the stand-in line server's simulated
// control station on loopback (ephemeral port). The lift's frames are fed to the monitor;
// Scenara is copied into the test's folder, whose name holds a blank. Boxes are recorded,
// never shown; processes are stopped by pid.

#include "core/app/scripted_message_boxes.h"
#include "movix/model/movix_strings.h"
#include "movix/model/scenario.h"
#include "movix/ui/testsupport/floor_menu_test_support.h"
#include "movix/ui/movix_app.h"
#include "peers/testsupport/e2e_support.h"
#include "permission_station.h"
#include "platform/testsupport/test_dir.h"

#include <QtTest>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using namespace e2e;
using namespace permission_e2e;

constexpr char kStation[] = "station channel=1 module=5 slot=3 address=2";
constexpr char kPassword[] = "k1-Secret";
// Floor 0: orders forbidden; floor 1: calls up and down forbidden; floor 2: all permitted.
constexpr char kRows[] = "0110 000012;1000 000034;1110 000056";

const std::string kGetScript = GetScriptText(3);

} // namespace

class PermissionMenuEndToEnd : public QObject {
    Q_OBJECT

private:
    fs::path m_Dir;
    StationServer m_Server;
    CScriptedMessageBoxes m_Boxes;
    std::unique_ptr<CMovixApp> m_App;

    LiftLook Lift() const { return m_App->Board().Look(0); }

    bool StartServer() { return m_Server.Start(m_Dir, std::string(kStation) + " rows=\"" + kRows + "\"\n"); }
    std::string StationRows() { return m_Server.Rows(); }

    void Menu(int k, int command)
    {
        const movix::ui::testing::FloorMenu menu = movix::ui::testing::OpenFloorMenu(*m_App, k, command);
        QVERIFY2(menu.triggered, qPrintable(menu.texts.join(QLatin1Char('|'))));
    }

    std::string CommandLine(const char* script) const
    {
        return (m_Dir / "Scenara").string() + " -h -n1 -u5 -s3 -a2 -r0 -i" + script + ".Scr -o" + script + ".Out -c";
    }

    std::string ScenaraLog() const
    {
        std::string text;
        for (const std::string& line : ReadLinesOf(m_Dir / "Scenara.Log"))
            text += line + "\n";
        return text;
    }

    // Reads the station's permissions into the lift through the menu.
    void Request()
    {
        m_Boxes.Clear();
        Menu(1, kCmdRequestPermissions);
        QVERIFY2(m_Boxes.Texts().empty(), ScenaraLog().c_str());
        QCOMPARE(Lift().orders, ~1u);
        QCOMPARE(Lift().callsUp, ~2u);
        QCOMPARE(Lift().callsDown, ~2u);
    }

private slots:
    void initTestCase()
    {
        movix::RegisterMovixStrings();
        m_Dir = platform::testing::UniqueTempDir("movix perm menu ");
        fs::copy_file(SCENARA_PROGRAM, m_Dir / "Scenara");
        WriteText(m_Dir / "GetAskCmd.Scr", kGetScript);
        WriteText(m_Dir / "PutAskCmd.Scr", kPutScriptText);
        WriteText(m_Dir / "lift.scn", "0 1:5:3:2:5 02 06 00 00\n");
        // What the child inherits.
        qputenv("ZORV_TEST_BOX_RECORD", QByteArray::fromStdString((m_Dir / "scenara-boxes.txt").string()));
        qputenv("ZORV_TIME_SCALE", "5");
        qputenv("ZORV_TEST_HOOKS", "1");

        MovixOptions options;
        options.boxes = &m_Boxes;
        options.replay = false;
        options.handOffFolder = (m_Dir / "runtime").string();
        fs::create_directories(options.handOffFolder);
        fs::permissions(options.handOffFolder, fs::perms::owner_all);
        options.scenaraProgram = m_Dir / "Scenara";
        options.permissionFolder = m_Dir;
        options.askPassword = [](QWidget*) { return std::optional<std::string>(kPassword); };
        m_App = std::make_unique<CMovixApp>(options);
        const std::vector<std::string> args = {"Movix",
                                               "-n1",
                                               "-u5",
                                               "-s3",
                                               "-a2",
                                               "-x",
                                               std::string("-p") + kPassword,
                                               "-lДом 7",
                                               "-iЛифт 1",
                                               "-e" + (m_Dir / "lift.scn").string()};
        QCOMPARE(m_App->Start(args), std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(m_App->Frame()));
        // Three floors.
        const auto step = ParseScenarioLine("0 1:5:3:2:5 02 06 00 00");
        QVERIFY(step.has_value());
        QVERIFY(m_App->Engine().Lifts().Inbound().Push(step->frame));
        QTRY_COMPARE(Lift().floors, 3);
    }

    void cleanupTestCase()
    {
        m_Server.Stop();
        m_App->Frame()->close();
        m_App.reset();
        fs::remove_all(m_Dir);
    }

    void readForbidAndWriteBack()
    {
        QVERIFY(StartServer());
        Request();
        // Calls up from the top floor forbidden.
        Menu(3, kCmdToggleCallsUp);
        QCOMPARE(Lift().callsUp, ~(2u | 4u));
        m_Boxes.Clear();
        Menu(1, kCmdWritePermissions);
        QVERIFY2(m_Boxes.Texts().empty(), ScenaraLog().c_str());
        // Three lines a floor in the script the write went through.
        const std::string written = ReadText(m_Dir / "pf_32.Scr");
        QCOMPARE(std::count(written.begin(), written.end(), '\n'), 9L);
        QVERIFY(written.find("1010;10\t{{at CUDE CUDE ???02 1010?????????}}\n") != std::string::npos);
        QCOMPARE(QString::fromStdString(StationRows()), QStringLiteral("0110   000012;1000   000034;1010   000056"));
    }

    void failingScriptShowsTheErrorAndChangesNothing()
    {
        struct Case {
            const char* name;
            const char* script; // the file replaced
            std::string text;
            int command;
        };
        const Case cases[] = {
            {"read script includes a folder", "GetAskCmd", kGetScript + "{.}\n", kCmdRequestPermissions},
            {"read script finds no floor", "GetAskCmd", "P;1{{" + Any("NEVER") + "}}\n", kCmdRequestPermissions},
            {"write script includes a folder", "PutAskCmd", kPutScriptText + "{.}\n", kCmdWritePermissions},
            {"write script finds no floor", "PutAskCmd", "P;1{{" + Any("NEVER") + "}}\n{pf_32.Scr}\n",
             kCmdWritePermissions},
        };
        for (const Case& c : cases) {
            qInfo("%s", c.name);
            QVERIFY(StartServer());
            Request();
            Menu(2, kCmdToggleOrders);
            const LiftLook before = Lift();
            QCOMPARE(before.orders, ~3u);
            const fs::path file = m_Dir / (std::string(c.script) + ".Scr");
            const std::string kept = ReadText(file);
            WriteText(file, c.text);
            m_Boxes.Clear();
            Menu(1, c.command);
            WriteText(file, kept);
            QCOMPARE(m_Boxes.Texts(),
                     std::vector<std::string>{movix::LoadString(movix::str::kRunError) + CommandLine(c.script)});
            const LiftLook after = Lift();
            // A read that failed leaves the marks; a write that failed shows what the station,
            // asked again, holds: the toggle it never took is gone.
            const bool write = c.command == kCmdWritePermissions;
            QCOMPARE(after.orders, write ? ~1u : before.orders);
            QCOMPARE(after.callsUp, before.callsUp);
            QCOMPARE(after.callsDown, before.callsDown);
            QCOMPARE(QString::fromStdString(StationRows()),
                     QStringLiteral("0110   000012;1000   000034;1110   000056"));
        }
    }
};

int main(int argc, char** argv)
{
    CMovixQApplication app(argc, argv);
    PermissionMenuEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "permission_menu_e2e_test.moc"
