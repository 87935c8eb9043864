#include "pocketa/ui/menu_on_screen.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidgetAction>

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
        QVERIFY2(area.contains(placed),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(placed.width())
                                .arg(placed.height())));
        // Every line shows its whole text: in the menu's own line, or wrapped in the item that
        // stands in for it and triggers it.
        QStringList shown;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            QVERIFY(!action->text().contains(QChar(0x2026)));
            if (auto* wrapped = qobject_cast<QWidgetAction*>(action)) {
                auto* label = qobject_cast<QLabel*>(wrapped->defaultWidget());
                QVERIFY(label != nullptr && label->wordWrap());
                QCOMPARE(label->text(), action->text());
                QVERIFY(label->width() <= area.width());
            }
            shown << action->text();
        }
        QCOMPARE(shown.size(), 3);
        QVERIFY(shown.contains(QStringLiteral("Сервисный прибор лифтового блока/инженерного терминал")));
    }

    // A wrapped line does what its action does, and closes the menu.
    void aWrappedLineTriggersItsAction()
    {
        QMenu menu;
        AddUnitLines(menu);
        QAction* unit = menu.actions().at(3);
        int triggered = 0;
        connect(unit, &QAction::triggered, &menu, [&] { ++triggered; });
        menu.popup(FitMenuToScreen(menu, QPoint(10, 10), QRect(0, 0, 240, 320)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QVERIFY(!unit->isVisible());
        QLabel* item = nullptr;
        for (QAction* action : menu.actions())
            if (auto* wrapped = qobject_cast<QWidgetAction*>(action);
                wrapped != nullptr && action->text() == unit->text())
                item = qobject_cast<QLabel*>(wrapped->defaultWidget());
        QVERIFY(item != nullptr);
        QVERIFY(item->isVisible());
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
        QCOMPARE(triggered, 1);
        QTRY_VERIFY(!menu.isVisible());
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
