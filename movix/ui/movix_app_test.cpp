// The application: its switches, its error box text, and an error escaping an event handler,
// which is shown in the box and ends the program with code 1.

#include <QtTest>

#include <cstring>

#include "core/app/scripted_message_boxes.h"
#include "core/bus/error_xml.h"
#include "movix/ui/movix_app.h"
#include "movix/ui/movix_switches.h"

namespace {

MovixSwitches Parse(std::vector<std::string> args, bool first = true, MovixSwitchCheck* check = nullptr)
{
    CMovixLineInfo line;
    line.Parse(args);
    MovixSwitches s = line.m_Movix;
    const MovixSwitchCheck result = FinishMovixSwitches(s, first);
    if (check != nullptr) {
        *check = result;
    }
    return s;
}

class CThrower final : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            throw ErrorXML("m_pIPROSend->SendPack", static_cast<int>(0x80070005u));
        }
        return QObject::event(event);
    }
};

} // namespace

class MovixAppTest : public QObject {
    Q_OBJECT

private slots:
    void switches()
    {
        MovixSwitchCheck check{};
        const MovixSwitches s = Parse({"-n1", "/U5", "-s3", "-A2", "-b2", "-x0", "-d4", "-cops-1 ", "-p secret ",
                                       "-l Дом 7 ", "-iЛифт 1", "-f1;2;3", "-e demo.scn", "stray", "-q"},
                                      true, &check);
        QCOMPARE(check, MovixSwitchCheck::Ok);
        QCOMPARE(s.link.N, 1);
        QCOMPARE(s.link.U, 5);
        QCOMPARE(s.link.S, 3);
        QCOMPARE(s.link.A, 2);
        QCOMPARE(s.link.D, 4);
        QCOMPARE(s.link.C, std::string("OPS-1"));
        QCOMPARE(s.B, 2);
        QVERIFY(s.X);
        QCOMPARE(s.P, std::string("secret"));
        QCOMPARE(s.L, std::string("Дом 7")); // the first instance trims
        QCOMPARE(s.I, std::string("Лифт 1"));
        QCOMPARE(s.F, std::string("1;2;3"));
        QVERIFY(s.scenario);
        QCOMPARE(s.scenarioFile, std::string("demo.scn"));

        // A later start hands L over untrimmed.
        QCOMPARE(Parse({"-s3", "-a1", "-l Дом 7 "}, false).L, std::string(" Дом 7 "));
        // A path is no switch: "/etc/x" would otherwise read as -e.
        QVERIFY(!Parse({"-s3", "-a1", "/etc/movix/demo.scn"}).scenario);
        QVERIFY(Parse({"-s3", "-a1", "/edemo.scn"}).scenario);
    }

    void managerIndexAndChecks()
    {
        MovixSwitchCheck check{};
        const MovixSwitches s = Parse({"-r5", "-n9", "-u2", "-s1", "-a4"}, false, &check);
        QCOMPARE(check, MovixSwitchCheck::Ok);
        QCOMPARE(s.link.N, 65541);
        QCOMPARE(s.link.U, 0);
        QCOMPARE(s.link.S, 7);
        QCOMPARE(s.link.A, 1);
        Parse({"-n1", "-a1"}, true, &check);
        QCOMPARE(check, MovixSwitchCheck::MissingSlot);
        Parse({"-n1", "-s3"}, true, &check);
        QCOMPARE(check, MovixSwitchCheck::MissingAddress);
        const LiftSettings lift = ToLiftSettings(Parse({"-n1", "-u5", "-s3", "-a2", "-b1", "-x", "-iЛифт"}));
        QCOMPARE(lift.subnet, 1);
        QCOMPARE(lift.address, 2);
        QCOMPARE(lift.floorBase, 1);
        QVERIFY(lift.permissions);
        QCOMPARE(lift.name, std::string("Лифт"));
    }

    void passwordIsWipedFromTheCommandLine()
    {
        char program[] = "Movix";
        char slot[] = "-s3";
        char password[] = "-pTopSecret";
        char other[] = "/Pxyz";
        char* argv[] = {program, slot, password, other, nullptr};
        WipePasswordArguments(4, argv);
        QCOMPARE(std::strlen(password), std::size_t(2));
        QCOMPARE(std::memcmp(password + 2, "\0\0\0\0\0\0\0\0\0", 9), 0);
        QCOMPARE(QByteArray(other), QByteArray("/P"));
        QCOMPARE(QByteArray(slot), QByteArray("-s3"));
    }

    void systemErrorText()
    {
        QCOMPARE(SystemErrorText(static_cast<int>(0x80004005u), "CoInitialize").substr(0, 24),
                 std::string("-2147467259 (0x80004005)"));
        const std::string text = SystemErrorText(2, "Error send in LU");
        QVERIFY(text.rfind("2 (0x2) - ", 0) == 0);
        QVERIFY(text.size() > 17 && text.substr(text.size() - 17) == " Error send in LU");
    }

    void escapedErrorIsShownAndEndsTheProgram()
    {
        CScriptedMessageBoxes boxes;
        MovixOptions options;
        options.boxes = &boxes;
        CMovixApp app(options);
        QCOMPARE(CMovixApp::Current(), &app);
        CThrower thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        const int code = QCoreApplication::exec();
        QCOMPARE(code, 1);
        QCOMPARE(boxes.Count(), std::size_t(1));
        QVERIFY(boxes.Shown()[0].icon == BoxIcon::Error);
        const std::string text = boxes.Texts()[0];
        QVERIFY2(text.rfind("-2147024891 (0x80070005) - ", 0) == 0, text.c_str());
        QVERIFY2(text.find(" m_pIPROSend->SendPack") != std::string::npos, text.c_str());
    }

    // A hand-off folder that others may use is refused: the reason in an error box, exit 1,
    // no window and no lift handed over.
    void handOffFolderOthersCanUseIsRefused()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                          QFileDevice::WriteOther | QFileDevice::ExeOther));
        CScriptedMessageBoxes boxes;
        MovixOptions options;
        options.boxes = &boxes;
        options.handOffFolder = runtime.path().toStdString();
        CMovixApp app(options);
        const std::vector<std::string> args = {"Movix", "-n1", "-u5", "-s3", "-a1"};
        QCOMPARE(app.Start(args), std::optional<int>(kMovixExitFailed));
        QCOMPARE(app.Frame(), nullptr);
        QCOMPARE(boxes.Count(), std::size_t(1));
        QVERIFY(boxes.Shown()[0].icon == BoxIcon::Error);
        const std::string text = boxes.Texts()[0];
        QVERIFY2(text.find(options.handOffFolder) != std::string::npos, text.c_str());
        QVERIFY2(text.find("доступ имеют другие пользователи") != std::string::npos, text.c_str());
        QVERIFY(!QFile::exists(runtime.filePath(QStringLiteral("movix-handoff"))));
    }
};

int main(int argc, char** argv)
{
    CMovixQApplication app(argc, argv);
    MovixAppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "movix_app_test.moc"
