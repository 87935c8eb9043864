#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "core/text/program_strings.h"
#include "core/app/scripted_message_boxes.h"
#include "core/shell/about_dialog.h"
#include "core/shell/desktop_app.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/qt/qt_texts_check.h"
#include "platform/qt/settings.h"
#include "platform/testsupport/test_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path& RunSettingsFolder()
{
    static fs::path folder;
    return folder;
}

void UseRunSettings() { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(RunSettingsFolder().string())); }

constexpr StringRow kTestStrings[] = {
    {3101, "&О Test..."},
    {3102, "Не указан ключ -s<номер_слота_ЛБ"},
    {3103, "own 3103"},
};

// A main dialog that runs a step once it is shown, then closes itself.
class CStepDialog final : public QDialog {
public:
    explicit CStepDialog(std::function<void(CStepDialog&)> step) : m_Step(std::move(step))
    {
        QTimer::singleShot(0, this, [this] {
            if (m_Step) {
                m_Step(*this);
            }
            accept();
        });
    }

private:
    std::function<void(CStepDialog&)> m_Step;
};

class CTestApp final : public CDesktopApp {
public:
    CTestApp(DesktopProgramInfo info, DesktopEnvironment environment)
        : CDesktopApp(std::move(info), std::move(environment))
    {
    }
    std::function<void(CStepDialog&)> m_Step;
    int m_DialogsCreated = 0;

protected:
    std::unique_ptr<QDialog> CreateMainDialog() override
    {
        ++m_DialogsCreated;
        return std::make_unique<CStepDialog>(m_Step);
    }
};

DesktopProgramInfo TestInfo(ProductVersion version = {1, 0, 0, 0})
{
    DesktopProgramInfo info;
    info.name = "Sollix";
    info.version = version;
    info.strings = {kTestStrings};
    info.aboutCaption = "About Sollix";
    info.aboutLine = "Загрузка/выгрузка NVRAM";
    return info;
}

fs::path TestLibraries(const char* folder) { return fs::path(ZORV_TEST_LIBRARIES) / folder; }

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Drop the time stamp "dd.mm.yyyy hh:mm:ss ".
        lines.push_back(platform::Cp1251ToUtf8(line.size() > 20 ? line.substr(20) : line).text);
    }
    return lines;
}

} // namespace

class DesktopAppTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_Folder;
    CScriptedMessageBoxes m_Boxes;

    DesktopEnvironment Environment(std::vector<fs::path> libraryFolders = {})
    {
        DesktopEnvironment environment;
        environment.boxes = &m_Boxes;
        environment.programFolder = fs::path(m_Folder.path().toStdString());
        environment.libraryFolders = std::move(libraryFolders);
        environment.systemLibrarySearch = false;
        return environment;
    }

    fs::path LogPath() const { return fs::path(m_Folder.path().toStdString()) / "Sollix.Log"; }

