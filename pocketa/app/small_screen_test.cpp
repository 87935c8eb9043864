// The three handheld programs' windows on the two small screens: 240 x 320 and 320 x 240.
// Run without a screen size it runs itself once for each, the offscreen screen made that
// size. On each: every window and menu lies on the screen, every key lies in its window and
// no caption is wider than its key; the unit console lays out its landscape places on a
// screen at least as wide as high, the station console its portrait places scaled to fit;
// the consoles' connection dialog and the unit console's panel show their texts whole.

#include "consoles/blokver/blokver_dlg.h"
#include "consoles/common/password_store.h"
#include "consoles/common/ui/connect_dialog.h"
#include "consoles/common/ui/console_layout.h"
#include "consoles/common/ui/testsupport/fake_console_link.h"
#include "consoles/stanver/stanver_dlg.h"
#include "consoles/widgets/console_widgets.h"
#include "core/app/scripted_message_boxes.h"
#include "pocketa/app/unit_dialogs.h"
#include "pocketa/model/pocketa_text.h"
#include "pocketa/ui/connection_editor.h"
#include "pocketa/ui/menu_on_screen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr const char* kSizeVariable = "ZORV_SMALL_SCREEN";

QString Describe(const QRect& r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

QRect ScreenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

void SaveShot(QWidget& window, const QString& name)
{
    const QString dir = QStringLiteral(ZORV_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    window.grab().save(QString("%1/%2_%3x%4.png").arg(dir, name).arg(screen.width()).arg(screen.height()));
}

} // namespace

class SmallScreenTest : public QObject {
    Q_OBJECT

    ConsoleTiming Timing() const
    {
        ConsoleTiming timing;
        timing.tickMs = 60000;
        timing.sampleMs = 60000;
        return timing;
    }

    // The window on the screen, its keys in it, their captions in them.
    void CheckConsole(CConsoleDlg& dialog, const QString& name)
    {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(ScreenArea().contains(dialog.frameGeometry()),
                 qPrintable(name + " " + Describe(dialog.frameGeometry()) + " on " + Describe(ScreenArea())));
        const auto keys = dialog.findChildren<CConsoleKey*>();
        QCOMPARE(keys.size(), 16);
        for (CConsoleKey* key : keys) {
            const QString what = name + " " + key->objectName();
            QVERIFY2(dialog.rect().contains(key->geometry()), qPrintable(what + " " + Describe(key->geometry())));
            for (const QRect& caption : key->CaptionRects())
                QVERIFY2(caption.left() >= 0 && caption.right() < key->width(),
                         qPrintable(what + " caption " + Describe(caption) + " in " + QString::number(key->width())));
        }
        SaveShot(dialog, name);
    }

    // Every label's and button's text whole and inside its widget (a button's inside its frame).
    static void CheckTexts(const QWidget& window, const QString& name)
    {
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            const QString what = name + " \"" + label->text() + "\"";
            QVERIFY2(!label->text().contains(QChar(0x2026)), qPrintable(what + " shortened"));
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(what + " " + QString::number(label->fontMetrics().horizontalAdvance(label->text())) +
                                " in " + QString::number(label->contentsRect().width())));
        }
        for (const QPushButton* button : window.findChildren<QPushButton*>()) {
            const QString what = name + " \"" + button->text() + "\"";
            const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            const int text = button->fontMetrics().horizontalAdvance(button->text());
            QVERIFY2(text <= button->contentsRect().width() - 2 * frame,
                     qPrintable(what + " " + QString::number(text) + " in " + QString::number(button->width())));
        }
    }

