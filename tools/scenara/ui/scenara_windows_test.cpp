// Scenara's two windows as the user sees the station's displays: rows of 16 characters that
// line up in columns. The main window is photographed into the build folder.

#include "core/app/scripted_message_boxes.h"
#include "tools/scenara/ui/mini_dlg.h"
#include "tools/scenara/ui/scenara_dlg.h"

#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <memory>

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

    std::unique_ptr<scenara::CScenaraApp> App(const std::vector<std::string>& argv)
    {
        scenara::ScenaraEnvironment environment;
        environment.boxes = &m_Boxes;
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
};

QTEST_MAIN(ScenaraWindowsTest)
#include "scenara_windows_test.moc"
