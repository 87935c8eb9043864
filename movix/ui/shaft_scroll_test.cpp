// The main frame with more lifts than the screen holds: the frame takes the screen's width,
// the view scrolls, and the scroll bar's end shows a lift in alarm out of sight on its side.

#include <QDir>
#include <QScreen>
#include <QWheelEvent>
#include <QtTest>

#include "movix/model/movix_strings.h"
#include "movix/ui/testsupport/fake_lift_board.h"
#include "movix/ui/main_frame.h"

namespace {

void Save(QWidget& widget, const char* name)
{
    QDir().mkpath(QStringLiteral(ZORV_SCREENSHOT_DIR));
    QVERIFY(widget.grab().save(QStringLiteral(ZORV_SCREENSHOT_DIR "/") + QLatin1String(name), "PNG"));
}

bool IsAlarmColour(QColor c)
{
    // The translucent alarm colour over any bar: clearly red-orange.
    return c.red() > 200 && c.green() > 90 && c.green() < 190 && c.blue() < 110;
}

// More lifts than even the smallest size fits on the screen, the last one in alarm.
int AddMoreLiftsThanTheScreenHolds(CFakeLiftBoard& board)
{
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    const int lifts = screenWidth / 80 + 4; // 80 pixels a column at the smallest size
    for (int i = 0; i < lifts; ++i) {
        LiftLook look;
        look.floors = 6;
        look.name = "Лифт " + std::to_string(i + 1);
        look.site = "Дом 7";
        board.Add(look);
    }
    board.lifts.back().normal = false;
    return lifts;
}

// The frame 200 pixels wide at the screen's right edge, fitted to the lifts: the view scrolls.
bool ShowScrolling(CMainFrame& frame, ShaftAssets& assets, int lifts)
{
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    frame.setGeometry(screenWidth - 200, 0, 200, 500);
    frame.show();
    if (!QTest::qWaitForWindowExposed(&frame)) {
        return false;
    }
    if (!QTest::qWaitFor([&] { return assets.metrics.viewReady; })) {
        return false;
    }
    frame.FitToLifts();
    return QTest::qWaitFor([&] { return frame.View().width() >= ContentWidth(assets.metrics, lifts); });
}

// Those lifts at the smallest size in a frame that scrolls.
struct ScrollRig {
    CFakeLiftBoard board;
    ShaftAssets assets;
    int lifts = Prepare();
    CMainFrame frame{board, assets, QStringLiteral("MovixScrollTest")};

    int Prepare()
    {
        assets.SetSizeMode(0);
        return AddMoreLiftsThanTheScreenHolds(board);
    }
    bool Show() { return ShowScrolling(frame, assets, lifts); }
};

} // namespace

class ShaftScrollTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { movix::RegisterMovixStrings(); }

    void columnsBeyondTheScreenScrollAndAnAlarmMarksItsSide()
    {
        ScrollRig rig;
        QVERIFY(rig.Show());
        auto& [board, assets, lifts, frame] = rig;

        QCOMPARE(assets.metrics.sizeMode, 2);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.contains(frame.geometry()));
        // Even the smallest size does not fit: the frame stays as wide as it was.
        QCOMPARE(frame.geometry().width(), 200);
        movix::ui::AlarmScrollBar& bar = frame.Scroll().Bar();
        QTRY_VERIFY(bar.isVisible());
        QVERIFY(bar.maximum() > 0);

        // At the start the lift in alarm is beyond the right end.
        QCOMPARE(bar.Alarms(), (look::SideAlarms{false, true}));
        Save(frame, "movix_scroll_alarm_right.png");
        const QImage start = bar.grab().toImage();
        QVERIFY(IsAlarmColour(start.pixelColor(bar.EndRect(true).center())));
        QVERIFY(!IsAlarmColour(start.pixelColor(bar.EndRect(false).center())));

        // Scrolled to the end it is in sight; the first lift turns to alarm out of sight left.
        bar.setValue(bar.maximum());
        QCOMPARE(bar.Alarms(), (look::SideAlarms{false, false}));
        board.lifts.front().normal = false;
        frame.View().Requests().AskRepaint(false);
        frame.View().FlushRequests();
        QCOMPARE(bar.Alarms(), (look::SideAlarms{true, false}));
        Save(frame, "movix_scroll_alarm_left.png");
        const QImage end = bar.grab().toImage();
        QVERIFY(IsAlarmColour(end.pixelColor(bar.EndRect(false).center())));
        QVERIFY(!IsAlarmColour(end.pixelColor(bar.EndRect(true).center())));

        // The last column is drawn and reachable: its shaft is in the view's visible part.
        const LiftLook last = board.Look(lifts - 1);
        const QRect shaft = look::ShaftRect(assets.metrics, look::ColumnOf(assets.metrics, 0, last), last);
        const QRect visible = frame.View().visibleRegion().boundingRect();
        QVERIFY(visible.contains(shaft.center()));

        // The wheel over the shafts scrolls them, back and forth, and so does Shift+wheel. The
        // view leaves the wheel to the area around it (a wheel from the window system goes
        // there next; one sent here does not travel on, so it is sent where it arrives then).
        QWidget* viewport = frame.Scroll().viewport();
        const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
            const QPoint at(30, 100);
            QWheelEvent onView(at, frame.View().mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                               Qt::NoScrollPhase, false);
            QApplication::sendEvent(&frame.View(), &onView);
            QVERIFY(!onView.isAccepted());
            QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        };
        for (const Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            bar.setValue(bar.maximum());
            wheel(120, modifiers);
            QVERIFY(bar.value() < bar.maximum());
            const int moved = bar.value();
            wheel(-120, modifiers);
            QVERIFY(bar.value() > moved);
        }
    }

    // A car that moves in a column in sight is painted again wherever the view is scrolled;
    // one out of sight costs no paint (its column is painted whole when it scrolls in).
    void aMovedCarIsPaintedWhereItsColumnIsInSight()
    {
        ScrollRig rig;
        QVERIFY(rig.Show());
        auto& [board, assets, lifts, frame] = rig;
        CMovixView& view = frame.View();
        movix::ui::AlarmScrollBar& bar = frame.Scroll().Bar();
        QTRY_VERIFY(bar.isVisible());

        struct Row {
            const char* name;
            bool toTheEnd;
            int column;
            bool painted;
        };
        for (const Row& row : {Row{"first column, view at the start", false, 0, true},
                               Row{"last column, view at the start", false, lifts - 1, false},
                               Row{"first column, view at the end", true, 0, false},
                               Row{"last column, view at the end", true, lifts - 1, true}}) {
            bar.setValue(row.toTheEnd ? bar.maximum() : 0);
            // Whatever the scroll exposed is painted first.
            for (int before = -1; before != view.PaintCount();) {
                before = view.PaintCount();
                QTest::qWait(2 * kRepaintIntervalMs);
            }
            const int painted = view.PaintCount();
            LiftLook& lift = board.lifts[static_cast<std::size_t>(row.column)];
            lift.current = lift.current % lift.floors + 1;
            view.Requests().Ask(lift.id, CViewRequests::Car);
            view.FlushRequests();
            QTest::qWait(2 * kRepaintIntervalMs);
            QVERIFY2((view.PaintCount() > painted) == row.painted, row.name);
        }
    }
};

QTEST_MAIN(ShaftScrollTest)
#include "shaft_scroll_test.moc"
