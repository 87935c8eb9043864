// The window offscreen: the scale's painting for valid and invalid criteria, dragging its
// marker with the mouse (limited to 1..100), swallowed keys, and the window against an
// in-process stand-in server, with a screenshot for review.

#include "core/app/scripted_message_boxes.h"
#include "peers/stand_in_server.h"
#include "platform/testsupport/test_dir.h"
#include "tools/vocalis/ui/level_ggs.h"
#include "tools/vocalis/ui/vocalis_app.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const peers::DeviceKey kUnit{1, 5, 7, 3};

QImage Render(CLevelGGS& scale)
{
    scale.resize(410, 90);
    return scale.grab().toImage();
}

// Pixels of that colour inside the scale's area (the labels below it are left out).
int PixelsOf(const QImage& image, QColor colour)
{
    const vocalis::ScaleArea a = vocalis::AreaOf(image.width(), image.height());
    int n = 0;
    for (int y = a.top - 3; y <= a.bottom + 3; ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

} // namespace

class VocalisDlgTest : public QObject {
    Q_OBJECT

private slots:
    void scalePaintsGreyRedAndGreen()
    {
        CLevelGGS scale;
        const QImage invalid = Render(scale);
        const vocalis::ScaleArea a = scale.Area();
        QCOMPARE(invalid.pixelColor(100, 30), QColor(128, 128, 128));
        QCOMPARE(PixelsOf(invalid, QColor(255, 0, 0)), 0);

        scale.SetValues({true, 40, 75, 70});
        const QImage valid = Render(scale);
        const int c = vocalis::PercentX(a, 40);
        QCOMPARE(valid.pixelColor(c - 10, 30), QColor(255, 0, 0));
        QCOMPARE(valid.pixelColor(c + 10, 30), QColor(0, 255, 0));
        QCOMPARE(valid.pixelColor(c - 3, 30), QColor(0, 0, 0)); // the marker's frame
        QCOMPARE(PixelsOf(valid, QColor(128, 128, 128)), 0);
        QVERIFY(PixelsOf(valid, QColor(0, 0, 255)) > 0);
        QVERIFY(PixelsOf(valid, QColor(0, 128, 128)) > 0);
        // Values outside 0..100 draw no frame.
        scale.SetValues({true, 40, 200, 255});
        const QImage none = Render(scale);
        QCOMPARE(PixelsOf(none, QColor(0, 0, 255)), 0);
        QCOMPARE(PixelsOf(none, QColor(0, 128, 128)), 0);
        QDir().mkpath(QStringLiteral(ZORV_SCREENSHOT_DIR));
        QVERIFY(valid.save(QStringLiteral(ZORV_SCREENSHOT_DIR "/vocalis_scale.png"), "PNG"));
    }

    void draggingTheMarkerStaysOnTheScale()
    {
        CLevelGGS scale;
        scale.resize(410, 90);
        std::vector<int> dragged;
        scale.SetOwner([&](int criterion) {
            dragged.push_back(criterion);
            scale.SetValues({true, criterion, -1, -1});
        });
        scale.SetValues({true, 50, -1, -1});
        const vocalis::ScaleArea a = scale.Area();
        const int y = 30;
        // Beside the marker nothing is dragged.
        QTest::mousePress(&scale, Qt::LeftButton, {}, QPoint(vocalis::PercentX(a, 50) + 10, y));
        QTest::mouseMove(&scale, QPoint(100, y));
        QTest::mouseRelease(&scale, Qt::LeftButton, {}, QPoint(100, y));
        QVERIFY(dragged.empty());

        QTest::mousePress(&scale, Qt::LeftButton, {}, QPoint(vocalis::PercentX(a, 50), y));
        QVERIFY(scale.IsDragging());
        QTest::mouseMove(&scale, QPoint(-40, y));
        QTest::mouseMove(&scale, QPoint(900, y));
        QTest::mouseRelease(&scale, Qt::LeftButton, {}, QPoint(900, y));
        QVERIFY(!scale.IsDragging());
        QCOMPARE(dragged, (std::vector<int>{1, 100}));
        // An invalid criterion cannot be picked up.
        scale.SetValues({false, 100, -1, -1});
        QTest::mousePress(&scale, Qt::LeftButton, {}, QPoint(a.right, y));
        QVERIFY(!scale.IsDragging());
    }

    void windowAgainstTheStandInUnit()
    {
        peers::StandInServer server;
        peers::LiftUnitConfig unit;
        unit.type = 12;
        unit.selfTest.supported = true;
        unit.selfTest.measured = 81;
        unit.selfTest.average = 77;
        unit.nvram[10] = 35;
        server.AddLiftUnit(kUnit, unit);
        QVERIFY(SUCCEEDED(server.Start()));
        qputenv("ZORV_COMM_PORT", QByteArray::number(server.Port()));

        CScriptedMessageBoxes boxes;
        DesktopEnvironment environment;
        environment.boxes = &boxes;
        // This run's own folder: its log is not shared with runs of other builds.
        const platform::testing::ScopedTempDir folder("vocalis_dlg_");
        environment.programFolder = folder.Path();
        environment.libraryFolders = std::vector<fs::path>{};
        environment.systemLibrarySearch = false;
        CVocalisApp app(environment);
        bool checked = false;
        app.onDialogCreated = [&](CVocalisDlg& dialog) {
            QTimer::singleShot(0, &dialog, [&] {
                QTRY_VERIFY_WITH_TIMEOUT(dialog.Button(CVocalisDlg::kReadButton)->isEnabled(), 10000);
                QCOMPARE(dialog.windowTitle(), QStringLiteral("Vocalis (1:5:7:3)"));
                QCOMPARE(dialog.Edit(CVocalisDlg::kCriterionEdit)->text(), QStringLiteral("35"));
                QCOMPARE(dialog.Edit(CVocalisDlg::kMeasuredEdit)->text(), QStringLiteral("81"));
                QCOMPARE(dialog.Edit(CVocalisDlg::kAverageEdit)->text(), QStringLiteral("77"));
                QCOMPARE(dialog.Edit(CVocalisDlg::kAttemptsEdit)->text(), QStringLiteral("3"));
                QCOMPARE(dialog.Edit(CVocalisDlg::kCriterionEdit)->palette().color(QPalette::Text), QColor(255, 0, 0));
                QVERIFY(dialog.EnableCheck()->isChecked());
                QVERIFY(dialog.Scale()->GetValues().valid);
                QVERIFY(!dialog.Button(CVocalisDlg::kSaveButton)->isEnabled());
                // Enter and Escape do nothing.
                QTest::keyClick(&dialog, Qt::Key_Escape);
                QTest::keyClick(dialog.Button(CVocalisDlg::kReadButton), Qt::Key_Return);
                QVERIFY(dialog.isVisible());
                QDir().mkpath(QStringLiteral(ZORV_SCREENSHOT_DIR));
                QVERIFY(dialog.grab().save(QStringLiteral(ZORV_SCREENSHOT_DIR "/vocalis_main.png"), "PNG"));
                checked = true;
                dialog.reject();
            });
        };
        const std::vector<std::string> argv = {"Vocalis", "-n1", "-u5", "-s7", "-a3"};
        QCOMPARE(app.Run(argv), 0);
        server.Stop();
        QVERIFY(checked);
        QVERIFY(boxes.Texts().empty());
    }

    void missingSwitchesEndWithTheirBox_data()
    {
        QTest::addColumn<QString>("switches");
        QTest::addColumn<QString>("text");
        QTest::newRow("no slot") << "-n1 -a3" << QStringLiteral("Не указан ключ -s<номер_слота_ЛБ>");
        QTest::newRow("no address") << "-n1 -s7" << QStringLiteral("Не указан ключ -a<адрес_ЛБ_на_ЛШ>");
    }

    void missingSwitchesEndWithTheirBox()
    {
        QFETCH(QString, switches);
        QFETCH(QString, text);
        CScriptedMessageBoxes boxes;
        DesktopEnvironment environment;
        environment.boxes = &boxes;
        environment.libraryFolders = std::vector<fs::path>{};
        environment.systemLibrarySearch = false;
        CVocalisApp app(environment);
        std::vector<std::string> argv = {"Vocalis"};
        for (const QString& s : switches.split(QLatin1Char(' ')))
            argv.push_back(s.toStdString());
        QCOMPARE(app.Run(argv), 1);
        QCOMPARE(boxes.Texts(), std::vector<std::string>{text.toStdString()});
        QCOMPARE(boxes.Shown()[0].icon, BoxIcon::Error);
    }
};

QTEST_MAIN(VocalisDlgTest)
#include "vocalis_dlg_test.moc"
