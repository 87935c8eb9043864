// The lift dialog with the real voice link on fake audio, a loopback socket in place of the
// server's voice port, and the gate between grants and the link.

#include "core/bus/pack.h"
#include "platform/gui_queue.h"
#include "pocketa/lift/driv_lift.h"
#include "pocketa/lift/lift_views.h"
#include "pocketa/lift/state_images.h"
#include "pocketa/model/testsupport/model_test_support.h"
#include "pocketa/voice/fake_audio.h"
#include "consoles/widgets/console_widgets.h"
#include "platform/qt/app_event.h"
#include "platform/udp_socket.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <atomic>

using namespace pocketa::lift;
using namespace pocketa::voice;
using namespace test;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
const VoiceUnit kUnit{5, 3, 2, 7};

struct Rig {
    Network net;
    platform::GuiQueue<CPack> queue;
    platform::UdpSocket server; // the server's voice port
    std::atomic<QObject*> target{nullptr};
    FakeAudioIn* mic = nullptr;
    GGS ggs;
    CVoiceGate gate{ggs};
    std::vector<VoiceCommand> requests;

    static AudioSystem Audio(FakeAudioIn*& mic)
    {
        auto in = std::make_unique<FakeAudioIn>();
        in->SetPaced(true, 20);
        mic = in.get();
        return AudioSystem{std::move(in), std::make_unique<FakeAudioOut>()};
    }

    Rig()
        : ggs(Audio(mic), VoiceHooks{nullptr, nullptr, [this](platform::AppEvent message) {
                                         if (QObject* t = target.load())
                                             QCoreApplication::postEvent(t, new CAppEvent(message));
                                     }})
    {
        server.Open();
        server.Bind(kLoopback, 0);
    }
    ~Rig()
    {
        target = nullptr;
        ggs.Stop();
    }
    LiftDialogContext Context(LiftTiming timing)
    {
        LiftDialogContext c;
        c.model = &net.model;
        c.queue = &queue;
        c.sendVoice = [this](const VoiceCommand& command) { requests.push_back(command); };
        c.voice = VoiceOf(ggs);
        c.gate = &gate;
        c.timing = timing;
        return c;
    }
    // The grant as the driver's receive thread takes it.
    bool Grant(const VoiceUnit& unit = kUnit)
    {
        return gate.StartVoice(kLoopback, server.LocalPort(), unit.subnet, unit.node, unit.slot, unit.address);
    }
};

// A main state of size class 1: block bit 0 set, the state byte (door open 0x01, loaded 0x10),
// the floor, kind 11 subtype 4.
CPack MainStateOf(int floor, int stateByte)
{
    std::vector<int> data(14, 0);
    data[0] = 0x01;
    data[4] = stateByte;
    data[6] = floor;
    data[8] = 11;
    data[9] = 4;
    CPack pack = UnitPack(26, 10, {});
    std::vector<std::uint8_t> bytes(pack.Bytes().begin(), pack.Bytes().end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    pack.Parse(bytes);
    return pack;
}

void Post(QObject* to, platform::AppEvent number) { QCoreApplication::postEvent(to, new CAppEvent(number)); }

bool IsRequest(const VoiceCommand& c, int target, int code)
{
    return c.subnet == 5 && c.node == 3 && c.slot == 2 && c.address == 7 && c.target == target && c.code == code;
}

} // namespace

class LiftDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadStateImageList(false); }

    void opensAsksAndDecodesItsUnit()
    {
        Rig rig;
        rig.net.Lift().m_Type = 11;
        rig.net.Lift().m_SubType = 4;
        CDrivLift dialog(rig.net.Lift(), rig.Context({}));
        dialog.show();
        QVERIFY(rig.net.Par().AskThreadRunning());
        QCOMPARE(dialog.KindText()->text(), QString::fromStdString(GetDeviceKindText(rig.net.Lift())));
        QVERIFY(!dialog.KindText()->text().isEmpty());
        QVERIFY(!dialog.VoicePanel()->TalkButton()->isEnabled());
        QCOMPARE(dialog.VoicePanel()->TalkBar()->maximum(), 60);
        // 57/1 went out first, before the poll thread's round.
        const std::vector<SentPack> sent = rig.net.model.Take();
        QVERIFY(!sent.empty());
        QCOMPARE(sent[0].pack.m_Command, 57);
        QCOMPARE(sent[0].pack.m_SubCommand, 1);
        QCOMPARE(sent[0].kind, 16);

        // Packs of the unit: a state with a call, a main state with floor 7, doors open.
        rig.queue.Push(Received(StatePack({10})));
        rig.queue.Push(Received(MainStateOf(7, 0x01)));
        Post(&dialog, platform::AppEvent::MessagesQueued);
        QTRY_COMPARE(dialog.FloorText()->text(), QString("7"));
        QVERIFY(rig.queue.IsEmpty());
        QCOMPARE(dialog.Car()->ImageIndex(), 3);
        QCOMPARE(dialog.StateList()->count(), 1);
        QCOMPARE(dialog.StateList()->item(0)->text(), QString::fromStdString(GetStateName(10)));

        // Lamps light on their messages and go out after 200 ms.
        Post(&dialog, platform::AppEvent::PacketSent);
        Post(&dialog, platform::AppEvent::VoiceReceived);
        QTRY_VERIFY(dialog.Lamp(1014)->IsLit());
        QVERIFY(dialog.Lamp(1021)->IsLit());
        QVERIFY(!dialog.Lamp(1018)->IsLit());
        QTRY_VERIFY(!dialog.Lamp(1014)->IsLit());
        QTRY_VERIFY(!dialog.Lamp(1021)->IsLit());

        dialog.accept();
        QVERIFY(!rig.net.Par().AskThreadRunning());
        QVERIFY(rig.requests.empty()); // no link, nothing to give up
    }

    void aWholeLinkThroughTheButtons()
    {
        Rig rig;
        rig.net.Lift().m_Type = 11;
        rig.net.Lift().m_SubType = 4;
        CDrivLift dialog(rig.net.Lift(), rig.Context({}));
        rig.target = &dialog;
        dialog.resize(240, 320);
        dialog.show();
        rig.queue.Push(Received(StatePack({10, 20})));
        rig.queue.Push(Received(MainStateOf(5, 0x11)));
        Post(&dialog, platform::AppEvent::MessagesQueued);
        QTRY_COMPARE(dialog.FloorText()->text(), QString("5"));
        pocketa::ui::CVoicePanel& voice = *dialog.VoicePanel();

        QVERIFY(!rig.Grant()); // nobody waits
        QVERIFY(!rig.ggs.LinkRunning());
        rig.ggs.StoreMode(kModeTalk); // left at talk by an earlier link

        QTest::mouseClick(voice.CabinButton(), Qt::LeftButton);
        QCOMPARE(rig.requests.size(), 1u);
        QVERIFY(IsRequest(rig.requests[0], 1, 1));
        QCOMPARE(rig.gate.Waiting(), std::optional<VoiceUnit>(kUnit));
        QVERIFY(!rig.Grant({5, 3, 2, 9})); // another unit's grant
        QVERIFY(rig.Grant());
        QVERIFY(rig.ggs.LinkRunning());
        const int port = rig.ggs.LocalPort();
        QVERIFY(!rig.Grant()); // a second grant opens no second link
        QCOMPARE(rig.ggs.LocalPort(), port);
        Post(&dialog, platform::AppEvent::VoiceStarted);
        QTRY_VERIFY(voice.LinkUp());
        QCOMPARE(rig.ggs.Mode(), kModeListen);
        QCOMPARE(voice.CabinButton()->text(), QString("Выключить ГГС"));
        QCOMPARE(voice.MachineRoomButton()->text(), QString("Выключить ГГС"));
        QVERIFY(voice.TalkButton()->isEnabled());
        QCOMPARE(voice.TalkButton()->text(), QString("Слушайте"));

        // Captured blocks go out as datagrams: the voice-send lamp lights.
        QTRY_VERIFY(dialog.Lamp(1020)->IsLit());
        QTest::mouseClick(voice.TalkButton(), Qt::LeftButton);
        QCOMPARE(rig.ggs.Mode(), kModeTalk);
        QCOMPARE(voice.TalkButton()->text(), QString("Говорите"));
        QDir().mkpath(ZORV_SCREENSHOT_DIR);
        QVERIFY(dialog.grab().save(ZORV_SCREENSHOT_DIR "/lift-dialog-talk.png"));
        QVERIFY(voice.y() > dialog.StateList()->y()); // portrait: the buttons below the list
        dialog.resize(320, 240);
        QTRY_VERIFY(voice.x() > dialog.StateList()->x()); // landscape: beside it
        QVERIFY(voice.geometry().bottom() < 240);
        QVERIFY(dialog.grab().save(ZORV_SCREENSHOT_DIR "/lift-dialog-landscape.png"));
        dialog.resize(240, 320);
        QTest::mouseClick(voice.TalkButton(), Qt::LeftButton);
        QCOMPARE(rig.ggs.Mode(), kModeListen);

        // The machine-room button ends the link.
        QTest::mouseClick(voice.MachineRoomButton(), Qt::LeftButton);
        QVERIFY(!voice.LinkUp());
        QVERIFY(!rig.ggs.LinkRunning());
        QVERIFY(IsRequest(rig.requests.back(), 0, 2));
        QCOMPARE(voice.CabinButton()->text(), QString("Включить ГГС с кабиной"));
        QCOMPARE(voice.MachineRoomButton()->text(), QString("Включить ГГС с МП"));
        QVERIFY(!voice.TalkButton()->isEnabled());
        QVERIFY(!rig.Grant()); // the wait was taken by the grant

        // Next link: the server ends it.
        QTest::mouseClick(voice.MachineRoomButton(), Qt::LeftButton);
        QVERIFY(IsRequest(rig.requests.back(), 0, 1));
        QVERIFY(rig.Grant());
        Post(&dialog, platform::AppEvent::VoiceStarted);
        QTRY_VERIFY(voice.LinkUp());
        Post(&dialog, platform::AppEvent::VoiceEnded);
        QTRY_VERIFY(!voice.LinkUp());
        QVERIFY(!rig.ggs.LinkRunning());
        QVERIFY(IsRequest(rig.requests.back(), 0, 2));

        // A refusal ends the wait: a late grant is not taken.
        QTest::mouseClick(voice.CabinButton(), Qt::LeftButton);
        Post(&dialog, platform::AppEvent::VoiceRefused);
        QTRY_VERIFY(!voice.Waiting());
        QVERIFY(!rig.Grant());

        // Closing with a link up stops it and gives it up.
        QTest::mouseClick(voice.CabinButton(), Qt::LeftButton);
        QVERIFY(rig.Grant());
        Post(&dialog, platform::AppEvent::VoiceStarted);
        QTRY_VERIFY(voice.LinkUp());
        const std::size_t before = rig.requests.size();
        dialog.reject();
        QVERIFY(!rig.ggs.LinkRunning());
        QCOMPARE(rig.requests.size(), before + 1);
        QVERIFY(IsRequest(rig.requests.back(), 0, 2));
        QVERIFY(!rig.net.Par().AskThreadRunning());
    }

    void talkTimeEndsEachLinkAfterSixtyTicks()
    {
        Rig rig;
        LiftTiming timing;
        timing.tickMs = 5;
        CDrivLift dialog(rig.net.Lift(), rig.Context(timing));
        dialog.show();
        pocketa::ui::CVoicePanel& voice = *dialog.VoicePanel();
        QList<int> expected;
        for (int i = 1; i <= 60; ++i)
            expected << i;
        expected << 0;
        for (int round = 0; round < 2; ++round) {
            QSignalSpy bar(voice.TalkBar(), &QProgressBar::valueChanged);
            dialog.ToggleVoiceLink(1);
            QVERIFY(rig.Grant());
            dialog.OnVoiceStarted();
            QVERIFY(voice.LinkUp());
            QTRY_VERIFY_WITH_TIMEOUT(!voice.LinkUp(), 5000);
            QVERIFY(!rig.ggs.LinkRunning());
            QVERIFY(IsRequest(rig.requests.back(), 0, 2));
            // Sixty steps of the bar, then back to 0: the second link runs its full time too.
            QList<int> seen;
            for (const QList<QVariant>& args : bar)
                seen << args.at(0).toInt();
            QCOMPARE(seen, expected);
            QCOMPARE(voice.TalkTicks(), 0);
        }
    }

    void aGrantSeenAfterTheWaitEndedIsNotKept()
    {
        // The grant started the link, then the answer time-out ended the wait before the
        // start message arrived: the link is stopped and given up.
        Rig rig;
        LiftTiming timing;
        timing.answerMs = 20;
        CDrivLift dialog(rig.net.Lift(), rig.Context(timing));
        dialog.show();
        dialog.ToggleVoiceLink(1);
        QVERIFY(rig.Grant());
        QTRY_VERIFY(!dialog.VoicePanel()->Waiting());
        dialog.OnVoiceStarted();
        QVERIFY(!dialog.VoicePanel()->LinkUp());
        QVERIFY(!rig.ggs.LinkRunning());
        QVERIFY(IsRequest(rig.requests.back(), 0, 2));
    }

    void closingBeforeTheStartMessageLeavesNoLink()
    {
        Rig rig;
        {
            CDrivLift dialog(rig.net.Lift(), rig.Context({}));
            dialog.show();
            dialog.ToggleVoiceLink(0);
            QVERIFY(rig.Grant());
            dialog.reject();
        }
        QVERIFY(!rig.ggs.LinkRunning());
        QVERIFY(IsRequest(rig.requests.back(), 0, 2));
        QVERIFY(!rig.gate.Waiting());
    }
};

QTEST_MAIN(LiftDialogTest)
#include "lift_dialog_test.moc"
