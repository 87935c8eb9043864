// The twins against the stand-in dispatch server's simulated station and lift units, over a
// real Pocketa connection on loopback: the driver queues the packs and posts the messages,
// which reach the open twin as they would through the program's active receiver.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <filesystem>
#include <memory>
#include <mutex>

#include "consoles/common/console_protocol.h"
#include "core/app/scripted_message_boxes.h"
#include "peers/dispatch_server.h"
#include "platform/qt/app_event.h"
#include "platform/unicode.h"
#include "pocketa/model/lift_state.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/pocketa_core.h"
#include "pocketa/twins/console_twins.h"
#include "platform/testsupport/test_dir.h"

namespace fs = std::filesystem;
using Kind = peers::DispatchDevice::Kind;

namespace {

const LinkKeyBase kBase{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

// The lifts of subnet 5, node 3, slot 2, by bus address, and one of subnet 6.
const char* const kNetwork = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                             "<D N=\"Корень\" T=\"10\" I=\"0\">"
                             "<D N=\"Дом 1\" T=\"20\" I=\"1\">"
                             "<D N=\"Станция\" T=\"70\" I=\"2\" A=\"5:3:2:7\"/>"
                             "<D N=\"Лифт\" T=\"70\" I=\"3\" A=\"5:3:2:8\"/>"
                             "<D N=\"Молчит\" T=\"70\" I=\"4\" A=\"5:3:2:9\"/>"
                             "<D N=\"Отказ\" T=\"70\" I=\"5\" A=\"5:3:2:10\"/>"
                             "<D N=\"Простой\" T=\"70\" I=\"6\" A=\"5:3:2:11\"/>"
                             "<D N=\"Другая сеть\" T=\"70\" I=\"7\" A=\"6:3:2:8\"/>"
                             "<D N=\"Метка\" T=\"70\" I=\"8\" A=\"5:3:2:12\"/>"
                             "</D></D>";

constexpr int kStation = 7, kUnit = 8, kSilent = 9, kRefusing = 10, kPlain = 11;
// A silent unit that only takes the marker probes.
constexpr int kMarker = 12;

class Shell final : public IPocketaShell {
public:
    void LinkLost(const std::string&) override { }
    void SetCallSound(bool) override { }
};

// Posts the forwarded messages to the open twin, as the program's active receiver does.
class Poster final : public IPocketaPoster {
public:
    void PostToApp(platform::AppEvent message) override
    {
        if (message != platform::AppEvent::MessagesQueued && message != platform::AppEvent::PacketSent &&
            message != platform::AppEvent::PacketReceived)
            return;
        std::lock_guard lock(m_Lock);
        if (m_Target)
            QCoreApplication::postEvent(m_Target, new CAppEvent(message));
    }
    void PostNodeAdded(int) override { }
    void SetTarget(QObject* target)
    {
        std::lock_guard lock(m_Lock);
        m_Target = target;
    }

private:
    std::mutex m_Lock;
    QPointer<QObject> m_Target;
};

// A console message the server took for one device.
struct Sent {
    int sub = 0;
    bool keepAlive = false;
    int x = 0, a = 0, b = 0;
    bool operator==(const Sent&) const = default;
};

Sent Probe() { return {0, false, 0, 0, 0}; }
Sent KeepAlive() { return {14, true, 0, 0, 0}; }
Sent Record(int x, int a, int b) { return {14, false, x, a, b}; }

// A probe answer from 5:3:2:<address> to Pocketa's own place: kind, the flags sextet
// (RMEM 0x08, MECS 0x04), refused.
CPack AnswerPack(int address, int kind, int flags, bool refused = false)
{
    const std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(kind),
                                            static_cast<std::uint8_t>(flags),
                                            0,
                                            0,
                                            0,
                                            static_cast<std::uint8_t>(refused ? 0x20 : 0)};
    CPack built;
    built.BuildCommand(CLiftModel::kOwnModule, CLiftModel::kOwnSlot, 3, 2, address, kConsoleAnswer, kProbeSubCommand,
                       data, CPack::kNoTail);
    CPack pack;
    pack.Parse(built.Bytes());
    return pack;
}

QString CaptionsOf(CConsoleKey& key)
{
    QStringList texts;
    for (const auto& item : key.TextLayout(54, 46))
        texts << item.text;
    return texts.join('|');
}

} // namespace

class ConsoleTwinsTest : public QObject {
    Q_OBJECT

