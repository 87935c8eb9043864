// Kvintor's windows on the simulated serial bus: a node module 12 with a local-bus controller
// in slot 0, an Ethernet link controller in slot 2 and a GSM link controller in slot 4, on
// port SIM3 at 19200; SIM1 is silent and SIM2 talks at 38400.

#include "core/app/scripted_message_boxes.h"
#include "core/text/kind_names.h"
#include "kvintor/link/kv_tree.h"
#include "kvintor/link/kvintor_services.h"
#include "kvintor/ui/find_port.h"
#include "kvintor/ui/kv_cells.h"
#include "kvintor/ui/kv_tools.h"
#include "kvintor/ui/kvintor_dlg.h"
#include "kvintor/ui/testsupport/kvintor_rig.h"
#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_node.h"
#include "peers/kvintor_bus/sim_station.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/qt/app_event.h"
#include "platform/testsupport/test_wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <typeinfo>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kModule = 12;

// The bus's own back-off (20..60 ms): the devices' long answers hold the line for tens of ms.
BusTiming RealTiming()
{
    BusTiming t;
    t.readSlice = std::chrono::milliseconds(20);
    return t;
}

// The demo node's Ethernet memory at 19200, with a marked stretch for the NVRAM comparison.
std::array<std::uint8_t, 2048> EthImage()
{
    std::array<std::uint8_t, 2048> m = peers::SimKindMemory(39, kModule, 2, 19200);
    for (std::size_t i = 1700; i < 1800; ++i)
        m[i] = static_cast<std::uint8_t>(i);
    return m;
}

// The demo node's GSM memory, with a pattern above its strings.
std::array<std::uint8_t, 2048> GsmImage()
{
    std::array<std::uint8_t, 2048> m = peers::SimKindMemory(37, kModule, 4, 19200);
    for (std::size_t i = 1100; i < m.size(); ++i)
        m[i] = static_cast<std::uint8_t>(0xA0 ^ i);
    return m;
}

Bytes ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void Screenshot(QWidget& w, const char* name)
{
#ifdef ZORV_SCREENSHOT_DIR
    std::filesystem::create_directories(ZORV_SCREENSHOT_DIR);
    w.grab().save(QString(ZORV_SCREENSHOT_DIR) + "/" + name);
#else
    (void)w;
    (void)name;
#endif
}

// The link layer's resends shortened, so that a frame is given up within a second and a half.
BusTiming QuickTiming()
{
    BusTiming t = RealTiming();
    t.resend = std::chrono::milliseconds(300);
    return t;
}

// The node, the ports, the engine and the application object.
struct Rig : kvtest::KvintorRig {
    explicit Rig(BusTiming timing = RealTiming()) : kvtest::KvintorRig("kv_ui")
    {
        sim1 = AddBus("SIM1", 9600);
        sim2 = AddBus("SIM2", 38400);
        sim3 = AddBus("SIM3", 19200);

        peers::SimSlotConfig lbc;
        lbc.station = 0;
        lbc.module = kModule;
        lbc.kind = 3;
        lbc.info = {2, 10, 1, 0};
        lbc.words[32] = 0x0026; // units 1, 2 and 5
        for (int a : {1, 2, 5}) {
            peers::SimLiftUnit u;
            u.type = 2;
            u.nvramWords[0] = 0x0341;
            u.nvramWords[8] = 0x5500;
            for (std::size_t w = 9; w < 32; ++w)
                u.nvramWords[w] = static_cast<std::uint16_t>(a * 1000 + w);
            lbc.liftUnits[a] = u;
        }
        this->lbc = AddDevice(*sim3, lbc);

        peers::SimSlotConfig eth;
        eth.station = 2;
        eth.module = kModule;
        eth.kind = 39;
        eth.info = {1, 5, 2, 0};
        eth.memory = EthImage();
        this->eth = AddDevice(*sim3, eth);

        peers::SimSlotConfig gsm;
        gsm.station = 4;
        gsm.module = kModule;
        gsm.kind = 37;
        gsm.info = {1, 2, 0, 0};
        gsm.memory = GsmImage();
        this->gsm = AddDevice(*sim3, gsm);

        radio = AddDevice(*sim3, peers::SimSlotOfKind(kModule, 6, 38, 19200));

        peers::SimSlotConfig far = eth;
        far.station = 1;
        AddDevice(*sim2, far);

        Engine engine;
        engine.timing = timing;
        engine.portList = {"SIM1", "SIM2", "SIM3"};
        engine.portName = "SIM3";
        engine.speed = 19200;
        Start(engine);
    }

    KvSlot* Slot(int n) { return services->Subnet().FindSlot(kModule, n); }

    // A tool dialog of slot `n`, shown as the active one.
    template <class Tool> std::unique_ptr<Tool> ShowTool(int n)
    {
        auto tool = std::make_unique<Tool>(*app, *Slot(n));
        app->SetActiveDialog(tool.get());
        tool->show();
        return tool;
    }

    // Opens SIM3 at 19200 from the main dialog and waits for the three devices.
    bool Connect(CKvintorDlg& dlg)
    {
        dlg.PortBox()->setCurrentText("SIM3");
        dlg.SpeedBox()->setCurrentText("19200");
        dlg.OnConnect();
        return QTest::qWaitFor([&] { return Slot(0) && Slot(2) && Slot(4) && Slot(0)->m_NodeKind == 3; }, 10000);
    }

    std::shared_ptr<peers::SimBus> sim1, sim2, sim3;
    std::shared_ptr<peers::SimSlotDevice> lbc, eth, gsm, radio;
};

std::string Lower(const std::vector<std::string>& texts) { return texts.empty() ? std::string() : texts.back(); }

// The simulated node stopped or running again, as a process that gets SIGSTOP and SIGCONT.
void HaltNode(peers::SimBus& bus, bool halted)
{
    auto faults = bus.Faults();
    faults.stationsHalted = halted;
    bus.SetFaults(faults);
}

// The frames Kvintor put on the line for `station` from the `from`th on: the idents of those
// that carry one (each new ident is one more frame taken from the station's queue).
std::vector<int> IdentsTo(const peers::SimBus& bus, int station, std::size_t from = 0)
{
    std::vector<int> idents;
    const auto frames = bus.KvintorFrames();
    for (std::size_t i = from; i < frames.size(); ++i)
        if (frames[i].GetDestinationNibble() == station && frames[i].HasIdent())
            idents.push_back(frames[i].IdentValue());
    return idents;
}

// Whether `frame` goes to `station` and carries a pack of `command`.
bool Carries(CPackFrame frame, int station, PackCommand command)
{
    if (frame.GetDestinationNibble() != station)
        return false;
    CPack pack;
    for (auto packs = frame.Packs(); packs.Next(pack);)
        if (pack.m_Command == static_cast<int>(command))
            return true;
    return false;
}

// The place among the frames Kvintor put on the line of the `n`th that carries a memory
// request to `station` after the first restart sent to it (the frame count: none yet).
std::size_t NthReadAfterRestart(const std::vector<CPackFrame>& frames, int station, int n)
{
    bool restarted = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!restarted)
            restarted = Carries(frames[i], station, PackCommand::Restart);
        else if (Carries(frames[i], station, PackCommand::MemoryRequest) && --n == 0)
            return i;
    }
    return frames.size();
}

// The node stops at the `n`th memory request to `station` after a restart sent to it, before
// the station hears it: a node that dies during the read-back that follows a save.
void HaltAtReadBack(peers::SimBus& bus, int station, int n)
{
    auto frames = std::make_shared<std::vector<CPackFrame>>();
    auto faults = bus.Faults();
    faults.haltAt = [frames, station, n](const CPackFrame& frame) {
        frames->push_back(frame);
        return NthReadAfterRestart(*frames, station, n) + 1 == frames->size();
    };
    bus.SetFaults(faults);
}

