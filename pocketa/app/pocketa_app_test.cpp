// The application shell: the timing switches, the forwards to the active receiver, the lost
// link's box and close, the counting timer with the call sound, and the connection list window.

#include "pocketa/app/pocketa_app.h"

#include "core/app/scripted_message_boxes.h"
#include "pocketa/app/connect_list_dlg.h"
#include "pocketa/model/connection_list.h"
#include "pocketa/model/testsupport/model_test_support.h"
#include "pocketa/voice/fake_audio.h"
#include "platform/codepage.h"
#include "platform/qt/app_event.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace pocketa::app;

namespace {

pocketa::voice::AudioSystem FakeAudio()
{
    pocketa::voice::AudioSystem audio;
    audio.in = std::make_unique<pocketa::voice::FakeAudioIn>();
    audio.out = std::make_unique<pocketa::voice::FakeAudioOut>();
    return audio;
}

struct Shell {
    Shell()
    {
        settings.folder = dir.path().toStdString();
        settings.keyFile = (dir.path() + "/user.key").toStdString();
        settings.baseError = "Не задан файл ключа сети";
        settings.timing.countMs = 20;
        app = std::make_unique<CPocketaApp>(boxes, settings, FakeAudio());
        app->Start();
    }
    void WriteList(const std::string& pults)
    {
        const std::string text = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                 "<Disp Number=\"0\" Name=\"Connections\">\n" +
            pults + "</Disp>\n";
        std::ofstream(dir.path().toStdString() + "/ListConnect.XML", std::ios::binary)
            << platform::Utf8ToCp1251(text).text;
    }
    QTemporaryDir dir;
    CScriptedMessageBoxes boxes;
    PocketaSettings settings;
    std::unique_ptr<CPocketaApp> app;
};

class Recorder final : public QObject, public IMessageReceiver {
public:
    void PostMessage(platform::AppEvent message) override { QCoreApplication::postEvent(this, new CAppEvent(message)); }
    bool event(QEvent* e) override
    {
        if (e->type() >= QEvent::User) {
            seen.push_back(static_cast<platform::AppEvent>(e->type()));
            return true;
        }
        return QObject::event(e);
    }
    std::vector<platform::AppEvent> seen;
};

} // namespace

