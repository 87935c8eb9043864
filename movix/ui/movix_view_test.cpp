// The shaft view over a table of lift states: what it paints, hit tests, tooltips, the
// context menu with and without -x, removal, and the coalescing of the threads' requests.

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QtTest>

#include <thread>

#include "movix/model/movix_strings.h"
#include "movix/ui/testsupport/fake_lift_board.h"
#include "movix/ui/movix_view.h"

namespace {

LiftLook ShaftOf(int floors, int current)
{
    LiftLook lift;
    lift.floors = floors;
    lift.current = current;
    lift.name = "Лифт";
    lift.site = "Дом 7, подъезд 2";
    return lift;
}

struct Rig {
    CFakeLiftBoard board;
    ShaftAssets assets;
    platform::ManualClock clock; // the repaint interval's
    std::unique_ptr<CMovixView> view;
    QImage picture;

    Rig()
    {
        assets.SetSizeMode(0);
        view = std::make_unique<CMovixView>(board, assets, nullptr, clock);
        view->resize(320, 600);
    }
    // One whole paint, as the window system would ask for it.
    QImage Paint()
    {
        picture = view->grab().toImage();
        return picture;
    }
    look::Column Column(int column) const
    {
        return look::ColumnOf(assets.metrics, board.MaxFloorBase(), board.lifts[column]);
    }
    int RowMiddle(int column, int floor) const
    {
        return look::RowTop(assets.metrics, Column(column), board.lifts[column], floor) + assets.metrics.row / 2;
    }
    QStringList MenuTexts(QMenu& menu) const
    {
        QStringList texts;
        for (QAction* a : menu.actions()) {
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        return texts;
    }
    QAction* Item(QMenu& menu, int command) const
    {
        for (QAction* a : menu.actions()) {
            if (a->data().toInt() == command) {
                return a;
            }
        }
        return nullptr;
    }
    // One lift, the view shown and painted once; `fits` counts the fits that flushes ask for.
    bool ShownCountingFits(int& fits)
    {
        board.Add(ShaftOf(5, 1));
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            return false;
        }
        Paint();
        view->fitToLifts = [&fits] { ++fits; };
        return true;
    }
};

} // namespace

class MovixViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { movix::RegisterMovixStrings(); }

    void columnColourFollowsTheLiftState()
    {
        Rig rig;
        rig.board.Add(ShaftOf(5, 1));
        LiftLook& alarm = rig.board.Add(ShaftOf(5, 1));
        alarm.normal = false;
        const QImage image = rig.Paint();
        const int y = rig.RowMiddle(0, 4);
        QCOMPARE(image.pixelColor(rig.Column(0).right - 6, y), QColor(0, 128, 128));
        QCOMPARE(image.pixelColor(rig.Column(1).right - 6, y), QColor(255, 128, 0));
    }

    void callsOrdersAndTriangles()
    {
        Rig rig;
        LiftLook& lift = rig.board.Add(ShaftOf(5, 1));
        lift.floorBits[0] = 0x08; // landing call at floor index 3
        lift.floorBits[4] = 0x04; // car order at floor index 2
        lift.orders = ~(1u << 1);
        const QImage image = rig.Paint();
        const look::Column c = rig.Column(0);
        const auto markY = [&](int k) { return look::RowTop(rig.assets.metrics, c, lift, k) + 10; };
        // Label of floor 4 (index 3) on red; of floor 1 on white.
        QCOMPARE(image.pixelColor(c.right + 3, markY(4) + 1), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(c.right + 3, markY(1) + 1), QColor(255, 255, 255));
        // Order circles: registered red, permitted grey, forbidden in the column colour.
        QCOMPARE(image.pixelColor(c.x0 + 8, markY(3) + 8), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(c.x0 + 8, markY(1) + 8), QColor(192, 192, 192));
        QCOMPARE(image.pixelColor(c.x0 + 8, markY(2) + 8), QColor(0, 128, 128));
        // Without -x no triangles: the ground shows above the label.
        const QColor above = image.pixelColor(c.right + 8, markY(1) - 3);
        QVERIFY(above != QColor(192, 192, 192));

        lift.permissions = true;
        lift.callsUp = ~(1u << 0);
        const QImage marked = rig.Paint();
        QCOMPARE(marked.pixelColor(c.right + 8, markY(1) - 3), QColor(255, 255, 255)); // forbidden: white
        QCOMPARE(marked.pixelColor(c.right + 8, markY(2) - 3), QColor(192, 192, 192));
    }

    void hitTestSelectsTheFloor()
    {
        Rig rig;
        rig.board.Add(ShaftOf(5, 1));
        QVERIFY(
            !rig.view->LiftFromPoint(QPoint(rig.Column(0).x0 + 5, rig.RowMiddle(0, 2))).has_value()); // not painted yet
        rig.Paint();
        const int x = rig.Column(0).x0 + 5;
        QCOMPARE(rig.view->LiftFromPoint(QPoint(x, rig.RowMiddle(0, 2))), std::optional<int>(0));
        QCOMPARE(rig.board.lifts[0].selectedFloor, 2);
        const int boundary = look::RowTop(rig.assets.metrics, rig.Column(0), rig.board.lifts[0], 3);
        QCOMPARE(rig.view->LiftFromPoint(QPoint(x, boundary)), std::optional<int>(0));
        QCOMPARE(rig.board.lifts[0].selectedFloor, 2); // a boundary keeps the floor
        QVERIFY(!rig.view->LiftFromPoint(QPoint(rig.Column(0).right + 2, rig.RowMiddle(0, 2))).has_value());
    }

    void toolTips()
    {
        Rig rig;
        LiftLook& lift = rig.board.Add(ShaftOf(5, 1));
        lift.mode = 3;
        rig.Paint();
        QCOMPARE(rig.view->ToolTipAt(QPoint(rig.Column(0).x0 + 5, rig.RowMiddle(0, 1))),
                 std::optional<QString>(QStringLiteral("Дом 7, подъезд 2")));
        const QPoint tile = look::TileRect(rig.assets.metrics, lift).center();
        QCOMPARE(rig.view->ToolTipAt(tile), std::optional<QString>(QStringLiteral("ревизия")));
        rig.board.lifts[0].mode = 20;
        QCOMPARE(rig.view->ToolTipAt(tile), std::optional<QString>(QString()));
        QVERIFY(!rig.view->ToolTipAt(QPoint(2, 2)).has_value());
    }

    void menuWithoutPermissions()
    {
        Rig rig;
        rig.Paint();
        auto empty = rig.view->BuildMenu(QPoint(50, 50));
        QCOMPARE(rig.MenuTexts(*empty), QStringList{QStringLiteral("Завершение программы")});

        rig.board.Add(ShaftOf(5, 1));
        rig.Paint();
        auto menu = rig.view->BuildMenu(QPoint(rig.Column(0).x0 + 5, rig.RowMiddle(0, 1)));
        QCOMPARE(rig.MenuTexts(*menu),
                 (QStringList{QStringLiteral("Текущее состояние лифта"), QStringLiteral("Удалить отображение лифта")}));
        QCOMPARE(rig.view->SelectedLift(), rig.board.lifts[0].id);
    }

    void menuWithPermissions()
    {
        Rig rig;
        LiftLook& lift = rig.board.Add(ShaftOf(6, 1));
        lift.permissions = true;
        lift.base = 2;
        lift.orders = ~(1u << 2); // floor 3 forbidden for orders
        rig.Paint();
        bool scenara = false;
        rig.view->scenaraPresent = [&scenara] { return scenara; };

        auto menu = rig.view->BuildMenu(QPoint(rig.Column(0).x0 + 5, rig.RowMiddle(0, 3)));
        QCOMPARE(rig.MenuTexts(*menu),
                 (QStringList{QStringLiteral("Текущее состояние лифта"), QStringLiteral("Удалить отображение лифта"),
                              QStringLiteral("-"), QStringLiteral("Запросить разрешение приказов/вызовов"),
                              QStringLiteral("-"), QStringLiteral("Разрешить приказ остановки на этаже 1"),
                              QStringLiteral("Запретить вызов вверх на этаж 1"),
                              QStringLiteral("Запретить вызов вниз на этаж 1"), QStringLiteral("-"),
                              QStringLiteral("Записать назначенные разрешения приказов/вызовов")}));
        QVERIFY(!rig.Item(*menu, kCmdRequestPermissions)->isEnabled());
        QVERIFY(!rig.Item(*menu, kCmdWritePermissions)->isEnabled());
        QVERIFY(rig.Item(*menu, kCmdToggleOrders)->isEnabled());

        scenara = true;
        rig.board.lifts[0].selectedFloor = 0; // the margin below the rows keeps it at 0
        const int margin =
            look::RowTop(rig.assets.metrics, rig.Column(0), rig.board.lifts[0], 1) + rig.assets.metrics.row + 4;
        menu = rig.view->BuildMenu(QPoint(rig.Column(0).x0 + 5, margin));
        QVERIFY(rig.Item(*menu, kCmdRequestPermissions)->isEnabled());
        QVERIFY(!rig.Item(*menu, kCmdToggleOrders)->isEnabled()); // no floor selected yet
        QVERIFY(!rig.Item(*menu, kCmdToggleCallsDown)->isEnabled());

        std::vector<int> asked;
        rig.view->permissionCommand = [&asked](int, int command) { asked.push_back(command); };
        rig.Item(*menu, kCmdRequestPermissions)->trigger();
        QCOMPARE(asked, std::vector<int>{kCmdRequestPermissions});
    }

    void removingLifts()
    {
        Rig rig;
        rig.board.Add(ShaftOf(5, 1));
        rig.board.Add(ShaftOf(7, 1));
        rig.Paint();
        int fits = 0;
        int exits = 0;
        rig.view->fitToLifts = [&fits] { ++fits; };
        rig.view->exitProgram = [&exits] { ++exits; };
        auto menu = rig.view->BuildMenu(QPoint(rig.Column(0).x0 + 5, rig.RowMiddle(0, 1)));
        rig.Item(*menu, kCmdRemoveLift)->trigger();
        QCOMPARE(rig.board.LiftCount(), 1);
        QCOMPARE(rig.board.lifts[0].column, 0);
        QCOMPARE(fits, 1);
        QCOMPARE(exits, 0);
        QCOMPARE(rig.view->SelectedLift(), 0);

        rig.Paint();
        menu = rig.view->BuildMenu(QPoint(rig.Column(0).x0 + 5, rig.RowMiddle(0, 1)));
        rig.Item(*menu, kCmdRemoveLift)->trigger();
        QCOMPARE(rig.board.LiftCount(), 0);
        QCOMPARE(exits, 1); // the last lift removed ends the program
    }

    void everySizeModeDrawsTheCarInItsRow()
    {
        Rig rig;
        const bus::Door doors[] = {bus::Door::Open, bus::Door::Closed, bus::Door::Opening, bus::Door::Closed,
                                   bus::Door::Closing};
        const bus::Motion moves[] = {bus::Motion::Standing, bus::Motion::MovingUp, bus::Motion::Standing,
                                     bus::Motion::MovingDown, bus::Motion::Standing};
        for (int i = 0; i < 5; ++i) {
            LiftLook& lift = rig.board.Add(ShaftOf(8, 2 + i));
            lift.name = "Лифт " + std::to_string(i + 1);
            lift.door = doors[i];
            lift.movement = moves[i];
            lift.load = i % 4;
            lift.mode = i * 3;
            lift.permissions = i % 2 == 1;
            lift.floorBits = {0x04, 0, 0, 0, 0x10, 0, 0, 0};
        }
        rig.board.lifts[2].normal = false;
        rig.board.lifts[2].noVoltage = 1;
        rig.board.lifts[4].flags.set(kFlagDispatcherCall);
        for (int mode : {0, 1, 2}) {
            rig.assets.SetSizeMode(mode);
            rig.view->resize(rig.assets.metrics.column * 5 + 20, 420);
            const QImage image = rig.Paint();
            QDir().mkpath(QStringLiteral(ZORV_SCREENSHOT_DIR));
            image.save(QStringLiteral(ZORV_SCREENSHOT_DIR "/movix_size_mode_%1.png").arg(mode), "PNG");
            for (const LiftLook& lift : rig.board.lifts) {
                const QRect car = look::CarRect(rig.assets.metrics, 0, lift, lift.current, lift.floors);
                const int top = look::RowTop(rig.assets.metrics, rig.Column(lift.column), lift, lift.current);
                QVERIFY(car.top() >= top && car.bottom() < top + rig.assets.metrics.row);
                // The picture is there: its frame is dark where the shaft would be teal or orange.
                QCOMPARE(image.pixelColor(car.left(), car.top() + car.height() / 2).lightness() < 80,
                         look::CarIconId(lift) != 5134);
            }
        }
    }

    // A paint of part of the view leaves what a whole paint shows inside the part and keeps
    // the rest, however the part cuts the columns.
    void aPaintOfAPartShowsThereWhatAWholePaintShows()
    {
        Rig rig;
        for (int i = 0; i < 4; ++i) {
            LiftLook& lift = rig.board.Add(ShaftOf(8, 2 + i));
            lift.permissions = i % 2 == 1;
            lift.floorBits = {0x04, 0, 0, 0, 0x10, 0, 0, 0};
        }
        const QImage before = rig.Paint();
        rig.board.lifts[1].current = 6;
        rig.board.lifts[1].door = bus::Door::Open;
        rig.board.lifts[2].floorBits = {0x01, 0, 0, 0, 0x02, 0, 0, 0};
        rig.board.lifts[3].normal = false;
        const QImage after = rig.Paint();
        QVERIFY(after != before);

        const look::Column one = rig.Column(1);
        const look::Column two = rig.Column(2);
        struct Row {
            const char* name;
            QRegion part;
        };
        for (const Row& row : {
                 Row{"a band of one column", QRegion(one.x0, rig.RowMiddle(1, 6) - 15, one.right - one.x0, 30)},
                 Row{"a band across every column", QRegion(0, rig.RowMiddle(0, 3) - 10, 320, 25)},
                 Row{"pieces of two columns, one past a column's edge",
                     QRegion(one.x0 + 3, 40, 11, 260) + QRegion(two.x0 - 5, 330, 23, 41)},
                 Row{"a column's right half and beyond", QRegion((one.x0 + one.right) / 2, 0, 60, 600)},
                 Row{"the whole view", QRegion(0, 0, 320, 600)},
             }) {
            QImage image = before.copy();
            // The part lands where it stands in the view.
            rig.view->render(&image, row.part.boundingRect().topLeft(), row.part);
            int wrong = 0;
            QPoint first;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QImage& expected = row.part.contains(QPoint(x, y)) ? after : before;
                    if (image.pixel(x, y) != expected.pixel(x, y) && wrong++ == 0) {
                        first = QPoint(x, y);
                    }
                }
            }
            QVERIFY2(wrong == 0,
                     qPrintable(QStringLiteral("%1: %2 pixels differ, the first at %3,%4")
                                    .arg(QString::fromUtf8(row.name))
                                    .arg(wrong)
                                    .arg(first.x())
                                    .arg(first.y())));
        }
    }

    void requestsFromThreadsAreCoalesced()
    {
        Rig rig;
        int fits = 0;
        QVERIFY(rig.ShownCountingFits(fits));
        const int id = rig.board.lifts[0].id;
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&rig, id] {
                for (int i = 0; i < 500; ++i) {
                    rig.view->Requests().Ask(id, CViewRequests::Car);
                    rig.view->Requests().Ask(id + 100, CViewRequests::FloorMarks); // a removed lift
                }
                rig.view->Requests().AskRepaint(true);
            });
        }
        for (std::thread& w : workers) {
            w.join();
        }
        // 4000 requests: one posted event; the flush (at once or on the timer) fits once.
        QTRY_COMPARE(fits, 1);
        CViewRequests::Batch left;
        rig.view->Requests().Take(left);
        QVERIFY(left.Empty());
    }

    // A drain unites each lift's pieces, whatever order they came in; the batch's room goes
    // back to the requests, and the next drain into it holds only what came after.
    void aDrainUnitesEachLiftsPiecesAndTheNextHoldsOnlyLaterOnes()
    {
        CViewRequests requests;
        int notified = 0;
        requests.SetNotifier([&notified] { ++notified; });
        struct Asked {
            int id;
            CViewRequests::Piece piece;
        };
        for (const Asked& a :
             {Asked{7, CViewRequests::Car}, Asked{3, CViewRequests::FloorMarks}, Asked{7, CViewRequests::StatusIcon},
              Asked{12, CViewRequests::Car}, Asked{1, CViewRequests::Car}, Asked{3, CViewRequests::FloorMarks}}) {
            requests.Ask(a.id, a.piece);
        }
        CViewRequests::Batch batch;
        requests.Take(batch);
        QCOMPARE(notified, 1);
        QCOMPARE(batch.pieces.size(), std::size_t{4});
        QCOMPARE(batch.pieces.Of(7), unsigned{CViewRequests::Car | CViewRequests::StatusIcon});
        QCOMPARE(batch.pieces.Of(3), unsigned{CViewRequests::FloorMarks});
        QCOMPARE(batch.pieces.Of(12), unsigned{CViewRequests::Car});
        QCOMPARE(batch.pieces.Of(1), unsigned{CViewRequests::Car});
        QCOMPARE(batch.pieces.Of(5), 0u);

        requests.Ask(5, CViewRequests::StatusIcon);
        QCOMPARE(notified, 2);
        requests.Take(batch);
        QCOMPARE(batch.pieces.size(), std::size_t{1});
        QCOMPARE(batch.pieces.Of(5), unsigned{CViewRequests::StatusIcon});
        QCOMPARE(batch.pieces.Of(7), 0u);
        requests.Take(batch);
        QVERIFY(batch.Empty());
    }

    void onTicksAStreamIsDrawnOnTheTickAndTheFirstRequestAtOnce()
    {
        Rig rig;
        int fits = 0;
        QVERIFY(rig.ShownCountingFits(fits));
        rig.view->DrainOnTicks();

        // The first request is drawn as soon as its event is handled, before any tick.
        rig.view->Requests().AskRepaint(true);
        QCoreApplication::processEvents();
        QCOMPARE(fits, 1);

        // The next one, within the interval, waits for the owner's tick: no event, no timer of
        // its own.
        rig.view->Requests().AskRepaint(true);
        QTest::qWait(2 * kRepaintIntervalMs);
        QCOMPARE(fits, 1);
        rig.view->FlushRequests();
        QCOMPARE(fits, 2);

        // A tick that finds nothing lets the next request post again; after a quiet interval
        // it is drawn at once.
        rig.view->FlushRequests();
        QCOMPARE(fits, 2);
        rig.clock.Advance(std::chrono::milliseconds(kRepaintIntervalMs));
        rig.view->Requests().AskRepaint(true);
        QCoreApplication::processEvents();
        QCOMPARE(fits, 3);
    }
};

QTEST_MAIN(MovixViewTest)
#include "movix_view_test.moc"