// Steps the search by hand as the window's timer does: a probe has until the next step for
// its answer, the window's own period, and an answer ends the wait at once. `stepped` sees
// each step.
int StepSearch(Rig& rig, QDialog& dialog, const std::function<void(CFindPort&)>& stepped)
{
    auto& search = static_cast<CFindPort&>(dialog);
    search.Start(false);
    for (int i = 0; i < 40 && search.result() == 0; ++i) {
        search.Step();
        stepped(search);
        if (search.ProbePending())
            (void)QTest::qWaitFor([&] { return rig.services->m_AnswerSeen.load(); },
                                  static_cast<int>(CFindPort::kStepPeriod.count()));
    }
    return search.result();
}

} // namespace

class KvintorWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void ConnectShowsTheNodeAndItsSlots()
    {
        Rig rig;
        CKvintorDlg dlg(*rig.app);
        dlg.resize(560, 420);
        dlg.show();
        QVERIFY(rig.Connect(dlg));
        QTRY_VERIFY(dlg.NodeCell()->Answered());
        QCOMPARE(dlg.ConnectButton()->text(), QString("Отключиться"));
        QVERIFY(!dlg.PortBox()->isEnabled());
        QVERIFY(dlg.SurveyButton()->isEnabled());
        QCOMPARE(rig.services->Subnet().m_OwnModule, kModule);
        const QString lbcName = QString::fromStdString(GetNodeTypeName(3));
        QCOMPARE(dlg.SlotCell(0)->Text(), lbcName + " (v02.10)");
        QCOMPARE(dlg.SlotCell(2)->Text(), QString::fromStdString(GetNodeTypeName(39)) + " (v01.05)");
        QCOMPARE(dlg.SlotCell(1)->Text(), QString("пустой слот"));
        // A local-bus controller gets its 31 lift units, once, also after a second reply.
        QCOMPARE(rig.Slot(0)->m_Devices.size(), 31u);
        rig.boxes.Script({BoxAnswer::Yes});
        dlg.OnSurvey();
        QTRY_VERIFY(rig.lbc->Executed(40) >= 2);
        // Behind its second reply the controller names another version; once the window
        // shows it, the reply before it has been taken in.
        CPack later;
        const std::uint8_t info[10] = {0, 0, 3, 2, 11, 1, 0, 0, 0, 0};
        later.BuildRaw(kModule, CBusSubnet::kOwnBusAddress, kModule, 0, PackCommand::NodeInfo, info);
        rig.lbc->SendPacks(*rig.sim3, {later});
        QTRY_COMPARE(dlg.SlotCell(0)->Text(), lbcName + " (v02.11)");
        QCOMPARE(rig.Slot(0)->m_Devices.size(), 31u);
        Screenshot(dlg, "kvintor_main.png");

        using D = CKvintorDlg;
        QCOMPARE(dlg.SlotMenuItems(*rig.Slot(0)),
                 (std::vector<int>{D::kCommonParams, D::kBusControllerParams, D::kFrontPanel, D::kFirmware}));
        QCOMPARE(dlg.SlotMenuItems(*rig.Slot(2)),
                 (std::vector<int>{D::kCommonParams, D::kEthernetLinks, D::kFirmware, D::kNvram}));
        QCOMPARE(dlg.SlotMenuItems(*rig.Slot(4)),
                 (std::vector<int>{D::kCommonParams, D::kGsmLinks, D::kFirmware, D::kNvram}));

        // Each item runs its dialog as the active one; after the firmware window the slot is asked again.
        std::vector<std::string> ran;
        dlg.runTool = [&](IFrameReceiver& receiver, QDialog& tool) {
            ran.push_back(tool.objectName().toStdString());
            rig.app->SetActiveDialog(&receiver);
            rig.app->SetActiveDialog(&dlg);
            return int(QDialog::Rejected);
        };
        dlg.OnSlotCommand(D::kEthernetLinks, 2);
        dlg.OnSlotCommand(D::kGsmLinks, 4);
        dlg.OnSlotCommand(D::kBusControllerParams, 0);
        dlg.OnSlotCommand(D::kCommonParams, 1); // empty slot: nothing
        const int asked = rig.eth->Executed(40);
        dlg.OnSlotCommand(D::kFirmware, 2);
        QCOMPARE(ran.size(), 4u);
        QCOMPARE(ran[0], std::string("300"));
        QCOMPARE(ran[1], std::string("303"));
        QCOMPARE(ran[2], std::string("301"));
        QTRY_VERIFY(rig.eth->Executed(40) > asked);
    }

    // Each parameter dialog and the NVRAM window as the slot menu opens them, read and saved
    // against the simulated memories: the values the user changed arrive, the device restarts.
    void ToolDialogsFromTheWindowSaveIntoTheSimulatedMemories()
    {
        Rig rig;
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        QTRY_VERIFY(rig.Slot(6) != nullptr && rig.Slot(6)->m_NodeKind == 38);
        using D = CKvintorDlg;
        QCOMPARE(dlg.SlotMenuItems(*rig.Slot(6)),
                 (std::vector<int>{D::kCommonParams, D::kRadioParams, D::kFirmware, D::kNvram}));

        auto button = [](QDialog& tool, int id) { return tool.findChild<QPushButton*>(QString::number(id)); };
        auto slider = [](QDialog& tool, int id) { return tool.findChild<QSlider*>(QString::number(id)); };
        auto edit = [](QDialog& tool, int id) { return tool.findChild<QLineEdit*>(QString::number(id)); };
        // Saves with "Yes" to the question once the read is in, and waits for the restart.
        auto save = [&](CSlotToolDlg& tool, int saveId) {
            const QString question = "Записать параметры в NVRAM и произвести рестарт ?";
            rig.boxes.Script({BoxAnswer::Yes});
            button(tool, saveId)->click();
            QCOMPARE(QString::fromStdString(Lower(rig.boxes.Texts())), question);
            QTRY_VERIFY_WITH_TIMEOUT(tool.LastSave() == CSlotToolDlg::SaveState::Restarted, 15000);
        };
        std::vector<std::string> ran;
        dlg.runTool = [&](IFrameReceiver& receiver, QDialog& tool) {
            ran.push_back(tool.objectName().toStdString());
            rig.app->SetActiveDialog(&receiver);
            tool.show();
            [&] {
                if (auto* zurt = dynamic_cast<CParamZURT*>(&tool)) {
                    auto wordsIn = [&] {
                        std::uint16_t w = 0;
                        for (int n : {8, 13, 16, 17})
                            if (!zurt->Slot().m_Words.Get(n, w))
                                return false;
                        return true;
                    };
                    QTRY_VERIFY_WITH_TIMEOUT(wordsIn() && button(tool, 1056)->isEnabled(), 15000);
                    slider(tool, 1046)->setValue(6);
                    const int restarts = rig.lbc->Executed(39);
                    save(*zurt, 1056);
                    QCOMPARE(rig.lbc->Word(8) >> 8, 0x3F); // six signal bits
                    QTRY_VERIFY(rig.lbc->Executed(39) > restarts);
                } else if (auto* gsm = dynamic_cast<CParamGSM*>(&tool)) {
                    button(tool, 1108)->click();
                    QTRY_VERIFY_WITH_TIMEOUT(!gsm->Requesting() && gsm->SaveButton()->isEnabled(), 15000);
                    const auto ids = kvparams::GsmIds(2);
                    tool.findChild<QCheckBox*>(QString::number(ids.enable))->setChecked(true);
                    edit(tool, ids.module)->setText("21");
                    edit(tool, ids.slot)->setText("3");
                    edit(tool, ids.hold)->setText("20");
                    edit(tool, ids.dial)->setText("ATD+79005550000");
                    slider(tool, 1268)->setValue(9);
                    const int restarts = rig.gsm->Executed(39);
                    save(*gsm, 1053);
                    const int row = kvparams::RowAddress(2);
                    QCOMPARE(int(rig.gsm->MemoryByte(row + 1)), 21);
                    QCOMPARE(int(rig.gsm->MemoryByte(row + 2)), 3);
                    std::string dial;
                    for (int i = 10;
                         i < 31 && rig.gsm->MemoryByte(row + i) != 0 && rig.gsm->MemoryByte(row + i) != '\r'; ++i)
                        dial += static_cast<char>(rig.gsm->MemoryByte(row + i));
                    QCOMPARE(dial, std::string("ATD+79005550000"));
                    QCOMPARE(int(rig.gsm->MemoryByte(row + 5)), 40); // hold: seconds × 2
                    QCOMPARE(rig.gsm->Word(12), kvparams::SoundLevelWord(9));
                    QTRY_VERIFY(rig.gsm->Executed(39) > restarts);
                } else if (auto* mod = dynamic_cast<CParamMOD*>(&tool)) {
                    button(tool, 1271)->click();
                    QTRY_VERIFY_WITH_TIMEOUT(!mod->Requesting() && button(tool, 1270)->isEnabled(), 15000);
                    QCOMPARE(tool.findChild<QComboBox*>("1272")->currentIndex(), 1); // РМД 400, as the memory says
                    slider(tool, 1268)->setValue(3);
                    const int restarts = rig.radio->Executed(39);
                    save(*mod, 1270);
                    QCOMPARE(rig.radio->Word(12), kvparams::SoundLevelWord(3));
                    QTRY_VERIFY(rig.radio->Executed(39) > restarts);
                } else if (auto* nv = dynamic_cast<CKvNvramDlg*>(&tool)) {
                    const auto file = rig.root / "NVRAM" / "radio.bin";
                    nv->chooseFile = [&](bool, const std::string&, const std::string&) { return file.string(); };
                    QTRY_VERIFY_WITH_TIMEOUT(nv->IsDetected(), 10000);
                    nv->SaveButton()->click();
                    QTRY_VERIFY_WITH_TIMEOUT(!nv->IsJobRunning(), 60000);
                    const Bytes image = ReadFile(file);
                    QCOMPARE(image.size(), std::size_t{2048});
                    for (int a = 0; a < 2048; ++a)
                        QCOMPARE(int(image[static_cast<std::size_t>(a)]), int(rig.radio->MemoryByte(a)));
                }
            }();
            tool.hide();
            rig.app->SetActiveDialog(&dlg);
            return int(QDialog::Rejected);
        };
        dlg.OnSlotCommand(D::kBusControllerParams, 0);
        dlg.OnSlotCommand(D::kGsmLinks, 4);
        dlg.OnSlotCommand(D::kRadioParams, 6);
        dlg.OnSlotCommand(D::kNvram, 6);
        QCOMPARE(ran, (std::vector<std::string>{"301", "303", "304", ran.size() > 3 ? ran[3] : std::string()}));
        QCOMPARE(ran.size(), 4u);
        QCOMPARE(rig.boxes.Texts().size(), 3u); // the three questions, no error box
    }

    void SearchTriesEveryPortAtEachSpeed()
    {
        Rig rig;
        CKvintorDlg dlg(*rig.app);
        std::vector<std::pair<std::string, int>> tried;
        dlg.runSearch = [&](QDialog& d) {
            return StepSearch(rig, d, [&](CFindPort& search) {
                if (search.result() == 0)
                    tried.push_back({search.PortText().toStdString(), search.SpeedText().toInt()});
            });
        };
        dlg.OnAutoSearch();
        QCOMPARE(rig.services->m_PortName, std::string("SIM3"));
        QCOMPARE(rig.services->m_Speed, 19200);
        QVERIFY(rig.services->IsOpen());
        QCOMPARE(dlg.PortBox()->currentText(), QString("SIM3"));
        QCOMPARE(dlg.SpeedBox()->currentText(), QString("19200"));
        QCOMPARE(dlg.ConnectButton()->text(), QString("Отключиться"));
        // Opened pairs in order: all ports at 9600, then 19200 up to SIM3.
        std::vector<std::pair<std::string, int>> probes;
        for (std::size_t i = 0; i < tried.size(); i += 2)
            probes.push_back(tried[i]);
        QCOMPARE(
            probes,
            (std::vector<std::pair<std::string, int>>{
                {"SIM1", 9600}, {"SIM2", 9600}, {"SIM3", 9600}, {"SIM1", 19200}, {"SIM2", 19200}, {"SIM3", 19200}}));
        QTRY_VERIFY(dlg.NodeCell()->Answered());

        // Only the silent port ticked: every speed tried, then the box.
        dlg.OnConnect(); // close
        QVERIFY(!rig.services->IsOpen());
        auto* search = dlg.findChild<QToolButton*>("4015");
        for (QAction* a : search->menu()->actions())
            a->setChecked(a->text() == "SIM1");
        tried.clear();
        dlg.OnAutoSearch();
        QCOMPARE((tried.size() + 1) / 2, std::size_t{3}); // one probe per speed
        QCOMPARE(Lower(rig.boxes.Texts()), std::string("Оборудование ДК 'Ирвень' не обнаружено"));
        QVERIFY(!rig.services->IsOpen());
        QCOMPARE(dlg.ConnectButton()->text(), QString("Подключиться"));
    }

    // The node's answers to a survey are still queued for the window when the user
    // disconnects; then the silent SIM1 is searched or opened. Nothing of the closed
    // connection counts there: no "found", no answered node cell, no module, no slots.
    void AnswersOfAClosedConnectionCountForNothingOnTheNextPort_data()
    {
        QTest::addColumn<bool>("search");
        QTest::newRow("search of the silent port") << true;
        QTest::newRow("connect to the silent port") << false;
    }
    void AnswersOfAClosedConnectionCountForNothingOnTheNextPort()
    {
        QFETCH(bool, search);
        Rig rig;
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        QTRY_VERIFY(dlg.NodeCell()->Answered());
        // Waited for without running the event loop, so the window drains none of them.
        rig.services->Subnet().SendIdentifyAll();
        QVERIFY(platform::testing::Eventually([&] { return rig.services->Received().Size() >= 1; }));
        dlg.OnConnect(); // close
        QVERIFY(!rig.services->IsOpen());

        if (search) {
            auto* button = dlg.findChild<QToolButton*>("4015");
            for (QAction* a : button->menu()->actions())
                a->setChecked(a->text() == "SIM1");
            std::size_t probes = 0;
            dlg.runSearch = [&](QDialog& d) {
                return StepSearch(rig, d, [&](CFindPort& s) { probes += s.ProbePending() ? 1 : 0; });
            };
            dlg.OnAutoSearch();
            QCOMPARE(probes, std::size_t{3}); // one per speed
            QCOMPARE(Lower(rig.boxes.Texts()), std::string("Оборудование ДК 'Ирвень' не обнаружено"));
            QVERIFY(!rig.services->IsOpen());
        } else {
            dlg.PortBox()->setCurrentText("SIM1");
            dlg.SpeedBox()->setCurrentText("9600");
            dlg.OnConnect();
            QVERIFY(rig.services->IsOpen());
        }
        rig.app->DrainFrames();
        QVERIFY(!dlg.NodeCell()->Answered());
        QCOMPARE(rig.services->Subnet().m_OwnModule, 0);
        for (int n = 0; n < 8; ++n)
            QVERIFY2(rig.Slot(n) == nullptr, qPrintable(QString("slot %1").arg(n)));
        QCOMPARE(dlg.SlotCell(0)->Text(), QString("пустой слот"));
    }

    // A port that vanished and a port another program holds: no box while the search runs,
    // each tried once and named once at the end; the vanished one leaves the lists, so the
    // next search does not try it.
    void SearchSkipsPortsThatDoNotOpenAndNamesThemOnce()
    {
        Rig rig;
        rig.services->m_PortList = {"SIM1", "SIM2", "SIM9", "SIM3"};
        peers::SimSerialPort holder(rig.network);
        QCOMPARE(holder.Open("SIM2", 38400), 0);
        CKvintorDlg dlg(*rig.app);
        std::vector<std::pair<std::string, int>> opened;
        std::size_t boxesDuring = 0;
        dlg.runSearch = [&](QDialog& d) {
            return StepSearch(rig, d, [&](CFindPort& search) {
                if (search.ProbePending() && search.result() == 0)
                    opened.push_back({search.PortText().toStdString(), search.SpeedText().toInt()});
                boxesDuring = std::max(boxesDuring, rig.boxes.Texts().size());
            });
        };
        dlg.OnAutoSearch();
        QCOMPARE(boxesDuring, std::size_t{0});
        QVERIFY(rig.services->IsOpen());
        QCOMPARE(rig.services->m_PortName, std::string("SIM3"));
        QCOMPARE(opened,
                 (std::vector<std::pair<std::string, int>>{
                     {"SIM1", 9600}, {"SIM3", 9600}, {"SIM1", 19200}, {"SIM3", 19200}}));
        QCOMPARE(rig.boxes.Texts().size(), std::size_t{1});
        const std::string box = Lower(rig.boxes.Texts());
        QVERIFY2(box.rfind("Не открылись порты (пропущены при поиске):\n", 0) == 0, box.c_str());
        for (const char* port : {"SIM2", "SIM9"}) {
            const std::string named = std::string("Ошибка при открытии порта ") + port + ": ";
            QVERIFY2(box.find(named) != std::string::npos, box.c_str());
            QVERIFY2(box.find(named, box.find(named) + 1) == std::string::npos, box.c_str());
        }
        QVERIFY(box.find(platform::ErrorText(ENOENT)) != std::string::npos);
        QCOMPARE(dlg.SearchPorts(), (std::vector<std::string>{"SIM1", "SIM2", "SIM3"}));
        QCOMPARE(dlg.PortBox()->findText("SIM9"), -1);
        QCOMPARE(rig.services->m_PortList, (std::vector<std::string>{"SIM1", "SIM2", "SIM3"}));

        // The next search: SIM9 is not tried, SIM2 (still held) is named again, once.
        dlg.OnConnect(); // close
        for (QAction* a : dlg.findChild<QToolButton*>("4015")->menu()->actions())
            a->setChecked(a->text() != "SIM3");
        dlg.PortBox()->setEditText("");
        opened.clear();
        dlg.OnAutoSearch();
        QCOMPARE(opened.size(), std::size_t{3}); // SIM1 at each speed
        const std::string second = Lower(rig.boxes.Texts());
        QVERIFY2(second.rfind("Оборудование ДК 'Ирвень' не обнаружено\nНе открылись порты", 0) == 0, second.c_str());
        QVERIFY2(second.find("SIM9") == std::string::npos, second.c_str());
        QVERIFY2(second.find("SIM2") != std::string::npos, second.c_str());
    }

    void SearchTakesATypedPort()
    {
        Rig rig;
        rig.services->m_PortList = {"SIM1", "SIM2"}; // SIM3 is not listed: the user types it
        CKvintorDlg dlg(*rig.app);
        dlg.PortBox()->setEditText("SIM3");
        std::vector<std::string> tried;
        dlg.runSearch = [&](QDialog& d) {
            return StepSearch(rig, d, [&](CFindPort& search) { tried.push_back(search.PortText().toStdString()); });
        };
        dlg.OnAutoSearch();
        QVERIFY(std::find(tried.begin(), tried.end(), "SIM3") != tried.end());
        QCOMPARE(rig.services->m_PortName, std::string("SIM3"));
        QCOMPARE(rig.services->m_Speed, 19200);
        QVERIFY(rig.services->IsOpen());
        const auto ports = dlg.SearchPorts();
        QCOMPARE(ports, (std::vector<std::string>{"SIM1", "SIM2", "SIM3"})); // ticked, kept in the list
    }

    void FrontPanelShowsListedUnitsAndExcludes()
    {
        Rig rig;
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        const std::size_t before = rig.sim3->KvintorFrameCount();
        CPanelZURT panel(*rig.app, *rig.Slot(0));
        rig.app->SetActiveDialog(&panel);
        panel.show();
        QTRY_VERIFY(panel.Cell(5)->Listed());
        QTRY_VERIFY(panel.Cell(1)->LinkLamp() && panel.Cell(2)->LinkLamp() && panel.Cell(5)->LinkLamp());
        // The controller's answers, several frames to each of ours, cost no frame of ours a
        // second transmission: each went out once and was acknowledged.
        QTRY_VERIFY(rig.services->Subnet().Queue(0).IsIdle());
        const std::vector<int> idents = IdentsTo(*rig.sim3, 0, before);
        QVERIFY(idents.size() >= 5);
        QCOMPARE(std::set<int>(idents.begin(), idents.end()).size(), idents.size());
        QVERIFY(!panel.Cell(3)->Listed());
        QVERIFY(!panel.Cell(3)->LinkLamp());
        QVERIFY(panel.LiftUnitMenuItems(3).empty());
        QCOMPARE(panel.LiftUnitMenuItems(5).size(), 3u);
        QCOMPARE(panel.windowTitle(), QString("Состояние ЛБ, подключенных к ЗУРТ 12:0"));
        Screenshot(panel, "kvintor_front_panel.png");

        panel.OnExcludeLiftUnit(5);
        QTRY_VERIFY(!panel.Cell(5)->Listed());
        QCOMPARE(rig.lbc->Word(32), std::uint16_t{0x0006});
        QVERIFY(panel.Cell(1)->Listed());
        rig.app->SetActiveDialog(&dlg);
    }

    void SlotWordsReadWrittenAndSpeedSaved()
    {
        Rig rig;
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        KvSlot& slot = *rig.Slot(2);
        CParSlot par(*rig.app, slot);
        par.speedPause = std::chrono::milliseconds(10);
        rig.app->SetActiveDialog(&par);
        par.show();
        par.OnRereadAll();
        QTRY_VERIFY(!par.TableText().contains(".."));
        QVERIFY(par.TableText().startsWith("00:01 08 0F 16 "));
        QCOMPARE(par.SpeedBox()->currentText(), QString("19200"));
        QTRY_COMPARE(par.findChild<QLineEdit*>("1340")->text(), QString("0"));

        par.Address()->setText("5");
        par.OnReadWord();
        QCOMPARE(par.LowHex()->text(), QString("47"));
        QCOMPARE(par.HighHex()->text(), QString("4E"));
        QCOMPARE(par.LowBin()->text(), QString("01000111"));
        QTest::keyClicks(par.LowHex(), "x"); // dropped: the field is full and x is no hex digit
        par.HighHex()->setText("AB");
        par.LowHex()->setText("CD");
        rig.boxes.Script({BoxAnswer::Yes});
        par.OnWriteWord();
        QTRY_COMPARE(rig.eth->Word(5), std::uint16_t{0xABCD});

        par.Address()->setText("64");
        par.OnReadWord();
        QCOMPARE(Lower(rig.boxes.Texts()), std::string("Адрес слова должен быть от 0 до 63"));

        par.SpeedBox()->setCurrentIndex(1);
        par.OnSaveSpeed();
        QCOMPARE(Lower(rig.boxes.Texts()), std::string("Скорость не была изменена"));
        par.SpeedBox()->setCurrentIndex(2);
        const int restarts = rig.eth->Executed(39);
        rig.boxes.Script({BoxAnswer::Yes});
        par.OnSaveSpeed();
        QTRY_COMPARE_WITH_TIMEOUT(par.result(), int(QDialog::Accepted), 15000);
        QCOMPARE(rig.eth->Word(13) & 0xFF, 2);
        QTRY_VERIFY(rig.eth->Executed(39) > restarts);
        QCOMPARE(rig.services->m_Speed, 38400); // the port follows the device
        rig.app->SetActiveDialog(&dlg);
        QCoreApplication::postEvent(&dlg, new CAppEvent(platform::AppEvent::Reconnect));
        QTRY_COMPARE(dlg.SpeedBox()->currentText(), QString("38400"));
        QVERIFY(rig.services->IsOpen());
    }

    void EthernetReadEditSaveGivesTheExpectedMemory()
    {
        Rig rig;
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        CParamETH eth(*rig.app, *rig.Slot(2));
        eth.readPause = std::chrono::milliseconds(20);
        rig.app->SetActiveDialog(&eth);
        eth.show();
        QVERIFY(!eth.SaveButton()->isEnabled());
        eth.RequestBlocks();
        QTRY_VERIFY_WITH_TIMEOUT(eth.SaveButton()->isEnabled(), 15000);
        QCOMPARE(eth.findChild<QLineEdit*>("1120")->text(), QString("6000"));
        QCOMPARE(eth.findChild<QLineEdit*>("1119")->text(), QString("001A2B3C4D5E"));
        auto* link3 = eth.findChild<QCheckBox*>(QString::number(kvparams::EthIds(3).enable));
        QVERIFY(link3->isChecked());
        QCOMPARE(eth.findChild<QLineEdit*>(QString::number(kvparams::EthIds(3).module))->text(), QString("14"));
        QCOMPARE(eth.findChild<QLineEdit*>("1060")->text(), QString("5"));
        Screenshot(eth, "kvintor_ethernet.png");

        // Edit: own data port, link 3 off, link 5 on.
        eth.findChild<QLineEdit*>("1120")->setText("7000");
        link3->setChecked(false);
        const auto ids5 = kvparams::EthIds(5);
        eth.findChild<QCheckBox*>(QString::number(ids5.enable))->setChecked(true);
        eth.findChild<QLineEdit*>(QString::number(ids5.module))->setText("21");
        eth.findChild<QLineEdit*>(QString::number(ids5.slot))->setText("1");
        static_cast<CIpEdit*>(eth.findChild<QLineEdit*>(QString::number(ids5.ip)))->SetAddress({{10, 0, 0, 21}});
        eth.findChild<QLineEdit*>(QString::number(ids5.dataPort))->setText("6200");
        eth.findChild<QLineEdit*>(QString::number(ids5.voicePort))->setText("6201");
        rig.boxes.Script({BoxAnswer::Yes});
        const int restarts = rig.eth->Executed(39);
        eth.OnSave();
        QTRY_VERIFY_WITH_TIMEOUT(eth.LastSave() == CSlotToolDlg::SaveState::Restarted, 15000);
        QTRY_VERIFY(rig.eth->Executed(39) > restarts);

        std::array<std::uint8_t, 2048> expected = EthImage();
        expected[38 + 3] = 0; // timing bytes 41 and 43 are written as 0
        expected[38 + 5] = 0;
        expected[128 + 28] = 7000 >> 8;
        expected[128 + 29] = 7000 & 0xFF;
        std::fill(expected.begin() + 128 + 32 * 3, expected.begin() + 128 + 32 * 4, 0xFF);
        std::uint8_t* row5 = expected.data() + 128 + 32 * 5;
        std::fill(row5, row5 + 32, 0x00);
        row5[1] = 21;
        row5[2] = 1;
        std::fill(row5 + 3, row5 + 10, 0xFF);
        row5[10] = 10;
        row5[13] = 21;
        row5[28] = 6200 >> 8;
        row5[29] = 6200 & 0xFF;
        row5[30] = 6201 >> 8;
        row5[31] = 6201 & 0xFF;
        int differences = 0;
        for (int a = 0; a < 2048; ++a)
            if (rig.eth->MemoryByte(a) != expected[static_cast<std::size_t>(a)]) {
                if (++differences < 10)
                    qWarning("byte %d: device %02X, expected %02X", a, rig.eth->MemoryByte(a),
                             expected[static_cast<std::size_t>(a)]);
            }
        QCOMPARE(differences, 0);
        rig.app->SetActiveDialog(&dlg);
    }

    // "Адреса связи": the node stops in the middle of a save. The failure box comes once the
    // station queue has given a write up and names what the device took; nothing more of the
    // save goes out after it and no restart; what was typed stays in the fields, and once the
    // node runs again the same fields save.
    void StoppedNodeEndsTheSaveAndKeepsTheEdits()
    {
        Rig rig(QuickTiming());
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        const auto tool = rig.ShowTool<CParamETH>(2);
        CParamETH& eth = *tool;
        eth.readPause = std::chrono::milliseconds(20);
        QTest::mouseClick(eth.findChild<QPushButton*>("1266"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(eth.SaveButton()->isEnabled(), 15000);

        auto* ownPort = eth.findChild<QLineEdit*>("1120");
        const auto ids5 = kvparams::EthIds(5);
        auto* link5 = eth.findChild<QCheckBox*>(QString::number(ids5.enable));
        auto* module5 = eth.findChild<QLineEdit*>(QString::number(ids5.module));
        ownPort->setText("7000");
        link5->setChecked(true);
        module5->setText("21");
        eth.findChild<QLineEdit*>(QString::number(ids5.slot))->setText("1");
        eth.findChild<QLineEdit*>(QString::number(ids5.dataPort))->setText("6200");
        eth.findChild<QLineEdit*>(QString::number(ids5.voicePort))->setText("6201");
        const int restarts = rig.eth->Executed(39);
        const int memoryWrites = rig.eth->Executed(45);
        const std::uint8_t row5Before = rig.eth->MemoryByte(kvparams::RowAddress(5) + 1);

        rig.boxes.Script({BoxAnswer::Yes});
        QTest::mouseClick(eth.SaveButton(), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(Lower(rig.boxes.Texts())),
                 QString("Записать параметры в NVRAM и произвести рестарт ?"));
        QVERIFY(!eth.SaveButton()->isEnabled()); // one save at a time
        QTRY_VERIFY_WITH_TIMEOUT(rig.eth->Executed(45) >= memoryWrites + 3, 15000);
        HaltNode(*rig.sim3, true);

        QTRY_COMPARE_WITH_TIMEOUT(eth.LastSave(), CSlotToolDlg::SaveState::Failed, 10000);
        const std::string box = Lower(rig.boxes.Texts());
        QVERIFY2(box.rfind("Устройство не подтвердило запись параметров; рестарт не выполнен", 0) == 0, box.c_str());
        QVERIFY2(box.find("\nПодтверждена запись: слова 11–12, 19–22; байты памяти 128–") != std::string::npos,
                 box.c_str());
        // Nothing of the save waits or is out any more, and nothing more goes to the station.
        QTRY_VERIFY(rig.services->Subnet().Queue(2).IsIdle());
        const std::size_t atBox = rig.sim3->KvintorFrameCount();
        QTest::qWait(3 * 300);
        QCOMPARE(rig.sim3->KvintorFrameCount(), atBox);

        // What was typed is where it was typed, ready for another try.
        QCOMPARE(ownPort->text(), QString("7000"));
        QVERIFY(link5->isChecked());
        QCOMPARE(module5->text(), QString("21"));
        QVERIFY(eth.SaveButton()->isEnabled());
        QCOMPARE(rig.eth->Executed(39), restarts);

        // The node runs again: what it had not taken stays untaken, no restart comes of it.
        HaltNode(*rig.sim3, false);
        QTRY_VERIFY(rig.services->Subnet().Queue(2).IsIdle());
        QCOMPARE(rig.eth->Executed(39), restarts);
        QCOMPARE(rig.eth->MemoryByte(kvparams::RowAddress(5) + 1), row5Before);

        rig.boxes.Script({BoxAnswer::Yes});
        QTest::mouseClick(eth.SaveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(eth.LastSave(), CSlotToolDlg::SaveState::Restarted, 15000);
        QTRY_VERIFY(rig.eth->Executed(39) > restarts);
        QCOMPARE(int(rig.eth->MemoryByte(kvparams::RowAddress(0) + 28)), 7000 >> 8);
        QCOMPARE(int(rig.eth->MemoryByte(kvparams::RowAddress(5) + 1)), 21);
        rig.app->SetActiveDialog(&dlg);
    }

    // Closing the dialog while its save waits on a stopped node ends the save: no further
    // frame is taken from the station's queue, and the one out is not sent again.
    void ClosingTheDialogEndsItsSave()
    {
        Rig rig(QuickTiming());
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        QTRY_VERIFY(rig.Slot(6) != nullptr && rig.Slot(6)->m_NodeKind == 38);
        const auto tool = rig.ShowTool<CParamMOD>(6);
        CParamMOD& mod = *tool;
        QTest::mouseClick(mod.findChild<QPushButton*>("1271"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!mod.Requesting() && mod.findChild<QPushButton*>("1270")->isEnabled(), 15000);
        HaltNode(*rig.sim3, true);
        const std::size_t before = rig.sim3->KvintorFrameCount();
        rig.boxes.Script({BoxAnswer::Yes});
        QTest::mouseClick(mod.findChild<QPushButton*>("1270"), Qt::LeftButton);
        QTRY_VERIFY(!IdentsTo(*rig.sim3, 6, before).empty());
        mod.reject();
        const std::size_t atClose = rig.sim3->KvintorFrameCount();
        const std::vector<int> out = IdentsTo(*rig.sim3, 6, before);
        QTRY_VERIFY_WITH_TIMEOUT(rig.services->Subnet().Queue(6).IsIdle(), 5000);
        for (int ident : IdentsTo(*rig.sim3, 6, atClose))
            QCOMPARE(ident, out.back()); // at most the frame that was on its way
        QVERIFY(IdentsTo(*rig.sim3, 6, atClose).size() <= 1);
        QCOMPARE(rig.boxes.Texts().size(), std::size_t{1}); // the question only: no failure box
        HaltNode(*rig.sim3, false);
        rig.app->SetActiveDialog(&dlg);
    }

    // The slot dialog's one-frame writes on a node whose line is cut: each says it failed,
    // with the box of a failed save, and the fields show what the device has; with the
    // line whole the same write goes through without a box.
    void SlotWritesOnACutLineSayTheyFailed()
    {
        struct Row {
            const char* name;
            std::function<void(CParSlot&)> act;
            std::string box; // the failure's box
            std::function<void(Rig&, CParSlot&)> unchanged;
            std::function<bool(Rig&, CParSlot&)> done; // with the line whole
        } rows[] = {
            {"Записать в NVRAM",
             [](CParSlot& par) {
                 par.HighHex()->setText("AB");
                 par.LowHex()->setText("CD");
                 par.OnWriteWord();
             },
             // A single word write asks no restart: the box says none was left undone.
             "Устройство не подтвердило запись параметров; параметры могут быть записаны не полностью\nНи одна "
             "запись не подтверждена.",
             [](Rig& rig, CParSlot& par) {
                 QCOMPARE(rig.eth->Word(5), std::uint16_t{0x4E47});
                 QCOMPARE(par.HighHex()->text(), QString("4E")); // as the device has it
                 QCOMPARE(par.LowHex()->text(), QString("47"));
                 QCOMPARE(par.LowBin()->text(), QString("01000111"));
             },
             [](Rig& rig, CParSlot& par) {
                 return rig.eth->Word(5) == 0xABCD && par.TableText().contains("CD AB") &&
                     par.HighHex()->text() == "AB";
             }},
            {"Сохранить скорость",
             [](CParSlot& par) {
                 par.SpeedBox()->setCurrentIndex(2);
                 par.OnSaveSpeed();
             },
             "Устройство не подтвердило запись параметров; рестарт не выполнен, параметры могут быть записаны не "
             "полностью\nНи одна запись не подтверждена.",
             [](Rig& rig, CParSlot& par) {
                 QCOMPARE(rig.eth->Word(13) & 0xFF, 1);
                 QCOMPARE(par.result(), 0); // still open
                 QCOMPARE(rig.services->m_Speed, 19200);
             },
             [](Rig& rig, CParSlot& par) {
                 return par.result() == int(QDialog::Accepted) && (rig.eth->Word(13) & 0xFF) == 2;
             }},
            {"Рестарт", [](CParSlot& par) { par.OnRestart(); },
             "Устройство не сообщило о рестарте; рестарт мог не выполниться",
             [](Rig& rig, CParSlot&) { QCOMPARE(rig.eth->RestartReports(), 0); },
             [](Rig& rig, CParSlot& par) { return rig.eth->RestartReports() > 0 && !par.AwaitingRestart(); }},
        };
        for (const Row& row : rows) {
            for (bool cut : {true, false}) {
                const std::string trace = std::string(row.name) + (cut ? ", line cut" : ", line whole");
                qInfo("%s", trace.c_str());
                Rig rig(QuickTiming());
                CKvintorDlg dlg(*rig.app);
                QVERIFY(rig.Connect(dlg));
                CParSlot par(*rig.app, *rig.Slot(2));
                par.speedPause = std::chrono::milliseconds(10);
                par.saveLimit = std::chrono::milliseconds(2500);
                rig.app->SetActiveDialog(&par);
                par.show();
                par.OnRereadAll();
                QTRY_VERIFY(!par.TableText().contains(".."));
                QCOMPARE(par.SpeedBox()->currentText(), QString("19200"));
                par.Address()->setText("5");
                QCOMPARE(par.HighHex()->text(), QString("4E"));
                QTRY_VERIFY(rig.services->Subnet().Queue(2).IsIdle());
                HaltNode(*rig.sim3, cut);
                const std::size_t boxes = rig.boxes.Texts().size();
                rig.boxes.Script({BoxAnswer::Yes});
                row.act(par);
                if (cut) {
                    QTRY_VERIFY_WITH_TIMEOUT(rig.boxes.Texts().size() == boxes + 2, 10000);
                    QCOMPARE(QString::fromStdString(Lower(rig.boxes.Texts())), QString::fromStdString(row.box));
                    HaltNode(*rig.sim3, false);
                    row.unchanged(rig, par);
                } else {
                    QTRY_VERIFY_WITH_TIMEOUT(row.done(rig, par), 10000);
                    QTest::qWait(200);
                    QCOMPARE(rig.boxes.Texts().size(), boxes + 1); // the question only
                }
                rig.app->SetActiveDialog(&dlg);
            }
        }
    }

    // The front panel on a cut line: its refresh ends at the first frame the controller does
    // not take, with one box; its exclusion gives the failure box and leaves the unit listed
    // as the controller has it; with the line whole again the same exclusion goes through.
    // A GSM controller whose link 7 dial string goes on after a NUL: once the read has every
    // row the window says which field holds bytes a save drops, and from which byte.
    void GsmReadSaysWhatASaveDrops()
    {
        Rig rig(QuickTiming());
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        const std::uint8_t dial[] = {'A', 'T', 'D', '6', '6', 0, '7', '7', 13};
        rig.gsm->SetMemory(kvparams::RowAddress(7) + 10, dial);
        auto gsm = rig.ShowTool<CParamGSM>(4);
        QTest::mouseClick(gsm->findChild<QPushButton*>("1108"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.boxes.Texts().empty(), 15000);
        QCOMPARE(QString::fromStdString(rig.boxes.Texts().back()),
                 QString("Байты устройства, которые окно не показывает, «Сохранить» не запишет:\n"
                         "строка набора связи 7 — с байта 6"));
        QTest::qWait(300);
        QCOMPARE(rig.boxes.Texts().size(), std::size_t{1}); // said once
        rig.app->SetActiveDialog(&dlg);
    }

    void FrontPanelOnACutLineSaysWhatFailed()
    {
        Rig rig(QuickTiming());
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        CPanelZURT panel(*rig.app, *rig.Slot(0));
        rig.app->SetActiveDialog(&panel);
        panel.show();
        QTRY_VERIFY(panel.Cell(5)->Listed());
        QTRY_VERIFY(rig.services->Subnet().Queue(0).IsIdle() && !panel.Reading());
        HaltNode(*rig.sim3, true);
        const std::size_t before = rig.sim3->KvintorFrameCount();
        QTest::mouseClick(panel.findChild<QPushButton*>("4052"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.Reading(), 10000);
        QCOMPARE(rig.boxes.Texts(),
                 (std::vector<std::string>{"Устройство не подтвердило запрос чтения; чтение прервано"}));
        QTRY_VERIFY(rig.services->Subnet().Queue(0).IsIdle());
        const std::vector<int> idents = IdentsTo(*rig.sim3, 0, before);
        QCOMPARE(std::set<int>(idents.begin(), idents.end()).size(), std::size_t{1}); // one frame, sent again

        panel.OnExcludeLiftUnit(5);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.Excluding(), 10000);
        QCOMPARE(QString::fromStdString(Lower(rig.boxes.Texts())),
                 QString("Устройство не подтвердило запись параметров; параметры могут быть записаны не "
                         "полностью\nНи одна запись не подтверждена."));
        QCOMPARE(rig.boxes.Texts().size(), std::size_t{2});
        QVERIFY(panel.Cell(5)->Listed());
        HaltNode(*rig.sim3, false);
        QCOMPARE(rig.lbc->Word(32), std::uint16_t{0x0026});
        panel.OnExcludeLiftUnit(5);
        QTRY_VERIFY(!panel.Cell(5)->Listed());
        QCOMPARE(rig.lbc->Word(32), std::uint16_t{0x0006});
        QCOMPARE(rig.boxes.Texts().size(), std::size_t{2});
        rig.app->SetActiveDialog(&dlg);
    }

    // A read against a node whose line is cut ends at its first request the station gives
    // up, with one box, in every dialog that reads in rows; nothing more goes to the station.
    // The same for the read-back after "Сохранить": the node dies once the restart went out,
    // during the read-back; what was read back before shows as the device has it, and the
    // save waits for a whole read.
    void ReadOnACutLineEndsAtTheFirstLoss()
    {
        struct Row {
            const char* name;
            int slot;
            std::function<std::unique_ptr<CSlotToolDlg>(Rig&)> make;
            int readButton; // 0: "Перечитать NVRAM" of the slot dialog
            // The read-back after a save (0: the read button's own read): the save button, the
            // memory request of the read-back the node stops at, and the edits saved.
            int saveButton = 0;
            int haltAtRead = 0;
            std::function<void(CSlotToolDlg&)> edit = [](CSlotToolDlg&) {};
            std::function<void(Rig&, CSlotToolDlg&)> shown = [](Rig&, CSlotToolDlg&) {};
        };
        const auto eth = [](Rig& rig) {
            auto d = std::make_unique<CParamETH>(*rig.app, *rig.Slot(2));
            d->readPause = std::chrono::milliseconds(20);
            return std::unique_ptr<CSlotToolDlg>(std::move(d));
        };
        const auto gsm = [](Rig& rig) { return std::unique_ptr<CSlotToolDlg>(new CParamGSM(*rig.app, *rig.Slot(4))); };
        const auto radio = [](Rig& rig) {
            return std::unique_ptr<CSlotToolDlg>(new CParamMOD(*rig.app, *rig.Slot(6)));
        };
        const auto ethField = [](CSlotToolDlg& tool, int id) {
            return tool.findChild<QLineEdit*>(QString::number(id));
        };
        const Row rows[] = {
            {"Ethernet", 2, eth, 1266},
            {"GSM", 4, gsm, 1108},
            {"radio", 6, radio, 1271},
            {"slot words", 2,
             [](Rig& rig) { return std::unique_ptr<CSlotToolDlg>(new CParSlot(*rig.app, *rig.Slot(2))); }, 0},
            {"Ethernet, read-back after a save", 2, eth, 1266, 1265, 3,
             [ethField](CSlotToolDlg& tool) {
                 ethField(tool, 1120)->setText("7000");
                 ethField(tool, kvparams::EthIds(3).module)->setText("15");
             },
             [ethField](Rig& rig, CSlotToolDlg& tool) {
                 // The own row came back before the node stopped, link 3 did not.
                 const int port = rig.eth->MemoryByte(kvparams::RowAddress(0) + 28) * 256 +
                     rig.eth->MemoryByte(kvparams::RowAddress(0) + 29);
                 QCOMPARE(port, 7000);
                 QCOMPARE(ethField(tool, 1120)->text(), QString("7000"));
                 QCOMPARE(int(rig.eth->MemoryByte(kvparams::RowAddress(3) + 1)), 15);
                 QCOMPARE(ethField(tool, kvparams::EthIds(3).module)->text(), QString());
             }},
            {"GSM, read-back after a save", 4, gsm, 1108, 1053, 2},
            {"radio, read-back after a save", 6, radio, 1271, 1270, 1},
        };
        const QString lost = "Устройство не подтвердило запрос чтения; чтение прервано";
        for (const Row& row : rows) {
            qInfo("%s", row.name);
            Rig rig(QuickTiming());
            CKvintorDlg dlg(*rig.app);
            QVERIFY(rig.Connect(dlg));
            QTRY_VERIFY(rig.Slot(row.slot) != nullptr);
            auto tool = row.make(rig);
            rig.app->SetActiveDialog(tool.get());
            tool->show();
            QTRY_VERIFY(rig.services->Subnet().Queue(row.slot).IsIdle());
            const auto button = [&](int id) { return tool->findChild<QPushButton*>(QString::number(id)); };
            std::size_t from = 0;  // the first frame the node did not hear
            std::size_t asked = 0; // the boxes before the read's own
            if (row.saveButton == 0) {
                HaltNode(*rig.sim3, true);
                from = rig.sim3->KvintorFrameCount();
                if (row.readButton != 0)
                    QTest::mouseClick(button(row.readButton), Qt::LeftButton);
                else
                    static_cast<CParSlot&>(*tool).OnRereadAll();
            } else {
                QTest::mouseClick(button(row.readButton), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(!tool->Requesting() && button(row.saveButton)->isEnabled(), 15000);
                row.edit(*tool);
                HaltAtReadBack(*rig.sim3, row.slot, row.haltAtRead);
                rig.boxes.Script({BoxAnswer::Yes});
                QTest::mouseClick(button(row.saveButton), Qt::LeftButton);
                QCOMPARE(QString::fromStdString(Lower(rig.boxes.Texts())),
                         QString("Записать параметры в NVRAM и произвести рестарт ?"));
                asked = 1;
                QTRY_VERIFY_WITH_TIMEOUT(rig.sim3->Faults().stationsHalted, 15000);
                QCOMPARE(tool->LastSave(), CSlotToolDlg::SaveState::Restarted);
                from = NthReadAfterRestart(rig.sim3->KvintorFrames(), row.slot, row.haltAtRead);
            }
            QTRY_VERIFY_WITH_TIMEOUT(rig.boxes.Texts().size() > asked, 10000);
            QCOMPARE(QString::fromStdString(Lower(rig.boxes.Texts())), lost);
            QVERIFY(!tool->Requesting());
            QTRY_VERIFY(rig.services->Subnet().Queue(row.slot).IsIdle());
            const std::vector<int> idents = IdentsTo(*rig.sim3, row.slot, from);
            QCOMPARE(std::set<int>(idents.begin(), idents.end()).size(), std::size_t{1}); // one frame, sent again
            const std::size_t atBox = rig.sim3->KvintorFrameCount();
            QTest::qWait(3 * 300);
            QCOMPARE(rig.sim3->KvintorFrameCount(), atBox);
            QCOMPARE(rig.boxes.Texts().size(), asked + 1);
            if (row.saveButton != 0)
                QVERIFY(!button(row.saveButton)->isEnabled()); // a read broken off is not saved
            row.shown(rig, *tool);
            HaltNode(*rig.sim3, false);
            rig.app->SetActiveDialog(&dlg);
        }
    }

    // A save broken off by a cut line: the box says where it stopped and what it left, and the
    // run log gets the end line, as in Sollix.
    void NvramSaveOnACutLineSaysWhereItStopped()
    {
        Rig rig;
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        KvSlot& lbc = *rig.Slot(0);
        const auto file = rig.root / "NVRAM" / "cut.bin";
        WriteFile(file, Bytes(64, 0x11));
        CKvNvramDlg nv(*rig.app, lbc, lbc.FindDevice(1), nullptr,
                       nvram::NvramTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(50)});
        nv.chooseFile = [&](bool, const std::string&, const std::string&) { return file.string(); };
        rig.app->SetActiveDialog(&nv);
        nv.show();
        QTRY_VERIFY_WITH_TIMEOUT(nv.IsDetected(), 10000);
        HaltNode(*rig.sim3, true);
        nv.OnSaveNvram();
        // The replace question for the existing file is answered by the rig's boxes.
        QTRY_VERIFY_WITH_TIMEOUT(!nv.IsJobRunning(), 20000);
        rig.app->SetActiveDialog(&dlg);
        const std::string box = rig.boxes.Texts().empty() ? std::string() : rig.boxes.Texts().back();
        QVERIFY2(box.find("Выгрузка NVRAM остановлена на слове 1 из 32.") != std::string::npos, box.c_str());
        QVERIFY2(box.find("остался прежним") != std::string::npos, box.c_str());
        QCOMPARE(ReadFile(file), Bytes(64, 0x11));
        std::ifstream in(rig.services->Errors().Path(), std::ios::binary);
        const std::string log = platform::Cp1251ToUtf8(std::string(std::istreambuf_iterator<char>(in), {})).text;
        QVERIFY2(log.find(" ОШИБКА") != std::string::npos, log.c_str());
        QVERIFY2(log.find("остановлена на слове 1 из 32") != std::string::npos, log.c_str());
    }

    void NvramSavedAndLoadedForALiftUnitAndALinkController()
    {
        Rig rig;
        CKvintorDlg dlg(*rig.app);
        QVERIFY(rig.Connect(dlg));
        const std::filesystem::path folder = rig.root / "NVRAM";

        auto run = [&](KvSlot& slot, CDev* dev, bool save, const std::filesystem::path& file) {
            CKvNvramDlg nv(*rig.app, slot, dev);
            std::string proposed;
            std::string askedFolder;
            nv.chooseFile = [&](bool, const std::string& f, const std::string& name) -> std::string {
                proposed = name;
                askedFolder = f;
                return file.string();
            };
            rig.app->SetActiveDialog(&nv);
            nv.show();
            [&] { QTRY_VERIFY_WITH_TIMEOUT(nv.IsDetected(), 10000); }();
            // The NVRAM room's texts, as Sollix shows them.
            [&] {
                QCOMPARE(nv.SaveButton()->text(), QString("Сохранить NVRAM в файл"));
                QCOMPARE(nv.LoadButton()->text(), QString("Загрузить NVRAM из файла"));
                QCOMPARE(nv.SaveButton()->toolTip(),
                         dev != nullptr ? QString("Сохранение NVRAM из лифтового блока в двоичный файл")
                                        : QString("Сохранение NVRAM из ВЕЛН+ в двоичный файл"));
                QCOMPARE(nv.LoadButton()->toolTip(),
                         dev != nullptr ? QString("Загрузка NVRAM в лифтовой блок из двоичного файла")
                                        : QString("Загрузка NVRAM в ВЕЛН+ из двоичного файла"));
            }();
            save ? nv.OnSaveNvram() : nv.OnLoadNvram();
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!nv.IsJobRunning(), 60000); }();
            rig.app->SetActiveDialog(&dlg);
            if (askedFolder != folder.string())
                qWarning("file dialog folder %s", askedFolder.c_str());
            return std::make_pair(proposed, nv.PlainTitle().toStdString());
        };

        // Lift unit 1 behind the controller in slot 0.
        KvSlot& lbc = *rig.Slot(0);
        const auto unitFile = folder / "unit1.bin";
        const auto [name, title] = run(lbc, lbc.FindDevice(1), true, unitFile);
        QCOMPARE(name.substr(0, 12), std::string("012_0_001.N0"));
        QVERIFY2(title.find("Kvintor (12:0:1)") == 0, title.c_str()); // Kvintor's window, not Sollix's
        Bytes image = ReadFile(unitFile);
        QCOMPARE(image.size(), std::size_t{64});
        const peers::SimLiftUnit one = rig.lbc->Unit(1);
        for (int w = 0; w < 32; ++w)
            QCOMPARE(int(image[2 * w] | (image[2 * w + 1] << 8)), int(one.nvramWords[static_cast<std::size_t>(w)]));
        image[20] = 0xEF; // word 10
        image[21] = 0xBE;
        WriteFile(unitFile, image);
        run(lbc, lbc.FindDevice(2), false, unitFile);
        const peers::SimLiftUnit two = rig.lbc->Unit(2);
        for (int w = 0; w < 32; ++w)
            QCOMPARE(int(two.nvramWords[static_cast<std::size_t>(w)]), int(image[2 * w] | (image[2 * w + 1] << 8)));

        // The Ethernet controller's memory into a file, the file into the GSM controller.
        const auto nodeFile = folder / "node.bin";
        const auto [nodeName, nodeTitle] = run(*rig.Slot(2), nullptr, true, nodeFile);
        QCOMPARE(nodeName, std::string("012_2.N39"));
        QCOMPARE(QString::fromStdString(nodeTitle), QString("Kvintor (12:2) ВЕЛН+ (Ethernet) 105 "));
        Bytes memory = ReadFile(nodeFile);
        QCOMPARE(memory.size(), std::size_t{2048});
        for (int a = 0; a < 2048; ++a)
            QCOMPARE(int(memory[static_cast<std::size_t>(a)]), int(rig.eth->MemoryByte(a)));
        memory[300] = 0x5A;
        WriteFile(nodeFile, memory);
        const std::array<std::uint8_t, 2048> gsmBefore = GsmImage();
        run(*rig.Slot(4), nullptr, false, nodeFile);
        for (int a = 0; a < 2048; ++a) {
            const bool skipped = a >= 1536 && a < 1632;
            const int want = skipped ? gsmBefore[static_cast<std::size_t>(a)] : memory[static_cast<std::size_t>(a)];
            if (rig.gsm->MemoryByte(a) != want)
                QFAIL(qPrintable(QString("GSM byte %1: %2, expected %3").arg(a).arg(rig.gsm->MemoryByte(a)).arg(want)));
        }
        const std::string log = [&] {
            std::ifstream in(rig.services->Errors().Path(), std::ios::binary);
            return platform::Cp1251ToUtf8(std::string(std::istreambuf_iterator<char>(in), {})).text;
        }();
        QVERIFY(log.find("12:0:1 - выгрузка NVRAM в файл ") != std::string::npos);
        QVERIFY(log.find("12:2 - выгрузка NVRAM в файл ") != std::string::npos);
    }
};

QTEST_MAIN(KvintorWindowsTest)
#include "kvintor_e2e_test.moc"
