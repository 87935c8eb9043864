// Drawing decisions for given lift states: car picture, mode tile, colours, floor marks,
// floor numbers and the geometry of a column.

#include <QtTest>

#include "movix/ui/lift_look.h"

Q_DECLARE_METATYPE(LiftLook)

namespace {

LiftLook Lift(bus::Door door, bus::Motion movement, int load)
{
    LiftLook lift;
    lift.door = door;
    lift.movement = movement;
    lift.load = load;
    return lift;
}

} // namespace

class LiftLookTest : public QObject {
    Q_OBJECT

private slots:
    void carPicture_data()
    {
        QTest::addColumn<LiftLook>("lift");
        QTest::addColumn<int>("icon");
        QTest::newRow("closed, empty") << Lift(bus::Door::Closed, bus::Motion::Standing, 0) << 5130;
        QTest::newRow("closed, load 2") << Lift(bus::Door::Closed, bus::Motion::Standing, 2) << 5147;
        QTest::newRow("closed, load 1") << Lift(bus::Door::Closed, bus::Motion::Standing, 1) << 5148;
        QTest::newRow("opening, load 3") << Lift(bus::Door::Opening, bus::Motion::Standing, 3) << 5167;
        QTest::newRow("closing, load 2") << Lift(bus::Door::Closing, bus::Motion::Standing, 2) << 5163;
        QTest::newRow("open, empty") << Lift(bus::Door::Open, bus::Motion::Standing, 0) << 5132;
        QTest::newRow("moving up replaces the door") << Lift(bus::Door::Open, bus::Motion::MovingUp, 2) << 5154;
        QTest::newRow("moving down, load 3") << Lift(bus::Door::Closed, bus::Motion::MovingDown, 3) << 5158;
        QTest::newRow("moving, direction not given") << Lift(bus::Door::Closed, bus::Motion::Moving, 0) << 5133;
        QTest::newRow("door value out of range") << Lift(static_cast<bus::Door>(7), bus::Motion::Standing, 0) << 5130;
        QTest::newRow("load out of range keeps 5130") << Lift(bus::Door::Open, bus::Motion::MovingUp, 4) << 5130;
        LiftLook noVoltage = Lift(bus::Door::Open, bus::Motion::MovingUp, 1);
        noVoltage.noVoltage = 1;
        QTest::newRow("no voltage") << noVoltage << 5134;
        LiftLook noLink = noVoltage;
        noLink.flags.set(kFlagNoLink);
        QTest::newRow("no link over no voltage") << noLink << 5140;
        LiftLook noInformation = noLink;
        noInformation.flags.set(kFlagNoInformation);
        QTest::newRow("no information over everything") << noInformation << 5139;
    }
    void carPicture()
    {
        QFETCH(LiftLook, lift);
        QFETCH(int, icon);
        QCOMPARE(look::CarIconId(lift), icon);
    }

    void modeTileAndColour()
    {
        LiftLook lift;
        lift.mode = 3;
        QCOMPARE(look::ModeTileIndex(lift), 3);
        lift.mode = 16;
        QCOMPARE(look::ModeTileIndex(lift), 0);
        lift.mode = -1;
        QCOMPARE(look::ModeTileIndex(lift), 0);
        lift.flags.set(kFlagDispatcherCall);
        QCOMPARE(look::ModeTileIndex(lift), look::kBellTile);

        QCOMPARE(look::ColumnColour(lift), QColor(0, 128, 128));
        lift.normal = false;
        QCOMPARE(look::ColumnColour(lift), QColor(255, 128, 0));
    }

    void callsOrdersAndPermissions()
    {
        LiftLook lift;
        lift.floors = 30;
        lift.floorBits = {0x20, 0x00, 0x00, 0x3F, 0x10, 0x00, 0x00, 0x3F};
        QVERIFY(look::HasCall(lift, 5));
        QVERIFY(!look::HasCall(lift, 4));
        QVERIFY(look::HasCall(lift, 23));
        QVERIFY(!look::HasCall(lift, 24)); // the bitmap covers 24 floors
        QVERIFY(look::HasOrder(lift, 4));
        QVERIFY(!look::HasOrder(lift, 24));

        lift.orders = ~(1u << 6);
        QCOMPARE(look::OrderMarkOf(lift, 4), look::OrderMark::Registered);
        QCOMPARE(look::OrderMarkOf(lift, 6), look::OrderMark::Hidden);
        QCOMPARE(look::OrderMarkOf(lift, 7), look::OrderMark::Permitted);
        QVERIFY(!look::MaskPermits(0u, 31));
        QVERIFY(look::MaskPermits(0u, 32)); // beyond the masks: permitted
        QVERIFY(look::MaskPermits(0u, -1));
    }