    fs::path folder;
    std::unique_ptr<peers::DispatchServer> server;
    std::unique_ptr<CScriptedMessageBoxes> boxes;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Poster> poster;
    std::unique_ptr<CPocketaCore> core;
    std::unique_ptr<QDialog> dialog;

    // The server with its devices, and Pocketa connected to it with the model built.
    void Connect(int unitKind = 7)
    {
        peers::DispatchConfig config;
        config.base = kBase;
        config.accounts = {{"op", "12"}};
        config.texts[0] = platform::Utf8ToUtf16(kNetwork).text;
        config.devices = {{5, 3, 2, kStation, Kind::Station, 12, 1}, {5, 3, 2, kUnit, Kind::LiftUnit, unitKind, 1},
                          {5, 3, 2, kSilent, Kind::Silent, 7, 1},    {5, 3, 2, kRefusing, Kind::Refusing, 7, 1},
                          {5, 3, 2, kPlain, Kind::PlainUnit, 7, 1},  {6, 3, 2, kUnit, Kind::LiftUnit, 7, 1},
                          {5, 3, 2, kMarker, Kind::Silent, 7, 1}};
        server = std::make_unique<peers::DispatchServer>(config);
        std::string error;
        QVERIFY2(server->Start(error), error.c_str());

        PocketaDisp& disp = core->Disp();
        disp.m_ServerIp = 0x7F000001;
        disp.m_DataPort = server->Port();
        disp.m_User = "op";
        disp.m_Password = "12";
        disp.SetKeyBase(kBase);
        QVERIFY(disp.Connect());
        QVERIFY(disp.FindDevice(5, 3, 2, kUnit) != nullptr);
    }
    CPocketaDev& Device(int address, int subnet = 5) { return *core->Disp().FindDevice(subnet, 3, 2, address); }

    pocketa::twins::TwinTiming Timing(int keepAliveMs = 60000)
    {
        pocketa::twins::TwinTiming timing;
        timing.console.tickMs = 60000; // ticks and re-probes by hand
        timing.console.sampleMs = 60000;
        timing.console.lampMs = 30;
        timing.reprobeMs = 60000;
        timing.keepAliveMs = keepAliveMs;
        return timing;
    }
    template <class Twin> Twin& Open(int address, pocketa::twins::TwinTiming timing, int subnet = 5)
    {
        auto twin = std::make_unique<Twin>(Device(address, subnet), core->Disp(), core->Queue(), *boxes, timing);
        Twin& ref = *twin;
        dialog = std::move(twin);
        poster->SetTarget(dialog.get());
        dialog->show();
        return ref;
    }

    // The console messages the server took for 5:3:2:<address> (and subnet), in order.
    std::vector<Sent> SentTo(int address, int subnet = 5) const
    {
        std::vector<Sent> sent;
        for (CPackRmt packet : server->ReceivedCommands(0)) {
            packet.Rewind();
            CPack pack;
            while (packet.NextPack(pack)) {
                if (pack.m_Channel != subnet || pack.m_DstModule != 3 || pack.m_DstSlot != 2 ||
                    pack.m_Address != address || pack.Command() != kConsoleCommand)
                    continue;
                Sent one;
                one.sub = pack.m_SubCommand;
                if (one.sub == kDisplaySubCommand && pack.Length() >= 12) {
                    const auto bytes = UnpackOctets(pack.GetByte(2), pack.GetByte(3), pack.GetByte(4), pack.GetByte(5));
                    one.x = bytes[0];
                    one.a = bytes[1];
                    one.b = bytes[2];
                } else if (one.sub == kDisplaySubCommand) {
                    one.keepAlive = true;
                }
                sent.push_back(one);
            }
        }
        return sent;
    }

    // Everything sent on the slot so far has reached the server: a probe to the marker unit
    // goes out behind it on the same link, and the server takes the packets in order.
    bool SentSoFarArrived()
    {
        const std::size_t before = SentTo(kMarker).size();
        const ConsoleMessage probe = ConsoleProbe();
        CPocketaDev& marker = Device(kMarker);
        marker.SendCommand(probe.kind, probe.command, probe.subCommand, probe.data, probe.tail);
        marker.Flush();
        return QTest::qWaitFor([&] { return SentTo(kMarker).size() > before; }, 10000);
    }

