// The tool dialogs' save and paced requests, timed on a clock the test steps by hand: the
// bus and the engine run in real time with nothing resent or given up, so only the dialog's
// own limit and pauses, or an acknowledgement, end a wait.

#include "core/app/scripted_message_boxes.h"
#include "kvintor/link/kv_tree.h"
#include "kvintor/link/kvintor_services.h"
#include "kvintor/params/link_memory.h"
#include "kvintor/ui/slot_tool_dlg.h"
#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_station.h"
#include "platform/clock.h"

#include <QtTest>

#include <filesystem>

namespace {

constexpr int kModule = 12;
constexpr int kStation = 2;
constexpr int kRestart = 39;

// A link controller on a simulated bus, Kvintor's engine on it and the application object.
struct Rig {
    Rig()
    {
        char tmpl[] = "/tmp/kv_slot_tool_XXXXXX";
        root = ::mkdtemp(tmpl);
        bus = std::make_shared<peers::SimBus>(9600, platform::SystemClock::Instance());
        network.Add("SIM1", bus);
        peers::SimSlotConfig c;
        c.station = kStation;
        c.module = kModule;
        c.kind = 39;
        device = std::make_shared<peers::SimSlotDevice>(c);
        bus->AddStation(device);
        KvintorServices::Options options;
        options.port = &port;
        options.timing.backoffMin = std::chrono::milliseconds(0);
        options.timing.backoffMax = std::chrono::milliseconds(1);
        options.timing.readSlice = std::chrono::milliseconds(20);
        options.timing.resend = std::chrono::hours(1); // a frame the device does not take stays out
        services = std::make_unique<KvintorServices>(options);
        services->Start(root);
        services->m_PortName = "SIM1";
        services->m_Speed = 9600;
        int code = 0;
        std::string message;
        opened = services->Open(code, message);
        services->Subnet().m_OwnModule = kModule;
        services->Subnet().Rebuild();
        slot = services->Subnet().FindOrCreateSlot(kModule, kStation);
        app = std::make_unique<CKvintorApp>(*services, boxes, root, root / "locks");
    }
    ~Rig()
    {
        app.reset();
        services->Stop();
        services.reset();
        std::filesystem::remove_all(root);
    }

    // The device stopped (no answer, no acknowledgement) or running again.
    void Halt(bool halted)
    {
        auto faults = bus->Faults();
        faults.stationsHalted = halted;
        bus->SetFaults(faults);
    }
    // Nothing of the station's is waiting or out: its last frame was acknowledged or dropped.
    bool Idle() { return services->Subnet().Queue(kStation).IsIdle(); }

    std::filesystem::path root;
    peers::SimNetwork network;
    peers::SimSerialPort port{network};
    std::shared_ptr<peers::SimBus> bus;
    std::shared_ptr<peers::SimSlotDevice> device;
    std::unique_ptr<KvintorServices> services;
    CScriptedMessageBoxes boxes;
    std::unique_ptr<CKvintorApp> app;
    KvSlot* slot = nullptr;
    bool opened = false;
};

// The shared part of the tool dialogs alone, its steps run by hand.
class Tool final : public CSlotToolDlg {
public:
    Tool(Rig& rig, platform::Clock& clock) : CSlotToolDlg(*rig.app, *rig.slot, nullptr, clock) { }

    using CSlotToolDlg::PollSave;
    using CSlotToolDlg::PollSteps;
    using CSlotToolDlg::SaveThenRestart;

    // Paced memory reads of one word each; `sent` records which went out.
    void Read(int count, std::chrono::milliseconds pause)
    {
        std::vector<PacedStep> steps;
        for (int i = 0; i < count; ++i)
            steps.push_back({[this, i](KvSlot& slot) {
                                 sent.push_back(i);
                                 kvparams::RequestMemory(slot, 128 + 2 * i, 2);
                             },
                             pause});
        SendPaced(std::move(steps));
    }

    std::vector<int> sent;
    int done = 0;

private:
    void OnSlotPack(const CPack&) override { }
    void OnRequestsDone() override { ++done; }
};

kvparams::MemoryWrites OneWord()
{
    kvparams::MemoryWrites writes;
    writes.words = {{11, 0x0102}};
    return writes;
}

} // namespace

class SlotToolDlgTest : public QObject {
    Q_OBJECT
private slots:
    void unacknowledgedSaveEndsAtItsLimit();
    void acknowledgedSaveRestartsWithoutTheClock();
    void pacedRequestsKeepTheirPause();
    void unacknowledgedRequestIsGivenUpAtTheLimit();
};

