// Scenara's two windows as the user sees the station's displays: rows of 16 characters that
// line up in columns. The main window is photographed into the build folder.

#include "core/app/scripted_message_boxes.h"
#include "core/shell/qt_message_boxes.h"
#include "peers/sim_station.h"
#include "peers/stand_in_server.h"
#include "platform/codepage.h"
#include "platform/testsupport/test_dir.h"
#include "tools/scenara/ui/mini_dlg.h"
#include "tools/scenara/ui/scenara_dlg.h"
#include "tools/scenara/ui/scenara_windows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Two displays whose characters differ in width in any proportional font.
const std::string kDisplayRows[] = {"at CUDE CUDE    00>1110   000012", "WWWWWWWWWWWWWWWWiiiiiiiiiiiiiiii"};

const peers::DeviceKey kStation{1, 5, 7, 3};
const QString kAbortedLine = QStringLiteral("Исполнение задания прервано");

// The last line of the run log, its time stamp cut off, in UTF-8.
std::string LastLogLine(const fs::path& log)
{
    std::ifstream in(log, std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    constexpr std::size_t kStampLength = 20; // "dd.mm.yyyy hh:mm:ss "
    return platform::Cp1251ToUtf8(last.substr(std::min(last.size(), kStampLength))).text;
}

// What the station heard, counted as the server records it.
struct StationTraffic {
    std::atomic<int> keys{0};
    std::atomic<int> leaves{0};
    std::atomic<int> keysAfterLeave{0};
};

bool LinesUp(const QFont& font)
{
    const QFontMetrics metrics(font);
    return QFontInfo(font).fixedPitch() &&
        metrics.horizontalAdvance(QString::fromStdString(kDisplayRows[0])) ==
        metrics.horizontalAdvance(QString::fromStdString(kDisplayRows[1]));
}

} // namespace

class ScenaraWindowsTest : public QObject {
    Q_OBJECT

private:
    CScriptedMessageBoxes m_Boxes;

    // Nothing listens on port 1: a run's start fails at once.
    std::unique_ptr<scenara::CScenaraApp> App(const std::vector<std::string>& argv, CMessageBoxService* boxes = nullptr,
                                              std::uint16_t commPort = 1)
    {
        scenara::ScenaraEnvironment environment;
        environment.boxes = boxes != nullptr ? boxes : &m_Boxes;
        environment.server.commPort = commPort;
        environment.server.managerPort = 1;
        environment.server.environment = [](const char*) { return std::optional<std::string>(); };
        environment.programFolder = Folder();
        fs::create_directories(*environment.programFolder);
        environment.libraryFolders = std::vector<fs::path>{};
        environment.systemLibrarySearch = false;
        auto app = std::make_unique<scenara::CScenaraApp>(environment);
        if (!app->InitInstance(argv))
            return nullptr;
        return app;
    }

