#include "pocketa/ui/menu_on_screen.h"

#include <QAction>
#include <QApplication>
#include <QTest>

using pocketa::ui::FitMenuToScreen;

namespace {

// The unit menu of the node tree and the lists, its longest line first.
void AddUnitLines(QMenu& menu)
{
    menu.addAction(QStringLiteral("Управление блоком"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Сервисный прибор станции управления лифтом"));
    menu.addAction(QStringLiteral("Сервисный прибор лифтового блока/инженерного терминал"));
}

} // namespace

class MenuOnScreenTest : public QObject {
    Q_OBJECT
private slots:
    void liesOnTheScreenWhereverItIsAskedFor_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("point");
        QTest::newRow("240x320 right edge") << QSize(240, 320) << QPoint(230, 100);
        QTest::newRow("240x320 bottom left") << QSize(240, 320) << QPoint(5, 315);
        QTest::newRow("320x240 middle") << QSize(320, 240) << QPoint(160, 120);
        QTest::newRow("480x640 right edge") << QSize(480, 640) << QPoint(470, 300);
        QTest::newRow("480x640 left") << QSize(480, 640) << QPoint(10, 10);
    }
    void liesOnTheScreenWhereverItIsAskedFor()
    {
        QFETCH(QSize, screen);
        QFETCH(QPoint, point);
        QMenu menu;
        AddUnitLines(menu);
        const QRect area(QPoint(0, 0), screen);
        const QPoint at = FitMenuToScreen(menu, point, area);
        const QRect placed(at, menu.sizeHint());
        QVERIFY2(area.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(placed.x())
                                                       .arg(placed.y())
                                                       .arg(placed.width())
                                                       .arg(placed.height())));
        // Every line keeps its beginning; a shortened one has its whole text in the tip.
        for (QAction* action : menu.actions()) {
            if (action->isSeparator())
                continue;
            QVERIFY(!action->text().isEmpty());
            if (!action->toolTip().isEmpty() && action->toolTip() != action->text()) {
                QVERIFY(action->text().endsWith(QChar(0x2026)));
                QVERIFY(action->toolTip().startsWith(action->text().chopped(1)));
            }
        }
    }

    void aMenuThatFitsIsLeftAsItIs()
    {
        QMenu menu;
        AddUnitLines(menu);
        const QSize before = menu.sizeHint();
        const QRect area(0, 0, before.width() + 100, 800);
        QCOMPARE(FitMenuToScreen(menu, QPoint(20, 30), area), QPoint(20, 30));
        QCOMPARE(menu.sizeHint(), before);
        QCOMPARE(menu.actions().at(3)->text(), QStringLiteral("Сервисный прибор лифтового блока/инженерного терминал"));
    }
};

QTEST_MAIN(MenuOnScreenTest)
#include "menu_on_screen_test.moc"
