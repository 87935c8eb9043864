// The main window in-process against an in-process stand-in server: its look (a screenshot
// for review), closing and cancelling while a job waits, and the About box.

#include "core/app/scripted_message_boxes.h"
#include "peers/stand_in_server.h"
#include "platform/testsupport/test_dir.h"
#include "tools/sollix/ui/sollix_app.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const peers::DeviceKey kUnit{12, 5, 3, 2};

// The window with a caption strip holding its title, as a reviewer would see it framed.
QImage Framed(QWidget& window)
{
    const QPixmap body = window.grab();
    const int bar = 26;
    QImage image(body.width(), body.height() + bar, QImage::Format_ARGB32);
    image.fill(QColor(236, 236, 236));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, image.width(), bar), QColor(52, 101, 164));
    p.setPen(Qt::white);
    QFont font = window.font();
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(8, 0, image.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    p.drawPixmap(0, bar, body);
    p.setPen(QColor(120, 120, 120));
    p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    return image;
}

std::string ReadLog(const fs::path& folder)
{
    std::ifstream in(folder / "Sollix.Log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

class SollixDlgTest : public QObject {
    Q_OBJECT

private:
    // The paths of `names` in `folder`.
    static std::vector<std::string> In(const fs::path& folder, const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names)
            paths.push_back((folder / name).string());
        return paths;
    }

    struct Rig {
        peers::StandInServer server;
        CScriptedMessageBoxes boxes;
        // This run's own folder (runs of other builds on the machine use theirs), with the
        // files the file dialogs answer in it.
        platform::testing::ScopedTempDir own;
        const fs::path& folder = own.Path();
        CScriptedFileChooser files;

        Rig(const char* name, const std::vector<std::string>& names)
            : own(std::string(name) + "_"), files(In(folder, names))
        {
            peers::LiftUnitConfig unit;
            unit.type = 4;
            unit.subtype = 7;
            server.AddLiftUnit(kUnit, unit);
        }

        // Runs Sollix for the unit; `steps` runs inside its window's event loop.
        int Run(std::function<void(CSollixDlg&)> steps, nvram::NvramTimeouts timeouts = {})
        {
            if (FAILED(server.Start()))
                return -1;
            qputenv("ZORV_COMM_PORT", QByteArray::number(server.Port()));
            DesktopEnvironment environment;
            environment.boxes = &boxes;
            environment.programFolder = folder;
            environment.libraryFolders = std::vector<fs::path>{};
            environment.systemLibrarySearch = false;
            SollixDlgOptions options;
            options.timeouts = timeouts;
            options.files = &files;
            CSollixApp app(environment, options);
            app.onDialogCreated = [steps](CSollixDlg& dialog) {
                QTimer::singleShot(0, &dialog, [&dialog, steps] {
                    steps(dialog);
                    if (dialog.isVisible())
                        dialog.reject();
                });
            };
            const std::vector<std::string> argv = {"Sollix", "-n12", "-u5", "-s3", "-a2"};
            const int code = app.Run(argv);
            server.Stop();
            return code;
        }
    };

private slots:
    void mainDialogLooksRight()
    {
        Rig rig("sollix_dlg_look", {});
        QString title;
        QString saveTip;
        QString loadTip;
        QString aboutText;
        bool titleFits = false;
        const int code = rig.Run([&](CSollixDlg& dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.IsDetected() && dialog.SaveButton()->isEnabled(), 10000);
            title = dialog.windowTitle();
            // The window is as wide as its whole title needs in the title bar's bold font, and
            // may grow wider; the title shows inside the window as well.
            QFont bar = QFontDatabase::systemFont(QFontDatabase::TitleFont);
            bar.setBold(true);
            titleFits = dialog.width() >= QFontMetrics(bar).horizontalAdvance(title) &&
                dialog.width() >= QFontMetrics(QApplication::font()).horizontalAdvance(title) &&
                dialog.maximumWidth() > dialog.minimumWidth() && dialog.TitleLine()->text() == title.trimmed() &&
                dialog.TitleLine()->isVisible();
            saveTip = dialog.SaveButton()->toolTip();
            loadTip = dialog.LoadButton()->toolTip();
            if (auto* about = dialog.findChild<QAction*>(QStringLiteral("about")))
                aboutText = about->text();
            const QString dir = QStringLiteral(ZORV_SCREENSHOT_DIR);
            QDir().mkpath(dir);
            QVERIFY(Framed(dialog).save(dir + QStringLiteral("/sollix_main.png"), "PNG"));
        });
        QCOMPARE(code, 0);
        QVERIFY2(title.startsWith(QStringLiteral("Sollix (12:5:3:2) ")), qPrintable(title));
        QVERIFY2(title.endsWith(QStringLiteral(" 6.5.3 ")), qPrintable(title));
        QVERIFY(titleFits);
        QCOMPARE(saveTip, QStringLiteral("Сохранение NVRAM из лифтового блока в двоичный файл"));
        QCOMPARE(loadTip, QStringLiteral("Загрузка NVRAM в лифтовой блок из двоичного файла"));
        QCOMPARE(aboutText, QStringLiteral("&О Sollix..."));
        QVERIFY(rig.boxes.Texts().empty());
    }

    void aboutBoxShowsTheVersion()
    {
        Rig rig("sollix_dlg_about", {});
        QString caption;
        QString version;
        const int code = rig.Run([&](CSollixDlg& dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.SaveButton()->isEnabled(), 10000);
            QTimer::singleShot(50, [&] {
                QWidget* box = QApplication::activeModalWidget();
                if (box == nullptr)
                    return;
                caption = box->windowTitle();
                if (auto* field = box->findChild<QLineEdit*>())
                    version = field->text();
                box->grab().save(QStringLiteral(ZORV_SCREENSHOT_DIR "/sollix_about.png"), "PNG");
                box->close();
            });
            dialog.findChild<QAction*>(QStringLiteral("about"))->trigger();
        });
        QCOMPARE(code, 0);
        QCOMPARE(caption, QStringLiteral("About Sollix"));
        QVERIFY2(version.count(QLatin1Char('.')) == 3, qPrintable(version));
    }

    // Closing the window while a request waits for the device: the job is cancelled and
    // woken, the worker joined, and only then the link goes.
    void closingDuringAJobEndsItAtOnce()
    {
        Rig rig("sollix_dlg_close", {"sollix_dlg_close.bin"});
        peers::DeviceFault silent;
        silent.device = kUnit;
        silent.request = peers::RequestKind::WordRead;
        silent.at = 3;
        silent.count = -1;
        rig.server.AddDeviceFault(silent);
        qint64 closing = -1;
        const int code = rig.Run([&](CSollixDlg& dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.SaveButton()->isEnabled(), 10000);
            dialog.SaveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(dialog.windowTitle().contains(QStringLiteral("Выгрузка 4/32")), 10000);
            QVERIFY(dialog.TitleLine()->text().startsWith(dialog.PlainTitle().trimmed()));
            QVERIFY(dialog.TitleLine()->text().contains(QStringLiteral("Выгрузка ")));
            QElapsedTimer timer;
            timer.start();
            dialog.reject();
            closing = timer.elapsed();
            QVERIFY(!dialog.IsJobRunning());
        });
        QCOMPARE(code, 0);
        QVERIFY2(closing >= 0 && closing < 5000, qPrintable(QString::number(closing)));
        const std::string log = ReadLog(rig.folder);
        QVERIFY(log.find("\xce\xd2\xcc\xc5\xcd\xc0") != std::string::npos); // " ОТМЕНА" in windows-1251
        QVERIFY(rig.boxes.Texts().empty());
    }

    // The cancel button ends a job that the slot holds busy.
    void cancelWhileTheSlotIsBusy()
    {
        Rig rig("sollix_dlg_busy", {"sollix_dlg_busy.bin"});
        peers::DeviceFault busy;
        busy.device = kUnit;
        busy.request = peers::RequestKind::WordRead;
        busy.at = 2;
        busy.action = peers::DeviceFaultAction::BusyThenReady;
        busy.delay = std::chrono::minutes(10);
        rig.server.AddDeviceFault(busy);
        bool ended = false;
        const int code = rig.Run([&](CSollixDlg& dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.SaveButton()->isEnabled(), 10000);
            dialog.SaveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(dialog.windowTitle().contains(QStringLiteral("Выгрузка 3/32")), 10000);
            QCOMPARE(dialog.SaveButton()->text(), QStringLiteral("Отменить"));
            QVERIFY(!dialog.LoadButton()->isEnabled());
            dialog.SaveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsJobRunning() && dialog.LoadButton()->isEnabled(), 5000);
            ended = true;
            QCOMPARE(dialog.SaveButton()->text(), QStringLiteral("Сохранить NVRAM в файл"));
            QCOMPARE(dialog.windowTitle(), dialog.PlainTitle());
        });
        QCOMPARE(code, 0);
        QVERIFY(ended);
        QVERIFY(rig.boxes.Texts().empty());
    }

    // A cancel during a call the server holds ends the connection; the next press connects
    // again before anything else, and when the server refuses that, the error is shown and
    // the press after it tries once more.
    void cancelDuringAHeldCallConnectsAgainOnTheNextPress()
    {
        Rig rig("sollix_dlg_held", {"sollix_dlg_held_1.bin", "sollix_dlg_held_2.bin"});
        const fs::path first = rig.folder / "sollix_dlg_held_1.bin";
        const fs::path second = rig.folder / "sollix_dlg_held_2.bin";
        peers::CallFault held; // identify, words 0 and 8, the save's word 0; then word 1
        held.skip = 4;
        held.action = peers::CallFaultAction::NoReply;
        rig.server.AddCallFault(held);
        peers::CallFault refused; // the first connect again
        refused.method = server_link::Method::Connect;
        refused.skip = 1;
        refused.code = E_ACCESSDENIED;
        rig.server.AddCallFault(refused);
        qint64 cancelling = -1;
        std::vector<std::string> boxesAfterRefusal;
        bool secondSaveStarted = false;
        const int code = rig.Run([&](CSollixDlg& dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.SaveButton()->isEnabled(), 10000);
            dialog.SaveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(
                dialog.windowTitle().contains(QStringLiteral("Выгрузка 2/32")) && dialog.IsInLinkCall(), 10000);
            QElapsedTimer timer;
            timer.start();
            dialog.SaveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsJobRunning(), 8000);
            cancelling = timer.elapsed();
            QVERIFY(rig.boxes.Texts().empty());

            dialog.SaveButton()->click(); // the connect is refused: its error, no file dialog
            QVERIFY(!dialog.IsJobRunning());
            boxesAfterRefusal = rig.boxes.Texts();

            dialog.SaveButton()->click(); // connected: the save runs to its end
            secondSaveStarted = dialog.IsJobRunning();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsJobRunning(), 10000);
        });
        QCOMPARE(code, 0);
        QVERIFY2(cancelling >= 0 && cancelling < 2000, qPrintable(QString::number(cancelling)));
        QCOMPARE(boxesAfterRefusal.size(), std::size_t{1});
        QVERIFY2(boxesAfterRefusal[0].find("m_pICommSend->Connect") != std::string::npos, boxesAfterRefusal[0].c_str());
        QVERIFY(secondSaveStarted);
        QCOMPARE(rig.boxes.Texts().size(), std::size_t{1});
        QVERIFY(!fs::exists(first));
        // The refused press asked no file: the second answer went to the second save.
        QCOMPARE(fs::file_size(second), std::uintmax_t{64});
    }
};

QTEST_MAIN(SollixDlgTest)
#include "sollix_dlg_test.moc"