    // This run's own folder: runs of other builds on the machine use their own.
    const fs::path& Folder() const { return m_Folder.Path(); }
    platform::testing::ScopedTempDir m_Folder{"scenara_windows_test_"};

private slots:
    void mainWindowListsDisplaysInColumns()
    {
        auto app = App({"Scenara", "-u5"});
        QVERIFY(app != nullptr);
        CScenaraDlg dialog(*app);
        const QFont listFont = dialog.List()->font();
        QVERIFY2(LinesUp(listFont), qPrintable(QFontInfo(listFont).family()));
        dialog.AddLogLine(QStringLiteral("========== Посылка 1 =========="));
        for (const std::string& row : kDisplayRows)
            dialog.AddLogLine(QStringLiteral("Пришедший ответ - '") + QString::fromStdString(row) + QLatin1Char('\''));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString dir = QStringLiteral(ZORV_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        QVERIFY(dialog.grab().save(dir + QStringLiteral("/scenara_display_rows.png"), "PNG"));
    }

    void miniWindowShowsTheDisplayInBoldColumns()
    {
        auto app = App({"Scenara", "-m", "-n1", "-s7", "-a3"});
        QVERIFY(app != nullptr);
        CMini mini(*app);
        const QFont font = mini.DisplayEdit()->font();
        QVERIFY2(LinesUp(font), qPrintable(QFontInfo(font).family()));
        QVERIFY(QFontInfo(font).bold());
        mini.ShowDisplay(kDisplayRows[0]);
        QCOMPARE(mini.DisplayEdit()->toPlainText(), QStringLiteral("at CUDE CUDE    \n00>1110   000012"));
    }

    // "Прервать" asked, and the run ends by itself meanwhile: the question goes with the
    // window, and the run's result stands.
    void miniWindowTakesItsMootQuestionAlong()
    {
        CQtMessageBoxService boxes(QStringLiteral("Scenara"));
        auto app = App({"Scenara", "-m", "-n1", "-s7", "-a3"}, &boxes);
        QVERIFY(app != nullptr);
        CMini mini(*app);
        boxes.SetOwner(&mini);
        bool asked = false;
        bool leftOpen = false;
        QTimer::singleShot(100, [&] {
            asked = QApplication::activeModalWidget() != nullptr;
            app->onRunEnded(false);
        });
        // Only when the question stayed: answered here, so that the test ends.
        QTimer::singleShot(3000, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                    leftOpen = true;
                    box->reject();
                }
        });
        mini.OnInterrupt();
        QVERIFY(asked);
        QVERIFY2(!leftOpen, "the question outlived the run's end");
        QCOMPARE(mini.result(), int(QDialog::Accepted));
        QCOMPARE(app->ExitCode(), scenara::kExitDone);
    }

    // "Отменить" asked, and the run ends meanwhile (finished, or the server lost): the question
    // goes with the run, the buttons are those of an idle window, and closing asks nothing.
    void mainWindowTakesItsMootQuestionAlong()
    {
        CQtMessageBoxService boxes(QStringLiteral("Scenara"));
        auto app = App({"Scenara", "-u5"}, &boxes);
        QVERIFY(app != nullptr);
        CScenaraDlg dialog(*app);
        boxes.SetOwner(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.AbortButton()->setEnabled(true);
        dialog.ExecuteButton()->setEnabled(false);
        bool asked = false;
        bool leftOpen = false;
        QTimer::singleShot(100, [&] {
            asked = QApplication::activeModalWidget() != nullptr;
            app->onRunEnded(false);
        });
        QTimer::singleShot(3000, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                    leftOpen = true;
                    box->reject();
                }
        });
        QTest::mouseClick(dialog.AbortButton(), Qt::LeftButton);
        QVERIFY(asked);
        QVERIFY2(!leftOpen, "the question outlived the run's end");
        QVERIFY(dialog.ExecuteButton()->isEnabled());
        QVERIFY(!dialog.AbortButton()->isEnabled());
        QVERIFY(dialog.isVisible());
    }

    // A start that cannot connect leaves the window at its own size, however a window
    // manager sizes it.
    void miniWindowKeepsItsSizeAfterAFailedStart()
    {
        auto app = App({"Scenara", "-m", "-n1", "-s7", "-a3"});
        QVERIFY(app != nullptr);
        m_Boxes.Clear();
        CMini mini(*app);
        mini.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mini));
        const QSize own = mini.size();
        QVERIFY2(own.width() < 400 && own.height() < 200,
                 qPrintable(QStringLiteral("%1x%2").arg(own.width()).arg(own.height())));
        QTRY_VERIFY(!m_Boxes.Shown().empty());
        QCOMPARE(mini.size(), own);
        mini.resize(640, 480);
        QCOMPARE(mini.size(), own);
        QCOMPARE(app->ExitCode(), scenara::kExitFailed);
    }

    // A run of 100,000 lines from its thread: every line reaches the list in order, the last
    // one in view, while the window goes on answering.
    void mainWindowTakesAHundredThousandLines()
    {
        constexpr int kLines = 100000;
        auto app = App({"Scenara", "-u5"});
        QVERIFY(app != nullptr);
        CScenaraDlg dialog(*app);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        std::thread run([&app] {
            for (int i = 0; i < kLines; ++i)
                app->AddLogLine("========== Посылка " + std::to_string(i + 1) + " ==========");
        });
        // As long as it takes, while lines keep coming: the list's speed is the benchmark's to
        // show; a list that stops taking lines fails here.
        int seen = 0;
        QElapsedTimer still;
        still.start();
        while (dialog.List()->topLevelItemCount() < kLines) {
            QTest::qWait(20);
            if (const int now = dialog.List()->topLevelItemCount(); now != seen) {
                seen = now;
                still.restart();
            }
            QVERIFY2(still.elapsed() < 30000, qPrintable(QString::number(seen) + " lines, then none for 30 s"));
        }
        run.join();
        QCOMPARE(dialog.List()->topLevelItem(0)->text(0), QStringLiteral("========== Посылка 1 =========="));
        QTreeWidgetItem* last = dialog.List()->topLevelItem(kLines - 1);
        QCOMPARE(last->text(0), QStringLiteral("========== Посылка 100000 =========="));
        QTRY_VERIFY(dialog.List()->viewport()->rect().intersects(dialog.List()->visualItemRect(last)));
    }

    void mainWindowStopsALongRun_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("Отменить") << false;
        QTest::newRow("close button") << true;
    }

    // A script of 100,000 steps against the station, each of which sends its keys; halfway
    // through, the user clicks "Отменить" or closes the window (and says yes to the question). The run ends as an aborted run, the station hears its leave and no key
    // after it, and the window's loop ends with the program's exit code.
    void mainWindowStopsALongRun()
    {
        QFETCH(bool, closeWindow);
        constexpr int kSteps = 100000;
        constexpr int kKeysBeforeStop = kSteps / 2;
        // Bounds for a loaded machine, far above what the run takes.
        constexpr int kStartLimitMs = 120000;
        constexpr int kStopLimitMs = 10000;

        StationTraffic traffic;
        peers::StandInOptions options;
        options.record = false;
        peers::StandInServer server(options);
        server.WatchRecord([&traffic](const peers::RecordedEvent& e) {
            if (e.kind != peers::EventKind::Device)
                return;
            if (e.note == "keys") {
                ++traffic.keys;
                if (traffic.leaves.load() > 0)
                    ++traffic.keysAfterLeave;
            } else if (e.note == "leave") {
                ++traffic.leaves;
            }
        });
        peers::StationConfig station;
        station.rows.assign(1, peers::StationRow{});
        server.AddStation(kStation, station);
        QCOMPARE(server.Start(), S_OK);

        // "P" opens the permission editor, "Q" leaves it: every step changes the display.
        const fs::path script = Folder() / "long.scr";
        const fs::path output = Folder() / "long.out";
        {
            std::ofstream out(script, std::ios::binary);
            for (int i = 0; i < kSteps / 2; ++i)
                out << "P;5{{at CUDE CUDE    00" << std::string(14, '?') << "}}\n"
                    << "Q;5{{MECS  STATION   P - PERMISSIONS }}\n";
        }
        auto app = App({"Scenara", "-u5", "-i" + script.string(), "-o" + output.string()}, nullptr, server.Port());
        QVERIFY(app != nullptr);
        m_Boxes.Clear();

        int keysAtStop = 0;
        qint64 stopMs = -1;
        const auto drive = [&](CScenaraDlg& dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::mouseClick(dialog.ExecuteButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(traffic.keys.load() >= kKeysBeforeStop, kStartLimitMs);
            QVERIFY(dialog.AbortButton()->isEnabled());
            QElapsedTimer sinceStop;
            sinceStop.start();
            if (closeWindow) {
                QVERIFY(dialog.windowHandle()->close());
                QVERIFY(!dialog.isVisible());
            } else {
                QTest::mouseClick(dialog.AbortButton(), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(dialog.ExecuteButton()->isEnabled() && !dialog.AbortButton()->isEnabled(),
                                         kStopLimitMs);
                QTRY_COMPARE_WITH_TIMEOUT(dialog.List()->topLevelItem(dialog.List()->topLevelItemCount() - 1)->text(0),
                                          kAbortedLine, kStopLimitMs);
            }
            stopMs = sinceStop.elapsed();
            keysAtStop = traffic.keys.load();
        };
        const int exitCode = RunScenaraWindow(*app, [&](QDialog& window) {
            auto& dialog = static_cast<CScenaraDlg&>(window);
            QTimer::singleShot(0, &dialog, [&] {
                drive(dialog);
                if (dialog.isVisible())
                    dialog.done(QDialog::Rejected);
            });
        });
        QVERIFY2(stopMs >= 0, "the run was not stopped");
        QVERIFY2(stopMs < kStopLimitMs, qPrintable(QString::number(stopMs)));
        QCOMPARE(exitCode, scenara::kExitDone);
        QCOMPARE(QString::fromStdString(LastLogLine(app->Log().Path())), kAbortedLine);
        QStringList boxes;
        for (const std::string& text : m_Boxes.Texts())
            boxes << QString::fromStdString(text);
        QCOMPARE(
            boxes,
            (QStringList{QStringLiteral("Исполнить задание ?"), QStringLiteral("Прервать исполняющееся задание ?")}));
        app.reset();
        server.Stop();
        QVERIFY2(keysAtStop < kSteps, "the run came to its end first");
        QCOMPARE(traffic.leaves.load(), 1);
        QCOMPARE(traffic.keysAfterLeave.load(), 0);
        QCOMPARE(traffic.keys.load(), keysAtStop);
    }
};

QTEST_MAIN(ScenaraWindowsTest)
#include "scenara_windows_test.moc"
