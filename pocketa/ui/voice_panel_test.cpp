// The lift dialog's voice buttons through a link's life, with short timers.

#include "pocketa/ui/voice_panel.h"

#include <QDir>
#include <QTest>

using namespace pocketa::ui;

namespace {

struct FakeLink {
    QList<QPair<int, int>> requests;
    int stops = 0;
    int mode = 80;
    QList<int> setModes;
    VoiceLinkControl Control()
    {
        return {[this](int target, int code) {
                    requests.append({target, code});
                },
                [this] { ++stops; },
                [this](int m) {
                    mode = m;
                    setModes << m;
                },
                [this](int m) { mode = m; }, [this] { return mode; }};
    }
};

} // namespace

class VoicePanelTest : public QObject {
    Q_OBJECT
private slots:
    void grantedLinkRunsAndEndsByTheButton()
    {
        FakeLink link;
        link.mode = 95; // left at talk by an earlier link
        CVoicePanel panel(link.Control(), nullptr, 5000, 3000);
        panel.resize(240, 90);
        panel.show();
        QVERIFY(!panel.TalkButton()->isEnabled());
        QTest::mouseClick(panel.CabinButton(), Qt::LeftButton);
        QCOMPARE(link.requests, (QList<QPair<int, int>>{{1, 1}}));
        QVERIFY(panel.Waiting());
        panel.OnVoiceStarted();
        QVERIFY(panel.LinkUp());
        QVERIFY(!panel.Waiting());
        QCOMPARE(link.mode, 80); // listen at the start
        QVERIFY(link.setModes.isEmpty());
        QCOMPARE(panel.CabinButton()->text(), QString("Выключить ГГС"));
        QCOMPARE(panel.MachineRoomButton()->text(), QString("Выключить ГГС"));
        QCOMPARE(panel.TalkButton()->text(), QString("Слушайте"));
        QVERIFY(panel.TalkButton()->styleSheet().contains("#ff0000")); // red while listening
        QTest::mouseClick(panel.TalkButton(), Qt::LeftButton);
        QCOMPARE(link.setModes, QList<int>{95});
        QCOMPARE(panel.TalkButton()->text(), QString("Говорите"));
        QVERIFY(panel.TalkButton()->styleSheet().contains("#00ff00")); // green while talking
        QDir().mkpath(ZORV_SCREENSHOT_DIR);
        QVERIFY(panel.grab().save(ZORV_SCREENSHOT_DIR "/voice-panel-talk.png"));
        QTest::mouseClick(panel.TalkButton(), Qt::LeftButton);
        QCOMPARE(link.setModes, (QList<int>{95, 80}));
        QCOMPARE(panel.TalkButton()->text(), QString("Слушайте"));
        // The machine-room button ends the link too.
        QTest::mouseClick(panel.MachineRoomButton(), Qt::LeftButton);
        QVERIFY(!panel.LinkUp());
        QCOMPARE(link.stops, 1);
        QCOMPARE(link.requests.last(), (QPair<int, int>{0, 2}));
        QCOMPARE(panel.CabinButton()->text(), QString("Включить ГГС с кабиной"));
        QCOMPARE(panel.MachineRoomButton()->text(), QString("Включить ГГС с МП"));
        QVERIFY(!panel.TalkButton()->isEnabled());
    }

    void captionsComeFromTheStringTable()
    {
        FakeLink link;
        VoiceLinkControl control = link.Control();
        control.text = [](int id) { return "S" + std::to_string(id); };
        CVoicePanel panel(control, nullptr, 5000, 3000);
        QCOMPARE(panel.CabinButton()->text(), QString("S32782"));
        QCOMPARE(panel.MachineRoomButton()->text(), QString("S32783"));
        QCOMPARE(panel.TalkButton()->text(), QString("S32780"));
        panel.ToggleVoiceLink(1);
        panel.OnVoiceStarted();
        QCOMPARE(panel.CabinButton()->text(), QString("S32781"));
        panel.OnTalkListen();
        QCOMPARE(panel.TalkButton()->text(), QString("S32784"));
    }
    void talkTimeEndsTheLinkAfterSixtyTicks()
    {
        FakeLink link;
        CVoicePanel panel(link.Control(), nullptr, 5000, 5);
        for (int round = 0; round < 2; ++round) {
            panel.ToggleVoiceLink(0);
            QCOMPARE(link.requests.last(), (QPair<int, int>{0, 1}));
            panel.OnVoiceStarted();
            QCOMPARE(panel.TalkBar()->value(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(panel.TalkTicks() >= 30, 2000);
            QVERIFY(panel.LinkUp());
            QTRY_VERIFY_WITH_TIMEOUT(!panel.LinkUp(), 2000);
            // Each link runs its full time: ticks and bar start from 0 again.
            QCOMPARE(panel.TalkTicks(), 0);
            QCOMPARE(panel.TalkBar()->value(), 0);
            QCOMPARE(link.stops, round + 1);
        }
    }

    void unansweredOrRefusedRequestsEndTheWait()
    {
        FakeLink link;
        CVoicePanel panel(link.Control(), nullptr, 30, 3000);
        panel.ToggleVoiceLink(1);
        QVERIFY(panel.Waiting());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.Waiting(), 1000);
        QVERIFY(!panel.LinkUp());
        panel.ToggleVoiceLink(1);
        panel.OnVoiceRefused();
        QVERIFY(!panel.Waiting());
        QCOMPARE(link.requests.size(), 2);
        QCOMPARE(link.stops, 0);
    }

    void aGrantNobodyWaitsForIsNotKept()
    {
        FakeLink link;
        CVoicePanel panel(link.Control());
        panel.OnVoiceStarted(); // late: after the time-out or without a request
        QVERIFY(!panel.LinkUp());
        QCOMPARE(link.stops, 1);
        // The server is told that the link is given up.
        QCOMPARE(link.requests, (QList<QPair<int, int>>{{0, 2}}));
        QVERIFY(!panel.TalkButton()->isEnabled());
        // A second grant while a link runs keeps the one link.
        panel.ToggleVoiceLink(1);
        panel.OnVoiceStarted();
        panel.OnVoiceStarted();
        QVERIFY(panel.LinkUp());
        QCOMPARE(link.stops, 1);
    }

    void serverEndAndDialogEndStopTheLink()
    {
        FakeLink link;
        {
            CVoicePanel panel(link.Control());
            panel.ToggleVoiceLink(1);
            panel.OnVoiceStarted();
            panel.OnVoiceEnded();
            QVERIFY(!panel.LinkUp());
            QCOMPARE(link.stops, 1);
            panel.ToggleVoiceLink(1);
            panel.OnVoiceStarted();
        }
        QCOMPARE(link.stops, 2);
        QCOMPARE(link.requests.last(), (QPair<int, int>{0, 2}));
    }
};

QTEST_MAIN(VoicePanelTest)
#include "voice_panel_test.moc"