    void Screenshot(QWidget& widget, const char* name)
    {
        QDir().mkpath(ZORV_SCREENSHOT_DIR);
        QVERIFY(widget.grab().save(QString(ZORV_SCREENSHOT_DIR) + "/" + name));
    }

private slots:
    void init()
    {
        folder = platform::testing::UniqueTempDir("pocketa_twins_");
        boxes = std::make_unique<CScriptedMessageBoxes>();
        shell = std::make_unique<Shell>();
        poster = std::make_unique<Poster>();
        core = std::make_unique<CPocketaCore>(*boxes, *shell, *poster, folder / "user.key");
        core->Start(folder);
    }
    void cleanup()
    {
        poster->SetTarget(nullptr);
        dialog.reset();
        core->Disp().Stop();
        core.reset();
        server.reset();
        fs::remove_all(folder);
    }

    void stationTwinConnectsWithModuleKeyAndShowsTheStation()
    {
        Connect();
        auto& twin = Open<pocketa::twins::CStanverDlg>(kStation, Timing());
        QCOMPARE(twin.windowTitle(), QString("5:3:2:7"));
        QTRY_COMPARE(twin.DisplayText(), QString("MODULE 1        \nSTANVER SIM     "));
        QCOMPARE(Device(kStation).m_Flags & CPocketaDev::kFlagMecs, CPocketaDev::kFlagMecs);
        // One probe, then at once the key M and one keep-alive; no more probes after the answer.
        QCOMPARE(SentTo(kStation), (std::vector<Sent>{Probe(), Record(77, 0, 0), KeepAlive()}));
        QVERIFY(twin.Session().IsKeepingAlive());
        QVERIFY(!twin.Session().IsReprobing());
        QVERIFY(!twin.IsConnectTimerActive());

        twin.PressKey(1011);
        QTRY_COMPARE(twin.DisplayText(), QString("KEY 49          \nSTANVER SIM     "));
        QCOMPARE(twin.SendLamp().OnColour(), 0x00FF00u);
        QCOMPARE(twin.ReceiveLamp().OnColour(), 0x0000FFu);
        Screenshot(twin, "stanver_twin.png");

        // Shifted ENTER asks the table's question; No sends nothing.
        boxes->Script({BoxAnswer::No});
        twin.PressKey(1004);
        twin.PressKey(1017);
        QCOMPARE(boxes->Texts(), std::vector<std::string>{"Ввести данные ?"});
        twin.OnOK();
        QCOMPARE(twin.result(), int(QDialog::Accepted));
        QTRY_COMPARE(SentTo(kStation).back(), Record(239, 0, 0));
        // The key 1, then the exit.
        QCOMPARE(SentTo(kStation).size(), std::size_t(5));
    }

    void keepAlivesFollowOnTheirTimerUntilTheTwinEnds()
    {
        Connect();
        auto& twin = Open<pocketa::twins::CStanverDlg>(kStation, Timing(40));
        QTRY_VERIFY(SentTo(kStation).size() >= 5);
        const std::vector<Sent> sent = SentTo(kStation);
        for (std::size_t i = 2; i < sent.size(); ++i)
            QCOMPARE(sent[i], KeepAlive());
        twin.OnOK();
        const std::size_t atExit = SentTo(kStation).size();
        // The timer is off, so no keep-alive can follow; what was on its way has arrived.
        QVERIFY(!twin.Session().IsKeepingAlive());
        QVERIFY(SentSoFarArrived());
        // The exit message, and no keep-alive after it.
        QVERIFY(SentTo(kStation).size() <= atExit + 1);
        QCOMPARE(SentTo(kStation).back(), Record(239, 0, 0));
    }

