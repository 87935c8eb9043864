// The frame's stored placement and how it fits itself to the lifts.

#include <QtTest>

#include "movix/ui/frame_fit.h"

namespace {

FitInput Fitting(int lifts, FrameRect frame, int screenWidth = 1280, int screenHeight = 1024)
{
    FitInput in;
    in.lifts = lifts;
    in.rows = 9;
    in.metrics = MetricsForSizeMode(0, {});
    in.metrics.viewReady = true;
    in.metrics.W = frame.Width();
    in.metrics.H = frame.Height();
    in.frame = frame;
    in.screenWidth = screenWidth;
    in.screenHeight = screenHeight;
    return in;
}

} // namespace

class FrameFitTest : public QObject {
    Q_OBJECT

private slots:
    void storedPlacement()
    {
        const auto place = ParseWindowPos("600,250,10,20");
        QVERIFY(place.has_value());
        QCOMPARE(place->Height(), 600);
        QCOMPARE(place->Width(), 250);
        QCOMPARE(place->top, 10);
        QCOMPARE(place->left, 20);
        QCOMPARE(FormatWindowPos(*place), std::string("600,250,10,20"));
        QVERIFY(!ParseWindowPos("600,250,10").has_value());
        QVERIFY(!ParseWindowPos("").has_value());
        QVERIFY(!ParseWindowPos("a,b,c,d").has_value());
        QCOMPARE(DefaultFramePlacement(1280, 1024), (FrameRect{1080, 0, 1280, 1024}));
    }

    void firstLiftNarrowsTheDefaultColumn()
    {
        const FitPlan plan = PlanFit(Fitting(1, DefaultFramePlacement(1280, 1024)));
        QVERIFY(plan.changed);
        QCOMPARE(plan.frame, (FrameRect{1160, 0, 1280, 1024})); // Wn = 120, right edge kept
    }

    void nothingBeforeTheFirstPaint()
    {
        FitInput in = Fitting(3, FrameRect{1080, 0, 1280, 1024});
        in.metrics.viewReady = false;
        in.metrics.W = 0;
        in.metrics.H = 0;
        const FitPlan plan = PlanFit(in);
        QVERIFY(!plan.changed);
        QCOMPARE(plan.frame, in.frame);
    }

    void addingALiftGrowsRightWhenThereIsRoom()
    {
        // Two lifts fit (Wn 220); a third needs 320.
        FitPlan plan = PlanFit(Fitting(3, FrameRect{100, 0, 320, 600}));
        QCOMPARE(plan.frame, (FrameRect{100, 0, 420, 600}));
        // At the right edge the left edge moves out instead.
        plan = PlanFit(Fitting(3, FrameRect{1060, 0, 1280, 600}));
        QCOMPARE(plan.frame, (FrameRect{960, 0, 1280, 600}));
        // Room on neither side: the left edge goes to 0.
        plan = PlanFit(Fitting(3, FrameRect{50, 0, 270, 600}, 350, 1024));
        QCOMPARE(plan.frame.left, 0);
    }

    void minimumWidthCounts()
    {
        // One lift needs 120 but the frame may not be narrower than 112: nothing moves at 120.
        FitPlan plan = PlanFit(Fitting(1, FrameRect{1160, 0, 1280, 600}));
        QVERIFY(!plan.changed);
        FitInput in = Fitting(1, FrameRect{1100, 0, 1280, 600});
        in.minimumWidth = 200;
        plan = PlanFit(in);
        QCOMPARE(plan.frame.Width(), 200);
    }

    void removingALiftKeepsTheRightEdge()
    {
        const FitPlan plan = PlanFit(Fitting(2, FrameRect{900, 0, 1220, 600}));
        QCOMPARE(plan.frame, (FrameRect{1000, 0, 1220, 600}));
    }

