// The car picture, the state list and the lift dialog's own decoding of its unit.

#include "pocketa/model/lift_decoding.h"
#include "pocketa/lift/lift_views.h"
#include "pocketa/lift/state_images.h"
#include "pocketa/model/testsupport/model_test_support.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <set>

using namespace pocketa::lift;
using namespace test;

namespace {

// A main-state answer (26/10) from the unit: data bytes from pack byte 8 on.
CPack MainStatePack(std::vector<int> data)
{
    CPack pack = UnitPack(26, 10, {});
    std::vector<std::uint8_t> bytes(pack.Bytes().begin(), pack.Bytes().end());
    for (int b : data)
        bytes.push_back(static_cast<std::uint8_t>(b));
    pack.Parse(bytes);
    return pack;
}

// A main state of size class 1 (22 bytes): block bits 0 and 8 (moving) by flag, state byte
// (pack byte 12), floor, nibble, kind and subtype.
CPack ExtendedMainState(bool ok, bool moving, int stateByte, int floor, int nibble = 0, int kind = 11, int subtype = 4)
{
    std::vector<int> data(14, 0);
    data[0] = ok ? 0x01 : 0;
    data[1] = moving ? 0x04 : 0;
    data[4] = stateByte;
    data[6] = floor;
    data[7] = nibble;
    data[8] = kind;
    data[9] = subtype;
    return MainStatePack(data);
}

QImage Corner(QWidget& w, int side)
{
    return w.grab().toImage().copy(0, 0, side, side).convertToFormat(QImage::Format_RGB32);
}

} // namespace

class LiftViewsTest : public QObject {
    Q_OBJECT
private slots:
    void pictureFollowsDoorMotionAndLoad_data()
    {
        QTest::addColumn<int>("door");
        QTest::addColumn<int>("motion");
        QTest::addColumn<int>("load");
        QTest::addColumn<int>("image");
        QTest::newRow("closed, empty") << 4 << 4 << 0 << 2;
        QTest::newRow("closed, light") << 4 << 4 << 1 << 13;
        QTest::newRow("closed, loaded") << 4 << 4 << 2 << 12;
        QTest::newRow("closed, overloaded") << 4 << 4 << 3 << 14;
        QTest::newRow("open, empty") << 3 << 4 << 0 << 3;
        QTest::newRow("open, loaded") << 3 << 4 << 2 << 25;
        QTest::newRow("opening, empty") << 1 << 4 << 0 << 8;
        QTest::newRow("opening, overloaded") << 1 << 4 << 3 << 32;
        QTest::newRow("closing, light") << 2 << 4 << 1 << 27;
        QTest::newRow("open, bad load") << 3 << 4 << 7 << 2;
        QTest::newRow("door unknown") << 0 << 4 << 1 << 2;
        QTest::newRow("moving, empty") << 4 << 1 << 0 << 4;
        QTest::newRow("moving, overloaded") << 4 << 1 << 3 << 17;
        QTest::newRow("up, light, doors open") << 3 << 2 << 1 << 18;
        QTest::newRow("down, loaded") << 4 << 3 << 2 << 22;
        QTest::newRow("down, empty") << 4 << 3 << 0 << 11;
        QTest::newRow("up, bad load keeps the door picture") << 3 << 2 << 9 << 2;
        QTest::newRow("motion unknown keeps the door picture") << 1 << 0 << 2 << 31;
    }
    void pictureFollowsDoorMotionAndLoad()
    {
        QFETCH(int, door);
        QFETCH(int, motion);
        QFETCH(int, load);
        QFETCH(int, image);
        QCOMPARE(SelectStateImage(static_cast<bus::Door>(door), static_cast<bus::Motion>(motion), load), image);

        // The dialog's picture shows exactly that image at its corner.
        Network net;
        net.Lift().m_Unit.car.door = static_cast<bus::Door>(door);
        net.Lift().m_Unit.car.motion = static_cast<bus::Motion>(motion);
        net.Lift().m_Unit.car.load = load;
        LoadStateImageList(false);
        CStateLift car(net.Lift());
        car.resize(40, 40);
        QCOMPARE(car.ImageIndex(), image);
        QCOMPARE(Corner(car, 32),
                 StateImageList()[static_cast<std::size_t>(image)].toImage().convertToFormat(QImage::Format_RGB32));
    }

