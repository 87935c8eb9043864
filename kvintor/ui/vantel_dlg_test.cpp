// The firmware window on Kvintor's engine and the simulated bus, offscreen.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <fstream>

#include "core/app/scripted_message_boxes.h"
#include "kvintor/link/kv_tree.h"
#include "kvintor/link/kvintor_services.h"
#include "kvintor/ui/testsupport/kvintor_rig.h"
#include "kvintor/ui/vantel_dlg.h"
#include "platform/named_lock.h"

namespace {

constexpr int kModule = 12;
constexpr int kStation = 3;

// Kvintor's engine on a simulated bus with one link controller that has its own flash.
struct Bench : kvtest::KvintorRig {
    Bench() : kvtest::KvintorRig("kv_vantel", Time::Manual)
    {
        bus = AddBus("SIM1", 9600);
        peers::SimSlotConfig c;
        c.station = kStation;
        c.module = kModule;
        c.kind = 39;
        c.status[3] = 1;
        c.flash = flash;
        AddDevice(*bus, c);
        Engine engine;
        engine.app = false;
        Start(engine);
        OpenSlot(kModule, kStation);
    }

    // What the active dialog's receive loop does, on the GUI thread.
    void Pump(CVantelDlg& dlg)
    {
        services->DeliverReceived([&](const CPack& p) { dlg.OnPack(p); });
    }

    std::filesystem::path Image(std::size_t size)
    {
        std::filesystem::create_directories(root / "images");
        const auto path = root / "images" / "fw.B21";
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i));
        return path;
    }

    std::shared_ptr<peers::SimBus> bus;
    std::shared_ptr<SimIapModule> flash = std::make_shared<SimIapModule>();
};

VantelTiming Quick()
{
    VantelTiming t;
    t.readPause = t.erasePause = t.activatePagePause = t.activateLoaderPause = std::chrono::milliseconds(0);
    return t;
}

QPushButton* Button(QWidget& w, int id) { return w.findChild<QPushButton*>(QString::number(id)); }

QLineEdit* Field(QWidget& w, int id) { return w.findChild<QLineEdit*>(QString::number(id)); }

} // namespace

class VantelDlgTest : public QObject {
    Q_OBJECT
private slots:
    void loadsActivatesAndShowsIt();
    void confirmationAndPageLock();
};

void VantelDlgTest::loadsActivatesAndShowsIt()
{
    Bench bench;
    QVERIFY(bench.opened);
    QVERIFY(bench.slot != nullptr);
    CScriptedMessageBoxes boxes;
    CVantelDlg dlg(*bench.slot, nullptr, bench.services->Errors(), boxes, bench.root, bench.root / "locks", nullptr,
                   Quick());
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] { bench.Pump(dlg); });
    pump.start(2);
    dlg.show();
    QTRY_COMPARE_WITH_TIMEOUT(Field(dlg, 4001)->text(), QString("Пусто"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Model().IsRunning(0), 10000);
    // The node's answer to the identification names it: "(module:slot) kind V version".
    QTRY_VERIFY(dlg.windowTitle().startsWith("(12:3) "));
    QVERIFY(dlg.windowTitle().endsWith(" V 105"));
    QTRY_COMPARE(Button(dlg, 4006)->text(), QString("Загрузить"));
    QVERIFY(!Button(dlg, 4023)->isEnabled()); // page 4 of 3
    QCOMPARE(Button(dlg, 4023)->text(), QString("Отсутствует"));
    QTRY_COMPARE(Field(dlg, 4050)->text(), QString("33"));

    QString filter;
    QString folder;
    dlg.chooseFile = [&](const QString& f, const QString& at) {
        filter = f;
        folder = at;
        return bench.Image(96);
    };
    Button(dlg, 4006)->click();
    QCOMPARE(filter, QString("Образы микропрограмм(*.B21 *.b21)"));
    QCOMPARE(folder, QString::fromStdString(bench.root.string())); // where the window was told to open
    QCOMPARE(dlg.FileFolder(), bench.root / "images");             // then where the image came from
    QTRY_COMPARE_WITH_TIMEOUT(Field(dlg, 4001)->text(), QString("96"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Model().IsRunning(1), 10000);
    QTRY_COMPARE(Button(dlg, 4006)->text(), QString("Меню"));
    QVERIFY(boxes.Texts().empty());

    dlg.chooseMenu = [](QPushButton*) { return int(CVantelDlg::kMenuActivate); };
    boxes.Script({BoxAnswer::Yes});
    Button(dlg, 4006)->click();
    QCOMPARE(boxes.Texts().at(0), std::string("Активировать страницу 1 ?"));
    QTRY_VERIFY_WITH_TIMEOUT(bench.flash->pages[0].active, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(Button(dlg, 4006)->text(), QString("Нет действий"), 10000);
    QVERIFY(!Button(dlg, 4006)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Model().IsRunning(1), 10000);
    QTRY_VERIFY(dlg.findChild<QCheckBox*>("4000")->isChecked());

    std::filesystem::create_directories(ZORV_SCREENSHOT_DIR);
    dlg.grab().save(QString(ZORV_SCREENSHOT_DIR) + "/kvintor_firmware.png");
    dlg.reject();
}

void VantelDlgTest::confirmationAndPageLock()
{
    Bench bench;
    bench.flash->pages[1].state = 0x12; // garbage: erasable
    QVERIFY(bench.opened);
    CScriptedMessageBoxes boxes;
    CVantelDlg dlg(*bench.slot, nullptr, bench.services->Errors(), boxes, bench.root, bench.root / "locks", nullptr,
                   Quick());
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] { bench.Pump(dlg); });
    pump.start(2);
    dlg.show();
    QTRY_COMPARE_WITH_TIMEOUT(Field(dlg, 4007)->text(), QString("Мусор"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Model().IsRunning(0), 10000);

    // The user says no: nothing is erased.
    boxes.Script({BoxAnswer::No});
    Button(dlg, 4011)->click();
    QCOMPARE(boxes.Texts().back(), std::string("Очистить страницу 2 ?"));
    QVERIFY(!dlg.Model().IsRunning(2));

    // Another instance holds page 2.
    platform::NamedLock other(bench.root / "locks", PageLockName(kModule, kStation, 2));
    QVERIFY(other.TryLock());
    boxes.Script({BoxAnswer::Yes});
    Button(dlg, 4011)->click();
    QCOMPARE(boxes.Texts().back(), std::string("Страница занята"));
    QVERIFY(!dlg.Model().IsRunning(2));
    QCOMPARE(bench.flash->pages[1].state, std::uint8_t(0x12));
    dlg.reject();
}

QTEST_MAIN(VantelDlgTest)
#include "vantel_dlg_test.moc"
