// The cached layer of a lift's column: it paints what the shaft and floor-mark painters
// paint, it is drawn again exactly when what it shows changes, and a view that repaints a
// moved car over it ends up as a whole paint of the new state would.

#include <QtTest>

#include "movix/ui/column_layers.h"
#include "movix/ui/testsupport/fake_lift_board.h"
#include "movix/ui/movix_view.h"

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 520;

ShaftPaint PaintFor(const ShaftAssets& assets, int maxBase)
{
    ShaftPaint paint;
    paint.metrics = assets.metrics;
    paint.metrics.W = kWidth;
    paint.metrics.H = kHeight;
    paint.maxBase = maxBase;
    paint.cars = &assets.cars;
    paint.modes = &assets.modes;
    paint.ground = assets.ground;
    paint.nameFont = ShaftNameFont(paint.dpiY);
    paint.labelFont = FloorLabelFont(paint.dpiY, assets.metrics.sizeMode);
    return paint;
}

LiftLook Lift(int floors, int current)
{
    LiftLook lift;
    lift.id = 7;
    lift.column = 1;
    lift.floors = floors;
    lift.current = current;
    lift.name = "Лифт 1";
    return lift;
}

// Text laid over the ground from a transparent layer may round its edge pixels one step apart.
constexpr int kRounding = 1;

// The largest difference of one colour channel between two pictures of one size.
int LargestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

} // namespace

Q_DECLARE_METATYPE(LiftLook)

class ColumnLayersTest : public QObject {
    Q_OBJECT

private slots:
    void layerPaintsWhatTheShaftAndMarkPaintersPaint_data()
    {
        QTest::addColumn<int>("sizeMode");
        QTest::addColumn<LiftLook>("lift");
        QTest::addColumn<int>("maxBase");

        QTest::newRow("normal shaft, size mode 0") << 0 << Lift(9, 3) << 0;
        LiftLook named = Lift(6, 1);
        named.name = "Лифт грузовой, подъезд 12 — длинное имя";
        named.floorNames = {"Подвал", "Вестибюль", "", "Третий этаж", "4", "Чердак"};
        QTest::newRow("long name and floor names, size mode 1") << 1 << named << 0;
        LiftLook alarm = Lift(16, 16);
        alarm.normal = false;
        alarm.floorBits = {0x05, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00};
        QTest::newRow("alarm with calls and orders, size mode 2") << 2 << alarm << 0;
        LiftLook permitted = Lift(12, 4);
        permitted.base = 2;
        permitted.permissions = true;
        permitted.callsUp = 0xFFFFFF0Fu;
        permitted.callsDown = 0x0000FFFFu;
        permitted.orders = 0xFFFFFFF0u;
        QTest::newRow("permissions and floor base 2 of 3") << 0 << permitted << 3;
        QTest::newRow("taller than the view") << 0 << Lift(20, 20) << 0;
    }

    void layerPaintsWhatTheShaftAndMarkPaintersPaint()
    {
        QFETCH(int, sizeMode);
        QFETCH(LiftLook, lift);
        QFETCH(int, maxBase);
        ShaftAssets assets;
        assets.SetSizeMode(sizeMode);
        const ShaftPaint paint = PaintFor(assets, maxBase);

        QImage direct(kWidth, kHeight, QImage::Format_RGB32);
        direct.fill(QColor(214, 212, 207));
        QImage layered = direct;
        {
            QPainter p(&direct);
            PaintShaft(p, paint, lift);
            PaintFloorMarks(p, paint, lift);
        }
        movix::ui::ColumnLayers layers;
        const movix::ui::ColumnLayers::Layer layer = layers.For(paint, lift);
        {
            QPainter p(&layered);
            p.drawPixmap(layer.origin, layer.pixmap);
        }
        QVERIFY(LargestDifference(direct, layered) <= kRounding);
    }

    void layerIsDrawnAgainOnlyWhenWhatItShowsChanges()
    {
        ShaftAssets assets;
        assets.SetSizeMode(0);
        ShaftPaint paint = PaintFor(assets, 0);
        movix::ui::ColumnLayers layers;
        LiftLook lift = Lift(9, 3);
        const QPoint origin = layers.For(paint, lift).origin;
        QCOMPARE(layers.DrawCount(), 1);

        // The car, its doors, the mode and the column do not touch the layer.
        lift.current = 4;
        lift.door = bus::Door::Opening;
        lift.movement = bus::Motion::MovingUp;
        lift.mode = 3;
        lift.column = 3;
        const QPoint moved = layers.For(paint, lift).origin;
        QCOMPARE(layers.DrawCount(), 1);
        QCOMPARE(moved, origin + QPoint(2 * paint.metrics.column, 0));

        const auto drawnAgain = [&](const char* what, auto change) {
            const int before = layers.DrawCount();
            change();
            layers.For(paint, lift);
            if (layers.DrawCount() != before + 1) {
                qWarning("not drawn again after: %s", what);
                return false;
            }
            return true;
        };
        QVERIFY(drawnAgain("a landing call", [&] { lift.floorBits[0] = 0x04; }));
        QVERIFY(drawnAgain("the alarm colour", [&] { lift.normal = false; }));
        QVERIFY(drawnAgain("another name", [&] { lift.name = "Лифт 2"; }));
        QVERIFY(drawnAgain("a floor name", [&] { lift.floorNames = {"Подвал"}; }));
        QVERIFY(drawnAgain("a floor more", [&] { lift.floors = 10; }));
        QVERIFY(drawnAgain("a taller view", [&] { paint.metrics.H += 50; }));
        QVERIFY(drawnAgain("size mode 2", [&] {
            assets.SetSizeMode(2);
            paint = PaintFor(assets, 0);
        }));
        layers.For(paint, lift);
        QCOMPARE(layers.DrawCount(), 8);
    }

    void repaintedCarOverTheLayersMatchesAWholePaint()
    {
        CFakeLiftBoard board;
        for (int i = 0; i < 3; ++i) {
            LiftLook lift = Lift(8, 2 + i);
            lift.id = 0; // the board numbers them
            lift.name = "Лифт " + std::to_string(i + 1);
            lift.permissions = i == 1;
            board.Add(lift);
        }
        ShaftAssets assets;
        assets.SetSizeMode(0);
        CMovixView view(board, assets);
        view.resize(kWidth, kHeight);
        QImage shown(view.size(), QImage::Format_RGB32);
        view.render(&shown);

        // The middle car goes up three floors and opens its doors: only its two squares are repainted.
        LiftLook& lift = board.lifts[1];
        const QRect before = look::CarRect(assets.metrics, 0, lift, lift.current, lift.floors);
        lift.current += 3;
        lift.door = bus::Door::Open;
        const QRect after = look::CarRect(assets.metrics, 0, lift, lift.current, lift.floors);
        const int layersDrawn = view.LayerDrawCount();
        view.render(&shown, before.topLeft(), QRegion(before));
        view.render(&shown, after.topLeft(), QRegion(after));
        QCOMPARE(view.LayerDrawCount(), layersDrawn);

        QImage whole(view.size(), QImage::Format_RGB32);
        CMovixView fresh(board, assets);
        fresh.resize(kWidth, kHeight);
        fresh.render(&whole);
        QCOMPARE(LargestDifference(shown, whole), 0);
    }
};

QTEST_MAIN(ColumnLayersTest)
#include "column_layers_test.moc"