    void floorNumbersSkipZero_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("number");
        QTest::newRow("B 0, floor 1") << 1 << 0 << 1;
        QTest::newRow("B 2, floor 1") << 1 << 2 << -2;
        QTest::newRow("B 2, floor 2") << 2 << 2 << -1;
        QTest::newRow("B 2, floor 3") << 3 << 2 << 1;
        QTest::newRow("B 1, lowest") << 1 << 1 << -1;
        QTest::newRow("B 1, next") << 2 << 1 << 1;
    }
    void floorNumbersSkipZero()
    {
        QFETCH(int, selected);
        QFETCH(int, base);
        QFETCH(int, number);
        QCOMPARE(look::MenuFloorNumber(selected, base), number);
    }

    void labelsFallBackToNumbers()
    {
        LiftLook lift;
        lift.floors = 4;
        lift.base = 1;
        lift.floorNames = {"П", "  ", "2"};
        QCOMPARE(look::FloorLabel(lift, 1), std::string("П"));
        QCOMPARE(look::FloorLabel(lift, 2), std::string("1")); // blank label: the number
        QCOMPARE(look::FloorLabel(lift, 3), std::string("2"));
        QCOMPARE(look::FloorLabel(lift, 4), std::string("3")); // beyond the list
    }

    void columnGeometry()
    {
        ShaftMetrics m = MetricsForSizeMode(0, {});
        m.W = 300;
        m.H = 1000;
        LiftLook lift;
        lift.column = 1;
        lift.floors = 9;
        lift.base = 0;
        const look::Column c = look::ColumnOf(m, 2, lift);
        QCOMPARE(c.x0, 115);
        QCOMPARE(c.right, 170);
        QCOMPARE(c.top, 1000 - 48 - 15 - 34 * (2 - 0 + 9)); // two rows below ground for maxB 2
        QCOMPARE(look::RowTop(m, c, lift, 9), c.top);
        QCOMPARE(look::RowTop(m, c, lift, 1), c.top + 34 * 8);
        lift.current = 3;
        QCOMPARE(look::CarRect(m, 2, lift, 3, 9), QRect(115 + 18, c.top + 34 * 6 + 2, 32, 32));
        QCOMPARE(look::TileRect(m, lift), QRect(118, 1000 - 48 - 4, 48, 48));
        QCOMPARE(look::GroundLine(m, 2), 1000 - 34 * 2 - 48 - 14);

        // Too short a view: the shaft top stays at 0 and the car stays in its row.
        m.H = 200;
        const look::Column clamped = look::ColumnOf(m, 0, lift);
        QCOMPARE(clamped.top, 0);
        QCOMPARE(look::CarRect(m, 0, lift, 3, 9).top(), look::RowTop(m, clamped, lift, 3) + 2);
    }

    void rowUnderThePoint()
    {
        ShaftMetrics m = MetricsForSizeMode(0, {});
        m.H = 600;
        LiftLook lift;
        lift.floors = 5;
        const look::Column c = look::ColumnOf(m, 0, lift);
        const int x = c.x0 + 5;
        QCOMPARE(look::FloorAtPoint(m, c, lift, QPoint(x, c.top + 1)), 5);
        QCOMPARE(look::FloorAtPoint(m, c, lift, QPoint(x, c.top + 34 * 4 + 10)), 1);
        QCOMPARE(look::FloorAtPoint(m, c, lift, QPoint(x, c.top + 34)), 0);         // on a boundary
        QCOMPARE(look::FloorAtPoint(m, c, lift, QPoint(x, c.top + 34 * 5 + 5)), 0); // bottom margin
        QVERIFY(look::ShaftRect(m, c, lift).contains(QPoint(x, c.top + 34 * 5 + 5)));
        QVERIFY(!look::ShaftRect(m, c, lift).contains(QPoint(c.right, c.top + 5)));
    }
};

QTEST_MAIN(LiftLookTest)
#include "lift_look_test.moc"
