// Scenara's two windows as the user sees the station's displays: rows of 16 characters that
// line up in columns. The main window is photographed into the build folder.

#include "core/app/scripted_message_boxes.h"
#include "core/shell/qt_message_boxes.h"
#include "tools/scenara/ui/mini_dlg.h"
#include "tools/scenara/ui/scenara_dlg.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QMessageBox>
#include <QTimer>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Two displays whose characters differ in width in any proportional font.
const std::string kDisplayRows[] = {"at CUDE CUDE    00>1110   000012", "WWWWWWWWWWWWWWWWiiiiiiiiiiiiiiii"};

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

    std::unique_ptr<scenara::CScenaraApp> App(const std::vector<std::string>& argv, CMessageBoxService* boxes = nullptr)
    {
        scenara::ScenaraEnvironment environment;
        environment.boxes = boxes != nullptr ? boxes : &m_Boxes;
        // Nothing listens on port 1: a run's start fails at once.
        environment.server.commPort = 1;
        environment.server.managerPort = 1;
        environment.server.environment = [](const char*) { return std::optional<std::string>(); };
        environment.programFolder = fs::path(QDir::tempPath().toStdString()) / "scenara_windows_test";
        fs::create_directories(*environment.programFolder);
        environment.libraryFolders = std::vector<fs::path>{};
        environment.systemLibrarySearch = false;
        auto app = std::make_unique<scenara::CScenaraApp>(environment);
        if (!app->InitInstance(argv))
            return nullptr;
        return app;
    }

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
        QTRY_COMPARE_WITH_TIMEOUT(dialog.List()->topLevelItemCount(), kLines, 20000);
        run.join();
        QCOMPARE(dialog.List()->topLevelItem(0)->text(0), QStringLiteral("========== Посылка 1 =========="));
        QTreeWidgetItem* last = dialog.List()->topLevelItem(kLines - 1);
        QCOMPARE(last->text(0), QStringLiteral("========== Посылка 100000 =========="));
        QTRY_VERIFY(dialog.List()->viewport()->rect().intersects(dialog.List()->visualItemRect(last)));
    }
};

QTEST_MAIN(ScenaraWindowsTest)
#include "scenara_windows_test.moc"