    void everyPictureThatCanBeShownIsItsOwn()
    {
        for (bool large : {false, true}) {
            LoadStateImageList(large);
            const int side = large ? 64 : 32;
            QCOMPARE(StateImageSize(), side);
            QCOMPARE(static_cast<int>(StateImageList().size()), kStateImageCount);
            std::set<QByteArray> seen;
            for (int door = 1; door <= 4; ++door)
                for (int motion = 1; motion <= 4; ++motion)
                    for (int load = 0; load <= 3; ++load) {
                        const int k =
                            SelectStateImage(static_cast<bus::Door>(door), static_cast<bus::Motion>(motion), load);
                        const QImage img = StateImageList()[static_cast<std::size_t>(k)].toImage();
                        QCOMPARE(img.size(), QSize(side, side));
                        seen.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()));
                    }
            // 28 different images are picked (2, 3, 4, 8-32), each drawn differently.
            QCOMPARE(static_cast<int>(seen.size()), 28);
            if (large) {
                QImage sheet(11 * side, 3 * side, QImage::Format_RGB32);
                sheet.fill(Qt::white);
                QPainter p(&sheet);
                for (int k = 0; k < kStateImageCount; ++k)
                    p.drawPixmap((k % 11) * side, (k / 11) * side, StateImageList()[static_cast<std::size_t>(k)]);
                p.end();
                QDir().mkpath(ZORV_SCREENSHOT_DIR);
                QVERIFY(sheet.save(ZORV_SCREENSHOT_DIR "/lift-state-pictures.png"));
            }
        }
        LoadStateImageList(false);
        QCOMPARE(StateImageIconId(0, false), 5142);
        QCOMPARE(StateImageIconId(8, false), 5143);
        QCOMPARE(StateImageIconId(32, true), 5201);
    }

    void stateListShowsItsRowsByClass()
    {
        Network net;
        net.Lift().m_Type = 4;
        CListStatus list(net.Lift());
        list.Init();
        QCOMPARE(static_cast<int>(list.Images().size()), 12);
        list.Update();
        QCOMPARE(list.count(), 0); // no state yet

        // Flag 0 with no key number (class 11), 10 (call, class 0), 14 (class 3), 2 (class 5),
        // 20 (class 7); 21 and 25 are never listed.
        net.model.ApplyPack(Received(StatePack({20, 2, 21, 14, 10, SF_SERVICE_KEY})));
        list.Update();
        QStringList texts;
        QList<int> images;
        for (int i = 0; i < list.count(); ++i) {
            texts << list.item(i)->text();
            images << list.item(i)->data(CListStatus::kRowImageRole).toInt();
        }
        QCOMPARE(texts.size(), 5);
        QCOMPARE(texts[0], QString("Ожидание номера СК или данных станции"));
        QCOMPARE(texts[1], QString::fromStdString(GetStateName(10)));
        QCOMPARE(texts[2], QString::fromStdString(GetStateName(14)));
        QCOMPARE(texts[3], QString::fromStdString(GetStateName(2)));
        QCOMPARE(images, (QList<int>{0, 1, 4, 6, 8}));

        // No link: that row alone.
        net.model.ApplyPack(Received(StatePack({10, 2}, 0x2000)));
        list.Update();
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.item(0)->text(), QString("Нет связи"));
    }

    void mainStateAndFloorRules()
    {
        struct Case {
            const char* name;
            int format;     // the unit's state format before
            int floorCount; // before
            int topFloor;
            CPack pack;
            int door, motion, load, floors, floor;
            bool picture;
        };
        const Case cases[] = {
            {"size 0, moving with doors open", -1, 12, 63, MainStatePack({0x09, 0x04, 0, 0}), 3, 1, 0, 12, 1, true},
            {"size 0, closing wins over closed", -1, 12, 63, MainStatePack({0x19, 0x02, 0, 0}), 2, 4, 0, 12, 1, true},
            {"size 0, opening", -1, 12, 63, MainStatePack({0x01, 0x01, 0, 0}), 1, 4, 0, 12, 1, true},
            {"size 1, floor 20 of 12 raises the count", -1, 12, 63, ExtendedMainState(true, true, 0x12, 20), 4, 2, 2,
             20, 20, true},
            {"size 1, floor 0 changes no floor", -1, 12, 63, ExtendedMainState(true, false, 0x01, 0), 3, 4, 0, 12, 1,
             true},
            {"size 1, floor above the top keeps the count", -1, 12, 30, ExtendedMainState(true, false, 0, 40), 4, 4, 0,
             12, 12, true},
            {"size 1, down overloaded", -1, 12, 63, ExtendedMainState(true, true, 0x24, 3), 4, 3, 3, 12, 3, true},
            {"size 1, up and down together", -1, 12, 63, ExtendedMainState(true, true, 0x0E, 1), 4, 1, 1, 12, 1, true},
            {"size 1, nothing new", -1, 12, 63, ExtendedMainState(true, false, 0, 1), 4, 4, 0, 12, 1, false},
            {"floors: count byte 1 and floor byte 1 change nothing", 0, 9, 63, UnitPack(26, 5, {1, 1}), 4, 4, 0, 9, 1,
             false},
            {"floors: floor 5, count kept", 0, 9, 63, UnitPack(26, 5, {10, 1}), 4, 4, 0, 9, 5, true},
            {"floors: floor capped by 12 floors", 0, 9, 63, UnitPack(26, 5, {40, 24}), 4, 4, 0, 12, 12, true},
            {"floors: extended format takes the count only", 1, 9, 63, UnitPack(26, 5, {10, 24}), 4, 4, 0, 12, 1, true},
        };
        for (const Case& c : cases) {
            Network net;
            CPocketaDev& dev = net.Lift();
            dev.m_Unit.format = c.format;
            dev.m_Unit.car.floorCount = c.floorCount;
            dev.m_Unit.car.topFloor = c.topFloor;
            CLiftDecoder decoder(net.model, dev);
            const LiftDisplayUpdate update = decoder.ApplyPack(Received(c.pack));
            const QByteArray name(c.name);
            QVERIFY2(static_cast<int>(dev.m_Unit.car.door) == c.door, name);
            QVERIFY2(static_cast<int>(dev.m_Unit.car.motion) == c.motion, name);
            QVERIFY2(dev.m_Unit.car.load == c.load, name);
            QVERIFY2(dev.m_Unit.car.floorCount == c.floors, name);
            QVERIFY2(dev.m_Unit.car.currentFloor == c.floor, name);
            QVERIFY2(update.picture == c.picture, name);
        }
    }

    void extendedMainStateTakesKindFormatAndAlarms()
    {
        Network net;
        CPocketaDev& dev = net.Lift();
        CParDev& par = net.Par();
        CLiftDecoder decoder(net.model, dev);
        LiftDisplayUpdate u = decoder.ApplyPack(Received(ExtendedMainState(true, false, 0, 2, 5, 12, 7)));
        QVERIFY(u.floorText);
        QVERIFY(u.kindText); // the kind it names is shown
        QCOMPARE(decoder.ShownKind(), 12);
        QCOMPARE(dev.m_Unit.format, 1);
        QCOMPARE(dev.m_Type, 12);
        QCOMPARE(dev.m_SubType, 7);
        QCOMPARE(dev.m_Unit.car.mode, 5);
        QCOMPARE(dev.m_Unit.mainState.count, 12);
        // A smaller size class later keeps the format.
        decoder.ApplyPack(Received(MainStatePack({0x01, 0, 0, 0})));
        QCOMPARE(dev.m_Unit.format, 1);
        QCOMPARE(dev.m_Unit.mainState.count, 4);

        // Block bit 0 clear: the first alarm field, the unit no longer quiet, one repaint.
        u = decoder.ApplyPack(Received(ExtendedMainState(false, false, 0, 2, 5, 12, 7)));
        QVERIFY(dev.m_Unit.car.noVoltage);
        QVERIFY(!par.IsQuiet());
        QVERIFY(u.picture);
        QVERIFY(!decoder.ApplyPack(Received(ExtendedMainState(false, false, 0, 2, 5, 12, 7))).picture);
        // State bit 6: the second alarm field.
        decoder.ApplyPack(Received(ExtendedMainState(true, false, 0, 2, 5, 12, 7)));
        QVERIFY(par.IsQuiet());
        std::vector<int> data(14, 0);
        data[0] = 0x01;
        data[5] = 0x01; // pack byte 13 bit 0
        data[6] = 2;
        data[7] = 5;
        data[8] = 12;
        data[9] = 7;
        u = decoder.ApplyPack(Received(MainStatePack(data)));
        QVERIFY(dev.m_Unit.car.stationFlag);
        QVERIFY(u.picture);
        // A refused main state (last byte with 0x20) is not taken.
        data[13] = 0x20;
        data[6] = 9;
        decoder.ApplyPack(Received(MainStatePack(data)));
        QCOMPARE(dev.m_Unit.car.currentFloor, 2);
    }

    void ownStatesListAndRepaintByTheirFlags()
    {
        Network net;
        CPocketaDev& dev = net.Lift();
        dev.m_Type = 11;
        dev.m_Unit.format = 1; // quiet by its alarm fields, not by its flags
        CLiftDecoder decoder(net.model, dev);
        LiftDisplayUpdate u = decoder.ApplyPack(Received(StatePack({2})));
        QVERIFY(u.list); // the first state
        QVERIFY(!dev.m_Unit.identPending);
        u = decoder.ApplyPack(Received(StatePack({2, 12})));
        QVERIFY(u.list);
        QVERIFY(!u.picture);
        u = decoder.ApplyPack(Received(StatePack({2, 12, 10})));
        QVERIFY(u.picture); // the call
        u = decoder.ApplyPack(Received(StatePack({2, 12, 10})));
        QVERIFY(!u.list);
        QVERIFY(!u.picture);

        // A report 26/3 of the own unit is taken once, here; the other unit on the slot goes
        // through the model as usual.
        CPocketaDev& other = *net.model.FindDevice(5, 3, 2, 9);
        u = decoder.ApplyPack(Received(UnitPack(26, 3, {0x01, 0, 0, 0, 0, 0})));
        QVERIFY(u.list);
        QVERIFY(!decoder.ApplyPack(Received(StatePack({4}, 0, 3, 2, 9))).list);
        QVERIFY(dev.Current().Test(0));
        QVERIFY(!dev.Current().Test(10));
        QVERIFY(other.Current().Test(4));
        QCOMPARE(dev.m_Unit.stationRetries, 2); // flag 0 came on: the key number asked

        // A zero answer asks once more; an answer with key 5 ends the retries, so a later zero
        // answer asks nothing.
        net.model.Take();
        decoder.ApplyPack(Received(UnitPack(26, 6, {0, 0, 0, 0})));
        QCOMPARE(dev.m_Unit.stationRetries, 1);
        QCOMPARE(static_cast<int>(net.model.Take().size()), 1);
        decoder.ApplyPack(Received(UnitPack(26, 6, {5, 0, 0, 0})));
        QCOMPARE(dev.m_Unit.station.code, 5);
        QCOMPARE(dev.m_Unit.stationRetries, 0);
        decoder.ApplyPack(Received(UnitPack(26, 6, {0, 0, 0, 0})));
        QVERIFY(net.model.Take().empty());
    }

    void mainStateWakesAPollThreadThatAsksByItself()
    {
        for (bool periodic : {false, true}) {
            Network net;
            CParDev& par = net.Par();
            par.m_Subscribed = periodic;
            par.SetWaits(60000, 60000);
            par.StartAskThread();
            QTRY_COMPARE(par.m_PollCount.load(), 1); // the first round sent, then its 60 s wait
            CLiftDecoder decoder(net.model, net.Lift());
            const CPack pack = Received(ExtendedMainState(true, false, 0, 2));
            if (periodic) {
                // A unit that reports by itself is not asked again: nothing wakes the 60 s wait.
                const int wakes = par.WakesAsked();
                decoder.ApplyPack(pack);
                QCOMPARE(par.WakesAsked(), wakes);
                QCOMPARE(par.m_PollCount.load(), 1);
            } else {
                // A wake that comes while the round is still being sent is dropped: the next
                // main state wakes the wait.
                QTRY_VERIFY_WITH_TIMEOUT((decoder.ApplyPack(pack), par.m_PollCount.load() >= 2), 2000);
            }
            par.StopAskThread();
        }
    }

    void probeAnswerRelabelsTheKind()
    {
        Network net;
        net.Lift().m_Type = 4;
        CLiftDecoder decoder(net.model, net.Lift());
        QVERIFY(!decoder.ApplyPack(Received(UnitPack(26, 0, {4, 0, 0, 0, 0, 0}))).kindText);
        const LiftDisplayUpdate u = decoder.ApplyPack(Received(UnitPack(26, 0, {11, 0x08, 0, 4, 0, 0})));
        QVERIFY(u.kindText);
        QVERIFY(u.list);
        QCOMPARE(decoder.ShownKind(), 11);
        QCOMPARE(net.Lift().m_SubType, 4);
    }
};

QTEST_MAIN(LiftViewsTest)
#include "lift_views_test.moc"
