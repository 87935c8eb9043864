// The monitor on the bundled demo scenario, the real engine behind the windows: the demo's
// frames take the road of received frames (inbound queue, dispatcher, the lift's state
// thread), and the window is photographed at several moments into the build folder.

#include <QDir>
#include <QListWidget>
#include <QPainter>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

#include "core/app/scripted_message_boxes.h"
#include "movix/model/scenario.h"
#include "movix/ui/lift_dialog.h"
#include "movix/ui/movix_app.h"
#include "platform/qt/testsupport/posted_marker.h"

namespace {

std::vector<std::string> DemoLines()
{
    std::ifstream in(ZORV_MOVIX_SCENARIOS "/demo.scn");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<QImage> g_Moments; // the frame's pictures, side by side in one more picture at the end

void Save(QWidget& widget, const char* name)
{
    QDir().mkpath(QStringLiteral(ZORV_SCREENSHOT_DIR));
    const QImage image = widget.grab().toImage();
    QVERIFY(image.save(QStringLiteral(ZORV_SCREENSHOT_DIR "/") + QLatin1String(name), "PNG"));
    if (widget.inherits("CMainFrame")) {
        g_Moments.push_back(image);
    }
}

void SaveMoments()
{
    if (g_Moments.empty()) {
        return;
    }
    const int gap = 8;
    const int width = static_cast<int>(g_Moments.size()) * (g_Moments.front().width() + gap) - gap;
    QImage strip(width, g_Moments.front().height(), QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter p(&strip);
    int x = 0;
    for (const QImage& moment : g_Moments) {
        p.drawImage(x, 0, moment);
        x += moment.width() + gap;
    }
    p.end();
    strip.save(QStringLiteral(ZORV_SCREENSHOT_DIR "/movix_demo_moments.png"), "PNG");
}

} // namespace

class MovixDemoTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_Runtime; // the hand-off record of this run alone
    CScriptedMessageBoxes m_Boxes;
    std::unique_ptr<CMovixApp> m_App;
    std::vector<std::string> m_Lines;
    std::size_t m_Next = 0;

    // Feeds the demo's lines up to and including the one that contains `marker`.
    void FeedThrough(const std::string& marker)
    {
        for (; m_Next < m_Lines.size(); ++m_Next) {
            if (auto step = ParseScenarioLine(m_Lines[m_Next])) {
                QVERIFY(m_App->Engine().Lifts().Inbound().Push(step->frame));
            }
            if (m_Lines[m_Next].find(marker) != std::string::npos) {
                ++m_Next;
                return;
            }
        }
        QFAIL(("no demo line holds " + marker).c_str());
    }
    LiftLook Lift() const { return m_App->Board().Look(0); }
    QColor ShaftColour()
    {
        const ShaftMetrics& m = m_App->Assets().metrics;
        const LiftLook lift = Lift();
        const look::Column c = look::ColumnOf(m, 0, lift);
        return m_App->Frame()->grab().toImage().pixelColor(c.right - 5, look::RowTop(m, c, lift, 9) + 5);
    }

private slots:
    void initTestCase()
    {
        m_Lines = DemoLines();
        QVERIFY(m_Lines.size() > 20);
        MovixOptions options;
        options.boxes = &m_Boxes;
        options.replay = false;
        options.handOffFolder = m_Runtime.path().toStdString();
        m_App = std::make_unique<CMovixApp>(options);
        const std::vector<std::string> args = {"Movix",    "-n1",       "-u5", "-s3", "-a1", "-x", "-lДом 7, подъезд 2",
                                               "-iЛифт 1", "-edemo.scn"};
        QCOMPARE(m_App->Start(args), std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(m_App->Frame()));
        QVERIFY(m_App->Frame()->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(m_App->Frame()->windowFlags() & Qt::FramelessWindowHint);
    }

    void cleanupTestCase()
    {
        SaveMoments();
        m_App->Frame()->close();
        m_App.reset();
        QCOMPARE(m_Boxes.Count(), std::size_t(0));
    }

    void identifiedAndFitted()
    {
        FeedThrough("1:5:3:1:5 02 12");
        QTRY_COMPARE(Lift().floors, 9);
        // One column: the frame narrows to 120 pixels, its right edge kept.
        QTRY_COMPARE(m_App->Frame()->width(), 120);
    }

    void moving()
    {
        FeedThrough("02 00 03 00 0B 04 00 00 00 01 00 00 10");
        QTRY_COMPARE(Lift().current, 3);
        const LiftLook lift = Lift();
        QCOMPARE(lift.movement, bus::Motion::MovingUp);
        QCOMPARE(look::CarIconId(lift), 5145);
        QVERIFY(look::HasCall(lift, 6));  // landing call at floor 7
        QVERIFY(look::HasOrder(lift, 4)); // car order for floor 5
        QCOMPARE(ShaftColour(), QColor(0, 128, 128));
        Save(*m_App->Frame(), "movix_demo_moving.png");
    }

    void doorsOpen()
    {
        FeedThrough("01 00 00 00 11 00 05");
        QTRY_COMPARE(Lift().load, 2);
        QCOMPARE(Lift().door, bus::Door::Open);
        QCOMPARE(look::CarIconId(Lift()), 5160);
        Save(*m_App->Frame(), "movix_demo_doors_open.png");
    }

    void stationMessageTurnsOrangeAndTheDialogListsIt()
    {
        FeedThrough("00 01 07 00 0B 04 00 04");
        QTRY_VERIFY(!Lift().normal);
        QCOMPARE(ShaftColour(), QColor(255, 128, 0));
        Save(*m_App->Frame(), "movix_demo_alarm.png");

        CDispLift dialog(m_App->Board(), Lift().id, m_App->Frame());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("states"));
        QCOMPARE(list->count(), 1);
        QVERIFY2(list->item(0)->text().contains(QStringLiteral("EFO")), qPrintable(list->item(0)->text()));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Дом 7, подъезд 2 - Лифт 1 (1:5:3:1)"));
        Save(dialog, "movix_demo_dialog.png");
        dialog.reject();
    }

    void noVoltage()
    {
        FeedThrough("3000 1:5:3:1:10 00 00");
        QTRY_COMPARE(Lift().noVoltage, 1);
        QCOMPARE(look::CarIconId(Lift()), 5134);
        QCOMPARE(ShaftColour(), QColor(255, 128, 0));
        Save(*m_App->Frame(), "movix_demo_no_voltage.png");
    }

    void dispatcherCall()
    {
        FeedThrough("1:5:3:1:1 00 10 00 00");
        QTRY_VERIFY(Lift().flags.test(kFlagDispatcherCall));
        QCOMPARE(look::ModeTileIndex(Lift()), look::kBellTile);
        QCOMPARE(ShaftColour(), QColor(0, 128, 128)); // format 2 ignores state-record alarms
        Save(*m_App->Frame(), "movix_demo_dispatcher_call.png");
    }

    void dispatcherCallOpensTheVoiceLinkAndTheSlotsNoticeStopsTheStrip()
    {
        // A link that takes every request (the demo has no server).
        std::vector<std::string> asked;
        GgsLink link;
        link.connect = [&asked](const LiftSettings& lift, GgsMode mode) {
            asked.push_back("on " + std::to_string(lift.address) + (mode == GgsMode::Car ? " car" : " room"));
            return GgsRequest::Sent;
        };
        link.disconnect = [&asked](const LiftSettings& lift) {
            asked.push_back("off " + std::to_string(lift.address));
            return GgsRequest::Sent;
        };
        m_App->Board().SetGgsLink(link);
        CLift* lift = m_App->Engine().Lifts().FindById(Lift().id);
        QVERIFY(lift != nullptr);

        bool stripAfterOtherSlot = false;
        bool stripAfterOwnSlot = true;
        bool heldWhileOn = false;
        QTimer::singleShot(0, this, [&] {
            CDispLift* dialog = m_App->OpenDialog();
            QVERIFY(dialog != nullptr);
            QTRY_VERIFY(dialog->LinkOn()); // the dispatcher call switched it on
            heldWhileOn = lift->IsHeld() && !lift->ThreadsRunning();
            Save(*dialog, "movix_demo_voice_link.png");
            CWindowSink sink(*m_App);
            sink.GgsUp(SlotKey{1, 5, 4}); // another slot
            const platform::qt::testing::PostedMarker marker(dialog);
            QTRY_VERIFY(marker.Reached());
            stripAfterOtherSlot = dialog->Strip().IsActive();
            sink.GgsUp(SlotKey{1, 5, 3});
            QTRY_VERIFY(!dialog->Strip().IsActive());
            stripAfterOwnSlot = dialog->Strip().IsActive();
            dialog->reject(); // refused while the link is on
            QVERIFY(dialog->LinkOn());
            dialog->OnGgsOff();
            dialog->reject();
        });
        m_App->OpenLiftDialog(Lift().id, m_App->Frame());
        QCOMPARE(m_App->OpenDialog(), nullptr);
        QCOMPARE(asked, (std::vector<std::string>{"on 1 car", "off 1"}));
        QVERIFY(heldWhileOn);
        QVERIFY(stripAfterOtherSlot);
        QVERIFY(!stripAfterOwnSlot);
        QTRY_VERIFY(lift->ThreadsRunning());
        QVERIFY(!lift->IsHeld());
    }
};

int main(int argc, char** argv)
{
    // The frame keeps its placement in the settings: a folder of this run's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    MovixDemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "movix_demo_test.moc"