class PocketaAppTest : public QObject {
    Q_OBJECT
private slots:
    void timingSwitches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("config");
        QTest::addColumn<int>("tick");
        QTest::newRow("defaults") << "" << 500 << 256 << 3000;
        QTest::newRow("some set") << "count=100,config=40,voice-tick=30" << 100 << 40 << 30;
        QTest::newRow("bad values skipped") << "count=-5,config=x,voice-tick=12abc,unknown=3" << 500 << 256 << 3000;
        QTest::newRow("no value") << "count,config=" << 500 << 256 << 3000;
    }
    void timingSwitches()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, config);
        QFETCH(int, tick);
        const PocketaTiming t = ParseTiming(text.toStdString());
        QCOMPARE(t.countMs, count);
        QCOMPARE(t.form.configPollMs, config);
        QCOMPARE(t.voiceTickMs, tick);
        QCOMPARE(t.form.statePollMs, 272);
        QCOMPARE(t.form.stateSlowMs, 5000);
    }

    void forwardsReachOnlyTheActiveReceiver()
    {
        Shell s;
        Recorder recorder;
        // No receiver: dropped.
        s.app->PostToApp(platform::AppEvent::PacketReceived);
        QCoreApplication::processEvents();
        s.app->Core().SetActiveReceiver(&recorder);
        // The main view's and the counting timer's events are not the driver's: not forwarded.
        s.app->PostToApp(platform::AppEvent::NodeAdded);
        s.app->PostToApp(platform::AppEvent::CountersChanged);
        for (platform::AppEvent event : kForwardedEvents)
            s.app->PostToApp(event);
        // Posted from a driver thread too.
        std::thread([&s] { s.app->PostToApp(platform::AppEvent::VoiceEnded); }).join();
        std::vector<platform::AppEvent> expected(std::begin(kForwardedEvents), std::end(kForwardedEvents));
        expected.push_back(platform::AppEvent::VoiceEnded);
        QTRY_COMPARE(recorder.seen.size(), expected.size());
        QVERIFY(recorder.seen == expected);
        s.app->Core().SetActiveReceiver(nullptr);
    }

    void countingTimerTellsTheReceiverAndRingsWhileALiftCalls()
    {
        Shell s;
        CRoot& root = s.app->Core().Root();
        root.CreateDOM();
        root.LoadText(std::string(test::kNetworkText));
        s.app->Core().Disp().BuildModel(root);
        std::vector<bool> ring;
        s.app->SetCallSoundPlayer([&ring](bool on) { ring.push_back(on); });
        s.app->Core().Disp().m_RingOption = 1;
        s.app->CreateMainFrame();
        CFormNode* view = s.app->MainView();
        QVERIFY(view != nullptr);
        QCOMPARE(s.app->Core().ActiveReceiver(), view->Receiver());
        s.app->Core().Disp().ApplyPack(test::Received(test::StatePack({SF_DISPATCHER_CALL})));
        QTRY_COMPARE(view->CallsButton()->Count(), 1);
        QTRY_COMPARE(ring, std::vector<bool>{true});
        // The call ends: the ring stops once, and starts again only with a new call.
        s.app->Core().Disp().ApplyPack(test::Received(test::StatePack({})));
        QTRY_COMPARE(view->CallsButton()->Count(), 0);
        QTRY_COMPARE(ring, (std::vector<bool>{true, false}));
        // A tick's news is handled here only after the tick, ring or not, is over: three more
        // ticks, no more rings.
        Recorder ticks;
        s.app->Core().SetActiveReceiver(&ticks);
        QTRY_VERIFY(std::count(ticks.seen.begin(), ticks.seen.end(), platform::AppEvent::CountersChanged) >= 3);
        s.app->Core().SetActiveReceiver(view->Receiver());
        QCOMPARE(ring.size(), std::size_t(2));
    }

    void lostLinkShowsItsBoxEndsTheDialogsAndClosesTheFrame()
    {
        Shell s;
        s.app->CreateMainFrame();
        QPointer<pocketa::ui::CMainFrame> frame = s.app->Frame();
        frame->show();
        QDialog dialog(frame);
        bool ended = false;
        QTimer::singleShot(0, [&s] {
            s.app->PostToApp(platform::AppEvent::LinkLost);
            s.app->PostToApp(platform::AppEvent::LinkLost);
        });
        dialog.exec();
        ended = true;
        QVERIFY(ended);
        QTRY_VERIFY(!frame->isVisible());
        QCOMPARE(s.boxes.Texts(), std::vector<std::string>{"Связь прервалась"});
        QCOMPARE(s.boxes.Shown().front().icon, BoxIcon::Error);
    }

    void aboutShowsTheVersion()
    {
        Shell s;
        s.app->CreateMainFrame();
        QString caption, line, version;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                return;
            caption = modal->windowTitle();
            if (auto* edit = modal->findChild<QLineEdit*>())
                version = edit->text();
            for (QLabel* label : modal->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    line = label->text();
            static_cast<QDialog*>(modal)->reject();
        });
        s.app->Frame()->AboutAction()->trigger();
        QCOMPARE(caption, QStringLiteral("About Pocketa"));
        QCOMPARE(line, QStringLiteral("Мобильная диспетчерская"));
        QVERIFY2(QRegularExpression(QStringLiteral("^v\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch(),
                 qPrintable(version));
    }

    void connectionListShowsTheSavedConnections()
    {
        Shell s;
        s.WriteList("<Pult Number=\"0\" Name=\"Север\" Default=\"0\" AddrServ=\"127.0.0.1\" PortServ=\"6000\" "
                    "PortVoice=\"6001\" User=\"op\" PassWd=\"12\"/>\n"
                    "<Pult Number=\"1\" Name=\"Юг\" Default=\"1\" AddrServ=\"127.0.0.1\" PortServ=\"6000\" "
                    "PortVoice=\"6001\" User=\"op\" PassWd=\"12\"/>\n");
        CListConnectDlg dialog(s.app->Core().Connections(), s.app->Core().Disp(), s.boxes, s.app->Core().BadLog());
        dialog.Init(s.app->Core().ListFile().string());
        QCOMPARE(dialog.Combo()->count(), 2);
        QCOMPARE(dialog.Combo()->itemText(0), QStringLiteral("Север"));
        QCOMPARE(dialog.Combo()->currentText(), QStringLiteral("Юг"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Подключение"));
        QVERIFY(dialog.Button(1018)->isDefault());
        QCOMPARE(dialog.Button(1018)->text(), QStringLiteral("Подключиться"));

        // Deleting asks first; No keeps it.
        s.boxes.Script({BoxAnswer::No, BoxAnswer::Yes});
        QTest::mouseClick(dialog.Button(1011), Qt::LeftButton);
        QCOMPARE(dialog.Combo()->count(), 2);
        QTest::mouseClick(dialog.Button(1011), Qt::LeftButton);
        QCOMPARE(s.boxes.Texts(), (std::vector<std::string>{"Удалить подключение Юг ?", "Удалить подключение Юг ?"}));
        QCOMPARE(dialog.Combo()->count(), 1);
        QCOMPARE(dialog.Combo()->currentText(), QStringLiteral("Север"));
    }

    void newConnectionFromTheEditorIsSavedAndCurrent()
    {
        Shell s;
        s.WriteList("<Pult Number=\"0\" Name=\"Север\" Default=\"1\" AddrServ=\"127.0.0.1\" PortServ=\"6000\" "
                    "PortVoice=\"6001\" User=\"op\" PassWd=\"12\"/>\n");
        CListConnectDlg dialog(s.app->Core().Connections(), s.app->Core().Disp(), s.boxes, s.app->Core().BadLog());
        dialog.Init(s.app->Core().ListFile().string());
        // The editor's question answered Yes; the editor filled as a user would.
        s.boxes.Script({BoxAnswer::Yes});
        QString title;
        QTimer::singleShot(0, [&title] {
            auto* editor = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (editor == nullptr)
                return;
            title = editor->objectName();
            const std::pair<const char*, const char*> fields[] = {{"1003", "Юг"},        {"1001", "10.1.2.3"},
                                                                  {"1005", "7000"},      {"1013", "7001"},
                                                                  {"1011", "диспетчер"}, {"1012", "секрет"}};
            for (auto [id, text] : fields)
                editor->findChild<QLineEdit*>(id)->setText(QString::fromUtf8(text));
            editor->accept();
        });
        QTest::mouseClick(dialog.Button(1009), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("138"));
        QCOMPARE(s.boxes.Texts(), std::vector<std::string>{"Сохранить ?"});
        QCOMPARE(dialog.Combo()->count(), 2);
        QCOMPARE(dialog.Combo()->currentText(), QStringLiteral("Юг"));
        CPult* added = s.app->Core().Connections().FindByName("Юг");
        QVERIFY(added != nullptr);
        QCOMPARE(added->m_Number, 1);
        const CParPult& par = CListDisp::Par(*added);
        QCOMPARE(par.m_ServerIp, 0x0A010203u);
        QCOMPARE(int(par.m_DataPort), 7000);
        QCOMPARE(int(par.m_VoicePort), 7001);
        QCOMPARE(par.m_User, std::string("диспетчер"));
        QCOMPARE(par.m_Password, std::string("секрет"));
        // Written at once; the password not in clear.
        std::ifstream in(s.app->Core().ListFile(), std::ios::binary);
        const std::string file = platform::Cp1251ToUtf8(std::string(std::istreambuf_iterator<char>(in), {})).text;
        QVERIFY(file.find("Name=\"Юг\"") != std::string::npos);
        QVERIFY(file.find("секрет") == std::string::npos);

        // Cancel in the editor: nothing added.
        s.boxes.Script({BoxAnswer::No});
        QTimer::singleShot(0, [] {
            if (auto* editor = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                editor->reject();
        });
        QTest::mouseClick(dialog.Button(1009), Qt::LeftButton);
        QCOMPARE(dialog.Combo()->count(), 2);
    }

    void connectingWithoutAKeyBaseSaysSoAndStays()
    {
        Shell s;
        s.WriteList("<Pult Number=\"0\" Name=\"Север\" Default=\"1\" AddrServ=\"127.0.0.1\" PortServ=\"6000\" "
                    "PortVoice=\"6001\" User=\"op\" PassWd=\"12\"/>\n");
        bool shown = false;
        QTimer::singleShot(0, [&shown] {
            auto* list = qobject_cast<CListConnectDlg*>(QApplication::activeModalWidget());
            if (list == nullptr)
                return;
            shown = true;
            list->Button(1018)->click();
            QTimer::singleShot(0, list, [list] { list->Button(2)->click(); });
        });
        QVERIFY(!s.app->ChooseConnection());
        QVERIFY(shown);
        QCOMPARE(s.boxes.Texts(), std::vector<std::string>{"Не задан файл ключа сети"});
        QVERIFY(!s.app->Core().Disp().IsConnected());
    }

    void connectingWithNothingChosen()
    {
        Shell s;
        CListConnectDlg dialog(s.app->Core().Connections(), s.app->Core().Disp(), s.boxes, s.app->Core().BadLog());
        dialog.Init(s.app->Core().ListFile().string());
        QCOMPARE(dialog.Combo()->count(), 0);
        QTest::mouseClick(dialog.Button(1018), Qt::LeftButton);
        QTest::mouseClick(dialog.Button(1010), Qt::LeftButton);
        QCOMPARE(s.boxes.Texts(), (std::vector<std::string>{"Не выбрана диспетчерская", "Не выбрано подключение"}));
    }
};

QTEST_MAIN(PocketaAppTest)
#include "pocketa_app_test.moc"