    void unitTwinOfKind16RelabelsKeysAndAsksForTheVersion()
    {
        Connect(16);
        auto& twin = Open<pocketa::twins::CBlokverDlg>(kUnit, Timing());
        twin.PressKey(1004); // SHIFT on before the answer
        QCOMPARE(twin.Display().Line1(), QString("ПОДКЛЮЧЕНИЕ"));
        QTRY_COMPARE(twin.Display().Line1(), QString("V: 1 2 3"));
        QCOMPARE(SentTo(kUnit), (std::vector<Sent>{Probe(), Record(237, 255, 240), KeepAlive()}));
        QCOMPARE(twin.UnitKind(), 16);
        QVERIFY(twin.IsShifted());
        QCOMPARE(CaptionsOf(twin.Key(1006)), QString("8|Выходы"));
        QCOMPARE(CaptionsOf(twin.Key(1007)), QString("9|Сброс|ИТ"));
        QCOMPARE(CaptionsOf(twin.Key(1009)), QString("5|Датчики|DZ"));
        QCOMPARE(CaptionsOf(twin.Key(1011)), QString("1|Включить|выход"));
        QCOMPARE(CaptionsOf(twin.Key(1015)), QString("0|Выключить|выход"));
        QCOMPARE(CaptionsOf(twin.Key(1008)), QString("4|Контр.|точки"));

        // A shifted question key: Yes sends its pair and SHIFT goes off.
        boxes->Script({BoxAnswer::Yes});
        twin.PressKey(1011);
        QCOMPARE(boxes->Texts(), std::vector<std::string>{"Включить лифт ?"});
        QVERIFY(!twin.IsShifted());
        QTRY_COMPARE(twin.Display().Line1(), QString("R: 202 248"));
        Screenshot(twin, "blokver_twin.png");

        QElapsedTimer clock;
        clock.start();
        twin.OnOK();
        QVERIFY2(clock.elapsed() < 900, "the twin leaves without the consoles' pause");
        QCOMPARE(twin.result(), int(QDialog::Accepted));
        QTRY_COMPARE(SentTo(kUnit).back(), Record(239, 0, 0));
    }

    void unitTwinShowsTheBitViewWhileTheFlagIsSet()
    {
        Connect();
        auto& twin = Open<pocketa::twins::CBlokverDlg>(kUnit, Timing());
        QTRY_COMPARE(twin.Display().Line1(), QString("V: 1 2 3"));
        // Kind 7 keeps the plain captions.
        QCOMPARE(CaptionsOf(twin.Key(1006)), QString("8|Этажи"));
        twin.PressKey(1004);
        twin.PressKey(1006); // "Этажи": the unit answers with its bit view
        QTRY_VERIFY(twin.Display().IsChannelMode());
        twin.OnSampleTick();
        QCOMPARE(twin.Display().History()[0], 0x40008005u);
    }

    void silentUnitIsProbedFiveTimesAndGivenUpAtTheFourteenthTick()
    {
        Connect();
        auto& twin = Open<pocketa::twins::CBlokverDlg>(kSilent, Timing());
        for (int i = 0; i < 6; ++i)
            twin.Session().OnReprobeTick();
        QTRY_COMPARE(SentTo(kSilent).size(), std::size_t(5));
        QCOMPARE(SentTo(kSilent), std::vector<Sent>(5, Probe()));
        QVERIFY(!twin.Session().IsReprobing());

        twin.PressKey(1005);
        for (int i = 0; i < 13; ++i)
            twin.OnConnectTick();
        QCOMPARE(twin.Display().Line2(), QString(13, '.'));
        QVERIFY(boxes->Texts().empty());
        twin.OnConnectTick();
        QCOMPARE(boxes->Texts(), std::vector<std::string>{"Устройство не отвечает"});
        QCOMPARE(twin.result(), int(QDialog::Rejected));
        QVERIFY(SentSoFarArrived());
        // No key and no exit message without the flag.
        QCOMPARE(SentTo(kSilent).size(), std::size_t(5));
    }

    void failedAnswersEndTheTwinWithTheirBox_data()
    {
        QTest::addColumn<bool>("station");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("box");
        QTest::newRow("station refused") << true << kRefusing << "Устройство не отвечает";
        QTest::newRow("unit refused") << false << kRefusing << "Устройство не отвечает";
        QTest::newRow("station without MECS") << true << kPlain << "Протокол не MECS";
        QTest::newRow("unit without RMEM") << false << kPlain << "Протокол не RMEM";
        QTest::newRow("station twin on a lift unit") << true << kUnit << "Протокол не MECS";
        QTest::newRow("unit twin on a station") << false << kStation << "Протокол не RMEM";
    }
    void failedAnswersEndTheTwinWithTheirBox()
    {
        QFETCH(bool, station);
        QFETCH(int, address);
        QFETCH(QString, box);
        Connect();
        CConsoleDlg* twin = nullptr;
        pocketa::twins::CTwinSession* session = nullptr;
        if (station) {
            auto& opened = Open<pocketa::twins::CStanverDlg>(address, Timing());
            twin = &opened;
            session = &opened.Session();
        } else {
            auto& opened = Open<pocketa::twins::CBlokverDlg>(address, Timing());
            twin = &opened;
            session = &opened.Session();
        }
        QTRY_COMPARE(boxes->Count(), std::size_t(1));
        QCOMPARE(QString::fromStdString(boxes->Texts()[0]), box);
        QCOMPARE(twin->result(), int(QDialog::Rejected));
        QVERIFY(!session->Link().IsAnswered());
        twin->PressKey(1001);
        QVERIFY(SentSoFarArrived());
        const std::vector<Sent> sent = SentTo(address);
        QVERIFY(sent.size() == 1 && sent[0] == Probe());
    }