private slots:
    void init()
    {
        m_Boxes.Clear();
        fs::remove(LogPath());
    }

    void missingSlotShowsTheBoxAndEndsWithoutStop()
    {
        CTestApp app(TestInfo(), Environment());
        const std::vector<std::string> argv = {"/opt/zorv/Sollix", "-n1"};
        QCOMPARE(app.Run(argv), kExitStartFailed);
        QCOMPARE(app.m_DialogsCreated, 0);
        QCOMPARE(m_Boxes.Count(), std::size_t(1));
        QCOMPARE(m_Boxes.Shown()[0].text, std::string("Не указан ключ -s<номер_слота_ЛБ"));
        QCOMPARE(m_Boxes.Shown()[0].icon, BoxIcon::Error);
        const auto lines = ReadLines(LogPath());
        QCOMPARE(lines, (std::vector<std::string>{"Start /opt/zorv/Sollix -n1", "Не указан ключ -s<номер_слота_ЛБ"}));
    }

    void normalRunLogsStartAndStopAroundTheDialog()
    {
        CTestApp app(TestInfo(), Environment());
        DesktopSwitches seen;
        bool wasMain = false;
        app.m_Step = [&](CStepDialog& dialog) {
            seen = app.Switches();
            wasMain = app.MainDialog() == &dialog && CDesktopApp::Current() == &app;
            app.Log().Write("working");
        };
        const std::vector<std::string> argv = {"Sollix", "-n1", "-u2", "-s3", "-a4", "-c ops "};
        QCOMPARE(app.Run(argv), kExitNormal);
        QVERIFY(wasMain);
        QCOMPARE(seen.N, 1);
        QCOMPARE(seen.U, 2);
        QCOMPARE(seen.S, 3);
        QCOMPARE(seen.A, 4);
        QVERIFY(seen.addressGiven);
        QCOMPARE(seen.C, std::string("OPS"));
        QCOMPARE(m_Boxes.Count(), std::size_t(0));
        QCOMPARE(ReadLines(LogPath()),
                 (std::vector<std::string>{"Start Sollix -n1 -u2 -s3 -a4 \"-c ops \"", "working",
                                           "Stop Sollix -n1 -u2 -s3 -a4 \"-c ops \""}));
        QVERIFY(app.MainDialog() == nullptr);
        QVERIFY(CDesktopApp::Current() == nullptr);
    }

    void managerIndexNamesTheManagersUnit()
    {
        CTestApp app(TestInfo(), Environment());
        DesktopSwitches seen;
        PultLinkSetup setup;
        app.m_Step = [&](CStepDialog&) {
            seen = app.Switches();
            setup = app.LinkSetup("SOLLIX");
        };
        const std::vector<std::string> argv = {"Sollix", "-r4", "-n7", "-s2", "-u3", "-a9"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QCOMPARE(seen.N, 65540);
        QCOMPARE(seen.S, 7);
        QCOMPARE(seen.A, 1);
        QCOMPARE(setup.switches.N, 65540);
        QCOMPARE(setup.programTag, std::string("SOLLIX"));
        QVERIFY(setup.queue == &app.ReceivedFrames());
        QVERIFY(static_cast<bool>(setup.framesArrived));
    }

    void serverPortsComeFromTheSettings()
    {
        const platform::testing::ScopedTempDir config("desktop_app_ports_");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
        // Settings written later (at the end of the run) go to the run's own folder, not to this
        // one after it is gone.
        const auto restore = qScopeGuard([] { UseRunSettings(); });
        {
            CZorvSettings settings(TestInfo().name);
            settings.setValue("ServerLink/CommPort", 47101);
            settings.setValue("ServerLink/MngProPort", 70000); // not a port: the default serves
        }
        CTestApp app(TestInfo(), Environment());
        PultLinkSetup setup;
        app.m_Step = [&](CStepDialog&) { setup = app.LinkSetup("SOLLIX"); };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QCOMPARE(int(setup.server.commPort), 47101);
        QCOMPARE(int(setup.server.managerPort), 0);
    }

    void olderLibraryIsRefusedWithItsBoxAndOwnStringsServe()
    {
        CTestApp app(TestInfo({2, 3, 9, 9}), Environment({TestLibraries("v2_2_9_9")}));
        std::string text3102;
        app.m_Step = [&](CStepDialog&) { text3102 = app.LoadString(3102); };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QCOMPARE(m_Boxes.Texts(), (std::vector<std::string>{"Version of Tavrix.dll is bad"}));
        QCOMPARE(m_Boxes.Shown()[0].buttons, BoxButtons::Ok);
        QCOMPARE(text3102, std::string("Не указан ключ -s<номер_слота_ЛБ"));
        QCOMPARE(app.ResourceCheck().outcome, ResourceCheckOutcome::TooOld);
    }

    void newerLibraryServesFirstAndTheOwnTablesFillIn()
    {
        CTestApp app(TestInfo({2, 3, 9, 9}), Environment({TestLibraries("v3_0_0_0")}));
        std::string fromLibrary, fromOwn, shared, sharedMissing;
        app.m_Step = [&](CStepDialog&) {
            fromLibrary = app.LoadString(3102);
            fromOwn = app.LoadString(3103);
            shared = LoadResourceString(41000);
            sharedMissing = LoadResourceString(41001);
        };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QCOMPARE(m_Boxes.Count(), std::size_t(0));
        QCOMPARE(fromLibrary, std::string("Слот не указан (библиотека)"));
        QCOMPARE(fromOwn, std::string("own 3103"));
        QCOMPARE(shared, std::string("ЛБ НОРК (библиотека)"));
        QCOMPARE(sharedMissing, std::string("S41001"));
        CProgramStrings::Instance().SetResourceLibrary(nullptr);
    }

    void loadStringFallbacks()
    {
        CTestApp app(TestInfo(), Environment());
        std::string zero, missing;
        app.m_Step = [&](CStepDialog&) {
            zero = app.LoadString(0);
            missing = app.LoadString(9999);
        };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QCOMPARE(zero, std::string());
        QCOMPARE(missing, std::string("String9999"));
        QCOMPARE(ReadLines(LogPath()),
                 (std::vector<std::string>{"Start Sollix -s1", "No find resource 9999", "Stop Sollix -s1"}));
    }

    void showMessageLogsThenAsks()
    {
        CTestApp app(TestInfo(), Environment());
        m_Boxes.Script({BoxAnswer::No});
        BoxAnswer answer = BoxAnswer::Ok;
        app.m_Step = [&](CStepDialog&) {
            answer = app.ShowMessage("Образ NVRAM в файле не активен, все равно загрузить ?", BoxButtons::YesNo,
                                     BoxIcon::Question);
        };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QCOMPARE(answer, BoxAnswer::No);
        QCOMPARE(m_Boxes.Shown()[0].buttons, BoxButtons::YesNo);
        QCOMPARE(m_Boxes.Unscripted(), std::size_t(0));
        QCOMPARE(ReadLines(LogPath())[1], std::string("Образ NVRAM в файле не активен, все равно загрузить ?"));
    }

    void errorEscapingTheDialogIsReportedAndEndsTheRun()
    {
        auto* qt = dynamic_cast<CDesktopQApplication*>(QCoreApplication::instance());
        QVERIFY(qt != nullptr);
        CTestApp app(TestInfo(), Environment());
        app.m_Step = [](CStepDialog&) { throw ErrorXML("m_pICommSend->SendPack", 5); };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitStartFailed);
        const std::string expected = "m_pICommSend->SendPack - 5 (0x5) - ошибка ввода-вывода";
        QCOMPARE(m_Boxes.Texts(), (std::vector<std::string>{expected}));
        QCOMPARE(m_Boxes.Shown()[0].icon, BoxIcon::Error);
        QCOMPARE(ReadLines(LogPath()), (std::vector<std::string>{"Start Sollix -s1", expected, "Stop Sollix -s1"}));
    }

    // Qt's own buttons and dialogs speak Russian from the application's construction: before
    // a run (Scenara asks before it starts one) and inside one (Sollix, Vocalis).
    void qtTextsAreRussian()
    {
        const QStringList russian{"&Да", "&Нет", "Отмена"};
        QCOMPARE(platform::qt::testing::QuestionBoxButtons(), russian);
        const QStringList before = platform::qt::testing::RussianFileDialogMismatches();
        QVERIFY2(before.isEmpty(), qPrintable(before.join("; ")));
        CTestApp app(TestInfo(), Environment());
        QStringList buttons;
        QStringList fileDialog{"not opened"};
        app.m_Step = [&](CStepDialog&) {
            buttons = platform::qt::testing::QuestionBoxButtons();
            fileDialog = platform::qt::testing::RussianFileDialogMismatches();
        };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QCOMPARE(buttons, russian);
        QVERIFY2(fileDialog.isEmpty(), qPrintable(fileDialog.join("; ")));
    }

    void standardExceptionEscapingIsReportedAsAFailure()
    {
        CTestApp app(TestInfo(), Environment());
        app.m_Step = [](CStepDialog&) { throw std::runtime_error("bad_alloc"); };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitStartFailed);
        QCOMPARE(m_Boxes.Count(), std::size_t(1));
        const std::string text = m_Boxes.Texts()[0];
        QVERIFY2(text.find("(0x80004005) - ошибка без уточнения причины") != std::string::npos, text.c_str());
        QVERIFY(text.find("успешно") == std::string::npos);
    }

    void reportErrorFromAWorkerThread()
    {
        CTestApp app(TestInfo(), Environment());
        app.m_Step = [&](CStepDialog&) {
            std::thread worker([&] { app.ReportError(ErrorXML("Ошибка при открытии файла x", 2)); });
            worker.join();
        };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QCOMPARE(m_Boxes.Count(), std::size_t(1));
        QVERIFY(m_Boxes.Texts()[0].rfind("Ошибка при открытии файла x - 2 (0x2) - ", 0) == 0);
    }

    void programWithoutLogWritesNoFile()
    {
        DesktopProgramInfo info = TestInfo();
        info.keepsLog = false;
        CTestApp app(std::move(info), Environment());
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QVERIFY(!fs::exists(LogPath()));
    }

    void framesArrivedPostsToTheMainDialog()
    {
        CTestApp app(TestInfo(), Environment());
        bool posted = false;
        app.m_Step = [&](CStepDialog&) { posted = app.Poster().Post(platform::AppEvent::FramesReceived); };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QVERIFY(posted);
        QVERIFY(!app.Poster().Post(platform::AppEvent::FramesReceived)); // the dialog is gone
    }

    void aboutItemAndAboutBox()
    {
        CTestApp app(TestInfo({2, 3, 9, 9}), Environment());
        QString item;
        QString version;
        app.m_Step = [&](CStepDialog& dialog) {
            QAction* action = app.AddAboutAction(&dialog);
            item = action != nullptr ? action->text() : QString();
            QTimer::singleShot(0, [&] {
                auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
                if (about != nullptr) {
                    version = about->VersionText();
                    about->accept();
                }
            });
            app.ShowAbout(&dialog);
        };
        const std::vector<std::string> argv = {"Sollix", "-s1"};
        QCOMPARE(app.Run(argv), kExitNormal);
        QCOMPARE(item, QString("&О Test..."));
        QCOMPARE(version, QString("2.3.9.9"));
    }
};

int main(int argc, char** argv)
{
    // The user settings of the whole run: a folder of its own, removed after the application.
    const platform::testing::ScopedTempDir settings("desktop_app_settings_");
    RunSettingsFolder() = settings.Path();
    UseRunSettings();
    CDesktopQApplication app(argc, argv);
    DesktopAppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_app_test.moc"