// A write the device does not take holds the save for exactly its limit on the dialog's
// clock; past it the save fails with its box and no restart goes out.
void SlotToolDlgTest::unacknowledgedSaveEndsAtItsLimit()
{
    Rig rig;
    QVERIFY(rig.opened);
    platform::ManualClock clock;
    Tool tool(rig, clock);
    tool.saveLimit = std::chrono::seconds(30);
    rig.Halt(true);
    const std::size_t before = rig.bus->KvintorFrameCount();
    tool.SaveThenRestart(OneWord());
    QCOMPARE(tool.LastSave(), CSlotToolDlg::SaveState::Waiting);
    QTRY_VERIFY(rig.bus->KvintorFrameCount() > before); // the write is on the line

    clock.Advance(tool.saveLimit);
    tool.PollSave();
    QCOMPARE(tool.LastSave(), CSlotToolDlg::SaveState::Waiting);
    QVERIFY(rig.boxes.Texts().empty());

    const std::size_t atLimit = rig.bus->KvintorFrameCount();
    clock.Advance(std::chrono::milliseconds(1));
    tool.PollSave();
    QCOMPARE(tool.LastSave(), CSlotToolDlg::SaveState::Failed);
    QCOMPARE(rig.boxes.Texts().size(), std::size_t{1});
    const std::string box = rig.boxes.Texts().front();
    QVERIFY2(box.rfind("Устройство не подтвердило запись параметров; рестарт не выполнен", 0) == 0, box.c_str());
    QVERIFY2(box.find("\nНи одна запись не подтверждена.") != std::string::npos, box.c_str());
    QCOMPARE(rig.bus->KvintorFrameCount(), atLimit); // no restart frame
}

// The acknowledgements alone end a save that the device takes: the clock never moves.
void SlotToolDlgTest::acknowledgedSaveRestartsWithoutTheClock()
{
    Rig rig;
    QVERIFY(rig.opened);
    platform::ManualClock clock;
    Tool tool(rig, clock);
    const int restarts = rig.device->Executed(kRestart);
    tool.SaveThenRestart(OneWord());
    QTRY_COMPARE_WITH_TIMEOUT(tool.LastSave(), CSlotToolDlg::SaveState::Restarted, 10000);
    QTRY_VERIFY(rig.device->Executed(kRestart) > restarts);
    QVERIFY(rig.boxes.Texts().empty());
}

// An acknowledged request still holds the next one, and the end of the read, for its pause
// on the dialog's clock.
void SlotToolDlgTest::pacedRequestsKeepTheirPause()
{
    Rig rig;
    QVERIFY(rig.opened);
    platform::ManualClock clock;
    Tool tool(rig, clock);
    const auto pause = std::chrono::milliseconds(100);
    const auto justShort = pause - std::chrono::milliseconds(1);
    tool.Read(2, pause);
    QCOMPARE(tool.sent, (std::vector<int>{0})); // the first at once

    QTRY_VERIFY(rig.Idle()); // acknowledged
    clock.Advance(justShort);
    tool.PollSteps();
    QCOMPARE(tool.sent, (std::vector<int>{0}));
    clock.Advance(pause - justShort);
    tool.PollSteps();
    QCOMPARE(tool.sent, (std::vector<int>{0, 1}));

    QTRY_VERIFY(rig.Idle());
    clock.Advance(justShort);
    tool.PollSteps();
    QCOMPARE(tool.done, 0);
    clock.Advance(pause - justShort);
    tool.PollSteps();
    QCOMPARE(tool.done, 1);
    QVERIFY(!tool.Requesting());
}

// A request the device does not acknowledge holds the next one for the save limit, no longer.
void SlotToolDlgTest::unacknowledgedRequestIsGivenUpAtTheLimit()
{
    Rig rig;
    QVERIFY(rig.opened);
    platform::ManualClock clock;
    Tool tool(rig, clock);
    tool.saveLimit = std::chrono::seconds(30);
    rig.Halt(true);
    const std::size_t before = rig.bus->KvintorFrameCount();
    tool.Read(2, std::chrono::milliseconds(0));
    QCOMPARE(tool.sent, (std::vector<int>{0}));
    QTRY_VERIFY(rig.bus->KvintorFrameCount() > before);

    clock.Advance(tool.saveLimit - std::chrono::milliseconds(1));
    tool.PollSteps();
    QCOMPARE(tool.sent, (std::vector<int>{0}));
    clock.Advance(std::chrono::milliseconds(1));
    tool.PollSteps();
    QCOMPARE(tool.sent, (std::vector<int>{0, 1}));
    QCOMPARE(tool.done, 0);
}

QTEST_MAIN(SlotToolDlgTest)
#include "slot_tool_dlg_test.moc"
