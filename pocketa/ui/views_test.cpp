// The chart of the lift counts and the lists of faulty and calling lifts.

#include "pocketa/ui/diagram.h"
#include "pocketa/ui/error_list.h"
#include "pocketa/ui/icons.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace pocketa::ui;

namespace {

void SaveShot(QWidget& w, const QString& name)
{
    QDir().mkpath(ZORV_SCREENSHOT_DIR);
    QVERIFY(w.grab().save(QStringLiteral(ZORV_SCREENSHOT_DIR "/") + name + ".png"));
}

int dev[6];

std::vector<LiftEntry> SampleLifts()
{
    return {{&dev[0], 11, "Лифт 1, Дом 5, Район"}, {&dev[1], 7, "Лифт 2, Дом 5, Район"},
            {&dev[2], 0, "Лифт 3, Дом 5, Район"},  {&dev[3], 2, "Лифт 4, Дом 6, Район"},
            {&dev[4], 10, "Лифт 5, Дом 6, Район"}, {&dev[5], 9, "Лифт 6, Дом 6, Район"}};
}

} // namespace

class ViewsTest : public QObject {
    Q_OBJECT
private slots:
    void scaleSteps_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("top");
        QTest::newRow("7 lifts") << 7 << 1 << 7;
        QTest::newRow("10 lifts") << 10 << 1 << 10;
        QTest::newRow("25 lifts") << 25 << 10 << 30;
        QTest::newRow("100 lifts") << 100 << 10 << 100;
        QTest::newRow("101 lifts") << 101 << 100 << 200;
        QTest::newRow("1 lift") << 1 << 1 << 1;
    }
    void scaleSteps()
    {
        QFETCH(int, total);
        QFETCH(int, step);
        QFETCH(int, top);
        const DiagramLayout l = ComputeDiagram(234, 300, {total, 0, 0, 0});
        QCOMPARE(l.step, step);
        QCOMPARE(l.top, top);
        QCOMPARE(l.labels.size(), top / step + 1);
        QCOMPARE(l.labels.front().tickY, l.zeroY);
        QCOMPARE(l.labels.back().value, top);
        QVERIFY(qAbs(l.labels.back().tickY - l.scaleTopY) <= 1);
    }

    void barsOfAUnitWideChart()
    {
        const DiagramLayout l = ComputeDiagram(234, 300, {20, 5, 3, 2});
        QVERIFY(!l.empty);
        QCOMPARE(l.bars.size(), 3);
        QCOMPARE(l.bars[0].rect.left(), 46);
        QCOMPARE(l.bars[0].rect.right(), 88);
        QCOMPARE(l.bars[1].rect.left(), 92);
        QCOMPARE(l.bars[2].rect.left(), 138);
        // 300 - 50 = 250 pixels for a top of 20 lifts; the zero line 5 below.
        QCOMPARE(l.zeroY, 255);
        QCOMPARE(l.bars[0].rect.top(), 5);
        QCOMPARE(l.bars[1].rect.top(), 192); // 255 - 62.5, truncated
        QCOMPARE(l.bars[2].count, 2);        // the third bar: lifts without data
        QCOMPARE(l.bars[1].legendSquare.top() - l.bars[0].legendSquare.top(), 14);
        QCOMPARE(l.bars[0].colour, QColor(0, 255, 255));
        QCOMPARE(l.bars[1].colour, QColor(255, 0, 0));
    }

    void chartDrawsItsBars()
    {
        LiftCounters counters{25, 7, 2, 4};
        CDiagram dlg([&] { return counters; });
        dlg.resize(240, 320);
        dlg.show();
        const QImage img = dlg.Chart()->grab().toImage();
        const DiagramLayout l = ComputeDiagram(dlg.Chart()->width(), dlg.Chart()->height(), counters);
        QCOMPARE(img.pixelColor(l.bars[0].rect.center()), QColor(0, 255, 255));
        QCOMPARE(img.pixelColor(l.bars[1].rect.center()), QColor(255, 0, 0));
        QCOMPARE(img.pixelColor(l.bars[2].rect.center()), QColor(192, 192, 192));
        SaveShot(dlg, "diagram-portrait");
        dlg.resize(320, 240);
        SaveShot(dlg, "diagram-landscape");
        // With no lifts nothing but the background.
        counters = {};
        const QImage blank = dlg.Chart()->grab().toImage();
        const QColor bg = blank.pixelColor(0, 0);
        for (int y = 0; y < blank.height(); y += 7)
            for (int x = 0; x < blank.width(); x += 7)
                QCOMPARE(blank.pixelColor(x, y), bg);
    }

    void chartClosesByItself()
    {
        CDiagram dlg([] { return LiftCounters{3, 1, 0, 0}; }, nullptr, 50);
        dlg.show();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 2000);
    }

    void listsTakeTheirClassesInClassOrder()
    {
        struct Case {
            int mode;
            QStringList paths;
        };
        for (const Case& c :
             {Case{CListError::Faulty, {"Лифт 4, Дом 6, Район", "Лифт 2, Дом 5, Район", "Лифт 6, Дом 6, Район"}},
              Case{CListError::Calling, {"Лифт 3, Дом 5, Район"}}}) {
            CDialListError dlg(c.mode, {SampleLifts, {}, false, {}});
            dlg.show();
            QStringList got;
            for (int i = 0; i < dlg.List()->count(); ++i)
                got << dlg.List()->item(i)->text();
            QCOMPARE(got, c.paths);
            QVERIFY(!dlg.List()->item(0)->icon().isNull());
        }
    }

    void emptyListClosesAtOnce()
    {
        CDialListError dlg(CListError::Calling,
                           {[] {
                                return std::vector<LiftEntry>{{&dev[0], 11, "x"}};
                            },
                            {},
                            false,
                            {}});
        dlg.show();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 1000);
    }

    void doubleTapOpensTheUnitAndRefillsAfterIt()
    {
        std::vector<LiftEntry> lifts = SampleLifts();
        std::vector<std::pair<int, const void*>> runs;
        ErrorListServices services{[&] { return lifts; },
                                   [&](int command, const void* device) {
                                       runs.emplace_back(command, device);
                                       // The unit was mended while its dialog was open.
                                       for (auto& l : lifts)
                                           if (l.device == device)
                                               l.stateClass = 11;
                                   },
                                   false,
                                   {}};
        CDialListError dlg(CListError::Calling, services);
        dlg.resize(240, 320);
        dlg.show();
        QCOMPARE(dlg.List()->count(), 1);
        SaveShot(dlg, "error-list");
        const QRect r = dlg.List()->visualItemRect(dlg.List()->item(0));
        QTest::mouseDClick(dlg.List()->viewport(), Qt::LeftButton, {}, r.center());
        QTRY_COMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].first, kCmdUnitControl);
        QCOMPARE(runs[0].second, static_cast<const void*>(&dev[2]));
        QCOMPARE(dlg.List()->ChosenDevice(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 1000);
    }

    void menuCarriesTheThreeUnitCommands()
    {
        std::vector<std::pair<int, const void*>> runs;
        CDialListError dlg(
            CListError::Faulty,
            {SampleLifts, [&](int command, const void* device) { runs.emplace_back(command, device); }, false, {}});
        dlg.resize(240, 320);
        dlg.show();
        QVERIFY(dlg.List()->MenuForRowAt(QPoint(-5, -5)) == nullptr);
        QVERIFY(dlg.List()->ChosenDevice() == nullptr);
        const QRect r = dlg.List()->visualItemRect(dlg.List()->item(1));
        QMenu* menu = dlg.List()->MenuForRowAt(r.center());
        QVERIFY(menu);
        QStringList texts;
        QList<int> ids;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            texts << a->text();
            ids << a->data().toInt();
        }
        QCOMPARE(texts,
                 QStringList({"Управление блоком", "Сервисный прибор станции управления лифтом",
                              "Сервисный прибор лифтового блока/инженерного терминал"}));
        QCOMPARE(ids, QList<int>({kCmdUnitControl, kCmdStationConsole, kCmdUnitConsole}));
        QCOMPARE(menu->actions().at(1)->isSeparator(), true);
        menu->actions().at(2)->trigger();
        QTRY_COMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].first, kCmdStationConsole);
        QCOMPARE(runs[0].second, static_cast<const void*>(&dev[1]));
        QVERIFY(dlg.isVisible()); // the lifts are still faulty
        delete menu;
    }

    // Both lists: a held press opens the row's menu as a right click does; a press released
    // before the hold or one that moves away opens nothing. The hold's timer is fired here
    // rather than waited for.
    void aHeldPressOpensTheRowsMenu()
    {
        auto popupMenu = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* menu = qobject_cast<QMenu*>(w); menu != nullptr && menu->isVisible())
                    return menu;
            return static_cast<QMenu*>(nullptr);
        };
        for (const int mode : {CListError::Faulty, CListError::Calling}) {
            CDialListError dlg(mode, {SampleLifts, {}, false, {}});
            dlg.resize(240, 320);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            QWidget* viewport = dlg.List()->viewport();
            QTimer& hold = dlg.List()->HoldTimer();
            const QPoint at = dlg.List()->visualItemRect(dlg.List()->item(0)).center();
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
            QVERIFY(hold.isActive());
            QCOMPARE(hold.interval(), PressAndHold::kHoldMs);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
            QVERIFY(!hold.isActive());
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
            QTest::mouseMove(viewport, at + QPoint(0, PressAndHold::kStillPixels + 4));
            QVERIFY(!hold.isActive());
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
            QVERIFY(popupMenu() == nullptr);

            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
            QVERIFY(hold.isActive());
            hold.stop();
            QVERIFY(QMetaObject::invokeMethod(&hold, "timeout"));
            QTRY_VERIFY(popupMenu() != nullptr);
            QCOMPARE(dlg.List()->ChosenDevice(), dlg.List()->item(0)->data(Qt::UserRole).value<void*>());
            QCOMPARE(popupMenu()->actions().first()->text(), QString("Управление блоком"));
            popupMenu()->close();
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        }
    }

    void stateClassIconsAreDistinct()
    {
        QCOMPARE(StateClassIconId(0, true), 5202);
        QCOMPARE(StateClassIconId(11, true), 146);
        QCOMPARE(StateClassIconId(1, false), 251);
        QCOMPARE(StateClassIconId(11, false), 5168);
        QSet<QRgb> centres;
        for (int c : {0, 1, 2, 9, 10, 11})
            centres.insert(StateClassPixmap(c, 32).toImage().pixel(16, 20));
        QCOMPARE(centres.size(), 6);
        QCOMPARE(ProgramIcon(5168).availableSizes().value(0), QSize(32, 32));
        QVERIFY(ProgramIcon(1).isNull());
    }
};

QTEST_MAIN(ViewsTest)
#include "views_test.moc"