    void twoLateAnswersWithoutTheMarkGiveTwoBoxes()
    {
        Connect();
        auto& twin = Open<pocketa::twins::CBlokverDlg>(kSilent, Timing());
        // The late answers come after the console's probe.
        QTRY_COMPARE(SentTo(kSilent).size(), std::size_t(1));
        server->SendPacks({AnswerPack(kSilent, 7, 0), AnswerPack(kSilent, 7, 0)}, 5);
        QTRY_COMPARE(boxes->Count(), std::size_t(2));
        QCOMPARE(boxes->Texts(), (std::vector<std::string>{"Протокол не RMEM", "Протокол не RMEM"}));
        QVERIFY(!twin.Session().Link().IsAnswered());
    }

    void aFlagSetByEarlierPollingLetsKeysThroughBeforeTheAnswer()
    {
        Connect();
        Device(kSilent).m_Flags = CPocketaDev::kFlagRmem;
        auto& twin = Open<pocketa::twins::CBlokverDlg>(kSilent, Timing());
        twin.PressKey(1005);
        QTRY_COMPARE(SentTo(kSilent), (std::vector<Sent>{Probe(), Record(237, 7, 240)}));
        QVERIFY(!twin.Session().Link().IsAnswered());
        // The console still waits for its own answer.
        QVERIFY(twin.IsConnectTimerActive());
    }

    void otherUnitsPacksAreDecodedButLeftAlone()
    {
        Connect();
        auto& twin = Open<pocketa::twins::CBlokverDlg>(kSilent, Timing());
        QTRY_COMPARE(SentTo(kSilent).size(), std::size_t(1));
        // Another unit of the subnet answers with RMEM, and the twin's own address in another
        // subnet answers too; then a state report of another lift calls the dispatcher.
        server->SendPacks({AnswerPack(kRefusing, 9, 0x08)}, 5);
        server->SendPacks({AnswerPack(kSilent, 7, 0x08)}, 6);
        CPack state;
        {
            const SextetPair src = PackPair(3, 2);
            const SextetPair dst = PackPair(CLiftModel::kOwnModule, CLiftModel::kOwnSlot);
            const SextetPair pair = PackPair(kStation, 0);
            state.Parse(std::vector<std::uint8_t>{src.first, src.second, dst.first, dst.second, 0, 25, pair.first,
                                                  pair.second, 0, 0x10, 0, 0, 0, 0});
        }
        server->SendPacks({state}, 5);
        QTRY_VERIFY(Device(kStation).Current().Test(SF_DISPATCHER_CALL));
        QCOMPARE(Device(kRefusing).m_Flags, CPocketaDev::kFlagRmem);
        QCOMPARE(Device(kRefusing).m_Type, 9);
        QCOMPARE(Device(kSilent).m_Flags, 0);
        QVERIFY(!twin.Session().Link().IsAnswered());
        QVERIFY(boxes->Texts().empty());
        QCOMPARE(twin.Display().Line1(), QString("ПОДКЛЮЧЕНИЕ"));
    }

    void factoriesBuildTheTwinsForAUnit()
    {
        Connect();
        const auto station = pocketa::twins::StationTwinFactory(core->Disp(), core->Queue(), *boxes, Timing());
        const auto unit = pocketa::twins::UnitTwinFactory(core->Disp(), core->Queue(), *boxes, Timing());
        std::unique_ptr<QDialog> a = station(Device(kUnit), nullptr);
        std::unique_ptr<QDialog> b = unit(Device(kUnit), nullptr);
        QVERIFY(dynamic_cast<pocketa::twins::CStanverDlg*>(a.get()) != nullptr);
        QVERIFY(dynamic_cast<pocketa::twins::CBlokverDlg*>(b.get()) != nullptr);
        QCOMPARE(b->windowTitle(), QString("5:3:2:8"));
        // Portrait places even on a landscape screen.
        b->resize(320, 240);
        b->show();
        auto& twin = static_cast<pocketa::twins::CBlokverDlg&>(*b);
        QVERIFY(twin.Key(1001).geometry().top() > twin.Display().geometry().bottom());
    }
};

QTEST_MAIN(ConsoleTwinsTest)
#include "console_twins_test.moc"