    void tooManyLiftsFallBackToSmallerSizes()
    {
        // 13 lifts of 100 pixels do not fit 1280, of 92 (mode 1) they do.
        FitPlan plan = PlanFit(Fitting(13, FrameRect{1160, 0, 1280, 1024}));
        QCOMPARE(plan.sizeMode, 1);
        QCOMPARE(plan.frame, (FrameRect{1280 - (13 * 92 + 20), 0, 1280, 1024}));
        // 14 lifts need mode 2 (80); the frame grows by what mode 2 needs.
        plan = PlanFit(Fitting(14, FrameRect{1160, 0, 1280, 1024}));
        QCOMPARE(plan.sizeMode, 2);
        QCOMPARE(plan.frame, (FrameRect{1280 - (14 * 80 + 20), 0, 1280, 1024}));
        // 30 lifts do not fit even at mode 2: the size mode drops and is repainted, the frame
        // stays where it was and the view scrolls.
        plan = PlanFit(Fitting(30, FrameRect{1160, 0, 1280, 1024}));
        QCOMPARE(plan.sizeMode, 2);
        QVERIFY(plan.changed);
        QCOMPARE(plan.frame, (FrameRect{1160, 0, 1280, 1024}));
        // Already at mode 2 with 15 lifts (1220 pixels): a 16th (1300) does not fit, and the
        // frame is neither widened nor moved.
        FitInput in = Fitting(16, FrameRect{40, 0, 1260, 1024});
        in.metrics = MetricsForSizeMode(2, in.metrics);
        plan = PlanFit(in);
        QCOMPARE(plan.sizeMode, 2);
        QCOMPARE(plan.frame, (FrameRect{40, 0, 1260, 1024}));
    }

    void theFrameStaysInsideTheWorkArea()
    {
        const struct {
            const char* name;
            int lifts;
            FrameRect frame;
            FrameRect expected;
        } rows[] = {
            // A panel of 30 pixels at the top and 40 at the right: the frame grows into the rest.
            {"more lifts than the screen holds", 30, FrameRect{1100, 30, 1240, 1024}, FrameRect{1100, 30, 1240, 1024}},
            {"grown to the left, moved off the panel", 4, FrameRect{1100, 0, 1240, 600}, FrameRect{820, 30, 1240, 630}},
            {"grown right under the panel, moved back", 4, FrameRect{850, 100, 1070, 600},
             FrameRect{820, 100, 1240, 600}},
        };
        for (const auto& row : rows) {
            FitInput in = Fitting(row.lifts, row.frame);
            in.workArea = FrameRect{0, 30, 1240, 1024};
            const FitPlan plan = PlanFit(in);
            QVERIFY2(plan.changed, row.name);
            QVERIFY2(plan.frame == row.expected,
                     qPrintable(QStringLiteral("%1: %2,%3,%4,%5")
                                    .arg(QLatin1String(row.name))
                                    .arg(plan.frame.left)
                                    .arg(plan.frame.top)
                                    .arg(plan.frame.right)
                                    .arg(plan.frame.bottom)));
        }
    }

    void tallShaftsFallBackAndTheHeightNeverShrinks()
    {
        // 40 rows need 1448 pixels in mode 0 and 1112 in mode 1; mode 2 needs 616, and the
        // frame grows by what mode 2 needs.
        FitInput in = Fitting(1, FrameRect{1160, 0, 1280, 500});
        in.rows = 40;
        FitPlan plan = PlanFit(in);
        QCOMPARE(plan.sizeMode, 2);
        QCOMPARE(plan.frame.bottom, 616);
        in.rows = 20;
        plan = PlanFit(in);
        QCOMPARE(plan.sizeMode, 0);
        QCOMPARE(plan.frame.Height(), 20 * 34 + 48 + 40);
        in.rows = 2; // needs less: the height stays
        in.frame = FrameRect{1160, 0, 1280, 900};
        in.metrics.H = 900;
        plan = PlanFit(in);
        QCOMPARE(plan.frame.Height(), 900);
    }
};

QTEST_MAIN(FrameFitTest)
#include "frame_fit_test.moc"
