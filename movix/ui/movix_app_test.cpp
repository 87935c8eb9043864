// The application: its switches, its error box text, and an error escaping an event handler,
// which is shown in the box and ends the program with code 1.

#include <QtTest>

#include <cstring>
#include <memory>
#include <thread>

#include "core/app/scripted_message_boxes.h"
#include "core/bus/error_xml.h"
#include "movix/model/movix_strings.h"
#include "movix/ui/movix_app.h"
#include "movix/ui/movix_switches.h"
#include "platform/app_event_numbers.h"
#include "platform/qt/qt_texts_check.h"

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

// The posted events of the system that an object receives, in order.
class CPostedEvents final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() >= QEvent::User && event->type() < QEvent::MaxUser)
            types.push_back(static_cast<int>(event->type()));
        return false;
    }

    std::vector<int> types;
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

    // A number switch is read as its digits (none: 0); a value the tree cannot address is
    // refused with a box that names it as given, a missing slot or address (A = 0) with its own.
    void numberSwitchesBeyondTheTreeAreRefused()
    {
        const struct {
            const char* name;
            std::vector<std::string> args;
            MovixSwitchCheck check;
            const char* given;
            const char* range;
        } rows[] = {
            {"slot beyond the tree", {"-n1", "-u5", "-s99", "-a1"}, MovixSwitchCheck::BadValue, "-s99", "0..15"},
            {"channel without digits is 0", {"-nabc", "-u5", "-s3", "-a1"}, MovixSwitchCheck::Ok, "", ""},
            {"digits then letters", {"-n1", "-u5", "-s3x", "-a1"}, MovixSwitchCheck::Ok, "", ""},
            {"empty slot is slot 0", {"-n1", "-u5", "-s", "-a1"}, MovixSwitchCheck::Ok, "", ""},
            {"address 0 is no address", {"-n1", "-u5", "-s3", "-a0"}, MovixSwitchCheck::MissingAddress, "", ""},
            {"empty address is no address", {"-n1", "-u5", "-s3", "-a"}, MovixSwitchCheck::MissingAddress, "", ""},
            {"address 128", {"-n1", "-u5", "-s3", "/A128"}, MovixSwitchCheck::BadValue, "-a128", "1..127"},
            {"negative address", {"-n1", "-u5", "-s3", "-a-2"}, MovixSwitchCheck::BadValue, "-a-2", "1..127"},
            {"module 256", {"-n1", "-u256", "-s3", "-a1"}, MovixSwitchCheck::BadValue, "-u256", "0..255"},
            {"negative channel", {"-n-1", "-u5", "-s3", "-a1"}, MovixSwitchCheck::BadValue, "-n-1", "0..65536"},
            {"direct channel 16", {"-n1", "-s3", "-a1", "-d16"}, MovixSwitchCheck::BadValue, "-d16", "-1..15"},
            {"floor base without digits is 0", {"-n1", "-s3", "-a1", "-bx"}, MovixSwitchCheck::Ok, "", ""},
            {"floor base beyond 63", {"-n1", "-s3", "-a1", "-b64x"}, MovixSwitchCheck::BadValue, "-b64x", "0..63"},
            {"manager index without digits is the line", {"-rx", "-n1", "-s3", "-a1"}, MovixSwitchCheck::Ok, "", ""},
            // The manager's unit: -n, -u, -s and -a do not count.
            {"manager overrides the rest", {"-r5", "-s99", "-a0", "-n-4"}, MovixSwitchCheck::Ok, "", ""},
            {"edges of the ranges",
             {"-n65536", "-u255", "-s15", "-a127", "-d-1", "-b63"},
             MovixSwitchCheck::Ok,
             "",
             ""},
            {"blanks around a value", {"-n 1 ", "-s3", "-a1"}, MovixSwitchCheck::Ok, "", ""},
            {"the last of a switch counts", {"-n1", "-s99", "-s3", "-a1"}, MovixSwitchCheck::Ok, "", ""},
        };
        for (const auto& row : rows) {
            CMovixLineInfo line;
            line.Parse(row.args);
            MovixSwitches s = line.m_Movix;
            BadSwitch bad;
            QVERIFY2(FinishMovixSwitches(s, true, &bad) == row.check, row.name);
            QVERIFY2(bad.given == row.given, row.name);
            QVERIFY2(bad.range == row.range, row.name);
        }
        // The values the rule reads.
        CMovixLineInfo line;
        line.Parse(std::vector<std::string>{"-nabc", "-u5", "-s", "-a7x", "-bx"});
        MovixSwitches s = line.m_Movix;
        QCOMPARE(FinishMovixSwitches(s, false), MovixSwitchCheck::Ok);
        QCOMPARE(s.link.N, 0);
        QCOMPARE(s.link.S, 0);
        QCOMPARE(s.link.A, 7);
        QCOMPARE(s.B, 0);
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
        // The system text and what follows it are two sentences, kept apart by a full stop.
        movix::RegisterMovixStrings();
        const struct {
            const char* name;
            int code;
            std::string context;
            std::string text;
        } rows[] = {
            {"send step", 2, "Error send in LU", "2 (0x2) - нет такого файла или папки. Error send in LU"},
            {"connect step", static_cast<int>(0x80040201u), "CoCreate(CLSID_Comm)",
             "-2147220991 (0x80040201) - сервер отказал в подключении. CoCreate(CLSID_Comm)"},
            {"refused voice link after a lost link", LINK_E_LOST, movix::LoadString(movix::str::kGgsRefused),
             "-2147220989 (0x80040203) - связь с сервером потеряна. Сервер не включил ГГС: лифт по-прежнему "
             "наблюдается"},
            {"no context", 2, "", "2 (0x2) - нет такого файла или папки"},
        };
        for (const auto& row : rows)
            QVERIFY2(SystemErrorText(row.code, row.context) == row.text,
                     (std::string(row.name) + ": " + SystemErrorText(row.code, row.context)).c_str());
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

    // A lift thread's error box is shown on the GUI thread, drained by an event of its own.
    void aLiftThreadsBoxComesByItsOwnEvent()
    {
        CScriptedMessageBoxes boxes;
        MovixOptions options;
        options.boxes = &boxes;
        CMovixApp app(options);
        CPostedEvents posted;
        app.installEventFilter(&posted);
        std::thread lift(
            [&app] { app.QueueBox("2 (0x2) - нет такого файла или папки Error send in LU", BoxIcon::Error); });
        lift.join();
        QCOMPARE(boxes.Count(), std::size_t(0)); // never on the lift's thread
        QTRY_COMPARE(boxes.Count(), std::size_t(1));
        QCOMPARE(boxes.Texts()[0], std::string("2 (0x2) - нет такого файла или папки Error send in LU"));
        QVERIFY(boxes.Shown()[0].icon == BoxIcon::Error);
        QCOMPARE(posted.types, std::vector<int>{platform::AppEventNumber(platform::AppEvent::BoxesQueued)});
    }

    // A later start whose lift the running monitor does not take within the limit says so
    // (box and exit 1) instead of ending without a word.
    void laterStartWhoseLiftIsNotTakenSaysWhy()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // A monitor that holds a lift handed to it and never takes it.
        InstanceHandOff monitor(runtime.path().toStdString());
        std::string reason;
        QVERIFY2(monitor.Open(reason), reason.c_str());
        QVERIFY(monitor.BecomeMonitor());
        LiftSettings first;
        first.subnet = 1;
        first.slot = 3;
        first.address = 9;
        QVERIFY(monitor.Hand(first, std::chrono::milliseconds(0)));

        CScriptedMessageBoxes boxes;
        MovixOptions options;
        options.boxes = &boxes;
        options.handOffFolder = runtime.path().toStdString();
        options.handOffLimit = std::chrono::milliseconds(30);
        CMovixApp app(options);
        const std::vector<std::string> args = {"Movix", "-n1", "-u5", "-s3", "-a2"};
        QCOMPARE(app.Start(args), std::optional<int>(kMovixExitFailed));
        QCOMPARE(boxes.Texts(),
                 std::vector<std::string>{"Запущенный Movix не принял лифт (1:5:3:2) за 1 с: лифт не добавлен"});
        QVERIFY(boxes.Shown()[0].icon == BoxIcon::Error);
        // The record still holds the first lift.
        LiftSettings taken;
        QCOMPARE(monitor.Take(taken), InstanceHandOff::Taken::Lift);
        QCOMPARE(taken.address, 9);
    }

    // A later start while the monitor is ending (it no longer takes lifts and lets its lock go
    // meanwhile) neither ends without a word nor loses its lift: it becomes the monitor.
    void laterStartWhileTheMonitorEndsBecomesTheMonitor()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QTemporaryFile scenario;
        QVERIFY(scenario.open());
        // The monitor, held between its last tick and the end of its process.
        auto monitor = std::make_unique<InstanceHandOff>(runtime.path().toStdString());
        std::string reason;
        QVERIFY2(monitor->Open(reason), reason.c_str());
        QVERIFY(monitor->BecomeMonitor());
        std::thread ending([&monitor] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            monitor->Resign();
        });

        CScriptedMessageBoxes boxes;
        MovixOptions options;
        options.boxes = &boxes;
        options.replay = false;
        options.handOffFolder = runtime.path().toStdString();
        options.settingsProgram = QStringLiteral("MovixAppTest");
        CMovixApp app(options);
        const std::vector<std::string> args = {"Movix", "-n1", "-u5",
                                               "-s3",   "-a2", "-e" + scenario.fileName().toStdString()};
        const std::optional<int> exit = app.Start(args);
        ending.join();
        QCOMPARE(exit, std::nullopt);
        QVERIFY(app.Frame() != nullptr);
        QCOMPARE(app.Board().LiftCount(), 1);
        QCOMPARE(app.Engine().Lifts().Lifts().at(0)->Snapshot().address, 2);
        QVERIFY(boxes.Texts().empty());
        // Its own lift is not waiting in the record for anyone.
        LiftSettings taken;
        InstanceHandOff reader(runtime.path().toStdString());
        QVERIFY(reader.Open(reason));
        QCOMPARE(reader.Take(taken), InstanceHandOff::Taken::Nothing);
    }

    // A hand-off folder that others may use is refused: the reason in an error box, exit 1,
    // no window and no lift handed over.
    void handOffFolderOthersCanUseIsRefused()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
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

    // Qt's own buttons and dialogs speak Russian from the application's construction.
    void qtTextsAreRussian()
    {
        QCOMPARE(platform::qt::testing::QuestionBoxButtons(), (QStringList{"&Да", "&Нет", "Отмена"}));
        const QStringList mismatches = platform::qt::testing::RussianFileDialogMismatches();
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join("; ")));
    }
};

int main(int argc, char** argv)
{
    CMovixQApplication app(argc, argv);
    MovixAppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "movix_app_test.moc"