private slots:
    void unitConsoleFitsAndTurnsWithTheScreen()
    {
        CFakeConsoleLink link;
        CScriptedMessageBoxes boxes;
        CBlokverDlg dialog(link, boxes, Timing());
        CheckConsole(dialog, "blokver");
        const bool landscape = IsLandscape(QGuiApplication::primaryScreen()->size());
        QCOMPARE(IsLandscape(dialog.size()), landscape);
        // Landscape: the panel left of the keys.
        CDisplay* panel = &dialog.Display();
        const auto keys = dialog.findChildren<CConsoleKey*>();
        for (const CConsoleKey* key : keys) {
            if (landscape)
                QVERIFY(key->geometry().left() > panel->geometry().right());
            else
                QVERIFY(key->geometry().top() > panel->geometry().bottom());
        }
        // A whole line of the unit's display fits the panel, and so does the console's own text.
        for (const QString& line : {QString(CDisplay::kColumns, QChar('W')), QString("ПОДКЛЮЧЕНИЕ")}) {
            panel->SetText(line, line);
            const int width = QFontMetrics(panel->TextFont()).horizontalAdvance(line);
            QVERIFY2(width <= panel->contentsRect().width(),
                     qPrintable(line + " " + QString::number(width) + " in " + QString::number(panel->width())));
        }
        panel->SetText("ПОДКЛЮЧЕНИЕ", "..");
        SaveShot(dialog, "blokver_connecting");
    }

    void consolesConnectionDialogShowsItsTextsWhole()
    {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("zorv_small_connect_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        CPasswordStore passwords(dir / "key");
        CScriptedMessageBoxes boxes;
        ConnectionParams params;
        CConnectDlg dialog(params, dir / "Param.XML", passwords, boxes, {});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(ScreenArea().contains(dialog.frameGeometry()), qPrintable(Describe(dialog.frameGeometry())));
        CheckTexts(dialog, "connect");
        SaveShot(dialog, "connect");
        std::filesystem::remove_all(dir);
    }

    void stationConsoleKeepsItsPortraitPlacesOnTheScreen()
    {
        CFakeConsoleLink link;
        link.m_KeysNeedFlag = true;
        CScriptedMessageBoxes boxes;
        CStanverDlg dialog(link, boxes, Timing());
        CheckConsole(dialog, "stanver");
        // The shifted captions are as wide as they get.
        for (CTwoFuncSvt* key : dialog.findChildren<CTwoFuncSvt*>())
            key->SetShift(true);
        CheckConsole(dialog, "stanver_shifted");
    }

    void pocketasFrameAndUnitMenuLieOnTheScreen()
    {
        pocketa::ui::CMainFrame frame;
        frame.resize(240, 320);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY2(ScreenArea().contains(frame.frameGeometry()), qPrintable(Describe(frame.frameGeometry())));

        const QRect area = ScreenArea();
        for (const QPoint& at : {QPoint(area.right() - 5, area.center().y()), QPoint(area.left() + 5, area.bottom() - 5)}) {
            QMenu menu(&frame);
            menu.addAction(QString::fromStdString(LoadResString(pocketa::app::kUnitControl)));
            menu.addSeparator();
            menu.addAction(QString::fromStdString(LoadResString(pocketa::app::kStationConsole)));
            menu.addAction(QString::fromStdString(LoadResString(pocketa::app::kUnitConsole)));
            pocketa::ui::PopupOnScreen(menu, at);
            QVERIFY(QTest::qWaitForWindowExposed(&menu));
            QVERIFY2(area.contains(menu.geometry()), qPrintable(Describe(menu.geometry()) + " on " + Describe(area)));
            SaveShot(menu, "pocketa_menu");
            menu.close();
        }
    }
};

int main(int argc, char** argv)
{
    const char* size = std::getenv(kSizeVariable);
    if (size == nullptr) {
        int failed = 0;
        for (const char* each : {"240x320", "320x240"}) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::setenv(kSizeVariable, each, 1);
                ::execv("/proc/self/exe", argv);
                std::_Exit(127);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            failed += (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : 1;
        }
        return failed;
    }
    const std::string text(size);
    const auto x = text.find('x');
    const QString config = QDir::tempPath() + QString("/zorv_small_screen_%1_%2.json").arg(size).arg(::getpid());
    QFile file(config);
    if (x == std::string::npos || !file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QString(R"({"screens":[{"name":"handheld","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96,)"
                       R"("logicalBaseDpi":96,"dpr":1}]})")
                   .arg(QString::fromStdString(text.substr(0, x)), QString::fromStdString(text.substr(x + 1)))
                   .toUtf8());
    file.close();
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8().constData(), 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        SmallScreenTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    QFile::remove(config);
    return rc;
}

#include "small_screen_test.moc"
