// The permission commands in the running monitor: the password dialog, and the context menu
// of the shaft view driving a stand-in Scenara (a script that logs its arguments, writes
// prepared permission rows and copies pf_32.Scr aside) on the demo's lift. The windows are
// photographed into the build folder.

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fstream>

#include "core/app/scripted_message_boxes.h"
#include "movix/model/movix_strings.h"
#include "movix/model/scenario.h"
#include "movix/ui/testsupport/floor_menu_test_support.h"
#include "movix/ui/movix_app.h"
#include "movix/ui/password_dialog.h"

namespace {

std::string ReadAll(const QString& path)
{
    std::ifstream in(path.toStdString());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Save(QWidget& widget, const char* name)
{
    QDir().mkpath(QStringLiteral(ZORV_SCREENSHOT_DIR));
    QVERIFY(widget.grab().toImage().save(QStringLiteral(ZORV_SCREENSHOT_DIR "/") + QLatin1String(name), "PNG"));
}

// "at CUDE CUDE    NN>oudz   0000NN" for floor index f.
std::string Row(int f, const char* flags)
{
    char text[40];
    std::snprintf(text, sizeof text, "at CUDE CUDE    %02d>%s   0000%02d", f % 100, flags, f % 100);
    return text;
}

} // namespace

class PermissionCommandsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    QTemporaryDir m_Runtime;
    CScriptedMessageBoxes m_Boxes;
    std::unique_ptr<CMovixApp> m_App;
    std::optional<std::string> m_Typed;
    int m_Asked = 0;

    QString Path(const char* name) const { return m_Dir.filePath(QLatin1String(name)); }
    LiftLook Lift() const { return m_App->Board().Look(0); }
    CMovixView& View() { return m_App->Frame()->View(); }

