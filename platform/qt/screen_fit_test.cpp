#include "platform/qt/screen_fit.h"

#include <QTest>

using platform::qt::HandheldClientSize;
using platform::qt::PlaceOnScreen;

class ScreenFitTest : public QObject {
    Q_OBJECT
private slots:
    void clientSizeTakesAHandheldsRoom_data()
    {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QSize>("client");
        QTest::newRow("portrait handheld under a title bar") << QSize(240, 300) << QSize(240, 300);
        QTest::newRow("landscape handheld") << QSize(320, 220) << QSize(320, 220);
        QTest::newRow("large portrait handheld") << QSize(480, 620) << QSize(480, 620);
        QTest::newRow("large landscape handheld") << QSize(640, 460) << QSize(640, 460);
        QTest::newRow("desktop keeps the drawn size") << QSize(1024, 740) << QSize(240, 320);
        QTest::newRow("tall desktop keeps the drawn size") << QSize(800, 1260) << QSize(240, 320);
    }
    void clientSizeTakesAHandheldsRoom()
    {
        QFETCH(QSize, room);
        QFETCH(QSize, client);
        QCOMPARE(HandheldClientSize(room, QSize(240, 320)), client);
    }

    void placeKeepsTheFrameOnTheScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("inside stays") << QRect(10, 20, 100, 100) << QPoint(10, 20);
        QTest::newRow("past the right edge") << QRect(200, 0, 100, 100) << QPoint(140, 0);
        QTest::newRow("past the bottom") << QRect(0, 300, 100, 100) << QPoint(0, 220);
        QTest::newRow("above and left") << QRect(-30, -10, 100, 100) << QPoint(0, 0);
        QTest::newRow("larger than the screen: top left") << QRect(50, 50, 300, 400) << QPoint(0, 0);
    }
    void placeKeepsTheFrameOnTheScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QPoint, place);
        QCOMPARE(PlaceOnScreen(frame, QRect(0, 0, 240, 320)), place);
    }
};

QTEST_GUILESS_MAIN(ScreenFitTest)
#include "screen_fit_test.moc"
