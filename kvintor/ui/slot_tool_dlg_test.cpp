// The tool dialogs' save and paced requests, timed on a clock the test steps by hand: the
// bus and the engine run in real time with nothing resent or given up, so only the dialog's
// own limit and pauses, or an acknowledgement, end a wait.

#include "kvintor/params/link_memory.h"
#include "kvintor/ui/slot_tool_dlg.h"
#include "kvintor/ui/testsupport/kvintor_rig.h"
#include "platform/clock.h"

#include <QtTest>

namespace {

constexpr int kModule = 12;
constexpr int kStation = 2;
constexpr int kRestart = 39;

// A link controller on a simulated bus, Kvintor's engine on it and the application object.
struct Rig : kvtest::KvintorRig {
    Rig() : kvtest::KvintorRig("kv_slot_tool")
    {
        bus = AddBus("SIM1", 9600);
        peers::SimSlotConfig c;
        c.station = kStation;
        c.module = kModule;
        c.kind = 39;
        device = AddDevice(*bus, c);
        Engine engine;
        engine.timing.resend = std::chrono::hours(1); // a frame the device does not take stays out
        Start(engine);
        OpenSlot(kModule, kStation);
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

    std::shared_ptr<peers::SimBus> bus;
    std::shared_ptr<peers::SimSlotDevice> device;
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

// The rig with the tool on a clock stepped by hand.
struct ToolRig : Rig {
    // The device halted under a 30 s limit: what goes out now stays unanswered. Returns the
    // bus's frame count before it.
    std::size_t Unanswered()
    {
        tool.saveLimit = std::chrono::seconds(30);
        Halt(true);
        return bus->KvintorFrameCount();
    }

    platform::ManualClock dialogClock;
    Tool tool{*this, dialogClock};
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
    ToolRig rig;
    QVERIFY(rig.opened);
    const std::size_t before = rig.Unanswered();
    rig.tool.SaveThenRestart(OneWord());
    QCOMPARE(rig.tool.LastSave(), CSlotToolDlg::SaveState::Waiting);
    QTRY_VERIFY(rig.bus->KvintorFrameCount() > before); // the write is on the line

    rig.dialogClock.Advance(rig.tool.saveLimit);
    rig.tool.PollSave();
    QCOMPARE(rig.tool.LastSave(), CSlotToolDlg::SaveState::Waiting);
    QVERIFY(rig.boxes.Texts().empty());

    const std::size_t atLimit = rig.bus->KvintorFrameCount();
    rig.dialogClock.Advance(std::chrono::milliseconds(1));
    rig.tool.PollSave();
    QCOMPARE(rig.tool.LastSave(), CSlotToolDlg::SaveState::Failed);
    QCOMPARE(rig.boxes.Texts().size(), std::size_t{1});
    const std::string box = rig.boxes.Texts().front();
    QVERIFY2(box.rfind("Устройство не подтвердило запись параметров; рестарт не выполнен", 0) == 0, box.c_str());
    QVERIFY2(box.find("\nНи одна запись не подтверждена.") != std::string::npos, box.c_str());
    QCOMPARE(rig.bus->KvintorFrameCount(), atLimit); // no restart frame

    // A write that asks no restart does not say a restart was left undone.
    rig.tool.SaveThenRestart(OneWord(), false);
    rig.dialogClock.Advance(rig.tool.saveLimit + std::chrono::milliseconds(1));
    rig.tool.PollSave();
    QCOMPARE(rig.tool.LastSave(), CSlotToolDlg::SaveState::Failed);
    QCOMPARE(rig.boxes.Texts().size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(rig.boxes.Texts().back()),
             QString("Устройство не подтвердило запись параметров; параметры могут быть записаны не полностью\n"
                     "Ни одна запись не подтверждена."));
}

// The acknowledgements alone end a save that the device takes: the clock never moves.
void SlotToolDlgTest::acknowledgedSaveRestartsWithoutTheClock()
{
    ToolRig rig;
    QVERIFY(rig.opened);
    const int restarts = rig.device->Executed(kRestart);
    rig.tool.SaveThenRestart(OneWord());
    QTRY_COMPARE_WITH_TIMEOUT(rig.tool.LastSave(), CSlotToolDlg::SaveState::Restarted, 10000);
    QTRY_VERIFY(rig.device->Executed(kRestart) > restarts);
    QVERIFY(rig.boxes.Texts().empty());
}

// An acknowledged request still holds the next one, and the end of the read, for its pause
// on the dialog's clock.
void SlotToolDlgTest::pacedRequestsKeepTheirPause()
{
    ToolRig rig;
    QVERIFY(rig.opened);
    const auto pause = std::chrono::milliseconds(100);
    const auto justShort = pause - std::chrono::milliseconds(1);
    rig.tool.Read(2, pause);
    QCOMPARE(rig.tool.sent, (std::vector<int>{0})); // the first at once

    QTRY_VERIFY(rig.Idle()); // acknowledged
    rig.dialogClock.Advance(justShort);
    rig.tool.PollSteps();
    QCOMPARE(rig.tool.sent, (std::vector<int>{0}));
    rig.dialogClock.Advance(pause - justShort);
    rig.tool.PollSteps();
    QCOMPARE(rig.tool.sent, (std::vector<int>{0, 1}));

    QTRY_VERIFY(rig.Idle());
    rig.dialogClock.Advance(justShort);
    rig.tool.PollSteps();
    QCOMPARE(rig.tool.done, 0);
    rig.dialogClock.Advance(pause - justShort);
    rig.tool.PollSteps();
    QCOMPARE(rig.tool.done, 1);
    QVERIFY(!rig.tool.Requesting());
}

// A request the device does not acknowledge holds the next one for the save limit, no longer:
// then the read ends there, with one box, and the next request never goes out.
void SlotToolDlgTest::unacknowledgedRequestIsGivenUpAtTheLimit()
{
    ToolRig rig;
    QVERIFY(rig.opened);
    const std::size_t before = rig.Unanswered();
    rig.tool.Read(2, std::chrono::milliseconds(0));
    QCOMPARE(rig.tool.sent, (std::vector<int>{0}));
    QTRY_VERIFY(rig.bus->KvintorFrameCount() > before);

    rig.dialogClock.Advance(rig.tool.saveLimit - std::chrono::milliseconds(1));
    rig.tool.PollSteps();
    QCOMPARE(rig.tool.sent, (std::vector<int>{0}));
    QVERIFY(rig.boxes.Texts().empty());
    rig.dialogClock.Advance(std::chrono::milliseconds(1));
    rig.tool.PollSteps();
    rig.tool.PollSteps();
    QCOMPARE(rig.tool.sent, (std::vector<int>{0}));
    QCOMPARE(rig.tool.done, 1);
    QVERIFY(!rig.tool.Requesting());
    QCOMPARE(rig.boxes.Texts(), (std::vector<std::string>{"Устройство не подтвердило запрос чтения; чтение прервано"}));
}

QTEST_MAIN(SlotToolDlgTest)
#include "slot_tool_dlg_test.moc"