    // The context menu over floor k (1 = lowest) of the lift, one command of it triggered.
    QStringList Menu(int k, std::optional<int> command = std::nullopt)
    {
        const movix::ui::testing::FloorMenu menu = movix::ui::testing::OpenFloorMenu(*m_App, k, command);
        [&] { QVERIFY(!command.has_value() || menu.triggered); }();
        return menu.texts;
    }

private slots:
    void initTestCase()
    {
        movix::RegisterMovixStrings();
        QVERIFY(m_Dir.isValid());
        const QString fake = Path("Scenara");
        {
            std::ofstream script(fake.toStdString());
            script << "#!/bin/sh\necho \"$@\" >> calls.txt\n"
                      "case \"$7\" in\n"
                      "  -iGetAskCmd.Scr) cp rows.txt GetAskCmd.Out ;;\n"
                      "  -iPutAskCmd.Scr) cp pf_32.Scr written.Scr ;;\n"
                      "esac\nexit 0\n";
        }
        QFile::setPermissions(fake, QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        {
            // Nine floors: orders refused at the lowest, calls up refused from 3, calls down from 5.
            std::ofstream rows(Path("rows.txt").toStdString(), std::ios::binary);
            for (int f = 0; f < 9; ++f)
                rows << Row(f, f == 0 ? "0110" : f == 2 ? "1010" : f == 4 ? "1100" : "1110") << "\r\n";
        }
        MovixOptions options;
        options.boxes = &m_Boxes;
        options.replay = false;
        options.handOffFolder = m_Runtime.path().toStdString();
        options.scenaraProgram = fake.toStdString();
        options.permissionFolder = m_Dir.path().toStdString();
        options.askPassword = [this](QWidget*) {
            ++m_Asked;
            return m_Typed;
        };
        m_App = std::make_unique<CMovixApp>(options);
        const std::vector<std::string> args = {"Movix", "-n1",         "-u5",     "-s3",      "-a1",
                                               "-x",    "-pk1-Secret", "-lДом 7", "-iЛифт 1", "-edemo.scn"};
        QCOMPARE(m_App->Start(args), std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(m_App->Frame()));
        // The demo's identification and floor count: nine floors.
        std::ifstream demo(ZORV_MOVIX_SCENARIOS "/demo.scn");
        for (std::string line; std::getline(demo, line);) {
            if (auto step = ParseScenarioLine(line))
                QVERIFY(m_App->Engine().Lifts().Inbound().Push(step->frame));
            if (line.find("1:5:3:1:5 02 12") != std::string::npos)
                break;
        }
        QTRY_COMPARE(Lift().floors, 9);
    }

    void cleanupTestCase()
    {
        m_App->Frame()->close();
        m_App.reset();
    }

    void passwordDialogMasksAndReturnsTheText()
    {
        CPassWD dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Пароль"));
        QCOMPARE(dialog.Edit()->echoMode(), QLineEdit::Password);
        auto* accept = dialog.findChild<QPushButton*>(QStringLiteral("accept"));
        QVERIFY(accept != nullptr && accept->isDefault());
        QCOMPARE(accept->text(), QStringLiteral("Продолжить"));
        dialog.show();
        QTest::keyClicks(dialog.Edit(), QStringLiteral("k1-Secret"));
        Save(dialog, "movix_password_dialog.png");
        QVERIFY(!dialog.grab().toImage().isNull());
        QTest::keyClick(dialog.Edit(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.m_strPassword, std::string("k1-Secret"));

        // Modal: accepted with the typed text, or cancelled.
        QTimer::singleShot(0, [] {
            auto* open = qobject_cast<CPassWD*>(QApplication::activeModalWidget());
            QTest::keyClicks(open->Edit(), QStringLiteral("abc"));
            open->findChild<QPushButton*>(QStringLiteral("accept"))->click();
        });
        QCOMPARE(CPassWD::Ask(nullptr), std::optional<std::string>("abc"));
        QTimer::singleShot(0, [] {
            auto* open = qobject_cast<CPassWD*>(QApplication::activeModalWidget());
            QTest::keyClicks(open->Edit(), QStringLiteral("abc"));
            open->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        });
        QCOMPARE(CPassWD::Ask(nullptr), std::nullopt);
    }

    void writeBeforeAnyRequestIsRefused()
    {
        m_Boxes.Clear();
        Menu(1, kCmdWritePermissions);
        QCOMPARE(m_Boxes.Texts(), std::vector<std::string>{movix::LoadString(movix::str::kNoPermissionRequest)});
        QVERIFY(!QFile::exists(Path("pf_32.Scr")));
        QCOMPARE(m_Asked, 0);
    }

    void requestShowsRefusedCallsAndOrders()
    {
        m_Boxes.Clear();
        Menu(1, kCmdRequestPermissions);
        QCOMPARE(m_Boxes.Count(), std::size_t(0));
        QCOMPARE(ReadAll(Path("calls.txt")),
                 std::string("-h -n1 -u5 -s3 -a1 -r0 -iGetAskCmd.Scr -oGetAskCmd.Out -c\n"));
        const LiftLook lift = Lift();
        QCOMPARE(lift.orders, ~1u);
        QCOMPARE(lift.callsUp, ~(1u << 2));
        QCOMPARE(lift.callsDown, ~(1u << 4));
        QTRY_VERIFY(View().PaintCount() > 0);
        m_App->Frame()->repaint();
        Save(*m_App->Frame(), "movix_permissions_read.png");
        // The menu names the refused permissions of the floor under the pointer.
        const QStringList texts = Menu(1);
        QVERIFY2(texts.contains(QStringLiteral("Разрешить приказ остановки на этаже 1")), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("Запретить вызов вверх на этаж 1")));
    }

    void toggleAndWriteWithThePassword()
    {
        Menu(1, kCmdToggleOrders);
        QCOMPARE(Lift().orders, ~0u);
        Menu(3, kCmdToggleCallsUp);
        Menu(5, kCmdToggleCallsDown);
        QCOMPARE(Lift().callsUp, ~0u);
        QCOMPARE(Lift().callsDown, ~0u);
        Menu(3, kCmdToggleCallsDown);
        m_App->Frame()->repaint();
        Save(*m_App->Frame(), "movix_permissions_toggled.png");

        m_Boxes.Clear();
        m_Typed = "k1-Secret";
        Menu(1, kCmdWritePermissions);
        QCOMPARE(m_Boxes.Count(), std::size_t(0));
        const std::string written = ReadAll(Path("written.Scr"));
        QCOMPARE(std::count(written.begin(), written.end(), '\n'), 27L);
        QVERIFY(written.rfind("1110;10\t{{at CUDE CUDE ???00 1110?????????}}\n", 0) == 0);
        QVERIFY(written.find("1100;10\t{{at CUDE CUDE ???02 1100?????????}}\n") != std::string::npos);
        QVERIFY(written.find("\\r;10\t{{at CUDE CUDE ???08>?????????????}}\n") != std::string::npos);
        QVERIFY(ReadAll(Path("calls.txt")).find("-iPutAskCmd.Scr -oPutAskCmd.Out -c\n") != std::string::npos);
    }

    void wrongOrCancelledPasswordRunsNothing()
    {
        const std::string before = ReadAll(Path("calls.txt"));
        m_Boxes.Clear();
        m_Typed = "k1-secret";
        Menu(1, kCmdWritePermissions);
        QCOMPARE(m_Boxes.Texts(), std::vector<std::string>{movix::LoadString(movix::str::kBadPassword)});
        QVERIFY(m_Boxes.Shown()[0].icon == BoxIcon::None);
        m_Boxes.Clear();
        m_Typed = std::nullopt;
        QFile::remove(Path("pf_32.Scr"));
        Menu(1, kCmdWritePermissions);
        QCOMPARE(m_Boxes.Count(), std::size_t(0));
        QVERIFY(QFile::exists(Path("pf_32.Scr")));
        QCOMPARE(ReadAll(Path("calls.txt")), before);
    }
};

int main(int argc, char** argv)
{
    CMovixQApplication app(argc, argv);
    PermissionCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "permission_commands_test.moc"
